// The eye button that shows or hides a secret: an open eye while the text is hidden, a crossed-out
// eye while it is shown, and the tooltip saying what a press will do. It never submits a form.
// Its name changes with the state, so it claims no pressed state as well (a reader would announce
// "隐藏密码, pressed").
import type { CSSProperties } from 'preact';
import { Eye, EyeOff } from 'lucide-preact';

export interface EyeToggleProps {
  shown: boolean;
  onToggle(): void;
  /** Icon size in px. */
  size: number;
  /** What is shown or hidden, when the tooltip names it ("显示密码"). */
  field?: string;
  /** Where the button sits: its position, padding and corners. */
  style: CSSProperties;
}

export function EyeToggle({ shown, onToggle, size, field = '', style }: EyeToggleProps) {
  const label = (shown ? '隐藏' : '显示') + field;
  return (
    <button
      type="button"
      title={label}
      aria-label={label}
      onClick={onToggle}
      style={{ color: 'var(--text-tertiary)', display: 'flex', ...style }}
    >
      {shown ? <EyeOff size={size} strokeWidth={2} aria-hidden="true" /> : <Eye size={size} strokeWidth={2} aria-hidden="true" />}
    </button>
  );
}
