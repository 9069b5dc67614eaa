// Left column: the product mark, the new-entry button and the category filter with counts.
import { useMemo } from "preact/hooks";
import { Plus } from "lucide-preact";
import { useActions, useStore } from "../store";
import { categoryCounts, SIDEBAR_CATEGORIES } from "../lib/categories";
import { CATEGORY_ICONS } from "../lib/icons";
import { choiceButtonStyle } from "./choiceStyle";
import { PadlockMark } from "./ProductMark";

export function Sidebar() {
  const s = useActions();
  const { entries, category } = useStore((st) => ({ entries: st.entries, category: st.category }));
  // Counts follow the whole vault, never the search text; only a reload changes them.
  const counts = useMemo(() => categoryCounts(entries), [entries]);

  // The panel flag is read when pressed, not drawn: opening the panel does not redraw the sidebar.
  const choose = (id: (typeof SIDEBAR_CATEGORIES)[number]["id"]) => {
    if (s.getState().showSettings) s.closeSettings();
    s.setCategory(id);
  };

  return (
    <aside
      style={{
        width: "200px",
        height: "100%",
        flexShrink: 0,
        display: "flex",
        flexDirection: "column",
        borderRight: "1px solid var(--border)",
        background: "var(--bg-secondary)",
      }}
    >
      <div
        data-drag-region=""
        style={{ height: "48px", flexShrink: 0, padding: "0 16px", display: "flex", alignItems: "center" }}
      >
        <PadlockMark box={24} radius={6} icon={14} stroke={2.5} />
        <span style={{ marginLeft: "8px", fontSize: "13px", fontWeight: 600, color: "var(--text-primary)" }}>
          Arkvale
        </span>
      </div>

      <div style={{ padding: "12px 16px", flexShrink: 0 }}>
        <button
          type="button"
          onClick={() => s.openEditor()}
          style={{
            width: "100%",
            height: "34px",
            borderRadius: "var(--radius-sm)",
            background: "var(--accent)",
            color: "#fff",
            fontSize: "12px",
            fontWeight: 500,
            display: "flex",
            alignItems: "center",
            justifyContent: "center",
            gap: "6px",
          }}
        >
          <Plus size={14} aria-hidden="true" />
          新建密码
        </button>
      </div>

      <nav style={{ flex: 1, minHeight: 0, overflowY: "auto", padding: "0 12px" }}>
        {SIDEBAR_CATEGORIES.map((c) => {
          const Icon = CATEGORY_ICONS[c.icon];
          const current = category === c.id;
          const n = counts[c.id];
          return (
            <button
              type="button"
              key={c.id}
              data-category={c.id}
              aria-pressed={current}
              onClick={() => choose(c.id)}
              style={choiceButtonStyle(
                10,
                current
                  ? { background: "var(--bg-tertiary)", color: "var(--text-primary)" }
                  : { background: "transparent", color: "var(--text-secondary)" },
              )}
            >
              <Icon size={14} aria-hidden="true" style={{ flexShrink: 0 }} />
              <span
                style={{
                  flex: 1,
                  minWidth: 0,
                  textAlign: "left",
                  whiteSpace: "nowrap",
                  overflow: "hidden",
                  textOverflow: "ellipsis",
                }}
              >
                {c.label}
              </span>
              {n > 0 && <span style={{ fontSize: "10px", color: "var(--text-tertiary)" }}>{n}</span>}
            </button>
          );
        })}
      </nav>
    </aside>
  );
}
