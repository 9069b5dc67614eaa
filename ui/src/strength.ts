// The setup screen's strength rating: it only informs and never blocks setup.

export interface Strength {
  level: 1 | 2 | 3 | 4;
  label: string;
  color: string;
}

const LEVELS: readonly Strength[] = [
  { level: 1, label: "弱", color: "#ef4444" },
  { level: 2, label: "一般", color: "#f59e0b" },
  { level: 3, label: "良好", color: "#22c55e" },
  { level: 4, label: "强", color: "#06b6d4" },
];

/** Points from 0 to 5; lengths count UTF-16 code units like the field's own length. */
export function strengthPoints(password: string): number {
  let points = 0;
  if (password.length >= 8) points++;
  if (password.length >= 12) points++;
  if (/[A-Z]/.test(password) && /[a-z]/.test(password)) points++;
  if (/[0-9]/.test(password)) points++;
  if (/[^A-Za-z0-9]/.test(password)) points++;
  return points;
}

export function rateStrength(password: string): Strength {
  const points = strengthPoints(password);
  return LEVELS[Math.max(0, Math.min(3, points - 1))];
}
