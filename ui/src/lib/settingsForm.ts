// The settings panel's rows and the fallback that an empty or zero field takes.

export type SettingKey = "auto_lock_minutes" | "clipboard_clear_seconds" | "password_visible_seconds";

export interface SettingRow {
  key: SettingKey;
  title: string;
  description: string;
  min: number;
  max: number;
  fallback: number;
  unit: string;
}

export const SETTING_ROWS: readonly SettingRow[] = [
  {
    key: "auto_lock_minutes",
    title: "自动锁定",
    description: "无操作超时后自动锁定，需要重新输入主密码。",
    min: 1,
    max: 120,
    fallback: 5,
    unit: "分钟",
  },
  {
    key: "clipboard_clear_seconds",
    title: "剪贴板自动清除",
    description: "复制密码后自动清除剪贴板，防止泄漏。",
    min: 5,
    max: 300,
    fallback: 30,
    unit: "秒",
  },
  {
    key: "password_visible_seconds",
    title: "密码显示时长",
    description: "点击查看密码后，超时自动隐藏。",
    min: 5,
    max: 300,
    fallback: 30,
    unit: "秒",
  },
];

/** True when a field's text stands for no value: zero or not a number (an empty field too). */
export function takesFallback(text: string): boolean {
  const n = Number(text);
  return Number.isNaN(n) || n === 0;
}

/** The form value for a field's text: the fallback for no value, else the number typed. */
export function settingValue(text: string, fallback: number): number {
  return takesFallback(text) ? fallback : Number(text);
}

/**
 * What is sent on save. The core holds only whole non-negative numbers and refuses anything else
 * without the panel being able to show it, so a typed fraction is rounded and a value outside
 * the offered range is brought to its nearest end. Done at save time, not while typing, so that
 * typing "30" is not turned into "5" after its first digit.
 */
export function clampSetting(value: number, row: Pick<SettingRow, "min" | "max" | "fallback">): number {
  if (!Number.isFinite(value)) return value > 0 ? row.max : row.fallback;
  return Math.min(row.max, Math.max(row.min, Math.round(value)));
}

export type SettingsValues = Record<SettingKey, number>;

export function clampSettings(values: SettingsValues): SettingsValues {
  const out = { ...values };
  for (const row of SETTING_ROWS) out[row.key] = clampSetting(values[row.key], row);
  return out;
}

export const ABOUT_VERSION = "版本 1.0.0";

export const FEATURES: readonly string[] = [
  "AES-256-GCM 加密存储，安全可靠",
  "支持网站登录、银行卡、WiFi、安全笔记、软件许可证等分类",
  "一键生成高强度随机密码",
  "密码查看自动超时隐藏，剪贴板自动清除",
  "支持收藏与快速搜索",
  "数据本地存储，不上传云端，隐私保护",
];

/** What Arkvale is really built with. */
export const TECH_ROWS: readonly [string, string][] = [
  ["框架", "GTK 3 + WebKitGTK 4.1"],
  ["语言", "C++20 / TypeScript"],
  ["加密", "AES-256-GCM"],
  ["存储", "SQLite (本地)"],
  ["UI", "Preact + CSS 变量 + 线条图标"],
];
