/**
 * `ProjectSwitcher`: the project and set palette. Choosing a project (or "Без проекта")
 * makes it the active project for new sessions; choosing a workset runs it. It shares
 * the launcher's look, keys and search; unlike the launcher it keeps an action's error
 * across showings until the next action.
 */
import { useCallback, useRef, useState } from 'react';
import { errorText, invoke } from '../bridge/bridge';
import { ask } from '../bridge/decode';
import { AlertIcon, CheckIcon, LayersIcon, ProjectIcon } from '../components/icons';
import { useLatestRequest } from '../components/latestRequest';
import { readSwitcherState, readWorksetRunResult, type SwitcherState } from '../components/records';
import { currentRow, worksetFailureText } from './palette';
import { paletteKeyHandler, PaletteShell, scrollRowIntoView, useEscapeCloses, useReloadOn } from './parts';
import { switcherDisplay, switcherElementId, type SwitcherItem } from './switcherItems';

const kEmpty: SwitcherState = { projects: [], worksets: [], activeProject: null };

export function ProjectSwitcher() {
  const [data, setData] = useState<SwitcherState>(kEmpty);
  const [loaded, setLoaded] = useState(false);
  const [query, setQuery] = useState('');
  const [selection, setSelection] = useState(0);
  const [busy, setBusy] = useState(false);
  const [loadError, setLoadError] = useState('');
  const [actionError, setActionError] = useState('');
  const beginLoad = useLatestRequest();
  const busyNow = useRef(false);
  const search = useRef<HTMLInputElement>(null);

  const load = useCallback(() => {
    const mine = beginLoad();
    setQuery('');
    setSelection(0);
    setLoadError('');
    setLoaded(false);
    search.current?.focus();
    ask('switcher_state', {}, readSwitcherState).then(
      (answer) => {
        if (!mine()) return;
        setData(answer);
        setLoaded(true);
      },
      (failure) => {
        if (mine()) setLoadError(errorText(failure));
      },
    );
  }, [beginLoad]);

  useReloadOn('switcher-opened', load);

  const close = useCallback(() => {
    invoke('close_switcher').catch((failure) => setActionError(errorText(failure)));
  }, []);
  useEscapeCloses(close);

  const rows = loaded ? switcherDisplay(data, query) : [];
  const current = currentRow(selection, rows.length);

  const choose = async (item: SwitcherItem) => {
    if (busyNow.current) return;
    busyNow.current = true;
    setBusy(true);
    setActionError('');
    try {
      if (item.kind === 'project') {
        await invoke('select_project', { id: item.id });
      } else {
        const failed = worksetFailureText(await ask('run_workset', { id: item.id }, readWorksetRunResult));
        if (failed !== null) {
          setActionError(failed);
          return;
        }
      }
      await invoke('close_switcher');
    } catch (failure) {
      setActionError(errorText(failure));
    } finally {
      busyNow.current = false;
      setBusy(false);
    }
  };

  const onKeyDown = paletteKeyHandler(
    rows.length,
    current,
    setSelection,
    (index) => scrollRowIntoView(switcherElementId(rows[index])),
    (index) => void choose(rows[index]),
  );


  let results;
  if (!loaded) {
    results =
      loadError !== '' ? (
        <div className="palette-load-error error-text" role="alert">
          <AlertIcon size={15} aria-hidden="true" />
          <span>{loadError}</span>
        </div>
      ) : (
        <p className="palette-status">Загрузка…</p>
      );
  } else if (rows.length === 0) {
    results = <p className="palette-status">Совпадений нет</p>;
  } else {
    results = rows.map((item, index) => {
      const Icon = item.kind === 'project' ? ProjectIcon : LayersIcon;
      const kind = item.kind === 'project' ? 'Проект' : 'Рабочий набор';
      return (
        <button
          key={switcherElementId(item)}
          id={switcherElementId(item)}
          type="button"
          role="option"
          aria-selected={index === current}
          className={index === current ? 'switcher-choice current' : 'switcher-choice'}
          disabled={busy}
          onMouseMove={() => index !== current && setSelection(index)}
          onClick={() => void choose(item)}
        >
          <span className="palette-square" aria-hidden="true">
            <Icon size={17} />
          </span>
          <span className="palette-text">
            <strong>{item.name}</strong>
            <small>{item.detail !== '' ? `${kind} · ${item.detail}` : kind}</small>
          </span>
          {item.chosen && <CheckIcon size={16} className="switcher-chosen" aria-label="Выбран" role="img" />}
        </button>
      );
    });
  }

  return (
    <PaletteShell
      className="switcher"
      title="Проекты и наборы"
      onClose={close}
      inputRef={search}
      query={query}
      placeholder="Поиск проекта или набора"
      label="Поиск проекта или набора"
      onQuery={(value) => {
        setQuery(value);
        setSelection(0);
      }}
      onKeyDown={onKeyDown}
      error={actionError}
      confirm="подтвердить"
      activeId={loaded && rows.length > 0 ? switcherElementId(rows[current]!) : null}
    >
      {results}
    </PaletteShell>
  );
}
