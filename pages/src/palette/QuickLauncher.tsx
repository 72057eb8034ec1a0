/**
 * `QuickLauncher`: the launcher palette. It lists the user's applications, open projects
 * and worksets, filters them as the user types and runs the chosen item; after a
 * successful run it hides its window. Every answer is applied only while no newer load
 * has begun (the generation), so a reopened palette never shows an older state.
 */
import { Fragment, memo, useCallback, useEffect, useMemo, useRef, useState } from 'react';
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
import { drawnRows, hasProjectFile, isRunning, runPlan, shownList, type PaletteItem } from './launcherItems';
import { currentRow, worksetFailureText } from './palette';
import { paletteKeyHandler, PaletteShell, useEscapeCloses, useReloadOn } from './parts';

const rowId = (item: PaletteItem) => `quick-${item.key}`;

function secondLine(item: PaletteItem, running: boolean): string {
  switch (item.kind) {
    case 'app':
      if (running) return 'Запущено · Развернуть';
      return item.app.installed ? item.detail : 'Найти новый EXE';
    case 'project':
      if (hasProjectFile(item.project)) return 'Проект · Открыть файл';
      return item.detail !== '' ? `Проект · ${item.detail}` : 'Проект';
    case 'workset':
      return item.detail !== '' ? `Рабочий набор · ${item.detail}` : 'Рабочий набор';
  }
}

// The glyphs every row repeats, made once: a row drawn again reuses them untouched.
const kProjectSquare = (
  <span className="palette-square" aria-hidden="true">
    <ProjectIcon size={17} />
  </span>
);
const kWorksetSquare = (
  <span className="palette-square" aria-hidden="true">
    <LayersIcon size={17} />
  </span>
);
const kMaximize = <MaximizeIcon size={16} className="quick-run" aria-hidden="true" />;
const kWrench = <WrenchIcon size={16} className="quick-run" aria-hidden="true" />;
const kPlay = <PlayIcon size={16} className="quick-run" aria-hidden="true" />;
const kPin = <PinIcon size={16} aria-hidden="true" />;
const kUnpin = <UnpinIcon size={16} aria-hidden="true" />;
const kSelectOnly = <ProjectIcon size={16} aria-hidden="true" />;

function ItemIcon({ item }: { item: PaletteItem }) {
  if (item.kind === 'app') return <AppIcon app={item.app} />;
  return item.kind === 'project' ? kProjectSquare : kWorksetSquare;
}

function runIcon(item: PaletteItem, running: boolean) {
  if (item.kind === 'app' && running) return kMaximize;
  if (item.kind === 'app' && !item.app.installed) return kWrench;
  return kPlay;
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
    // Focusing the field that already has the focus would only cost a layout.
    if (document.activeElement !== search.current) search.current?.focus();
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

  // While a new answer loads, the rows of the last one stay drawn, hidden, so rows that
  // come back unchanged are kept rather than made anew.
  const lastData = useRef(data);
  useEffect(() => {
    if (data !== null) lastData.current = data;
  }, [data]);
  const loading = data === null;
  const drawnData = data ?? lastData.current;
  const drawn = useMemo(() => drawnRows(drawnData, query), [drawnData, query]);
  // The recent group of an empty query stays drawn while the user types, hidden.
  const recentGroup = useMemo(() => drawnRows(drawnData, '').recent, [drawnData]);
  const list = useMemo(() => (loading ? { rows: [], recentCount: 0 } : shownList(drawn)), [loading, drawn]);
  const anyItems = !loading && drawn.rest.length > 0;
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


  // Rows call the newest handlers through these, so a row whose look is unchanged keeps
  // its drawing across renders (a keystroke, a moved selection, a reload with equal data).
  const actions = useRef({ run, togglePin, select: setSelection });
  actions.current = { run, togglePin, select: setSelection };

  let status = null;
  if (data === null) {
    status = error === '' ? <p className="palette-status">Загрузка…</p> : null;
  } else if (list.rows.length === 0) {
    status = <EmptyState icon={SearchIcon} title={anyItems ? 'Совпадений нет' : 'Добавьте программу, проект или набор'} />;
  }
  // Every item keeps its row and its place whatever the query: typing and reopening only
  // hide and unhide rows, never move or remake them. An item of the recent group has a
  // second row there, shown only while the query is empty.
  const row = (item: PaletteItem, index: number | null, heading: string | null) => (
    <QuickRow
      key={item.key}
      item={item}
      index={index ?? -1}
      heading={heading}
      current={index === current}
      running={item.kind === 'app' && isRunning(data, item.id)}
      busy={busy}
      hidden={index === null}
      actions={actions}
    />
  );
  const recentCount = list.recentCount;
  const recentRows = recentGroup.map((item, index) =>
    row(item, recentCount > 0 ? index : null, recentCount > 0 && index === 0 ? 'Недавние' : null),
  );
  let next = recentCount;
  const restRows = drawn.rest.map(({ item, shown }) => {
    if (loading || !shown) return row(item, null, null);
    const index = next++;
    return row(item, index, recentCount > 0 && index === recentCount ? 'Остальное' : null);
  });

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
      {status}
      <Fragment key="recent">{recentRows}</Fragment>
      <Fragment key="rest">{restRows}</Fragment>
    </PaletteShell>
  );
}

interface RowActions {
  run: (item: PaletteItem, selectOnly?: boolean) => Promise<void>;
  togglePin: (item: PaletteItem & { kind: 'app' }) => Promise<void>;
  select: (index: number) => void;
}

interface QuickRowProps {
  item: PaletteItem;
  index: number;
  heading: string | null;
  current: boolean;
  running: boolean;
  busy: boolean;
  /** Left out by the query (or drawn from the last answer while loading): kept, not shown. */
  hidden: boolean;
  actions: { current: RowActions };
}

/** What a row draws of its item: equal looks mean the row's drawing can stay. */
function sameLook(a: PaletteItem, b: PaletteItem): boolean {
  if (a === b) return true;
  if (a.kind !== b.kind || a.key !== b.key || a.name !== b.name || a.detail !== b.detail) return false;
  if (a.kind === 'app' && b.kind === 'app') {
    return (
      a.app.icon === b.app.icon &&
      a.app.categoryId === b.app.categoryId &&
      a.app.installed === b.app.installed &&
      a.app.pinned === b.app.pinned &&
      a.app.name === b.app.name
    );
  }
  if (a.kind === 'project' && b.kind === 'project') return hasProjectFile(a.project) === hasProjectFile(b.project);
  return true;
}

const QuickRow = memo(
  function QuickRow({ item, index, heading, current, running, busy, hidden, actions }: QuickRowProps) {
    return (
      <div hidden={hidden}>
        {heading !== null && <h2 className="palette-heading">{heading}</h2>}
        <div
          id={hidden ? undefined : rowId(item)}
          className={current ? 'quick-row current' : 'quick-row'}
          onMouseMove={() => !current && actions.current.select(index)}
        >
          <button type="button" className="quick-main" disabled={busy} onClick={() => void actions.current.run(item)}>
            <ItemIcon item={item} />
            <span className="palette-text">
              <strong>{item.name}</strong>
              <small>{secondLine(item, running)}</small>
            </span>
            {runIcon(item, running)}
          </button>
          {item.kind === 'app' && (
            <button
              type="button"
              className={item.app.pinned ? 'icon-btn pin pinned' : 'icon-btn pin'}
              title={item.app.pinned ? 'Открепить' : 'Закрепить'}
              aria-label={`${item.app.pinned ? 'Открепить' : 'Закрепить'} ${item.name}`}
              disabled={busy}
              onClick={() => void actions.current.togglePin(item)}
            >
              {item.app.pinned ? kUnpin : kPin}
            </button>
          )}
          {item.kind === 'project' && hasProjectFile(item.project) && (
            <button
              type="button"
              className="icon-btn"
              title="Только выбрать проект"
              aria-label={`Только выбрать проект ${item.name}`}
              disabled={busy}
              onClick={() => void actions.current.run(item, true)}
            >
              {kSelectOnly}
            </button>
          )}
        </div>
      </div>
    );
  },
  (a, b) =>
    a.index === b.index &&
    a.heading === b.heading &&
    a.current === b.current &&
    a.running === b.running &&
    a.busy === b.busy &&
    a.hidden === b.hidden &&
    a.actions === b.actions &&
    sameLook(a.item, b.item),
);
