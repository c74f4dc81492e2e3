// The console's link to the program on a virtual clock, against a fake program that answers the
// documents from a state the tests set (as another client or window would) and logs every ask.
import test from "node:test";
import assert from "node:assert/strict";
import { readFileSync, readdirSync } from "node:fs";
import { fileURLToPath } from "node:url";
import path from "node:path";
import { loadConsoleModule } from "./load.mjs";

const { CADENCE, MESSAGE_CAUSES, ProgramLink, post } = await loadConsoleModule("api.js");

// Lets every promise that can settle now settle (the fake program answers at once).
const settle = () => new Promise((resolve) => setImmediate(resolve));

function virtualPage() {
  let now = 0;
  let next = 0;
  const timers = new Map();
  const page = {
    hidden: false,
    env: {
      now: () => now,
      setTimer: (callback, ms) => {
        timers.set(++next, { at: now + Math.max(0, ms), callback });
        return next;
      },
      clearTimer: (id) => timers.delete(id),
      hidden: () => page.hidden,
    },
    get now() {
      return now;
    },
    // Runs the timers due in the next `ms`, in order, each reply handled before the next timer.
    async advance(ms) {
      const end = now + ms;
      for (;;) {
        await settle();
        let due = null;
        for (const [id, timer] of timers) if (timer.at <= end && (!due || timer.at < due[1].at)) due = [id, timer];
        if (!due) break;
        timers.delete(due[0]);
        now = due[1].at;
        due[1].callback();
      }
      now = end;
      await settle();
    },
  };
  return page;
}

// The program as the console sees it: `up`, `processing`; every ask logged as [time, method, path].
function fakeProgram(page) {
  const program = { up: true, processing: false, asks: [] };
  const documents = {
    "/status": () => ({
      processing: program.processing,
      buses: [{ id: "A", rendering: program.processing, peakLeft: program.processing ? -12 : -160, peakRight: -160 }],
    }),
    "/spectrum": () => ({ bandsHz: [100, 1000], master: program.processing ? [-30, -40] : [-31, -41] }),
    "/measurement": () => ({ buses: [] }),
    "/health": () => ({ version: "1.0", uptimeSeconds: 5 }),
    "/profiles": () => ({ profiles: ["Evening"], active: null, deleted: [] }),
  };
  const answer = (status, body) => ({ ok: status < 400, status, json: async () => body });
  globalThis.fetch = async (target, init) => {
    program.asks.push([page.now, init.method, target]);
    if (!program.up) throw new TypeError("fetch failed");
    if (init.method === "GET" && documents[target]) return answer(200, documents[target]());
    if (target === "/processing/start") {
      program.processing = true;
      return answer(200, { ok: true, processing: true });
    }
    if (target === "/master-volume") return answer(400, { error: "volumeDb must be between -60 and 12" });
    return answer(404, { error: "Not found" });
  };
  program.count = (route, from = 0, to = Infinity) =>
    program.asks.filter(([at, method, target]) => method === "GET" && target === route && at >= from && at < to).length;
  program.gets = (from, to = Infinity) => program.asks.filter(([at, method]) => method === "GET" && at >= from && at < to);
  return program;
}

// The page's side: what the link gave it last.
function view() {
  const shown = { message: "", connected: null, status: null, spectrum: null, spectra: 0 };
  return {
    shown,
    status: (doc) => (shown.status = doc),
    spectrum: (doc) => {
      shown.spectrum = doc;
      shown.spectra += 1;
    },
    measurement: () => {},
    health: () => {},
    profiles: () => {},
    connection: (connected) => (shown.connected = connected),
    message: (text) => (shown.message = text),
  };
}

async function consoleOn({ processing = false } = {}) {
  const page = virtualPage();
  const program = fakeProgram(page);
  program.processing = processing;
  const seen = view();
  const link = new ProgramLink(seen, page.env);
  link.start();
  await page.advance(2000);
  return { page, program, link, shown: seen.shown };
}

test("stopped, the console rests: about one ask a second, none for the frozen spectrum and timing", async () => {
  const { page, program, link } = await consoleOn();
  assert.equal(link.resting, true);
  const from = page.now;
  await page.advance(60000);
  const asks = program.gets(from);
  assert.ok(asks.length / 60 <= 1.4, `${asks.length} asks in a minute`);
  assert.equal(program.count("/spectrum", from), 0);
  assert.equal(program.count("/measurement", from), 0);
  assert.ok(program.count("/profiles", from) > 0, "the profile list is still followed");
  const statusTimes = asks.filter(([, , route]) => route === "/status").map(([at]) => at);
  const gaps = statusTimes.slice(1).map((at, i) => at - statusTimes[i]);
  assert.ok(Math.max(...gaps) <= CADENCE.resting.status, `status gaps up to ${Math.max(...gaps)} ms`);
});

test("a start from another client: the console is live within one resting ask, whatever its phase", async () => {
  for (let phase = 0; phase < CADENCE.resting.status; phase += 100) {
    const { page, program, link } = await consoleOn();
    await page.advance(phase);
    program.processing = true; // another client's POST /processing/start
    const startedAt = page.now;
    await page.advance(CADENCE.resting.status);
    assert.equal(link.resting, false, `phase ${phase}`);
    const firstSpectrum = program.asks.find(([at, , route]) => at >= startedAt && route === "/spectrum");
    assert.ok(firstSpectrum && firstSpectrum[0] - startedAt <= CADENCE.resting.status, `phase ${phase}`);
    const from = page.now;
    await page.advance(1000);
    assert.ok(program.count("/status", from) >= 9 && program.count("/spectrum", from) >= 9, `live cadence, phase ${phase}`);
  }
});

test("a stop: the spectrum and timing are read once more, then the console rests", async () => {
  const { page, program, link, shown } = await consoleOn({ processing: true });
  assert.equal(link.resting, false);
  program.processing = false;
  await page.advance(CADENCE.live.status);
  const restedAt = page.now;
  assert.equal(link.resting, true);
  await page.advance(30000);
  assert.equal(program.count("/spectrum", restedAt), 1);
  assert.equal(program.count("/measurement", restedAt), 1);
  assert.deepEqual(shown.spectrum.master, [-31, -41], "the spectrum read after the stop is the one kept");
});

test("a hidden page asks nothing, live or resting; shown again, it asks for every document at once", async () => {
  for (const processing of [false, true]) {
    const { page, program, link } = await consoleOn({ processing });
    page.hidden = true;
    await page.advance(CADENCE.live.health);
    const from = page.now;
    await page.advance(60000);
    assert.deepEqual(program.gets(from), [], `processing ${processing}`);
    page.hidden = false;
    link.visible(); // the visibility handler
    const at = page.now;
    await page.advance(0);
    for (const route of ["/status", "/spectrum", "/measurement", "/health", "/profiles"])
      assert.equal(program.count(route, at, at + 1), 1, `${route}, processing ${processing}`);
  }
});

test("a message goes with its cause; one without a cause stays until a write succeeds", async () => {
  const { page, program, link, shown } = await consoleOn();
  // A click while the program is down.
  program.up = false;
  assert.equal(await link.act(() => post("/panic")), null);
  assert.equal(shown.message, "Not connected");
  await page.advance(10000);
  assert.equal(shown.connected, false);
  assert.equal(shown.message, "Not connected");
  // The program again: its next status clears it, and everything is read afresh.
  program.up = true;
  const upAt = page.now;
  await page.advance(6000);
  assert.equal(shown.connected, true);
  assert.equal(shown.message, "");
  assert.equal(program.count("/health", upAt), 1, "health read again after the loss");

  // A refusal stays through statuses; the next write that succeeds clears it.
  await link.act(() => post("/master-volume", { volumeDb: 40 }));
  assert.equal(shown.message, "volumeDb must be between -60 and 12");
  await page.advance(5000);
  assert.equal(shown.message, "volumeDb must be between -60 and 12");
  await link.act(() => post("/processing/start"));
  assert.equal(shown.message, "");

  // A start refused: said until processing runs (started from elsewhere).
  program.processing = false;
  await page.advance(1000);
  link.say("Processing did not start: No enabled output devices found.", "startRefused");
  await page.advance(5000);
  assert.equal(shown.message, "Processing did not start: No enabled output devices found.");
  program.processing = true;
  await page.advance(CADENCE.resting.status);
  assert.equal(shown.message, "");
});

test("every cause a console message names has its end, and each end is shown above", () => {
  const here = path.dirname(fileURLToPath(import.meta.url));
  const folder = path.resolve(here, "../../../resources/console/js");
  const named = new Set(["notConnected"]);
  for (const file of readdirSync(folder)) {
    const text = readFileSync(path.join(folder, file), "utf8");
    for (const match of text.matchAll(/(?:showMessage|say)\([^;]*?,\s*"(\w+)"\)/gs)) named.add(match[1]);
  }
  const rows = { notConnected: "a click while the program is down", startRefused: "a refused start" };
  assert.deepEqual([...named].sort(), Object.keys(MESSAGE_CAUSES).sort());
  assert.deepEqual(Object.keys(rows).sort(), Object.keys(MESSAGE_CAUSES).sort());
});
