import test from "node:test";
import assert from "node:assert/strict";
import { loadConsoleModule } from "./load.mjs";

const { HeldKeys } = await loadConsoleModule("questionkeys.js");

const down = (code, repeat = false) => ({ type: "keydown", code, repeat });
const up = (code) => ({ type: "keyup", code });

// A question shown while the key that opened it is down hears none of that key until a new press:
// not its repeats, not its release. Other keys, and the next press of the same one, reach it.
test("a question hears no key that was down when it showed, and each new press", () => {
  const rows = [
    { name: "Enter held on the opener, then let go", before: [down("Enter")], after: [down("Enter", true), down("Enter", true), up("Enter")], heard: [false, false, false] },
    { name: "Enter let go before the question showed", before: [down("Enter"), up("Enter")], after: [down("Enter"), up("Enter")], heard: [true, true] },
    { name: "a new press after the release", before: [down("Enter")], after: [up("Enter"), down("Enter"), up("Enter")], heard: [false, true, true] },
    { name: "a new press whose release went elsewhere", before: [down("Space")], after: [down("Space"), up("Space")], heard: [true, true] },
    { name: "another key while Enter is held", before: [down("Enter")], after: [down("Escape"), up("Escape"), down("Enter", true)], heard: [true, true, false] },
  ];
  for (const row of rows) {
    const keys = new HeldKeys();
    for (const event of row.before) keys.follow(event);
    const deaf = keys.deafNow();
    const heard = row.after.map((event) => {
      const stopped = deaf(event);
      keys.follow(event);
      return !stopped;
    });
    assert.deepEqual(heard, row.heard, row.name);
  }
});

// The browser's own dialogs answer a held Enter themselves: the page asks every question in place,
// where the rule above holds.
test("the console asks no question through the browser's dialogs", async () => {
  const { readdirSync, readFileSync } = await import("node:fs");
  const path = await import("node:path");
  const { fileURLToPath } = await import("node:url");
  const folder = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../../resources/console/js");
  const files = readdirSync(folder).filter((name) => name.endsWith(".js"));
  assert.ok(files.length >= 10, "the scan reads the console's modules");
  for (const name of files) {
    const text = readFileSync(path.join(folder, name), "utf8");
    assert.doesNotMatch(text, /\b(window\.)?(confirm|alert|prompt)\s*\(/, name);
  }
});
