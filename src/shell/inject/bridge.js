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
  const encoder = new TextEncoder();

  // The arguments go as numbers, six bytes of their UTF-8 text each, after the
  // byte count: the shell then never holds them as a JavaScript string, which it
  // could not wipe, and clears the numbers once read.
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

  const invoke = (command, args = {}) => {
    let argsJson;
    try {
      argsJson = stringify(args);
    } catch (error) {
      return Promise.reject(asText(error));
    }
    const name = String(command);
    const answer = post({ command: name, args: pack(argsJson === undefined ? "{}" : argsJson) });
    if (name === "lock" || name === "wipe_all_data") {
      // A lock ends this page's process. The shell waits until the caller has its
      // answer: the note goes out after every reaction the answer starts.
      const received = () => setTimeout(() => post({ command: "lock_answer_received", args: pack("{}") }), 0);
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
