// The main view: the sidebar, the top bar, the list with the open entry or the
// settings, and the editor over them. A script of its own (see mainViewScript.ts).
import { useLayoutEffect, useRef } from "preact/hooks";
import { Lock, Settings } from "lucide-preact";
import { useActions, useStore } from "../store";
import { useMainViewGuards } from "../lib/guards";
import { Sidebar } from "./Sidebar";
import { EntryList } from "./EntryList";
import { EntryDetail } from "./EntryDetail";
import { EntryEditor } from "./EntryEditor";
import { SettingsPanel } from "./SettingsPanel";

export function MainView() {
  const { showSettings, showEditor } = useStore((s) => ({ showSettings: s.showSettings, showEditor: s.showEditor }));
  // The inactivity lock and the clipboard clearing on lock belong to the main view as a whole:
  // they run exactly while it is up, whichever of its areas are on screen.
  useMainViewGuards();
  useFocusReturn(showEditor);
  return (
    <div style={{ width: "100%", height: "100%", display: "flex", position: "relative" }}>
      {/* While the editor is open nothing behind it can take the focus or be pressed. */}
      <div inert={showEditor || undefined} style={{ flex: 1, minWidth: 0, height: "100%", display: "flex" }}>
        <Sidebar />
        <div style={{ flex: 1, minWidth: 0, display: "flex", flexDirection: "column" }}>
          <TopBar />
          {/* The main landmark: a screen reader's user jumps past the sidebar to it. */}
          <main style={{ flex: 1, minHeight: 0, display: "flex" }}>
            {showSettings ? (
              <SettingsPanel />
            ) : (
              <>
                <EntryList />
                <EntryDetail />
              </>
            )}
          </main>
        </div>
      </div>
      {showEditor && <EntryEditor />}
    </div>
  );
}

/**
 * Gives the focus back to the control that opened the editor once it closes. The control is noted
 * while the frame that opens the editor is drawn, before the dialog moves the focus to its title.
 */
function useFocusReturn(open: boolean): void {
  const opener = useRef<HTMLElement | null>(null);
  const wasOpen = useRef(false);
  if (open && !wasOpen.current) {
    const active = document.activeElement;
    opener.current = active instanceof HTMLElement && active !== document.body ? active : null;
  }
  wasOpen.current = open;
  useLayoutEffect(() => {
    if (open) return;
    const el = opener.current;
    opener.current = null;
    if (el?.isConnected) el.focus();
  }, [open]);
}

function TopBar() {
  const store = useActions();
  const settingsOn = useStore((s) => s.showSettings);
  return (
    <div
      data-drag-region
      style={{
        height: "44px",
        flexShrink: 0,
        borderBottom: "1px solid var(--border)",
        padding: "0 16px",
        display: "flex",
        alignItems: "center",
        justifyContent: "flex-end",
        gap: "4px",
      }}
    >
      <TopBarButton
        label="设置"
        pressed={settingsOn}
        onClick={() => (settingsOn ? store.closeSettings() : store.openSettings())}
        active={settingsOn}
      >
        <Settings size={16} strokeWidth={2} aria-hidden="true" />
      </TopBarButton>
      <TopBarButton label="锁定" onClick={() => void store.lock()} active={false}>
        <Lock size={16} strokeWidth={2} aria-hidden="true" />
      </TopBarButton>
    </div>
  );
}

function TopBarButton(props: {
  label: string;
  active: boolean;
  pressed?: boolean;
  onClick(): void;
  children: preact.ComponentChildren;
}) {
  return (
    <button
      type="button"
      title={props.label}
      aria-label={props.label}
      aria-pressed={props.pressed}
      onClick={props.onClick}
      style={{
        width: "30px",
        height: "30px",
        borderRadius: "var(--radius-sm)",
        display: "flex",
        alignItems: "center",
        justifyContent: "center",
        color: props.active ? "var(--accent)" : "var(--text-tertiary)",
        background: props.active ? "var(--accent-light)" : "none",
      }}
    >
      {props.children}
    </button>
  );
}
