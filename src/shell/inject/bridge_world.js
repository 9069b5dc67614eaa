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
  const encoder = new TextEncoder();

  // The arguments go to the handler as numbers, six bytes of their UTF-8 text
  // each, after the byte count: the shell's process then never holds them as a
  // JavaScript string, which it could not wipe, and clears the numbers once read.
  const pack = (text) => {
    const bytes = encoder.encode(text);
    const numbers = [bytes.length];
    for (let at = 0; at < bytes.length; at += 6) {
      let number = 0;
      for (let k = Math.min(5, bytes.length - 1 - at); k >= 0; k--) number = number * 256 + bytes[at + k];
      numbers.push(number);
    }
    return numbers;
  };

  const asText = (error) =>
    error !== null && typeof error === "object" && "message" in error ? String(error.message) : String(error);

  // The page's start-up questions (what the page before kept across a lock,
  // whether a master password is set), asked as the document starts: their
  // answers are there before the page's script has loaded, and the page's first
  // frame shows the real first screen instead of the loading screen and then,
  // two round trips later, the screen. They go over in one message: the page
  // draws its first screen from the first answer, and a second answer one task
  // later could miss that frame. One that is slow to come (the vault still
  // opening) follows on its own, so that the page shows its loading screen
  // meanwhile.
  const questions = "%STARTUP_QUESTIONS%".split(",");
  const answered = [];
  let unanswered = questions.length;
  let wait = null;
  const sendAnswered = () => {
    clearTimeout(wait);
    wait = null;
    if (answered.length > 0) port.postMessage({ early: answered.splice(0) });
  };
  for (const question of questions) {
    handler
      .postMessage({ command: question, args: pack("{}") })
      .then(
        (result) => ({ question, ok: true, result }),
        (error) => ({ question, ok: false, error: asText(error) }),
      )
      .then((answer) => {
        answered.push(answer);
        unanswered -= 1;
        if (unanswered === 0) sendAnswered();
        else if (wait === null) wait = setTimeout(sendAnswered, 50);
      });
  }

  port.onmessage = ({ data }) => {
    if (data === null || typeof data !== "object") return;
    const { id, command, args } = data;
    // Anything but text goes as it came, and the shell refuses it.
    handler.postMessage({ command, args: typeof args === "string" ? pack(args) : args }).then(
      (result) => port.postMessage({ id, ok: true, result }),
      (error) => port.postMessage({ id, ok: false, error: asText(error) }),
    );
  };
  // To this window only: its own listener in the page's world takes the port.
  window.postMessage("arkvale-bridge", "*", [channel.port2]);
})();
