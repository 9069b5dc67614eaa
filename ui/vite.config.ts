import { defineConfig } from "vitest/config";

// The shell embeds dist/ and serves it under a policy that forbids inline
// scripts and eval: script files only, one style sheet, no preload polyfill.
// The page is one script for its first screens, one for the main view, loaded
// when the vault is being opened (views/mainViewScript.ts), and one for the
// pinyin dictionary, which is large and loaded on its own once the main view
// shows (lib/pinyinDictionary.ts).
export default defineConfig({
  esbuild: {
    jsx: "automatic",
    jsxImportSource: "preact",
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2020",
    cssCodeSplit: false,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rollupOptions: {
      output: {
        entryFileNames: "assets/index-[hash].js",
        chunkFileNames: "assets/index-[hash].js",
        assetFileNames: "assets/index-[hash][extname]",
      },
    },
  },
  server: {
    port: 1420,
    strictPort: true,
    // The shell's injected bridge script is tested here too (src/bridgeScript.test.ts).
    fs: { allow: [".", "../src/shell/inject"] },
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    passWithNoTests: true,
  },
});
