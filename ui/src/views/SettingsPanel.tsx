// The settings panel: the three numeric settings and the about tab.
import { Fragment } from "preact";
import { useState } from "preact/hooks";
import { Info, Settings, ShieldCheck, X } from "lucide-preact";
import type { AppSettings } from "../api";
import { useActions } from "../store";
import {
  ABOUT_VERSION,
  clampSettings,
  FEATURES,
  SETTING_ROWS,
  settingValue,
  takesFallback,
  TECH_ROWS,
} from "../lib/settingsForm";
import { PadlockMark } from "./ProductMark";
import { IconButton } from "./IconButton";
import { choiceButtonStyle } from "./choiceStyle";
import { DataSecurityTab } from "./DataSecurityTab";

type Tab = "general" | "data" | "about";

const TABS: readonly { id: Tab; label: string; Icon: typeof Info }[] = [
  { id: "general", label: "通用设置", Icon: Settings },
  { id: "data", label: "数据与安全", Icon: ShieldCheck },
  { id: "about", label: "关于", Icon: Info },
];

function GeneralTab({
  form,
  setForm,
  onSave,
}: {
  form: AppSettings;
  setForm: (update: (f: AppSettings) => AppSettings) => void;
  onSave: () => void;
}) {
  return (
    <div style={{ maxWidth: "420px", display: "flex", flexDirection: "column", gap: "24px" }}>
      <h2 style={{ fontSize: "16px", fontWeight: 600, color: "var(--text-primary)" }}>通用设置</h2>
      {SETTING_ROWS.map((row, i) => (
        <Fragment key={row.key}>
          <div data-setting={row.key}>
            <div style={{ fontSize: "13px", fontWeight: 500, color: "var(--text-primary)", marginBottom: "4px" }}>
              {row.title}
            </div>
            <div style={{ fontSize: "12px", color: "var(--text-tertiary)", marginBottom: "8px" }}>
              {row.description}
            </div>
            <div style={{ display: "flex", alignItems: "center", gap: "8px" }}>
              <input
                type="number"
                aria-label={row.title}
                min={row.min}
                max={row.max}
                // As text: a number never equals the field's text, so every keystroke would write the
                // value back, which drops a typed "7." to "7" with the caret at the start ("7.5" → 57).
                value={String(form[row.key])}
                onInput={(ev) => {
                  const el = ev.currentTarget;
                  const value = settingValue(el.value, row.fallback);
                  setForm((f) => ({ ...f, [row.key]: value }));
                  // the field always shows the form's value, so an emptied field shows the fallback at once
                  if (String(value) !== el.value) {
                    const fellBack = takesFallback(el.value);
                    el.value = String(value);
                    // selected, so that the next digits typed replace the fallback instead of joining it
                    // (backspacing "30" and typing "10" must give 10, not 3010)
                    if (fellBack) el.select();
                  }
                }}
                style={{
                  width: "100px",
                  height: "34px",
                  padding: "0 10px",
                  borderRadius: "var(--radius-sm)",
                  fontSize: "13px",
                  textAlign: "center",
                  background: "var(--bg-secondary)",
                  border: "1px solid var(--border)",
                  color: "var(--text-primary)",
                }}
              />
              <span style={{ fontSize: "12px", color: "var(--text-secondary)" }}>{row.unit}</span>
            </div>
          </div>
          {i < SETTING_ROWS.length - 1 && <div style={{ height: "1px", background: "var(--border)" }} />}
        </Fragment>
      ))}
      <div style={{ marginTop: "8px" }}>
        <button
          type="button"
          onClick={onSave}
          style={{
            height: "36px",
            padding: "0 24px",
            borderRadius: "var(--radius-sm)",
            fontSize: "13px",
            fontWeight: 500,
            color: "#fff",
            background: "var(--accent)",
          }}
        >
          保存设置
        </button>
      </div>
    </div>
  );
}

const cardStyle = {
  padding: "20px",
  borderRadius: "var(--radius-lg)",
  border: "1px solid var(--border)",
  background: "var(--bg-secondary)",
  marginBottom: "16px",
} as const;

const cardHeading = { fontSize: "14px", fontWeight: 600, color: "var(--text-primary)", marginBottom: "12px" } as const;

function AboutTab() {
  return (
    <div style={{ maxWidth: "480px", display: "flex", flexDirection: "column" }}>
      <div style={{ display: "flex", alignItems: "center", gap: "14px", marginBottom: "24px" }}>
        <PadlockMark box={52} radius={14} icon={28} stroke={2} />
        <div>
          <div style={{ fontSize: "18px", fontWeight: 700, color: "var(--text-primary)" }}>Arkvale</div>
          <div style={{ fontSize: "12px", color: "var(--text-tertiary)" }}>{ABOUT_VERSION}</div>
        </div>
      </div>
      <section style={cardStyle}>
        <h3 style={cardHeading}>功能介绍</h3>
        <ul style={{ paddingLeft: "18px", fontSize: "13px", color: "var(--text-secondary)", lineHeight: 2 }}>
          {FEATURES.map((f) => (
            <li key={f}>{f}</li>
          ))}
        </ul>
      </section>
      <section style={cardStyle}>
        <h3 style={cardHeading}>技术信息</h3>
        <div style={{ display: "flex", flexDirection: "column", gap: "8px" }}>
          {TECH_ROWS.map(([label, value]) => (
            <div
              key={label}
              data-tech={label}
              style={{ display: "flex", justifyContent: "space-between", gap: "12px", fontSize: "13px" }}
            >
              <span style={{ color: "var(--text-secondary)" }}>{label}</span>
              <span style={{ color: "var(--text-tertiary)", textAlign: "right" }}>{value}</span>
            </div>
          ))}
        </div>
      </section>
    </div>
  );
}

export function SettingsPanel() {
  const s = useActions();
  // Both live only while the panel is shown: each showing starts on the general tab with the stored
  // values. The form is a copy taken once, so the panel reads the store's settings but never redraws
  // from them.
  const [tab, setTab] = useState<Tab>("general");
  const [form, setForm] = useState<AppSettings>(() => {
    const stored = s.getState().settings;
    return {
      auto_lock_minutes: stored.auto_lock_minutes,
      clipboard_clear_seconds: stored.clipboard_clear_seconds,
      password_visible_seconds: stored.password_visible_seconds,
    };
  });

  const save = () => {
    const values = clampSettings(form);
    setForm(values);
    void s.saveSettings(values);
  };

  return (
    <div style={{ flex: 1, minWidth: 0, height: "100%", display: "flex" }}>
      <nav
        style={{
          width: "160px",
          flexShrink: 0,
          borderRight: "1px solid var(--border)",
          background: "var(--bg-secondary)",
          padding: "16px 8px",
          display: "flex",
          flexDirection: "column",
        }}
      >
        <div
          style={{
            padding: "0 8px",
            marginBottom: "16px",
            display: "flex",
            alignItems: "center",
            justifyContent: "space-between",
          }}
        >
          <h2 style={{ fontSize: "14px", fontWeight: 600, color: "var(--text-primary)" }}>设置</h2>
          <IconButton label="关闭" padding={4} onClick={() => s.closeSettings()}>
            <X size={14} aria-hidden="true" />
          </IconButton>
        </div>
        {TABS.map(({ id, label, Icon }) => {
          const current = tab === id;
          return (
            <button
              type="button"
              key={id}
              aria-pressed={current}
              onClick={() => setTab(id)}
              style={choiceButtonStyle(
                8,
                current
                  ? { background: "var(--accent-light)", color: "var(--accent)", fontWeight: 500 }
                  : { background: "transparent", color: "var(--text-secondary)", fontWeight: 400 },
              )}
            >
              <Icon size={14} aria-hidden="true" />
              {label}
            </button>
          );
        })}
      </nav>
      <div style={{ flex: 1, minWidth: 0, overflowY: "auto", padding: "24px 32px", background: "var(--bg-primary)" }}>
        {tab === "general" ? (
          <GeneralTab form={form} setForm={setForm} onSave={save} />
        ) : tab === "data" ? (
          <DataSecurityTab />
        ) : (
          <AboutTab />
        )}
      </div>
    </div>
  );
}
