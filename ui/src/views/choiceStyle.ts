// The shape of a button in a list of choices (the sidebar's categories, the settings tabs):
// full width, 34 px high, 2 px below each. Each list gives its own gap and its chosen look.

export interface ChoiceLook {
  background: string;
  color: string;
  fontWeight?: number;
}

export function choiceButtonStyle(gap: number, look: ChoiceLook) {
  return {
    width: "100%",
    height: "34px",
    padding: "0 12px",
    marginBottom: "2px",
    borderRadius: "var(--radius-sm)",
    fontSize: "12px",
    display: "flex",
    alignItems: "center",
    gap: `${gap}px`,
    ...look,
  };
}
