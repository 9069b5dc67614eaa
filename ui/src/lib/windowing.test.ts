import { describe, expect, it } from "vitest";
import { visibleRows } from "./windowing";

describe("visibleRows", () => {
  it.each([
    // scrollTop, viewport, row, count, overscan → start, end
    [0, 600, 63, 10000, 0, 0, 10],
    [0, 600, 63, 10000, 4, 0, 14],
    [6300, 600, 63, 10000, 4, 96, 114],
    [630000, 600, 63, 10000, 4, 9986, 10000], // past the end (the list shrank): the last screenful
    [0, 600, 63, 3, 4, 0, 3],
    [0, 600, 63, 0, 4, 0, 0],
    [-50, 600, 63, 100, 0, 0, 10], // elastic overscroll above the top
    [0, 0, 63, 100, 0, 0, 1], // not measured yet: still draw one row
  ])("top %d view %d row %d count %d overscan %d → %d..%d", (top, vh, rh, count, over, start, end) => {
    expect(visibleRows(top, vh, rh, count, over)).toEqual({ start, end });
  });

  it("never draws more than the viewport plus overscan however long the list", () => {
    const w = visibleRows(123456, 700, 63, 1_000_000, 5);
    expect(w.end - w.start).toBeLessThanOrEqual(Math.ceil(700 / 63) + 1 + 10);
  });
});
