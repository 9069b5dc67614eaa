// The product mark: a white drawing on the brand gradient. The setup and unlock cards show it with
// their own icon; the sidebar and the about tab with the padlock.
import type { ComponentChildren } from "preact";
import { Lock } from "lucide-preact";

/** The brand gradient, the same in the light and the dark look. */
const BRAND_GRADIENT = "linear-gradient(135deg, #6366f1, #4f46e5)";

export function ProductMark({ box, radius, children }: { box: number; radius: number; children: ComponentChildren }) {
  return (
    <div
      style={{
        width: `${box}px`,
        height: `${box}px`,
        borderRadius: `${radius}px`,
        background: BRAND_GRADIENT,
        display: "flex",
        alignItems: "center",
        justifyContent: "center",
        flexShrink: 0,
        color: "#fff",
      }}
    >
      {children}
    </div>
  );
}

/** The mark with the padlock, as the sidebar's header and the about tab show it. */
export function PadlockMark({
  box,
  radius,
  icon,
  stroke,
}: {
  box: number;
  radius: number;
  icon: number;
  stroke: number;
}) {
  return (
    <ProductMark box={box} radius={radius}>
      <Lock size={icon} strokeWidth={stroke} aria-hidden="true" />
    </ProductMark>
  );
}
