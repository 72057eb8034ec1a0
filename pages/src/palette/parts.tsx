/**
 * The pieces both palettes draw the same way (header, search field, error line, key
 * hints) and the two behaviours they share: reloading on their "opened" event and Esc
 * anywhere in the window closing them.
 */
import { useEffect, useRef, type KeyboardEvent, type ReactNode, type Ref } from 'react';
import { listen, type UnlistenFn } from '../bridge/bridge';
import { isComposing, moveSelection } from './palette';
import { AlertIcon, ArrowDownIcon, ArrowUpIcon, CloseIcon, SearchIcon } from '../components/icons';

export function PaletteHeader({ title, onClose }: { title: string; onClose: () => void }) {
  return (
    <header className="palette-header">
      <h1>{title}</h1>
      <button type="button" className="icon-btn" title="Закрыть" aria-label="Закрыть" onClick={onClose}>
        <CloseIcon size={18} aria-hidden="true" />
      </button>
    </header>
  );
}

const kResultsId = 'palette-results';

export function PaletteSearch({
  inputRef,
  value,
  placeholder,
  label,
  onChange,
  onKeyDown,
  activeId,
}: {
  inputRef: Ref<HTMLInputElement>;
  value: string;
  placeholder: string;
  label: string;
  onChange: (value: string) => void;
  onKeyDown: (event: KeyboardEvent<HTMLInputElement>) => void;
  /** The element id of the current row, which the arrow keys move. */
  activeId: string | null;
}) {
  return (
    <label className="search palette-search">
      <SearchIcon size={16} aria-hidden="true" />
      <input
        ref={inputRef}
        type="search"
        autoFocus
        autoComplete="off"
        spellCheck={false}
        value={value}
        placeholder={placeholder}
        aria-label={label}
        // The focus stays in the field while the arrows move the current row: the field
        // names that row, so a screen reader follows it.
        role="combobox"
        aria-expanded="true"
        aria-autocomplete="list"
        aria-controls={kResultsId}
        aria-activedescendant={activeId ?? undefined}
        onChange={(event) => onChange(event.target.value)}
        onKeyDown={onKeyDown}
      />
    </label>
  );
}

export function PaletteError({ text }: { text: string }) {
  if (text === '') return null;
  return (
    <div className="palette-error error-text" role="alert">
      <AlertIcon size={15} aria-hidden="true" />
      <span>{text}</span>
    </div>
  );
}

export function PaletteFooter({ confirm }: { confirm: string }) {
  return (
    <footer className="palette-footer">
      <span>
        <ArrowUpIcon size={12} aria-hidden="true" />
        <ArrowDownIcon size={12} aria-hidden="true" /> выбор
      </span>
      <span>
        <kbd className="kbd">Enter</kbd> {confirm}
      </span>
      <span>
        <kbd className="kbd">Esc</kbd> закрыть
      </span>
    </footer>
  );
}

/**
 * Calls `load` now and on every `event`; on the way out stops listening. A refused
 * subscription is ignored: the palette then loads only when the page starts.
 */
export function useReloadOn(event: string, load: () => void): void {
  const latest = useRef(load);
  latest.current = load;
  useEffect(() => {
    let gone = false;
    let unlisten: UnlistenFn | null = null;
    latest.current();
    listen(event, () => {
      if (!gone) latest.current();
    }).then(
      (stop) => {
        if (gone) stop().catch(() => {});
        else unlisten = stop;
      },
      () => {},
    );
    return () => {
      gone = true;
      unlisten?.().catch(() => {});
    };
  }, [event]);
}

/** Esc anywhere in the window: the palette's close, with the key's default suppressed. */
export function useEscapeCloses(close: () => void): void {
  const latest = useRef(close);
  latest.current = close;
  useEffect(() => {
    const onKeyDown = (event: globalThis.KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      latest.current();
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, []);
}

/** Keeps the current row visible, scrolling only as far as needed. */
export function scrollRowIntoView(id: string): void {
  const row = document.getElementById(id);
  if (row !== null && typeof row.scrollIntoView === 'function') row.scrollIntoView({ block: 'nearest' });
}

/**
 * The keys of the search field: arrows move with wrap-around (and `reveal` scrolls the new
 * row into view), Enter runs the current row.
 */
export function paletteKeyHandler(
  length: number,
  current: number,
  select: (index: number) => void,
  reveal: (index: number) => void,
  enter: (index: number) => void,
) {
  return (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      if (length === 0) return;
      const next = moveSelection(current, length, event.key === 'ArrowDown' ? 1 : -1);
      select(next);
      reveal(next);
    } else if (event.key === 'Enter') {
      if (isComposing(event)) return;
      event.preventDefault();
      if (length > 0) enter(current);
    }
  };
}

/** The column both palettes fill: header, search field, results, error line, key hints. */
export function PaletteShell({
  className,
  title,
  onClose,
  inputRef,
  query,
  placeholder,
  label,
  onQuery,
  onKeyDown,
  error,
  confirm,
  resultsRef,
  onResultsScroll,
  activeId,
  children,
}: {
  className: string;
  title: string;
  onClose: () => void;
  inputRef: Ref<HTMLInputElement>;
  query: string;
  placeholder: string;
  label: string;
  onQuery: (value: string) => void;
  onKeyDown: (event: KeyboardEvent<HTMLInputElement>) => void;
  error: string;
  confirm: string;
  /** The scroll container of the results, for a list drawn windowed. */
  resultsRef?: Ref<HTMLDivElement>;
  onResultsScroll?: () => void;
  /** The element id of the current row (role option), or null without rows. */
  activeId: string | null;
  children: ReactNode;
}) {
  return (
    <main className={`switcher-shell ${className}`}>
      <PaletteHeader title={title} onClose={onClose} />
      <PaletteSearch
        inputRef={inputRef}
        value={query}
        placeholder={placeholder}
        label={label}
        onChange={onQuery}
        onKeyDown={onKeyDown}
        activeId={activeId}
      />
      <div
        id={kResultsId}
        className="palette-results"
        role="listbox"
        aria-label={title}
        ref={resultsRef}
        onScroll={onResultsScroll}
      >
        {children}
      </div>
      <PaletteError text={error} />
      <PaletteFooter confirm={confirm} />
    </main>
  );
}
