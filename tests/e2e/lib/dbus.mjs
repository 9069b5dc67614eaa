// Private D-Bus buses and a fake login manager and screen savers on them, for
// tests of the locks the desktop asks for.
//
//   const system = await startBus(), session = await startBus();
//   const desktop = await startFakeDesktop({ system: system.address, session: session.address, sessionPath });
//   await desktop.waitFor(/^connected session$/);  // the app joined the session bus
//   await desktop.send("saver org.gnome.ScreenSaver true");
//   await desktop.stop(); await session.stop(); await system.stop();
import { spawn } from "node:child_process";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";

import { waitFor } from "./app.mjs";

function stopper(child) {
  return () =>
    new Promise((resolve) => {
      if (child.exitCode !== null || child.signalCode !== null) return resolve();
      child.once("exit", () => resolve());
      child.kill("SIGTERM");
    });
}

// A bus like dbus-daemon --session's, but one that starts no services (no
// accessibility bus) and sets no limits that need privileges.
const BUS_CONFIG = `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`;

/** A message bus of its own; resolves with { address, stop }. */
export async function startBus() {
  const dir = await mkdtemp(join(tmpdir(), "arkvale-bus-"));
  const config = join(dir, "bus.conf");
  await writeFile(config, BUS_CONFIG);
  const child = spawn("dbus-daemon", [`--config-file=${config}`, "--print-address=1", "--nofork"], { stdio: ["ignore", "pipe", "ignore"] });
  const address = await new Promise((resolve, reject) => {
    createInterface({ input: child.stdout }).once("line", resolve);
    child.once("error", reject);
    child.once("exit", (code) => reject(new Error(`dbus-daemon exited with ${code}`)));
  });
  const stop = stopper(child);
  return {
    address: address.trim(),
    async stop() {
      await stop();
      await rm(dir, { recursive: true, force: true });
    },
  };
}

/**
 * The fake login manager and screen savers (lib/fake_desktop.py, python3-gi).
 * Resolves once they own their names with { lines, waitFor(regex), send(command), stop }.
 */
export async function startFakeDesktop({ system, session, sessionPath, pidSession = true }) {
  const script = new URL("./fake_desktop.py", import.meta.url).pathname;
  const args = [script, system, session, sessionPath, ...(pidSession ? [] : ["--no-pid-session"])];
  // Debian's own interpreter, which has python3-gi, whatever python3 comes first on PATH.
  const child = spawn("/usr/bin/python3", args, { stdio: ["pipe", "pipe", "inherit"] });
  const lines = [];
  createInterface({ input: child.stdout }).on("line", (line) => lines.push(line));
  const desktop = {
    lines,
    waitFor: (pattern, options = {}) =>
      waitFor(() => lines.some((l) => pattern.test(l)), { what: `the fake desktop to print ${pattern}`, ...options }),
    async send(command) {
      const sent = lines.filter((l) => l === "sent").length;
      child.stdin.write(`${command}\n`);
      await waitFor(() => lines.filter((l) => l === "sent").length > sent, { what: `the fake desktop to send ${command}` });
    },
    stop: stopper(child),
  };
  await desktop.waitFor(/^ready$/);
  return desktop;
}
