// A button that shows only an icon: its tooltip is also its accessible name.
import type { ComponentChildren } from 'preact';

export function IconButton(props: {
  label: string;
  onClick: () => void;
  /** Padding on every side, in px. */
  padding: number;
  radius?: string;
  color?: string;
  children: ComponentChildren;
}) {
  return (
    <button
      type="button"
      title={props.label}
      aria-label={props.label}
      onClick={props.onClick}
      style={{
        padding: `${props.padding}px`,
        borderRadius: props.radius ?? 'var(--radius-sm)',
        color: props.color ?? 'var(--text-tertiary)',
        display: 'flex',
      }}
    >
      {props.children}
    </button>
  );
}
