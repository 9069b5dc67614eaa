// Window-drag regions: elements marked with the data-drag-region attribute move
// the window when pressed on their own surface and dragged, and toggle
// maximize when double-clicked there. Presses on anything inside a region
// (buttons, links, text, fields) keep their usual meaning.
(() => {
  "use strict";
  const bridge = window.__ARKVALE__;
  if (!bridge) return;
  const attribute = "data-drag-region";
  const onRegion = (event) => event.target instanceof Element && event.target.hasAttribute(attribute);
  let armed = false;

  window.addEventListener(
    "mousedown",
    (event) => {
      armed = event.button === 0 && event.detail < 2 && onRegion(event);
    },
    true,
  );
  window.addEventListener(
    "mousemove",
    (event) => {
      if (!armed) return;
      armed = false;
      if ((event.buttons & 1) === 0) return;
      bridge.invoke("window_start_dragging").catch(() => {});
    },
    true,
  );
  window.addEventListener("mouseup", () => {
    armed = false;
  }, true);
  window.addEventListener(
    "dblclick",
    (event) => {
      if (event.button === 0 && onRegion(event)) bridge.invoke("window_toggle_maximize").catch(() => {});
    },
    true,
  );
})();
