// A view kept in a script of its own, loaded the first time it is wanted.
import type { ComponentType } from "preact";
import { useEffect, useState } from "preact/hooks";

export interface LazyView<P> {
  /** Loads the script now, for a view that will be wanted soon; a failure is left for a later try. */
  preload(): void;
  /** Resolves once the view is there; rejects when its script failed to load. */
  load(): Promise<void>;
  /** The view while `wanted` once it has loaded, else undefined (the caller shows something else meanwhile). */
  useView(wanted: boolean): ComponentType<P> | undefined;
}

export function lazyView<P>(loadScript: () => Promise<ComponentType<P>>): LazyView<P> {
  let view: ComponentType<P> | undefined;
  let loading: Promise<void> | undefined;

  const load = (): Promise<void> => {
    loading ??= loadScript().then(
      (loaded) => {
        view = loaded;
      },
      (error: unknown) => {
        // Wanted again, it is tried again.
        loading = undefined;
        throw error;
      },
    );
    return loading;
  };

  return {
    load,
    preload() {
      load().catch(() => {});
    },
    useView(wanted) {
      const [, setLoads] = useState(0);
      useEffect(() => {
        if (!wanted || view) return;
        let live = true;
        load().then(
          () => live && setLoads((n) => n + 1),
          () => {},
        );
        return () => {
          live = false;
        };
      }, [wanted]);
      return wanted ? view : undefined;
    },
  };
}
