// A button that shows only an icon: its tooltip is also its accessible name, unless a longer name
// says what the short tooltip leaves to the eye (which field a "复制" copies).
import type { ComponentChildren } from "preact";

export function IconButton(props: {
  label: string;
  /** Accessible name when it says more than the tooltip. */
  name?: string;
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
      aria-label={props.name ?? props.label}
      onClick={props.onClick}
      style={{
        padding: `${props.padding}px`,
        borderRadius: props.radius ?? "var(--radius-sm)",
        color: props.color ?? "var(--text-tertiary)",
        display: "flex",
      }}
    >
      {props.children}
    </button>
  );
}
