/**
 * `ProjectDialog`: a project's name, client, due date and money terms, new or edited.
 * Amounts are typed as decimals and sent in minor units (money) or minutes (hour limit);
 * the first bad field is reported inside the dialog, as is any refusal of the back end.
 * Opened by the projects page; calls back with the saved project's id.
 */
import { useEffect, useRef, useState, type Ref } from 'react';
import { errorText } from '../bridge/bridge';
import { text } from '../bridge/decode';
import { Modal } from '../components/Modal';
import { WalletIcon } from './appIcons';
import { DialogFooter, ErrorLine } from './dialogParts';
import { hoursText, minorText, parseMinorAmount } from './projects';
import type { Project } from './records';
import { useAppStore } from './storeContext';

export function ProjectDialog({
  project,
  onSaved,
  onClose,
}: {
  project: Project | null;
  onSaved: (id: string) => void;
  onClose: () => void;
}) {
  const store = useAppStore();
  const [name, setName] = useState(project?.name ?? '');
  const [client, setClient] = useState(project?.client ?? '');
  const [dueDate, setDueDate] = useState(project?.dueDate ?? '');
  const [currency, setCurrency] = useState<string>(project?.pricing.currency ?? 'EUR');
  const [rate, setRate] = useState(minorText(project?.pricing.hourlyRateMinor ?? null));
  const [budget, setBudget] = useState(minorText(project?.pricing.moneyBudgetMinor ?? null));
  const [hours, setHours] = useState(hoursText(project?.pricing.timeBudgetMinutes ?? null));
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const nameField = useRef<HTMLInputElement>(null);
  useEffect(() => nameField.current?.focus(), []);

  const save = async () => {
    const amounts = [
      parseMinorAmount(rate, 100, 'Ставка за час'),
      parseMinorAmount(budget, 100, 'Денежный бюджет'),
      parseMinorAmount(hours, 60, 'Лимит часов'),
    ];
    const refused = amounts.find((amount) => !amount.ok);
    if (refused !== undefined && !refused.ok) {
      setError(refused.error);
      return;
    }
    const [hourlyRateMinor, moneyBudgetMinor, timeBudgetMinutes] = amounts.map((amount) => (amount.ok ? amount.value : null));
    setBusy(true);
    setError('');
    try {
      const id = await store.invokeAndRefresh(
        'save_project',
        {
          ...(project !== null ? { id: project.id } : {}),
          name,
          client,
          dueDate: dueDate === '' ? null : dueDate,
          pricing: { currency, hourlyRateMinor, moneyBudgetMinor, timeBudgetMinutes },
        },
        undefined,
        text,
      );
      onSaved(id);
    } catch (failure) {
      setError(errorText(failure));
      setBusy(false);
    }
  };

  return (
    <Modal title={project === null ? 'Новый проект' : 'Редактировать проект'} wide busy={busy} onClose={onClose}>
      <form
        onSubmit={(event) => {
          event.preventDefault();
          void save();
        }}
      >
        <fieldset className="modal-body form-grid" disabled={busy}>
          <TextField label="Название" value={name} onChange={setName} maxLength={100} required inputRef={nameField} />
          <TextField label="Клиент" value={client} onChange={setClient} maxLength={100} />
          <label className="field">
            <span className="field-label">Дата сдачи</span>
            <input type="date" value={dueDate} onChange={(event) => setDueDate(event.target.value)} />
          </label>
          <p className="section-line">
            <WalletIcon size={16} aria-hidden /> Ставка и бюджет
          </p>
          <TextField label="Ставка за час" value={rate} onChange={setRate} maxLength={15} decimal />
          <label className="field">
            <span className="field-label">Валюта</span>
            <select value={currency} onChange={(event) => setCurrency(event.target.value)}>
              <option value="EUR">EUR · евро</option>
              <option value="RUB">RUB · рубль</option>
              <option value="USD">USD · доллар</option>
            </select>
          </label>
          <TextField label="Денежный бюджет" value={budget} onChange={setBudget} maxLength={15} decimal />
          <TextField label="Лимит часов" value={hours} onChange={setHours} maxLength={12} decimal />
          <p className="muted small">Сумма и остаток рассчитываются по активному времени.</p>
          <ErrorLine text={error} />
        </fieldset>
        <DialogFooter cancelDisabled={busy} onCancel={onClose}>
          <button type="submit" className="btn primary" disabled={busy}>
            {project === null ? 'Создать проект' : 'Сохранить'}
          </button>
        </DialogFooter>
      </form>
    </Modal>
  );
}

function TextField({
  label,
  value,
  onChange,
  maxLength,
  required = false,
  decimal = false,
  inputRef,
}: {
  label: string;
  value: string;
  onChange: (value: string) => void;
  maxLength: number;
  required?: boolean;
  decimal?: boolean;
  inputRef?: Ref<HTMLInputElement>;
}) {
  return (
    <label className="field">
      <span className="field-label">{label}</span>
      <input
        ref={inputRef}
        value={value}
        required={required}
        maxLength={maxLength}
        inputMode={decimal ? 'decimal' : undefined}
        placeholder={decimal ? 'По желанию' : undefined}
        onChange={(event) => onChange(event.target.value)}
      />
    </label>
  );
}
