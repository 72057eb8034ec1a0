/**
 * `QuickLauncher`: the launcher palette. It lists the user's applications, open projects
 * and worksets, filters them as the user types and runs the chosen item; after a
 * successful run it hides its window. Every answer is applied only while no newer load
 * has begun (the generation), so a reopened palette never shows an older state.
 */
import { memo, useCallback, useMemo, useRef, useState, type ReactNode } from 'react';
import { errorText, invoke } from '../bridge/bridge';
import { ask, decodeAnswer } from '../bridge/decode';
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
import { useLatestRequest, type RequestCheck } from '../components/latestRequest';
import { readLauncherState, readWorksetRunResult, type LauncherState } from '../components/records';
import { AppIcon, EmptyState } from '../components/widgets';
import {
  layoutList,
  revealedTop,
  spacerAfter,
  spacerBefore,
  useScrollWindow,
  windowIndices,
} from '../components/windowedList';
import { drawnRows, hasProjectFile, isRunning, runPlan, shownList, type PaletteItem } from './launcherItems';
import { currentRow, worksetFailureText } from './palette';
import { paletteKeyHandler, PaletteShell, useEscapeCloses, useReloadOn } from './parts';

const rowId = (item: PaletteItem) => `quick-${item.key}`;

// The fixed heights of the style sheet (.quick-row, .palette-heading with its margins, the
// gap of .palette-results): the list is laid out from them without measuring the page.
const kRowHeight = 45;
const kHeadingHeight = 24;
const kRowGap = 3;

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

/** The heading over row `index`: the recent group and the rest are headed while both show. */
function headingAt(index: number, recentCount: number): string | null {
  if (recentCount === 0) return null;
  if (index === 0) return 'Недавние';
  return index === recentCount ? 'Остальное' : null;
}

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
  // The check of the current generation: a reopening starts a new one, and what a run begun
  // in an older generation answers is dropped.
  const beginGeneration = useLatestRequest();
  const generation = useRef<RequestCheck>(() => false);
  const busyNow = useRef(false);
  const search = useRef<HTMLInputElement>(null);
  const scroll = useScrollWindow<HTMLDivElement>();
  const { scrollTo } = scroll;

  const load = useCallback(() => {
    const mine = beginGeneration();
    generation.current = mine;
    setQuery('');
    setSelection(0);
    scrollTo(0);
    setError('');
    setData(null);
    // Focusing the field that already has the focus would only cost a layout.
    if (document.activeElement !== search.current) search.current?.focus();
    ask('launcher_state', {}, readLauncherState).then(
      (answer) => {
        if (mine()) setData(answer);
      },
      (failure) => {
        if (mine()) setError(errorText(failure));
      },
    );
  }, [beginGeneration, scrollTo]);

  useReloadOn('launcher-opened', load);

  const close = useCallback(() => {
    invoke('close_launcher').catch((failure) => setError(errorText(failure)));
  }, []);
  useEscapeCloses(close);

  const loading = data === null;
  // Every item, each marked whether the query shows it: the shown ones are the list.
  const drawn = useMemo(() => drawnRows(data, query), [data, query]);
  const list = useMemo(() => shownList(drawn), [drawn]);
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
  const reload = async (mine: RequestCheck) => {
    const answer = await ask('launcher_state', {}, readLauncherState);
    if (mine()) setData(answer);
  };

  const run = async (item: PaletteItem, selectOnly = false) => {
    const mine = begin();
    if (mine === null) return;
    try {
      const plan = runPlan(item, data, selectOnly);
      try {
        const answer = await invoke(plan.command, plan.args);
        if (item.kind === 'workset') {
          const failed = worksetFailureText(decodeAnswer(readWorksetRunResult, answer));
          if (failed !== null) throw failed;
        }
      } catch (failure) {
        if (mine()) setError(errorText(failure));
        await reload(mine).catch(() => {});
        return;
      }
      if (mine()) {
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
      if (mine()) setError(errorText(failure));
    } finally {
      end();
    }
  };

  // Only the rows in view and an overscan of one screen each way are mounted, with the
  // current row and a row holding the focus kept whatever the scroll position.
  const [focusedKey, setFocusedKey] = useState<string | null>(null);
  const headingOf = (index: number) => headingAt(index, list.recentCount);
  const layout = useMemo(
    () =>
      layoutList(
        list.rows.map((_, index) => kRowHeight + (headingAt(index, list.recentCount) !== null ? kHeadingHeight : 0)),
        kRowGap,
      ),
    [list],
  );
  const focusedIndex = focusedKey === null ? -1 : list.rows.findIndex((item) => item.key === focusedKey);
  const mounted = windowIndices(layout, scroll.scrollTop, scroll.viewport, scroll.viewport, [current, focusedIndex]);
  const reveal = (index: number) => scroll.scrollTo(revealedTop(layout, index, scroll.scrollTop, scroll.viewport));

  const onKeyDown = paletteKeyHandler(
    list.rows.length,
    current,
    setSelection,
    reveal,
    (index) => void run(list.rows[index]),
  );

  // Rows call the newest handlers through these, so a row whose look is unchanged keeps
  // its drawing across renders (a keystroke, a moved selection, a reload with equal data).
  const actions = useRef<RowActions>({ run, togglePin, select: setSelection, focus: setFocusedKey });
  actions.current = { run, togglePin, select: setSelection, focus: setFocusedKey };

  let status = null;
  if (data === null) {
    status = error === '' ? <p className="palette-status">Загрузка…</p> : null;
  } else if (list.rows.length === 0) {
    status = <EmptyState icon={SearchIcon} title={anyItems ? 'Совпадений нет' : 'Добавьте программу, проект или набор'} />;
  }
  const rows: ReactNode[] = [];
  let previous = -1;
  for (const index of mounted) {
    const gap = spacerBefore(layout, previous, index);
    if (gap > 0) rows.push(<div key={`gap-${index}`} className="palette-spacer" aria-hidden="true" style={{ height: gap }} />);
    const item = list.rows[index];
    rows.push(
      <QuickRow
        key={item.key}
        item={item}
        index={index}
        heading={headingOf(index)}
        current={index === current}
        running={item.kind === 'app' && isRunning(data, item.id)}
        busy={busy}
        actions={actions}
      />,
    );
    previous = index;
  }
  const after = list.rows.length > 0 ? spacerAfter(layout, previous) : 0;
  if (after > 0) rows.push(<div key="gap-end" className="palette-spacer" aria-hidden="true" style={{ height: after }} />);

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
      resultsRef={scroll.ref}
      onResultsScroll={scroll.onScroll}
      activeId={list.rows.length > 0 ? rowId(list.rows[current]!) : null}
    >
      {status}
      {rows}
    </PaletteShell>
  );
}

interface RowActions {
  run: (item: PaletteItem, selectOnly?: boolean) => Promise<void>;
  togglePin: (item: PaletteItem & { kind: 'app' }) => Promise<void>;
  select: (index: number) => void;
  focus: (key: string | null) => void;
}

interface QuickRowProps {
  item: PaletteItem;
  index: number;
  heading: string | null;
  current: boolean;
  running: boolean;
  busy: boolean;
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
  function QuickRow({ item, index, heading, current, running, busy, actions }: QuickRowProps) {
    return (
      <div
        className="quick-entry"
        onFocus={() => actions.current.focus(item.key)}
        onBlur={() => actions.current.focus(null)}
      >
        {heading !== null && <h2 className="palette-heading">{heading}</h2>}
        <div
          id={rowId(item)}
          role="option"
          aria-selected={current}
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
    a.actions === b.actions &&
    sameLook(a.item, b.item),
);
