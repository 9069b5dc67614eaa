// A password text field with the eye button that shows or hides its text.
import type { Ref } from "preact";
import { fieldStyle } from "./AuthCard";
import { EyeToggle } from "./EyeToggle";

export interface PasswordFieldProps {
  id?: string;
  /** Accessible name where no visible label names the field. */
  ariaLabel?: string;
  /** Id of what describes the field (its strength rating, its mismatch line). */
  describedBy?: string;
  value: string;
  placeholder: string;
  shown: boolean;
  danger?: boolean;
  inputRef?: Ref<HTMLInputElement>;
  onInput(value: string): void;
  onToggleShown(): void;
  onKeyDown?(event: KeyboardEvent): void;
}

export function PasswordField(props: PasswordFieldProps) {
  return (
    <div style={{ position: "relative" }}>
      <input
        id={props.id}
        aria-label={props.ariaLabel}
        aria-describedby={props.describedBy}
        aria-invalid={props.danger || undefined}
        ref={props.inputRef}
        // (the element types forbid a type that switches between text and password)
        type={(props.shown ? "text" : "password") as "text"}
        value={props.value}
        placeholder={props.placeholder}
        autocomplete="off"
        spellcheck={false}
        style={{ ...fieldStyle, paddingRight: "36px", borderColor: props.danger ? "var(--danger)" : "var(--border)" }}
        onInput={(e) => props.onInput(e.currentTarget.value)}
        onKeyDown={props.onKeyDown}
      />
      <EyeToggle
        shown={props.shown}
        onToggle={props.onToggleShown}
        size={16}
        field="密码"
        fieldInTooltip
        style={{ position: "absolute", right: "8px", top: "12px", width: "16px", height: "16px", borderRadius: "4px" }}
      />
    </div>
  );
}
