// Sends clicks on new-window links (or Ctrl/Shift clicks on any link) with an
// http, https, mailto or tel address to the system's default handler.
(() => {
  "use strict";
  const bridge = window.__ARKVALE__;
  if (!bridge) return;
  const openable = new Set(["http:", "https:", "mailto:", "tel:"]);

  const nearestLink = (event) => {
    for (const node of event.composedPath()) {
      if (node instanceof Element && (node.localName === "a" || node.localName === "area")) return node;
    }
    return null;
  };

  window.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = nearestLink(event);
    if (!link) return;
    const href = link.getAttribute("href") ?? link.getAttribute("xlink:href");
    if (!href) return;
    if (link.getAttribute("target") !== "_blank" && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try {
      url = new URL(href, document.baseURI);
    } catch {
      return;
    }
    if (!openable.has(url.protocol)) return;
    event.preventDefault();
    bridge.invoke("open_url", { url: url.href }).catch(() => {});
  });
})();
