import { describe, expect, it } from "vitest";
import { rateStrength, strengthPoints } from "./strength";

describe("strength rating", () => {
  it.each([
    ["a", 0, 1, "弱", "#ef4444"],
    ["abcde", 0, 1, "弱", "#ef4444"],
    ["aaaaaa", 0, 1, "弱", "#ef4444"],
    ["abcdefgh", 1, 1, "弱", "#ef4444"],
    ["123456", 1, 1, "弱", "#ef4444"],
    ["abcdefg1", 2, 2, "一般", "#f59e0b"],
    ["Abcdefgh", 2, 2, "一般", "#f59e0b"],
    ["Abcdefg1", 3, 3, "良好", "#22c55e"],
    ["Abcdef1!", 4, 4, "强", "#06b6d4"],
    ["Abcdefghij1!", 5, 4, "强", "#06b6d4"],
    ["abcdefghijkl", 2, 2, "一般", "#f59e0b"],
    // a space and non-ASCII letters count as symbols; a non-ASCII capital is no A-Z
    ["a b", 1, 1, "弱", "#ef4444"],
    ["Ärgerlich", 2, 2, "一般", "#f59e0b"],
    ["密码密码密码", 1, 1, "弱", "#ef4444"],
    // lengths count UTF-16 code units: four astral characters are eight units
    ["😀😀😀😀", 2, 2, "一般", "#f59e0b"],
  ])("%j scores %i, level %i", (password, points, level, label, color) => {
    expect(strengthPoints(password)).toBe(points);
    expect(rateStrength(password)).toEqual({ level, label, color });
  });
});
