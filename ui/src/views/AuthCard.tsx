// The look shared by the setup and unlock screens: a centred card on the
// secondary background with the product mark, the name and a subtitle.
import type { ComponentChildren } from "preact";
import { ProductMark } from "./ProductMark";

export const fieldStyle = {
  width: "100%",
  height: "40px",
  fontSize: "13px",
  padding: "0 12px",
  background: "var(--bg-secondary)",
  // longhands, so that a view can swap the colour alone
  borderWidth: "1px",
  borderStyle: "solid",
  borderColor: "var(--border)",
  borderRadius: "var(--radius-sm)",
  color: "var(--text-primary)",
};

export const labelStyle = {
  display: "block",
  fontSize: "13px",
  fontWeight: 500,
  color: "var(--text-secondary)",
  marginBottom: "6px",
};

export function primaryButtonStyle(disabled: boolean) {
  return {
    width: "100%",
    height: "40px",
    background: "var(--accent)",
    color: "#fff",
    fontSize: "13px",
    fontWeight: 500,
    borderRadius: "var(--radius-sm)",
    opacity: disabled ? 0.5 : 1,
    cursor: disabled ? "not-allowed" : "pointer",
  };
}

/**
 * The form's submission and Enter in one of its fields. Neither navigates; Enter sends only while
 * `enterSends()` holds, and an Enter that confirms an input-method composition sends nothing.
 */
export function submitHandlers(submit: () => void, enterSends: () => boolean) {
  return {
    onSubmit(e: Event) {
      e.preventDefault();
      submit();
    },
    onKeyDown(e: KeyboardEvent) {
      if (e.key !== "Enter" || e.isComposing) return;
      e.preventDefault();
      if (enterSends()) submit();
    },
  };
}

export function AuthCard(props: {
  width: number;
  icon: ComponentChildren;
  subtitle: string;
  children: ComponentChildren;
}) {
  return (
    <div
      style={{
        width: "100%",
        height: "100%",
        background: "var(--bg-secondary)",
        display: "flex",
        // A short window scrolls the card here rather than cutting off its top,
        // which centring by alignment would do; auto margins centre it otherwise.
        overflow: "auto",
      }}
    >
      <div
        style={{
          width: `${props.width}px`,
          margin: "auto",
          flexShrink: 0,
          padding: "32px",
          background: "var(--bg-primary)",
          border: "1px solid var(--border)",
          borderRadius: "var(--radius-lg)",
          boxShadow: "var(--shadow-lg)",
        }}
      >
        <div
          style={{
            display: "flex",
            flexDirection: "column",
            alignItems: "center",
            textAlign: "center",
            marginBottom: "28px",
          }}
        >
          <ProductMark box={56} radius={16}>
            {props.icon}
          </ProductMark>
          <h1 style={{ marginTop: "16px", fontSize: "20px", fontWeight: 600 }}>Arkvale</h1>
          <p style={{ marginTop: "6px", fontSize: "13px", color: "var(--text-secondary)" }}>{props.subtitle}</p>
        </div>
        {props.children}
      </div>
    </div>
  );
}
