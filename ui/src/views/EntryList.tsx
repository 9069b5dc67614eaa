// The entry list column: search box, the filtered entries as a windowed list, and the count line.
// Only the rows in view are in the document, so a vault of many thousand entries scrolls and
// filters as fast as a small one.
import { Component } from "preact";
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "preact/hooks";
import { Search } from "lucide-preact";
import type { PasswordEntry } from "../api";
import { useActions, useStore } from "../store";
import { filterEntries } from "../lib/filter";
import { loadPinyin, onPinyinReady, pinyinReady } from "../lib/pinyin";
import { categoryIcon, countLine, emptyListText, rowSubtitle } from "../lib/categories";
import { CATEGORY_ICONS } from "../lib/icons";
import { visibleRows } from "../lib/windowing";
import { tooltipWhenCut } from "./tooltipWhenCut";

/** Height of one row: 12 px padding twice, the 13 px title and 11 px subtitle lines (line height 1.5) 2 px apart, 1 px border. */
export const ROW_HEIGHT = 63;
/** The list's element, one for the rows and the empty text alike. */
export const ENTRY_LIST_ID = "entry-list";
const OVERSCAN = 4;

interface RowProps {
  entry: PasswordEntry;
  selected: boolean;
  /** Place in the whole list, from 0; the row sits at index × row height. */
  index: number;
  /** Length of the whole list, of which only the rows in view are drawn. */
  size: number;
  onSelect: (id: string) => void;
}

/** A row draws again only when what it shows changed; a new search, selection or scroll redraws the list. */
class EntryRow extends Component<RowProps> {
  override shouldComponentUpdate(next: RowProps): boolean {
    const p = this.props;
    return (
      next.entry !== p.entry ||
      next.selected !== p.selected ||
      next.index !== p.index ||
      next.size !== p.size ||
      next.onSelect !== p.onSelect
    );
  }

  override render() {
    return <RowContent {...this.props} />;
  }
}

function RowContent({ entry, selected, index, size, onSelect }: RowProps) {
  const Icon = CATEGORY_ICONS[categoryIcon(entry.category)];
  return (
    <button
      type="button"
      data-entry-id={entry.id}
      role="option"
      aria-selected={selected ? "true" : "false"}
      aria-posinset={index + 1}
      aria-setsize={size}
      onClick={() => onSelect(entry.id)}
      style={{
        position: "absolute",
        top: `${index * ROW_HEIGHT}px`,
        left: 0,
        width: "100%",
        height: `${ROW_HEIGHT}px`,
        padding: "12px 16px",
        display: "flex",
        alignItems: "center",
        gap: "12px",
        borderBottom: "1px solid var(--border-light)",
        textAlign: "left",
        background: selected ? "var(--accent-light)" : "transparent",
      }}
    >
      <div
        style={{
          width: "36px",
          height: "36px",
          flexShrink: 0,
          borderRadius: "var(--radius-sm)",
          background: selected ? "var(--accent-light)" : "var(--bg-secondary)",
          color: "var(--accent)",
          display: "flex",
          alignItems: "center",
          justifyContent: "center",
        }}
      >
        <Icon size={16} aria-hidden="true" />
      </div>
      <div style={{ flex: 1, minWidth: 0 }}>
        <div
          // keyed by the text, so a row patched with another entry never keeps a stale tooltip
          key={`t${entry.title}`}
          onMouseEnter={tooltipWhenCut}
          style={{
            fontSize: "13px",
            lineHeight: "19.5px",
            fontWeight: 500,
            color: "var(--text-primary)",
            whiteSpace: "nowrap",
            overflow: "hidden",
            textOverflow: "ellipsis",
          }}
        >
          {entry.title}
        </div>
        <div
          key={`s${rowSubtitle(entry)}`}
          onMouseEnter={tooltipWhenCut}
          style={{
            marginTop: "2px",
            fontSize: "11px",
            lineHeight: "16.5px",
            color: "var(--text-tertiary)",
            whiteSpace: "nowrap",
            overflow: "hidden",
            textOverflow: "ellipsis",
          }}
        >
          {rowSubtitle(entry)}
        </div>
      </div>
      {entry.favorite && <span style={{ fontSize: "12px", color: "#f59e0b", flexShrink: 0 }}>★</span>}
    </button>
  );
}

/** Starts loading the pinyin dictionary with the list, and draws the list again once it is there. */
function usePinyinReady(): boolean {
  const [ready, setReady] = useState(pinyinReady);
  useEffect(() => {
    // should the dictionary fail to load, the search goes on with plain text alone
    loadPinyin().catch(() => undefined);
    return onPinyinReady(() => setReady(true));
  }, []);
  return ready;
}

export function EntryList() {
  const s = useActions();
  const { entries, category, searchQuery, selectedId } = useStore((st) => ({
    entries: st.entries,
    category: st.category,
    searchQuery: st.searchQuery,
    selectedId: st.selectedId,
  }));
  const pinyin = usePinyinReady();
  // The filter depends on these three fields only (and on pinyin joining the search once its
  // dictionary has loaded); a new selection reuses the result.
  const list = useMemo(() => filterEntries(entries, category, searchQuery), [entries, category, searchQuery, pinyin]);

  const scroller = useRef<HTMLDivElement>(null);
  const [scrollTop, setScrollTopState] = useState(0);
  // The last position the scroll events reported, so that going back to the top touches the
  // element (and forces a layout) only when it is not there already.
  const knownTop = useRef(0);
  const setScrollTop = (top: number) => {
    knownTop.current = top;
    setScrollTopState(top);
  };
  const [viewport, setViewport] = useState(0);

  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el) return;
    setViewport(el.clientHeight);
    if (typeof ResizeObserver === "undefined") return;
    const ro = new ResizeObserver(() => setViewport(el.clientHeight));
    ro.observe(el);
    return () => ro.disconnect();
  }, []);

  // A new filter or search starts at the top of its list.
  const filterKey = `${category}\u0000${searchQuery}`;
  const lastKey = useRef(filterKey);
  const fresh = lastKey.current !== filterKey;
  useLayoutEffect(() => {
    if (lastKey.current === filterKey) return;
    lastKey.current = filterKey;
    if (knownTop.current === 0) return;
    if (scroller.current) scroller.current.scrollTop = 0;
    setScrollTop(0);
  }, [filterKey]);

  // Before the first measurement assume a tall window; drawing a few rows too many costs nothing.
  const win = visibleRows(fresh ? 0 : scrollTop, viewport || 1200, ROW_HEIGHT, list.length, OVERSCAN);
  const rows: preact.JSX.Element[] = [];
  for (let i = win.start; i < win.end; i++) {
    const e = list[i];
    // Keyed by position, not by entry: a new filter or search patches the rows on screen in place
    // instead of building them anew.
    rows.push(
      <EntryRow
        key={i}
        entry={e}
        selected={e.id === selectedId}
        index={i}
        size={list.length}
        onSelect={s.selectEntry}
      />,
    );
  }

  return (
    <section
      style={{
        width: "280px",
        height: "100%",
        flexShrink: 0,
        display: "flex",
        flexDirection: "column",
        borderRight: "1px solid var(--border)",
        background: "var(--bg-primary)",
      }}
    >
      <div style={{ padding: "12px 16px", borderBottom: "1px solid var(--border)", flexShrink: 0 }}>
        <div style={{ position: "relative" }}>
          <Search
            size={14}
            aria-hidden="true"
            style={{
              position: "absolute",
              left: "10px",
              top: "50%",
              transform: "translateY(-50%)",
              color: "var(--text-tertiary)",
              pointerEvents: "none",
            }}
          />
          <input
            type="text"
            data-testid="search"
            aria-label="搜索密码"
            placeholder="搜索密码..."
            value={searchQuery}
            onInput={(ev) => s.setSearchQuery(ev.currentTarget.value)}
            style={{
              width: "100%",
              height: "34px",
              fontSize: "12px",
              borderRadius: "var(--radius-sm)",
              background: "var(--bg-secondary)",
              border: "1px solid var(--border)",
              color: "var(--text-primary)",
              padding: "0 12px 0 32px",
            }}
          />
        </div>
      </div>

      <div
        ref={scroller}
        id={ENTRY_LIST_ID}
        data-testid="entry-list"
        // for a screen reader a list of options, the selected one marked; no list while it is empty
        role={list.length > 0 ? "listbox" : undefined}
        aria-label={list.length > 0 ? "密码列表" : undefined}
        // the delete of the shown entry leaves the focus here, where the list goes on
        tabIndex={-1}
        onScroll={(ev) => setScrollTop(ev.currentTarget.scrollTop)}
        // its size comes from the column, never from the rows: a new list lays out and paints only in here
        style={{ flex: 1, minHeight: 0, overflowY: "auto", contain: "strict" }}
      >
        {list.length === 0 ? (
          <div
            data-testid="list-empty"
            style={{
              height: "100%",
              display: "flex",
              flexDirection: "column",
              alignItems: "center",
              justifyContent: "center",
              gap: "12px",
              padding: "0 32px",
            }}
          >
            <Search size={32} aria-hidden="true" style={{ color: "var(--text-tertiary)", opacity: 0.5 }} />
            <p style={{ fontSize: "12px", textAlign: "center", color: "var(--text-tertiary)", lineHeight: 1.6 }}>
              {emptyListText(searchQuery)}
            </p>
          </div>
        ) : (
          <div style={{ position: "relative", height: `${list.length * ROW_HEIGHT}px` }}>{rows}</div>
        )}
      </div>

      <div
        data-testid="count-line"
        style={{
          padding: "10px 16px",
          borderTop: "1px solid var(--border)",
          textAlign: "center",
          fontSize: "11px",
          color: "var(--text-tertiary)",
          flexShrink: 0,
        }}
      >
        {countLine(list.length)}
      </div>
    </section>
  );
}
