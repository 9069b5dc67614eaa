// Runs in the shell's own script world, in the main frame only. Page scripts
// never run in this world and no other frame has it, so its message handler
// (window.webkit.messageHandlers.arkvale) is out of reach of every frame and
// of any document that is not the app's own. It hands the page one
// MessagePort (taken by bridge.js) and forwards each request to the handler.
(() => {
  "use strict";
  const appOrigin = "%APP_ORIGIN%";
  if (window !== window.top || `${location.protocol}//${location.host}` !== appOrigin) return;
  const handler = window.webkit.messageHandlers.arkvale;
  const channel = new MessageChannel();
  const port = channel.port1;

  const asText = (error) =>
    error !== null && typeof error === "object" && "message" in error ? String(error.message) : String(error);

  // The page's first question, whether a master password is set, asked as the
  // document starts: its answer is there before the page's script has loaded,
  // and the page's first frame shows the real first screen instead of the
  // loading screen and then, a round trip later, the screen.
  handler.postMessage({ command: "check_has_master_password", args: "{}" }).then(
    (result) => port.postMessage({ early: "check_has_master_password", ok: true, result }),
    (error) => port.postMessage({ early: "check_has_master_password", ok: false, error: asText(error) }),
  );

  port.onmessage = ({ data }) => {
    if (data === null || typeof data !== "object") return;
    const { id, command, args } = data;
    handler.postMessage({ command, args }).then(
      (result) => port.postMessage({ id, ok: true, result }),
      (error) => port.postMessage({ id, ok: false, error: asText(error) }),
    );
  };
  // To this window only: its own listener in the page's world takes the port.
  window.postMessage("arkvale-bridge", "*", [channel.port2]);
})();
