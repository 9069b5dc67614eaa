// The eye button that shows or hides a secret: an open eye while the text is hidden, a crossed-out
// eye while it is shown, and the tooltip saying what a press will do. It never submits a form.
// Its name changes with the state, so it claims no pressed state as well (a reader would announce
// "隐藏密码, pressed").
import type { CSSProperties } from "preact";
import { Eye, EyeOff } from "lucide-preact";

export interface EyeToggleProps {
  shown: boolean;
  onToggle(): void;
  /** Icon size in px. */
  size: number;
  /** What is shown or hidden: the accessible name says it ("显示密码"), so a screen reader knows which field. */
  field: string;
  /** The tooltip names the field too (the setup and unlock screens); elsewhere it is just "显示" or "隐藏". */
  fieldInTooltip?: boolean;
  /** Where the button sits: its position, padding and corners. */
  style: CSSProperties;
}

export function EyeToggle({ shown, onToggle, size, field, fieldInTooltip = false, style }: EyeToggleProps) {
  const verb = shown ? "隐藏" : "显示";
  return (
    <button
      type="button"
      title={fieldInTooltip ? verb + field : verb}
      aria-label={verb + field}
      onClick={onToggle}
      style={{ color: "var(--text-tertiary)", display: "flex", ...style }}
    >
      {shown ? (
        <EyeOff size={size} strokeWidth={2} aria-hidden="true" />
      ) : (
        <Eye size={size} strokeWidth={2} aria-hidden="true" />
      )}
    </button>
  );
}
