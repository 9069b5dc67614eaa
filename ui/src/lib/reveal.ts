// The detail view's reveal button. No timer is ever cancelled: each reveal's timer hides the
// value when it runs out, also when the value was hidden and revealed again in between.

export function pressReveal(revealed: boolean, seconds: number, setRevealed: (on: boolean) => void): void {
  if (revealed) {
    setRevealed(false);
    return;
  }
  setRevealed(true);
  setTimeout(() => setRevealed(false), seconds * 1000);
}
