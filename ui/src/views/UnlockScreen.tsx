// Every later start and after each lock: open the vault.
import { useLayoutEffect, useRef, useState } from "preact/hooks";
import { Lock } from "lucide-preact";
import { useActions, useStore } from "../store";
import { AuthCard, primaryButtonStyle, submitHandlers } from "./AuthCard";
import { PasswordField } from "./PasswordField";
import { mainView } from "./mainViewScript";

export function UnlockScreen() {
  const store = useActions();
  const error = useStore((s) => s.error);
  const [password, setPassword] = useState("");
  const [shown, setShown] = useState(false);
  const field = useRef<HTMLInputElement>(null);

  // The screen is built afresh after every failed attempt, so this also
  // returns the focus to the emptied field. A layout effect focuses it in the
  // same step that shows the screen, so no keystroke lands nowhere.
  useLayoutEffect(() => {
    field.current?.focus();
  }, []);

  const submit = () => {
    store.clearError();
    mainView.preload();
    void store.unlock(password);
  };

  // Enter sends whatever the field holds, even nothing; the core answers.
  const { onSubmit, onKeyDown } = submitHandlers(submit, () => true);

  const failed = error !== null;
  return (
    <AuthCard width={360} subtitle="输入主密码解锁" icon={<Lock size={28} strokeWidth={2} aria-hidden="true" />}>
      <form onSubmit={onSubmit} style={{ display: "flex", flexDirection: "column", gap: "16px" }} noValidate>
        <PasswordField
          value={password}
          placeholder="主密码"
          ariaLabel="主密码"
          shown={shown}
          danger={failed}
          inputRef={field}
          onInput={setPassword}
          onToggleShown={() => setShown(!shown)}
          onKeyDown={onKeyDown}
        />
        {failed && (
          <p role="alert" style={{ fontSize: "12px", textAlign: "center", color: "var(--danger)" }}>
            密码错误，请重试
          </p>
        )}
        <button type="submit" disabled={password === ""} style={primaryButtonStyle(password === "")}>
          解锁
        </button>
      </form>
    </AuthCard>
  );
}
