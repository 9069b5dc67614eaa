// First start: create the master password.
import { useState } from "preact/hooks";
import { ShieldCheck } from "lucide-preact";
import { useActions, useStore } from "../store";
import { rateStrength } from "../strength";
import { AuthCard, labelStyle, primaryButtonStyle, submitHandlers } from "./AuthCard";
import { PasswordField } from "./PasswordField";
import { mainView } from "./mainViewScript";

const MIN_LENGTH = 6;

/** Read by a screen reader, not drawn. */
const visuallyHidden = {
  position: "absolute",
  width: "1px",
  height: "1px",
  overflow: "hidden",
  clip: "rect(0 0 0 0)",
  whiteSpace: "nowrap",
} as const;

export function SetupScreen() {
  const store = useActions();
  const error = useStore((s) => s.error);
  const [password, setPassword] = useState("");
  const [confirm, setConfirm] = useState("");
  const [shown, setShown] = useState(false);

  const mismatch = confirm !== "" && confirm !== password;
  const enabled = password.length >= MIN_LENGTH && password === confirm;
  const strength = password === "" ? null : rateStrength(password);

  const submit = () => {
    store.clearError();
    if (password !== confirm) return;
    if (password.length < MIN_LENGTH) return;
    // Sent exactly as typed: nothing is trimmed.
    mainView.preload();
    void store.setupMasterPassword(password);
  };

  // Enter submits only while the button is enabled.
  const { onSubmit, onKeyDown } = submitHandlers(submit, () => enabled);

  return (
    <AuthCard
      width={400}
      subtitle="设置主密码以保护您的数据"
      icon={<ShieldCheck size={28} strokeWidth={2} aria-hidden="true" />}
    >
      <form onSubmit={onSubmit} style={{ display: "flex", flexDirection: "column", gap: "16px" }} noValidate>
        <div>
          <label for="setup-password" style={labelStyle}>
            主密码
          </label>
          <PasswordField
            id="setup-password"
            describedBy={strength ? "setup-strength" : undefined}
            value={password}
            placeholder="至少 6 个字符"
            shown={shown}
            onInput={setPassword}
            onToggleShown={() => setShown(!shown)}
            onKeyDown={onKeyDown}
          />
          {/* Read with the field, and announced as the rating changes while typing. */}
          <div aria-live="polite">
            {strength && (
              <div
                id="setup-strength"
                data-testid="strength"
                style={{ display: "flex", alignItems: "center", marginTop: "8px" }}
              >
                <span style={visuallyHidden}>密码强度：</span>
                <div style={{ flex: 1, display: "flex", gap: "4px" }}>
                  {[1, 2, 3, 4].map((bar) => (
                    <div
                      key={bar}
                      data-bar={bar}
                      style={{
                        flex: 1,
                        height: "3px",
                        borderRadius: "2px",
                        background: bar <= strength.level ? strength.color : "var(--border)",
                        transition: "background-color 0.2s",
                      }}
                    />
                  ))}
                </div>
                <span style={{ marginLeft: "8px", fontSize: "11px", color: strength.color, whiteSpace: "nowrap" }}>
                  {strength.label}
                </span>
              </div>
            )}
          </div>
        </div>
        <div>
          <label for="setup-confirm" style={labelStyle}>
            确认密码
          </label>
          <PasswordField
            id="setup-confirm"
            value={confirm}
            placeholder="再次输入主密码"
            shown={shown}
            danger={mismatch}
            describedBy={mismatch ? "setup-mismatch" : undefined}
            onInput={setConfirm}
            onToggleShown={() => setShown(!shown)}
            onKeyDown={onKeyDown}
          />
          <div aria-live="polite">
            {mismatch && (
              <p id="setup-mismatch" style={{ marginTop: "4px", fontSize: "11px", color: "var(--danger)" }}>
                两次密码不一致
              </p>
            )}
          </div>
        </div>
        {error !== null && (
          <div
            role="alert"
            style={{
              fontSize: "12px",
              color: "var(--danger)",
              background: "var(--danger-bg)",
              padding: "8px 12px",
              borderRadius: "var(--radius-sm)",
            }}
          >
            {error}
          </div>
        )}
        <button type="submit" disabled={!enabled} style={{ ...primaryButtonStyle(!enabled), marginTop: "4px" }}>
          创建主密码
        </button>
        <p style={{ fontSize: "11px", textAlign: "center", color: "var(--text-tertiary)" }}>
          ⚠️ 请牢记主密码，丢失后无法找回
        </p>
      </form>
    </AuthCard>
  );
}
