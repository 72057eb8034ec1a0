/**
 * `WorksetsPage`: the user's worksets as panels. A set is run (its outcome shown per
 * application), created, edited and removed here; one call of the page runs at a time.
 */
import { useEffect, useRef, useState } from 'react';
import { errorText } from '../bridge/bridge';
import { readWorksetRunResult } from '../components/records';
import { Modal } from '../components/Modal';
import { AppIcon, EmptyState, PageHeader, Panel } from '../components/widgets';
import { AlertIcon, DeleteIcon, EditIcon, LayersIcon, PlayIcon, PlusIcon, ProjectsIcon } from './appIcons';
import type { Project, Workset, WorksetRunItem } from './records';
import { ConfirmRemoval, DialogFooter, ErrorLine } from './dialogParts';
import { useAppState, useAppStore } from './storeContext';

function runStatusText(item: WorksetRunItem): string {
  if (item.status === 'started') return 'Запущен';
  if (item.status === 'running') return 'Уже открыт или запускается';
  return item.error ?? '';
}

export function WorksetsPage() {
  const store = useAppStore();
  const { overview, apps } = useAppState();
  const [results, setResults] = useState<Record<string, WorksetRunItem[]>>({});
  const [busyId, setBusyId] = useState<string | null>(null);
  const [editing, setEditing] = useState<Workset | 'new' | null>(null);
  const [removing, setRemoving] = useState<Workset | null>(null);
  const projects = new Map(overview.projects.map((project) => [project.id, project]));
  const library = new Map(apps.map((app) => [app.id, app]));

  const run = async (set: Workset) => {
    setBusyId(set.id);
    try {
      const answer = await store.invokeAndRefresh('run_workset', { id: set.id }, undefined, readWorksetRunResult);
      setResults((current) => ({ ...current, [set.id]: answer.results }));
    } catch (error) {
      store.notifyError(error);
    } finally {
      setBusyId(null);
    }
  };

  return (
    <section className="page">
      <PageHeader
        title="Рабочие наборы"
        description="Запускайте редакторы и выбирайте проект одним действием."
        actions={
          <button
            type="button"
            className="btn primary"
            disabled={apps.length === 0 || busyId !== null}
            onClick={() => setEditing('new')}
          >
            <PlusIcon size={16} aria-hidden /> Создать набор
          </button>
        }
      />
      {overview.worksets.length === 0 ? (
        <Panel>
          {apps.length > 0 ? (
            <EmptyState
              icon={LayersIcon}
              title="Наборов пока нет"
              description="Соберите в набор программы, которые обычно открываете вместе."
            />
          ) : (
            <EmptyState icon={LayersIcon} title="Наборов пока нет" description="Сначала добавьте программы в библиотеку.">
              <button type="button" className="btn primary" onClick={() => store.navigate('library')}>
                Открыть библиотеку
              </button>
            </EmptyState>
          )}
        </Panel>
      ) : (
        <div className="workset-grid">
          {overview.worksets.map((set) => {
            const project = set.projectId === null ? undefined : projects.get(set.projectId);
            const archived = project !== undefined && project.archivedAt !== null;
            const shown = results[set.id];
            return (
              <Panel
                key={set.id}
                title={<span className="break">{set.name}</span>}
                action={
                  <span className="button-row">
                    <button
                      type="button"
                      className="icon-btn"
                      title="Редактировать набор"
                      aria-label={`Редактировать ${set.name}`}
                      disabled={busyId !== null}
                      onClick={() => setEditing(set)}
                    >
                      <EditIcon size={16} aria-hidden />
                    </button>
                    <button
                      type="button"
                      className="icon-btn"
                      title="Удалить набор"
                      aria-label={`Удалить ${set.name}`}
                      disabled={busyId !== null}
                      onClick={() => setRemoving(set)}
                    >
                      <DeleteIcon size={16} aria-hidden />
                    </button>
                  </span>
                }
              >
                <p className="with-icon muted cut">
                  <ProjectsIcon size={15} aria-hidden /> {project?.name ?? 'Текущий проект'}
                  {archived ? ' · в архиве' : ''}
                </p>
                <ul className="members">
                  {set.applications.map((member) => {
                    const app = library.get(member.id);
                    const mark =
                      app === undefined ? 'Запись удалена из библиотеки' : !app.installed ? 'Путь к EXE недоступен' : null;
                    return (
                      <li key={member.id} className="member">
                        <AppIcon app={app ?? null} categoryId={app?.categoryId ?? 'other'} />
                        <span className="cut">{member.name}</span>
                        {mark !== null && (
                          <span className="member-mark" title={mark} aria-label={mark} role="img">
                            <AlertIcon size={15} aria-hidden />
                          </span>
                        )}
                      </li>
                    );
                  })}
                </ul>
                <button
                  type="button"
                  className="btn primary"
                  disabled={busyId !== null || archived}
                  title={archived ? 'Верните проект из архива или измените набор' : undefined}
                  onClick={() => void run(set)}
                >
                  <PlayIcon size={16} aria-hidden /> {busyId === set.id ? 'Запускается…' : 'Запустить набор'}
                </button>
                {shown !== undefined && (
                  <div className="run-results">
                    <h3 className="small">Результат запуска</h3>
                    <ul>
                      {shown.map((item) => (
                        <li key={item.appId} className={item.status === 'failed' ? 'error-text' : 'muted'}>
                          {item.name} · {runStatusText(item)}
                        </li>
                      ))}
                    </ul>
                  </div>
                )}
              </Panel>
            );
          })}
        </div>
      )}
      {editing !== null && <WorksetDialog set={editing === 'new' ? null : editing} onClose={() => setEditing(null)} />}
      {removing !== null && (
        <RemoveWorksetDialog
          set={removing}
          busy={busyId !== null}
          onBusy={setBusyId}
          onClose={() => setRemoving(null)}
        />
      )}
    </section>
  );
}

function RemoveWorksetDialog({
  set,
  busy,
  onBusy,
  onClose,
}: {
  set: Workset;
  busy: boolean;
  onBusy: (id: string | null) => void;
  onClose: () => void;
}) {
  const store = useAppStore();
  const remove = async () => {
    onBusy(set.id);
    try {
      await store.invokeAndRefresh('remove_workset', { id: set.id }, 'Набор удалён');
      onClose();
    } catch (error) {
      store.notifyError(error);
    } finally {
      onBusy(null);
    }
  };
  return (
    <ConfirmRemoval
      title="Удалить набор?"
      text={`«${set.name}» исчезнет из рабочих наборов. Программы и сессии останутся в библиотеке и истории.`}
      confirmLabel="Удалить набор"
      busy={busy}
      onConfirm={() => void remove()}
      onClose={onClose}
    />
  );
}

function projectChoices(projects: readonly Project[], own: Project | undefined): { id: string; label: string }[] {
  const open = projects.filter((project) => project.archivedAt === null).map((p) => ({ id: p.id, label: p.name }));
  if (own !== undefined && own.archivedAt !== null) open.push({ id: own.id, label: `${own.name} · в архиве` });
  return open;
}

export function WorksetDialog({ set, onClose }: { set: Workset | null; onClose: () => void }) {
  const store = useAppStore();
  const { overview, apps } = useAppState();
  const own = set?.projectId ? overview.projects.find((project) => project.id === set.projectId) : undefined;
  const [name, setName] = useState(set?.name ?? '');
  const [projectId, setProjectId] = useState(own?.id ?? '');
  const [chosen, setChosen] = useState<string[]>(() =>
    (set?.applications ?? []).map((member) => member.id).filter((id) => apps.some((app) => app.id === id)),
  );
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState('');
  const nameField = useRef<HTMLInputElement>(null);
  useEffect(() => nameField.current?.focus(), []);

  const toggle = (id: string, on: boolean) =>
    setChosen((current) => (on ? [...current.filter((entry) => entry !== id), id] : current.filter((entry) => entry !== id)));

  const save = async () => {
    setSaving(true);
    setError('');
    const input = {
      ...(set !== null ? { id: set.id } : {}),
      name,
      projectId: projectId === '' ? null : projectId,
      applicationIds: chosen,
    };
    try {
      await store.invokeAndRefresh('save_workset', { input }, 'Набор сохранён');
      onClose();
    } catch (failure) {
      setError(errorText(failure));
      setSaving(false);
    }
  };

  return (
    <Modal title={set === null ? 'Новый набор' : 'Редактировать набор'} wide busy={saving} onClose={onClose}>
      <form
        onSubmit={(event) => {
          event.preventDefault();
          void save();
        }}
      >
        <div className="modal-body form-grid">
          <label className="field">
            <span className="field-label">Название</span>
            <input
              ref={nameField}
              value={name}
              required
              maxLength={100}
              placeholder="Например, Моушн"
              onChange={(event) => setName(event.target.value)}
            />
          </label>
          <label className="field">
            <span className="field-label">Проект при запуске</span>
            <select value={projectId} onChange={(event) => setProjectId(event.target.value)}>
              <option value="">Оставить текущий проект</option>
              {projectChoices(overview.projects, own).map((choice) => (
                <option key={choice.id} value={choice.id}>
                  {choice.label}
                </option>
              ))}
            </select>
          </label>
          <fieldset className="field app-choices">
            <legend className="field-label">Программы в наборе</legend>
            {apps.map((app) => (
              <label key={app.id} className="check app-choice">
                <input
                  type="checkbox"
                  checked={chosen.includes(app.id)}
                  onChange={(event) => toggle(app.id, event.target.checked)}
                />
                <AppIcon app={app} categoryId={app.categoryId} />
                <span className="cut">{app.name}</span>
              </label>
            ))}
          </fieldset>
          <ErrorLine text={error} />
        </div>
        <DialogFooter cancelDisabled={saving} onCancel={onClose}>
          <button type="submit" className="btn primary" disabled={saving || chosen.length === 0}>
            Сохранить набор
          </button>
        </DialogFooter>
      </form>
    </Modal>
  );
}
