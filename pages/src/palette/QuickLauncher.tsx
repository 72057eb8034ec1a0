/**
 * `QuickLauncher`: the launcher palette. It lists the user's applications, open projects
 * and worksets, filters them as the user types and runs the chosen item; after a
 * successful run it hides its window. Every answer is applied only while no newer load
 * has begun (the generation), so a reopened palette never shows an older state.
 */
import { useCallback, useEffect, useRef, useState } from 'react';
import { errorText, invoke } from '../bridge/bridge';
import {
  LayersIcon,
  MaximizeIcon,
  PinIcon,
  PlayIcon,
  ProjectIcon,
  SearchIcon,
  UnpinIcon,
  WrenchIcon,
} from '../components/icons';
import type { LauncherState, WorksetRunResult } from '../components/records';
import { AppIcon, EmptyState } from '../components/widgets';
import { buildItems, displayList, hasProjectFile, isRunning, runPlan, type PaletteItem } from './launcherItems';
import { currentRow, worksetFailureText } from './palette';
import { paletteKeyHandler, PaletteShell, useEscapeCloses, useReloadOn } from './parts';

const rowId = (item: PaletteItem) => `quick-${item.key}`;

function secondLine(item: PaletteItem, state: LauncherState | null): string {
  switch (item.kind) {
    case 'app':
      if (isRunning(state, item.id)) return 'Запущено · Развернуть';
      return item.app.installed ? item.detail : 'Найти новый EXE';
    case 'project':
      if (hasProjectFile(item.project)) return 'Проект · Открыть файл';
      return item.detail !== '' ? `Проект · ${item.detail}` : 'Проект';
    case 'workset':
      return item.detail !== '' ? `Рабочий набор · ${item.detail}` : 'Рабочий набор';
  }
}

function ItemIcon({ item }: { item: PaletteItem }) {
  if (item.kind === 'app') return <AppIcon app={item.app} />;
  const Icon = item.kind === 'project' ? ProjectIcon : LayersIcon;
  return (
    <span className="palette-square" aria-hidden="true">
      <Icon size={17} />
    </span>
  );
}

function RunIcon({ item, state }: { item: PaletteItem; state: LauncherState | null }) {
  if (item.kind === 'app' && isRunning(state, item.id)) return <MaximizeIcon size={16} className="quick-run" aria-hidden="true" />;
  if (item.kind === 'app' && !item.app.installed) return <WrenchIcon size={16} className="quick-run" aria-hidden="true" />;
  return <PlayIcon size={16} className="quick-run" aria-hidden="true" />;
}

export function QuickLauncher() {
  const [data, setData] = useState<LauncherState | null>(null);
  const [query, setQuery] = useState('');
  const [selection, setSelection] = useState(0);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const generation = useRef(0);
  const busyNow = useRef(false);
  const search = useRef<HTMLInputElement>(null);

  const load = useCallback(() => {
    generation.current += 1;
    const mine = generation.current;
    setQuery('');
    setSelection(0);
    setError('');
    setData(null);
    search.current?.focus();
    invoke<LauncherState>('launcher_state').then(
      (answer) => {
        if (generation.current === mine) setData(answer);
      },
      (failure) => {
        if (generation.current === mine) setError(errorText(failure));
      },
    );
  }, []);

  useReloadOn('launcher-opened', load);
  // Leaving the page drops every pending answer.
  useEffect(
    () => () => {
      generation.current += 1;
    },
    [],
  );

  const close = useCallback(() => {
    invoke('close_launcher').catch((failure) => setError(errorText(failure)));
  }, []);
  useEscapeCloses(close);

  const list = displayList(data, query);
  const current = currentRow(selection, list.rows.length);

  const begin = () => {
    if (busyNow.current) return null;
    busyNow.current = true;
    setBusy(true);
    setError('');
    return generation.current;
  };
  const end = () => {
    busyNow.current = false;
    setBusy(false);
  };
  const reload = async (mine: number) => {
    const answer = await invoke<LauncherState>('launcher_state');
    if (generation.current === mine) setData(answer);
  };

  const run = async (item: PaletteItem, selectOnly = false) => {
    const mine = begin();
    if (mine === null) return;
    try {
      const plan = runPlan(item, data, selectOnly);
      try {
        const answer = await invoke<unknown>(plan.command, plan.args);
        if (item.kind === 'workset') {
          const failed = worksetFailureText(answer as WorksetRunResult);
          if (failed !== null) throw failed;
        }
      } catch (failure) {
        if (generation.current === mine) setError(errorText(failure));
        await reload(mine).catch(() => {});
        return;
      }
      if (generation.current === mine) {
        await invoke('close_launcher').catch((failure) => setError(errorText(failure)));
      }
    } finally {
      end();
    }
  };

  const togglePin = async (item: PaletteItem & { kind: 'app' }) => {
    const mine = begin();
    if (mine === null) return;
    try {
      await invoke('pin_application', { id: item.id, pinned: !item.app.pinned });
      await reload(mine);
    } catch (failure) {
      if (generation.current === mine) setError(errorText(failure));
    } finally {
      end();
    }
  };

  const onKeyDown = paletteKeyHandler(
    list.rows.length,
    current,
    setSelection,
    (index) => rowId(list.rows[index]),
    (index) => void run(list.rows[index]),
  );


  const anyItems = buildItems(data).length > 0;
  let results;
  if (data === null) {
    results = error === '' ? <p className="palette-status">Загрузка…</p> : null;
  } else if (list.rows.length === 0) {
    results = <EmptyState icon={SearchIcon} title={anyItems ? 'Совпадений нет' : 'Добавьте программу, проект или набор'} />;
  } else {
    results = list.rows.map((item, index) => (
      <div key={item.key}>
        {list.recentCount > 0 && index === 0 && <h2 className="palette-heading">Недавние</h2>}
        {list.recentCount > 0 && index === list.recentCount && <h2 className="palette-heading">Остальное</h2>}
        <div
          id={rowId(item)}
          className={index === current ? 'quick-row current' : 'quick-row'}
          onMouseMove={() => index !== current && setSelection(index)}
        >
          <button type="button" className="quick-main" disabled={busy} onClick={() => void run(item)}>
            <ItemIcon item={item} />
            <span className="palette-text">
              <strong>{item.name}</strong>
              <small>{secondLine(item, data)}</small>
            </span>
            <RunIcon item={item} state={data} />
          </button>
          {item.kind === 'app' && (
            <button
              type="button"
              className={item.app.pinned ? 'icon-btn pin pinned' : 'icon-btn pin'}
              title={item.app.pinned ? 'Открепить' : 'Закрепить'}
              aria-label={`${item.app.pinned ? 'Открепить' : 'Закрепить'} ${item.name}`}
              disabled={busy}
              onClick={() => void togglePin(item)}
            >
              {item.app.pinned ? <UnpinIcon size={16} aria-hidden="true" /> : <PinIcon size={16} aria-hidden="true" />}
            </button>
          )}
          {item.kind === 'project' && hasProjectFile(item.project) && (
            <button
              type="button"
              className="icon-btn"
              title="Только выбрать проект"
              aria-label={`Только выбрать проект ${item.name}`}
              disabled={busy}
              onClick={() => void run(item, true)}
            >
              <ProjectIcon size={16} aria-hidden="true" />
            </button>
          )}
        </div>
      </div>
    ));
  }

  return (
    <PaletteShell
      className="launcher"
      title="Быстрый запуск"
      onClose={close}
      inputRef={search}
      query={query}
      placeholder="Программа, проект или набор"
      label="Поиск программ, проектов и наборов"
      onQuery={(value) => {
        setQuery(value);
        setSelection(0);
      }}
      onKeyDown={onKeyDown}
      error={error}
      confirm="открыть"
    >
      {results}
    </PaletteShell>
  );
}
