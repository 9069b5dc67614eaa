// window.__ARKVALE__.invoke(command, args = {}): the page's one way to reach the
// shell and the core. Resolves with the decoded JSON result (null for nothing),
// rejects with the error text as a plain string.
//
// The page's world has no message handler: requests go over a MessagePort that
// the shell's own script world (bridge_world.js, main frame only) hands over
// once, and that only this script takes. Calls made before it arrives wait.
//
// The shell's world asks check_has_master_password as the document starts and
// sends the answer over the port. It stands for the page's first call if that
// call is the same question (nothing can have changed the vault before the
// page's first call); any other first call drops it.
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
  const EARLY = "check_has_master_password";
  let early = null; // the answer, once it has come
  let earlyWaiting = null; // the page's first call, when it came first
  let firstCall = true;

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

  const settle = ({ data }) => {
    if (data !== null && typeof data === "object" && data.early === EARLY) {
      if (earlyWaiting !== null) finish(earlyWaiting, data);
      else if (firstCall) early = data;
      earlyWaiting = null;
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
    const first = firstCall;
    firstCall = false;
    const answered = early;
    early = null;
    if (first && String(command) === EARLY) {
      // Resolved in this task when the answer is there, so that the page's
      // first frame already shows what follows from it.
      return new Promise((resolve, reject) => {
        if (answered !== null) finish({ resolve, reject }, answered);
        else earlyWaiting = { resolve, reject };
      });
    }
    const name = String(command);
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
