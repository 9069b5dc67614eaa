// window.__ARKVALE__.invoke(command, args = {}): the page's one way to reach the
// shell and the core. Resolves with the decoded JSON result (null for nothing),
// rejects with the error text as a plain string.
(() => {
  "use strict";
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.arkvale;
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const setTimeout = window.setTimeout.bind(window);

  const asText = (error) =>
    error !== null && typeof error === "object" && "message" in error ? String(error.message) : String(error);

  const invoke = (command, args = {}) => {
    let argsJson;
    try {
      argsJson = stringify(args);
    } catch (error) {
      return Promise.reject(asText(error));
    }
    const name = String(command);
    const answer = post({ command: name, args: argsJson === undefined ? "{}" : argsJson });
    if (name === "lock" || name === "wipe_all_data") {
      // A lock ends this page's process. The shell waits until the caller has its
      // answer: the note goes out after every reaction the answer starts.
      const received = () => setTimeout(() => post({ command: "lock_answer_received", args: "{}" }), 0);
      answer.then(received, received);
    }
    return answer.then(
      (resultJson) => parse(resultJson),
      (error) => {
        throw asText(error);
      },
    );
  };

  Object.defineProperty(window, "__ARKVALE__", {
    value: Object.freeze({ invoke }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
