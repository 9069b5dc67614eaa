// A view draws again only when what it picked from the store changed, and always shows the current value.
import { act, cleanup, render } from "@testing-library/preact";
import { afterEach, describe, expect, it } from "vitest";
import { entry, mainStore } from "./test/kit";
import { StoreContext, useStore, type StoreState } from "./store";

afterEach(cleanup);

function probe<T>(selector: (s: StoreState) => T) {
  const { store } = mainStore([entry({ id: "a" }), entry({ id: "b" })]);
  const seen: T[] = [];
  function View() {
    const value = useStore(selector);
    seen.push(value);
    return null;
  }
  render(
    <StoreContext.Provider value={store}>
      <View />
    </StoreContext.Provider>,
  );
  return { store, seen };
}

describe("useStore(selector)", () => {
  it("redraws for a change of the picked field only", async () => {
    const { store, seen } = probe((s) => s.category);
    await act(() => store.setSearchQuery("x"));
    await act(() => store.selectEntry("a"));
    expect(seen).toEqual(["all"]);
    await act(() => store.setCategory("card"));
    expect(seen).toEqual(["all", "card"]);
  });

  it("compares a picked object field by field", async () => {
    const { store, seen } = probe((s) => ({ view: s.view, selectedId: s.selectedId }));
    await act(() => store.setSearchQuery("x"));
    await act(() => store.openSettings()); // selectedId stays null
    expect(seen).toHaveLength(1);
    await act(() => store.selectEntry("b"));
    expect(seen.at(-1)).toEqual({ view: "main", selectedId: "b" });
    expect(seen).toHaveLength(2);
  });

  it("keeps a list by identity: a reload with equal contents is a change", async () => {
    const { store, seen } = probe((s) => s.entries);
    await act(() => store.loadEntries());
    expect(seen).toHaveLength(2);
    expect(seen[1]).toBe(store.getState().entries);
  });
});
