// The selected entry in full: header actions, field rows with copy, reveal and open-link,
// notes, tag chips and the three timestamps.
import type { ComponentChildren } from "preact";
import { useEffect, useId, useRef, useState } from "preact/hooks";
import { Check, Copy, Pencil, SquareArrowOutUpRight, Star, Trash } from "lucide-preact";
import type { PasswordEntry } from "../api";
import { selectedEntryOf, useActions, useStore } from "../store";
import { copyWithClear, type ClipboardWriters } from "../lib/clipboard";
import { DELETE_QUESTION, detailCaptions, linkTarget, maskSecret, NO_SELECTION_TEXT, tagChips } from "../lib/detail";
import { pressReveal } from "../lib/reveal";
import { ENTRY_LIST_ID } from "./EntryList";
import { EyeToggle } from "./EyeToggle";
import { IconButton } from "./IconButton";
import { tooltipWhenCut } from "./tooltipWhenCut";

const captionStyle = {
  fontSize: "12px",
  fontWeight: 500,
  color: "var(--text-tertiary)",
  marginBottom: "6px",
} as const;

/** A state setter that does nothing once the component is gone (timers outlive rows). */
function useSafeState(initial: boolean): [boolean, (v: boolean) => void] {
  const [value, set] = useState(initial);
  const alive = useRef(true);
  useEffect(
    () => () => {
      alive.current = false;
    },
    [],
  );
  return [value, (v: boolean) => alive.current && set(v)];
}

interface FieldRowProps {
  label: string;
  value: string;
  secret?: boolean;
  copyable?: boolean;
  linkable?: boolean;
  clearSeconds: number;
  revealSeconds: number;
  writers: ClipboardWriters;
}

function FieldRow({
  label,
  value,
  secret = false,
  copyable = false,
  linkable = false,
  clearSeconds,
  revealSeconds,
  writers,
}: FieldRowProps) {
  const [revealed, setRevealed] = useSafeState(false);
  const [copied, setCopied] = useSafeState(false);
  const masked = secret && !revealed;
  const shown = masked ? maskSecret(value) : value;
  // A revealed secret wraps and can be selected in part, so a long one can be read and checked;
  // every other value stays on one line, cut with an ellipsis, and is selected as a whole.
  const wraps = secret && revealed;

  return (
    <Captioned caption={label} field={label}>
      <div
        style={{
          minHeight: "40px",
          padding: "0 16px",
          borderRadius: "var(--radius-sm)",
          background: "var(--bg-secondary)",
          display: "flex",
          alignItems: "center",
          gap: "8px",
        }}
      >
        <span
          // keyed by the text, so an edited value never keeps the tooltip of the old one
          key={value}
          data-testid="field-value"
          // the dots of a masked secret are never a tooltip, and a revealed one is never cut
          onMouseEnter={secret ? undefined : tooltipWhenCut}
          style={{
            flex: 1,
            minWidth: 0,
            fontSize: "13px",
            color: "var(--text-primary)",
            fontFamily: secret ? "var(--font-mono)" : undefined,
            ...(wraps
              ? {
                  whiteSpace: "pre-wrap",
                  overflowWrap: "anywhere",
                  padding: "10px 0",
                  userSelect: "text",
                  WebkitUserSelect: "text",
                }
              : {
                  whiteSpace: "nowrap",
                  overflow: "hidden",
                  textOverflow: "ellipsis",
                  userSelect: "all",
                  WebkitUserSelect: "all",
                }),
          }}
        >
          {shown}
        </span>
        <div style={{ display: "flex", gap: "2px", flexShrink: 0 }}>
          {secret && (
            <EyeToggle
              shown={revealed}
              onToggle={() => pressReveal(revealed, revealSeconds, setRevealed)}
              size={14}
              field={label}
              style={{ padding: "4px", borderRadius: "4px" }}
            />
          )}
          {copyable && (
            <IconButton
              label="复制"
              name={`复制${label}`}
              padding={4}
              radius="4px"
              onClick={() => void copyWithClear(writers, value, clearSeconds, setCopied)}
            >
              {copied ? (
                <Check size={14} aria-hidden="true" style={{ color: "var(--success)" }} />
              ) : (
                <Copy size={14} aria-hidden="true" />
              )}
            </IconButton>
          )}
          {linkable && value !== "" && (
            // The shell's link handler opens new-window links in the system browser.
            <a
              href={linkTarget(value)}
              target="_blank"
              rel="noreferrer noopener"
              title="打开链接"
              aria-label="打开链接"
              style={{ padding: "4px", borderRadius: "4px", color: "var(--text-tertiary)", display: "flex" }}
            >
              <SquareArrowOutUpRight size={14} aria-hidden="true" />
            </a>
          )}
        </div>
      </div>
    </Captioned>
  );
}

/** A caption over what it names: a group that a screen reader announces by the caption. */
function Captioned({ caption, field, children }: { caption: string; field?: string; children: ComponentChildren }) {
  const id = useId();
  return (
    <div role="group" aria-labelledby={id} data-field={field}>
      <div id={id} style={captionStyle}>
        {caption}
      </div>
      {children}
    </div>
  );
}

function Detail({ entry }: { entry: PasswordEntry }) {
  const s = useActions();
  const { clearSeconds, revealSeconds } = useStore((st) => ({
    clearSeconds: st.settings.clipboard_clear_seconds,
    revealSeconds: st.settings.password_visible_seconds,
  }));
  const captions = detailCaptions(entry.category);
  const writers: ClipboardWriters = {
    shell: (text) => s.api.clipboardWriteText(text),
    web: (text) => navigator.clipboard.writeText(text),
  };
  const timing = { clearSeconds, revealSeconds, writers };
  const chips = entry.tags !== "" ? tagChips(entry.tags) : [];

  const pane = useRef<HTMLDivElement>(null);
  const remove = async () => {
    if (!window.confirm(DELETE_QUESTION)) return;
    await s.deleteEntry(entry.id);
    if (s.getState().entries.some((e) => e.id === entry.id)) return;
    // The delete button went with the entry: the focus goes on in the list, unless the user put it
    // somewhere else while the delete ran.
    const focused = document.activeElement;
    const lost = focused === null || focused === document.body || !focused.isConnected;
    if (lost || pane.current?.contains(focused)) document.getElementById(ENTRY_LIST_ID)?.focus();
  };

  return (
    <div
      ref={pane}
      style={{
        flex: 1,
        minWidth: 0,
        height: "100%",
        display: "flex",
        flexDirection: "column",
        overflow: "hidden",
        background: "var(--bg-primary)",
      }}
    >
      <header
        style={{
          padding: "20px 32px",
          borderBottom: "1px solid var(--border)",
          display: "flex",
          alignItems: "center",
          justifyContent: "space-between",
          gap: "12px",
          flexShrink: 0,
        }}
      >
        <h2
          key={entry.title}
          data-testid="detail-title"
          onMouseEnter={tooltipWhenCut}
          style={{
            fontSize: "18px",
            fontWeight: 600,
            color: "var(--text-primary)",
            whiteSpace: "nowrap",
            overflow: "hidden",
            textOverflow: "ellipsis",
            minWidth: 0,
          }}
        >
          {entry.title}
        </h2>
        <div style={{ display: "flex", gap: "4px", flexShrink: 0 }}>
          <IconButton
            padding={6}
            label={entry.favorite ? "取消收藏" : "收藏"}
            color={entry.favorite ? "#f59e0b" : "var(--text-tertiary)"}
            onClick={() => void s.toggleFavorite(entry.id)}
          >
            <Star size={16} aria-hidden="true" fill={entry.favorite ? "#f59e0b" : "none"} />
          </IconButton>
          <IconButton label="编辑" padding={6} color="var(--text-secondary)" onClick={() => s.openEditor(entry)}>
            <Pencil size={16} aria-hidden="true" />
          </IconButton>
          <IconButton label="删除" padding={6} color="var(--danger)" onClick={() => void remove()}>
            <Trash size={16} aria-hidden="true" />
          </IconButton>
        </div>
      </header>

      <div
        data-testid="detail-body"
        style={{
          flex: 1,
          minHeight: 0,
          overflowY: "auto",
          padding: "24px 32px",
          display: "flex",
          flexDirection: "column",
          gap: "20px",
        }}
      >
        {entry.username !== "" && <FieldRow label={captions.username} value={entry.username} copyable {...timing} />}
        <FieldRow label={captions.password} value={entry.password} secret copyable {...timing} />
        {entry.url !== "" && <FieldRow label={captions.url} value={entry.url} copyable linkable {...timing} />}
        {entry.notes !== "" && (
          <Captioned caption="备注">
            <div
              data-testid="notes"
              style={{
                fontSize: "13px",
                color: "var(--text-primary)",
                lineHeight: 1.6,
                padding: "16px",
                borderRadius: "var(--radius-sm)",
                background: "var(--bg-secondary)",
                whiteSpace: "pre-wrap",
                overflowWrap: "anywhere",
              }}
            >
              {entry.notes}
            </div>
          </Captioned>
        )}
        {chips.length > 0 && (
          <Captioned caption="标签">
            <div style={{ display: "flex", flexWrap: "wrap", gap: "6px" }}>
              {chips.map((chip, i) => (
                <span
                  key={i}
                  data-testid="tag-chip"
                  style={{
                    padding: "3px 10px",
                    borderRadius: "12px",
                    fontSize: "11px",
                    background: "var(--bg-tertiary)",
                    color: "var(--text-secondary)",
                    minHeight: "22.5px",
                    // a long tag without spaces wraps inside its chip instead of widening the pane
                    maxWidth: "100%",
                    overflowWrap: "anywhere",
                  }}
                >
                  {chip}
                </span>
              ))}
            </div>
          </Captioned>
        )}
        <div
          style={{
            borderTop: "1px solid var(--border)",
            paddingTop: "20px",
            display: "flex",
            flexDirection: "column",
            gap: "8px",
          }}
        >
          {(
            [
              ["创建时间", entry.created_at],
              ["更新时间", entry.updated_at],
              ["最近使用", entry.last_used_at],
            ] as const
          ).map(([caption, value]) => (
            <div
              key={caption}
              style={{
                display: "flex",
                justifyContent: "space-between",
                fontSize: "11px",
                color: "var(--text-tertiary)",
              }}
            >
              <span>{caption}</span>
              <span>{value}</span>
            </div>
          ))}
        </div>
      </div>
    </div>
  );
}

export function EntryDetail() {
  const entry = useStore(selectedEntryOf);
  if (!entry) {
    return (
      <div
        data-testid="detail-empty"
        style={{
          flex: 1,
          minWidth: 0,
          height: "100%",
          display: "flex",
          alignItems: "center",
          justifyContent: "center",
          background: "var(--bg-primary)",
          fontSize: "13px",
          color: "var(--text-tertiary)",
        }}
      >
        {NO_SELECTION_TEXT}
      </div>
    );
  }
  // Keyed by id: another entry starts with every row masked and without a tick.
  return <Detail key={entry.id} entry={entry} />;
}
