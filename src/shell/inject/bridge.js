// window.__ARKVALE__.invoke(command, args = {}): the page's one way to reach the
// shell and the core. Resolves with the decoded JSON result (null for nothing),
// rejects with the error text as a plain string.
//
// The page's world has no message handler: requests go over a MessagePort that
// the shell's own script world (bridge_world.js, main frame only) hands over
// once, and that only this script takes. Calls made before it arrives wait.
//
// The shell's world asks the page's start-up questions (what the page before
// kept, whether a master password is set) as the document starts and sends
// their answers over the port, all in one message. Each stands for the page's
// first call of that question as long as the page has asked nothing else
// before it (nothing can have changed their answers then); any other call
// drops those not yet used.
(() => {
  "use strict";
  if (window !== window.top) return;
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const setTimeout = window.setTimeout.bind(window);
  const pending = new Map();
  const waiting = [];
  let port = null;
  let nextId = 0;
  const EARLY = "%STARTUP_QUESTIONS%".split(","); // filled in by the shell
  const early = new Map(); // question -> its answer, once it has come
  const earlyWaiting = new Map(); // question -> the page's call, when it came first
  const earlyAsked = new Set(); // the questions the page has asked
  let onlyEarlySoFar = true; // the page has asked nothing but start-up questions, each once

  const asText = (error) =>
    error !== null && typeof error === "object" && "message" in error ? String(error.message) : String(error);

  const send = (command, argsJson) => {
    const request = { id: nextId++, command, args: argsJson };
    if (port !== null) {
      port.postMessage(request);
    } else {
      waiting.push(request);
    }
    return request.id;
  };

  const finish = (call, data) => {
    if (!data.ok) {
      call.reject(String(data.error));
      return;
    }
    try {
      call.resolve(parse(data.result));
    } catch (error) {
      call.reject(error);
    }
  };

  const settleEarly = (answer) => {
    if (answer === null || typeof answer !== "object" || !EARLY.includes(answer.question)) return;
    const call = earlyWaiting.get(answer.question);
    earlyWaiting.delete(answer.question);
    if (call !== undefined) finish(call, answer);
    else if (onlyEarlySoFar && !earlyAsked.has(answer.question)) early.set(answer.question, answer);
  };

  const settle = ({ data }) => {
    // The start-up answers, all in one message.
    if (data !== null && typeof data === "object" && Array.isArray(data.early)) {
      for (const answer of data.early) settleEarly(answer);
      return;
    }
    const call = data !== null && typeof data === "object" ? pending.get(data.id) : undefined;
    if (!call) return;
    pending.delete(data.id);
    if (call.ends) {
      // A lock ends this page's process. The shell waits until the caller has its
      // answer: the note goes out after every reaction the answer starts.
      const received = () => setTimeout(() => send("lock_answer_received", "{}"), 0);
      call.promise.then(received, received);
    }
    finish(call, data);
  };

  // Capture phase on the window, registered before any page script runs: the
  // port is taken before anything else could see it. Only a message the window
  // posted to itself counts; a frame's message has that frame as its source.
  window.addEventListener(
    "message",
    (event) => {
      if (port !== null || event.source !== window || event.data !== "arkvale-bridge" || event.ports.length !== 1) return;
      event.stopImmediatePropagation();
      port = event.ports[0];
      port.onmessage = settle;
      for (const request of waiting.splice(0)) port.postMessage(request);
    },
    true,
  );

  const invoke = (command, args = {}) => {
    let argsJson;
    try {
      argsJson = stringify(args);
    } catch (error) {
      return Promise.reject(asText(error));
    }
    const name = String(command);
    if (onlyEarlySoFar && EARLY.includes(name) && !earlyAsked.has(name)) {
      earlyAsked.add(name);
      const answered = early.get(name);
      early.delete(name);
      // Resolved in this task when the answer is there, so that the page's
      // first frame already shows what follows from it.
      return new Promise((resolve, reject) => {
        if (answered !== undefined) finish({ resolve, reject }, answered);
        else earlyWaiting.set(name, { resolve, reject });
      });
    }
    onlyEarlySoFar = false;
    early.clear();
    let call;
    const promise = new Promise((resolve, reject) => {
      call = { resolve, reject, ends: name === "lock" || name === "wipe_all_data" };
    });
    call.promise = promise;
    pending.set(send(name, argsJson === undefined ? "{}" : argsJson), call);
    return promise;
  };

  Object.defineProperty(window, "__ARKVALE__", {
    value: Object.freeze({ invoke }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
