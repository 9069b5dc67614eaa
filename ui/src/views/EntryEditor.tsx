// The modal editor for new and existing entries: one field set per category over the same eight
// fields, so values typed under one category stay in the form when the category changes.
import { useLayoutEffect, useRef, useState } from "preact/hooks";
import { ChevronDown, RefreshCw, X } from "lucide-preact";
import type { CreateEntryRequest } from "../api";
import { editableFields, useActions, useStore } from "../store";
import { EyeToggle } from "./EyeToggle";
import { IconButton } from "./IconButton";
import {
  canSave,
  CATEGORY_CHOICES,
  editorHeading,
  fieldSetFor,
  GENERATOR_CONFIG,
  saveLabel,
  type EditableTextField,
  type FieldSpec,
} from "../lib/fieldSets";

const captionStyle = {
  display: "block",
  fontSize: "12px",
  fontWeight: 500,
  color: "var(--text-secondary)",
  marginBottom: "6px",
} as const;

const controlStyle = {
  width: "100%",
  height: "38px",
  padding: "0 12px",
  borderRadius: "var(--radius-sm)",
  fontSize: "13px",
  background: "var(--bg-secondary)",
  border: "1px solid var(--border)",
  color: "var(--text-primary)",
} as const;

function Dialog({ initial, editingId }: { initial: CreateEntryRequest; editingId: string | null }) {
  const s = useActions();
  const [form, setForm] = useState<CreateEntryRequest>(() => editableFields(initial));
  const [shown, setShown] = useState(false);
  const title = useRef<HTMLInputElement>(null);
  const dialog = useRef<HTMLDivElement>(null);
  const alive = useRef(true);

  // Focus in the same step that shows the dialog, before the first keystroke can arrive.
  useLayoutEffect(() => {
    title.current?.focus();
    return () => {
      alive.current = false;
    };
  }, []);

  // A generated password arrives only into the form it was asked for: every press of 生成, every
  // typed password and every change of category starts a new turn, and a reply of an older one
  // (which would replace what was typed, or land in a card number) is dropped.
  const generateTurn = useRef(0);
  const setField = (field: EditableTextField, value: string) => {
    if (field === "password") generateTurn.current++;
    setForm((f) => ({ ...f, [field]: value }));
  };

  const generate = async () => {
    const turn = ++generateTurn.current;
    let password: string;
    try {
      password = await s.api.generatePassword({ ...GENERATOR_CONFIG });
    } catch {
      return; // nothing changes and nothing is shown
    }
    if (!alive.current || turn !== generateTurn.current) return;
    setForm((f) => ({ ...f, password }));
    setShown(true);
  };

  const savable = canSave(form.title);
  // A second press while the save is under way would write the entry twice: it is ignored, and the
  // first save's result decides (the editor closes, or stays open for another try).
  const saving = useRef(false);
  const save = async () => {
    if (!savable || saving.current) return;
    saving.current = true;
    const entry = editableFields(form); // the title goes as typed, spaces and all
    try {
      if (editingId !== null) {
        // The editor has no star: the favourite goes as the list shows it now, so that a star
        // pressed just before 编辑, whose reload came while the editor was open, is not undone.
        const listed = s.getState().entries.find((e) => e.id === editingId);
        await s.updateEntry({ id: editingId, ...entry, favorite: listed?.favorite ?? entry.favorite });
      } else await s.createEntry(entry);
    } finally {
      saving.current = false;
    }
  };

  const fieldControl = (spec: FieldSpec) => {
    const id = `editor-${spec.field}`;
    if (spec.kind === "multiline") {
      return (
        <textarea
          id={id}
          rows={spec.rows}
          placeholder={spec.placeholder}
          value={form[spec.field]}
          onInput={(ev) => setField(spec.field, ev.currentTarget.value)}
          style={{ ...controlStyle, height: "auto", padding: "8px 12px", lineHeight: 1.6, resize: "none" }}
        />
      );
    }
    if (spec.kind === "secret") {
      // The same input either way: only its type changes, so focus and caret stay.
      const secretProps = {
        id,
        autoComplete: "off",
        spellcheck: false,
        placeholder: spec.placeholder,
        value: form[spec.field],
        onInput: (ev: Event) => setField(spec.field, (ev.currentTarget as HTMLInputElement).value),
        style: { ...controlStyle, paddingRight: "32px", fontFamily: "var(--font-mono)" },
      };
      const input = (
        <div style={{ position: "relative", flex: 1, minWidth: 0 }}>
          {shown ? <input type="text" {...secretProps} /> : <input type="password" {...secretProps} />}
          <EyeToggle
            shown={shown}
            onToggle={() => setShown(!shown)}
            size={14}
            field={spec.caption}
            style={{ position: "absolute", right: "8px", top: "50%", transform: "translateY(-50%)", padding: "2px" }}
          />
        </div>
      );
      if (!spec.generate) return input;
      return (
        <div style={{ display: "flex", gap: "8px" }}>
          {input}
          <button
            type="button"
            title="生成随机密码"
            onClick={() => void generate()}
            style={{
              height: "38px",
              padding: "0 12px",
              borderRadius: "var(--radius-sm)",
              fontSize: "12px",
              fontWeight: 500,
              background: "var(--bg-tertiary)",
              color: "var(--text-secondary)",
              display: "flex",
              alignItems: "center",
              gap: "4px",
              flexShrink: 0,
            }}
          >
            <RefreshCw size={14} aria-hidden="true" />
            生成
          </button>
        </div>
      );
    }
    return (
      <input
        id={id}
        ref={spec.field === "title" ? title : undefined}
        type="text"
        placeholder={spec.placeholder}
        value={form[spec.field]}
        onInput={(ev) => setField(spec.field, ev.currentTarget.value)}
        style={controlStyle}
      />
    );
  };

  return (
    <div
      style={{
        position: "fixed",
        inset: 0,
        zIndex: 100,
        display: "flex",
        alignItems: "center",
        justifyContent: "center",
        // A plain scrim: the window paints without compositing, where a backdrop blur is not
        // drawn. Half black, a little more than the 40 % that went with the blur, so that the
        // sharp page behind recedes as far.
        background: "rgba(0, 0, 0, 0.5)",
      }}
    >
      <FocusGuard onFocus={() => focusEnd(dialog.current, "last")} />
      <div
        ref={dialog}
        role="dialog"
        aria-modal="true"
        aria-labelledby="editor-heading"
        style={{
          width: "460px",
          maxHeight: "85vh",
          display: "flex",
          flexDirection: "column",
          overflow: "hidden",
          borderRadius: "var(--radius-lg)",
          boxShadow: "var(--shadow-lg)",
          background: "var(--bg-primary)",
          border: "1px solid var(--border)",
        }}
      >
        <div
          style={{
            padding: "14px 24px",
            borderBottom: "1px solid var(--border)",
            display: "flex",
            alignItems: "center",
            justifyContent: "space-between",
            flexShrink: 0,
          }}
        >
          <h2 id="editor-heading" style={{ fontSize: "14px", fontWeight: 600, color: "var(--text-primary)" }}>
            {editorHeading(editingId)}
          </h2>
          <IconButton label="关闭" padding={4} onClick={() => s.closeEditor()}>
            <X size={16} aria-hidden="true" />
          </IconButton>
        </div>

        <div
          style={{
            flex: 1,
            minHeight: 0,
            overflowY: "auto",
            padding: "20px 24px",
            display: "flex",
            flexDirection: "column",
            gap: "16px",
          }}
        >
          <div>
            <label for="editor-category" style={captionStyle}>
              分类
            </label>
            <div style={{ position: "relative" }}>
              <select
                id="editor-category"
                value={form.category}
                onChange={(ev) => {
                  const category = ev.currentTarget.value;
                  generateTurn.current++;
                  setForm((f) => ({ ...f, category }));
                }}
                style={{ ...controlStyle, paddingRight: "32px", cursor: "pointer" }}
              >
                {CATEGORY_CHOICES.map((c) => (
                  <option key={c.value} value={c.value}>
                    {c.label}
                  </option>
                ))}
              </select>
              <ChevronDown
                size={14}
                aria-hidden="true"
                style={{
                  position: "absolute",
                  right: "12px",
                  top: "50%",
                  transform: "translateY(-50%)",
                  color: "var(--text-tertiary)",
                  pointerEvents: "none",
                }}
              />
            </div>
          </div>
          {fieldSetFor(form.category).map((spec) => (
            <div key={spec.field}>
              <label for={`editor-${spec.field}`} style={captionStyle}>
                {spec.caption}
              </label>
              {fieldControl(spec)}
            </div>
          ))}
        </div>

        <div
          style={{
            padding: "14px 24px",
            borderTop: "1px solid var(--border)",
            display: "flex",
            justifyContent: "flex-end",
            gap: "10px",
            flexShrink: 0,
          }}
        >
          <button
            type="button"
            onClick={() => s.closeEditor()}
            style={{
              height: "34px",
              padding: "0 16px",
              borderRadius: "var(--radius-sm)",
              fontSize: "12px",
              fontWeight: 500,
              color: "var(--text-secondary)",
            }}
          >
            取消
          </button>
          <button
            type="button"
            disabled={!savable}
            onClick={() => void save()}
            style={{
              height: "34px",
              padding: "0 16px",
              borderRadius: "var(--radius-sm)",
              fontSize: "12px",
              fontWeight: 500,
              color: "#fff",
              background: "var(--accent)",
              opacity: savable ? 1 : 0.5,
              cursor: savable ? "pointer" : "not-allowed",
            }}
          >
            {saveLabel(editingId)}
          </button>
        </div>
      </div>
      <FocusGuard onFocus={() => focusEnd(dialog.current, "first")} />
    </div>
  );
}

// The page behind the open dialog is inert, so Tab past the dialog's last control reaches the guard
// after it, and Shift+Tab before its first control the guard before it; each guard hands the focus
// on to the other end of the dialog. Only the focus moves: no key is handled.
function FocusGuard({ onFocus }: { onFocus: () => void }) {
  return (
    <span
      data-focus-guard=""
      tabIndex={0}
      onFocus={onFocus}
      style={{ position: "fixed", width: "1px", height: "1px", overflow: "hidden" }}
    />
  );
}

const FOCUSABLE = "button, input, select, textarea, a[href], [tabindex]";

function focusEnd(container: HTMLElement | null, end: "first" | "last"): void {
  if (!container) return;
  const all = [...container.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (el) => el.tabIndex >= 0 && !(el as HTMLButtonElement).disabled,
  );
  (end === "first" ? all[0] : all[all.length - 1])?.focus();
}

export function EntryEditor() {
  const { editingEntry, editingId, showEditor } = useStore((s) => ({
    editingEntry: s.editingEntry,
    editingId: s.editingId,
    showEditor: s.showEditor,
  }));
  // Each new working copy from the store (another openEditor) starts a fresh form.
  const source = useRef<{ entry: CreateEntryRequest | null; generation: number }>({ entry: null, generation: 0 });
  if (editingEntry !== null && editingEntry !== source.current.entry) {
    source.current = { entry: editingEntry, generation: source.current.generation + 1 };
  }
  if (!showEditor || editingEntry === null) return null;
  return <Dialog key={source.current.generation} initial={editingEntry} editingId={editingId} />;
}
