// A single-line text cut with an ellipsis shows its whole text as its tooltip. Decided when the
// pointer comes over it, since only then does it matter and the layout is known.

export function tooltipWhenCut(ev: { currentTarget: EventTarget | null }): void {
  const el = ev.currentTarget;
  if (!(el instanceof HTMLElement)) return;
  if (el.scrollWidth > el.clientWidth) el.title = el.textContent ?? "";
  else el.removeAttribute("title");
}
