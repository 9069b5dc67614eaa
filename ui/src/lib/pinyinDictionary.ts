// The only module that imports pinyin-pro. Its dictionary of readings takes a noticeable moment to
// load, so the page loads this module on its own once the main view shows, not with the page.
export { polyphonic } from "pinyin-pro";
