// The top level: loading screen, setup, unlock or the main view, chosen from
// the store on every change. The frame keeps no state of its own (but whether
// the main view's script has come).
import { useLayoutEffect } from "preact/hooks";
import { useActions, useStore } from "../store";
import { mainView } from "./mainViewScript";
import { SetupScreen } from "./SetupScreen";
import { UnlockScreen } from "./UnlockScreen";

export function Frame() {
  const store = useActions();
  const { loading, view } = useStore((s) => ({ loading: s.loading, view: s.view }));

  // Once, right after the first render and before the browser paints it: an
  // answer that is already there (the shell asks it as the page starts) then
  // replaces the loading screen before it is ever drawn.
  useLayoutEffect(() => {
    void store.init();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // The loading screen stays until the main view's script is there too.
  const MainView = mainView.useView(view === "main");
  if (loading) return <LoadingScreen />;
  if (view === "setup") return <SetupScreen />;
  if (view === "unlock") return <UnlockScreen />;
  return MainView ? <MainView /> : <LoadingScreen />;
}

export function LoadingScreen() {
  return (
    <div
      style={{
        width: "100%",
        height: "100%",
        background: "var(--bg-secondary)",
        display: "flex",
        alignItems: "center",
        justifyContent: "center",
        fontSize: "13px",
        color: "var(--text-tertiary)",
      }}
    >
      加载中...
    </div>
  );
}
