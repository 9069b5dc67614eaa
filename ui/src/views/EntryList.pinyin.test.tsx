// The pinyin dictionary loads on its own once the list shows: until then the search finds plain
// text, and the list filters again by itself once pinyin can take part. (A file of its own, so that
// the dictionary starts unloaded.)
import { cleanup, waitFor } from "@testing-library/preact";
import { afterEach, expect, it } from "vitest";
import { entry, mainStore, mountWith } from "../test/kit";
import { pinyinReady } from "../lib/pinyin";
import { EntryList } from "./EntryList";

afterEach(cleanup);

it("shows what pinyin finds as soon as the dictionary has loaded", async () => {
  const { store } = mainStore([entry({ title: "支付宝" }), entry({ title: "zfb notes" })], { searchQuery: "zfb" });
  expect(pinyinReady()).toBe(false);
  mountWith(store, <EntryList />);
  const titles = () =>
    [...document.querySelectorAll("[data-entry-id]")].map((r) => r.querySelector("div + div > div")?.textContent);
  expect(titles()).toEqual(["zfb notes"]);
  await waitFor(() => expect(titles()).toEqual(["支付宝", "zfb notes"]));
  expect(pinyinReady()).toBe(true);
});
