import { act, cleanup, render, screen } from "@testing-library/preact";
import { afterEach, describe, expect, it } from "vitest";
import { lazyView, type LazyView } from "./lazyView";

afterEach(cleanup);

/** A script that loads when the test says so. */
function script() {
  const attempts: { resolve(): void; reject(): void }[] = [];
  const view = lazyView<object>(
    () =>
      new Promise((resolve, reject) => {
        attempts.push({ resolve: () => resolve(() => <p>the view</p>), reject: () => reject(new Error("no script")) });
      }),
  );
  return { view, attempts };
}

function Host(props: { view: LazyView<object>; wanted: boolean }) {
  const View = props.view.useView(props.wanted);
  return View ? <View /> : <p>waiting</p>;
}

async function flush() {
  await act(async () => {
    for (let i = 0; i < 3; i++) await Promise.resolve();
  });
}

describe("lazyView", () => {
  it("loads nothing while the view is not wanted", async () => {
    const { view, attempts } = script();
    render(<Host view={view} wanted={false} />);
    await flush();
    expect(attempts).toHaveLength(0);
    expect(screen.getByText("waiting")).toBeTruthy();
  });

  it("loads once it is wanted and shows the view when it has come", async () => {
    const { view, attempts } = script();
    const { rerender } = render(<Host view={view} wanted={false} />);
    rerender(<Host view={view} wanted={true} />);
    await flush();
    expect(attempts).toHaveLength(1);
    expect(screen.getByText("waiting")).toBeTruthy();
    attempts[0].resolve();
    await flush();
    expect(screen.getByText("the view")).toBeTruthy();
  });

  it("shows a preloaded view at once, from a single load", async () => {
    const { view, attempts } = script();
    view.preload();
    view.preload();
    attempts[0].resolve();
    await flush();
    render(<Host view={view} wanted={true} />);
    expect(screen.getByText("the view")).toBeTruthy();
    expect(attempts).toHaveLength(1);
  });

  it("tries a failed script again when the view is wanted again", async () => {
    const { view, attempts } = script();
    view.preload();
    attempts[0].reject();
    await flush();
    render(<Host view={view} wanted={true} />);
    await flush();
    expect(attempts).toHaveLength(2);
    attempts[1].resolve();
    await flush();
    expect(screen.getByText("the view")).toBeTruthy();
  });
});
