// The console in headless Chromium driving the program itself: its headless run
// on the simulated devices with temporary XDG folders, the control API on a
// free port. Skips when Chromium or the npm packages of tests/console are missing.
import test from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";

import {
  LIMIT_MS, apiClient, assertOwnRequests, httpRequest, browserMissing, canvasColours, launchChromium, until, watchPage,
} from "../support/browser.mjs";
import { SPEAKERS, makeFolders, startProgram, stopProgram } from "../support/program.mjs";

const program = process.env.VELTRO_PROGRAM;
const screenshotDir = process.env.VELTRO_SCREENSHOT_DIR;
const skip = !program ? "no program given (VELTRO_PROGRAM)" : browserMissing;

const PROFILE = "Three speakers";

// A page's script errors and console errors, leaving out the browser's own
// line for each refused request (the scenarios provoke some on purpose).
function problems(seen) {
  return [...seen.exceptions, ...seen.errors.filter((e) => !/^Failed to load resource: the server responded with a status of 4\d\d/.test(e))];
}

const stripOf = (page, bus) => page.locator(`[data-bus-id="${bus.id}"]`);
const meters = (canvases) => canvases.filter((c) => c.label === "Bus meter" || c.label === "Master meter");

test("the console drives the program", { skip }, async (t) => {
  const folders = makeFolders({ profile: PROFILE });
  const run = await startProgram(program, folders).catch((error) => {
    folders.remove();
    throw error;
  });
  const base = run.base;
  const api = apiClient(base);

  // A second local server: another origin on another port.
  const other = createServer((req, res) => {
    res.setHeader("Content-Type", "text/html");
    if (req.url === "/frame") {
      res.end(`<!doctype html><iframe id="f" src="${base}/console/" width="800" height="600"></iframe>`);
    } else {
      res.end("<!doctype html><p>other</p>");
    }
  });
  await new Promise((resolve) => other.listen(0, "127.0.0.1", resolve));
  const otherBase = `http://127.0.0.1:${other.address().port}`;

  const browser = await launchChromium();
  t.after(async () => {
    await browser.close();
    other.close();
    if (run.child.exitCode === null && run.child.signalCode === null) run.child.kill("SIGKILL");
    folders.remove();
  });

  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  const seen = watchPage(page);

  await t.test("the page loads without errors and shows every bus; the last-used profile starts playing", async () => {
    await page.goto(`${base}/console/`);
    const status = await until(async () => {
      const s = await api.status();
      return s.processing === true && s.buses.length === 3 ? s : null;
    }, "processing with the restored profile's three buses");
    assert.deepEqual(status.buses.map((b) => b.deviceUID), SPEAKERS);
    await until(async () => (await page.locator("[data-bus-id]").count()) === 3, "three strips");
    const shown = await page.locator("[data-bus-id]").evaluateAll((strips) => strips.map((s) => s.dataset.busId));
    assert.deepEqual(shown, status.buses.map((b) => b.id));
    for (const bus of status.buses) {
      assert.equal(await stripOf(page, bus).locator('input[aria-label="Bus name"]').inputValue(), bus.name);
    }
    await page.getByText("Processing", { exact: true }).waitFor({ timeout: LIMIT_MS });
    assert.equal(await page.locator(".notice:visible").count(), 0);
    assert.deepEqual(problems(seen), []);
  });

  await t.test("master volume set to -12 dB from the slider is what the status reports", async () => {
    await page.locator('input[aria-label="Master volume"]').fill("-12");
    await until(async () => (await api.status()).masterVolumeDb === -12, "master volume -12");
    await until(async () => (await page.locator('input[aria-label="Master volume"]').inputValue()) === "-12",
      "the slider still at -12 after the next status");
  });

  await t.test("bus mute, solo and polarity round-trip; a solo clears the other bus's", async () => {
    const [a, b] = (await api.status()).buses;
    const button = (bus, cls) => stripOf(page, bus).locator(`button.${cls}`);
    const busState = async (bus) => (await api.status()).buses.find((x) => x.id === bus.id);
    const pressed = (bus, cls, value) =>
      until(async () => (await button(bus, cls).getAttribute("aria-pressed")) === value, `${cls} shown ${value}`);

    await button(a, "solo").click();
    await until(async () => (await busState(a)).isSoloed, "first bus soloed");
    await pressed(a, "solo", "true");
    await button(b, "solo").click();
    await until(async () => (await busState(b)).isSoloed && !(await busState(a)).isSoloed, "solo moved to the second bus");
    await pressed(a, "solo", "false");
    await button(b, "solo").click();
    await until(async () => !(await busState(b)).isSoloed, "solo cleared");

    for (const [cls, field] of [["mute", "isMuted"], ["polarity", "polarityInverted"]]) {
      await button(a, cls).click();
      await until(async () => (await busState(a))[field] === true, `${field} on`);
      await pressed(a, cls, "true");
      await button(a, cls).click();
      await until(async () => (await busState(a))[field] === false, `${field} off`);
      await pressed(a, cls, "false");
    }
  });

  await t.test("an EQ band applies; a band the API refuses shows its error text", async () => {
    const [a] = (await api.status()).buses;
    const strip = stripOf(page, a);
    await strip.locator("details.eq summary").click();
    await strip.getByRole("button", { name: "Add band" }).click();
    await strip.locator('input[aria-label="Frequency (Hz)"]').fill("250");
    await strip.locator('input[aria-label="Gain (dB)"]').fill("\u22123");
    await strip.locator('input[aria-label="Gain (dB)"]').press("Enter");
    await strip.getByRole("button", { name: "Apply" }).click();
    await until(async () => {
      const peq = (await api.status()).buses[0].peq;
      return peq.length === 1 && peq[0].freq === 250 && peq[0].gain === -3 ? peq : null;
    }, "the band in peq");
    await strip.locator('input[aria-label="Frequency (Hz)"]').fill("30,000");
    await strip.locator('input[aria-label="Frequency (Hz)"]').press("Enter");
    await strip.getByRole("button", { name: "Apply" }).click();
    const refused = await api("POST", `/bus/${a.id}/eq`, { bands: [{ type: "peaking", freq: 30000, q: 1, gain: -3 }] });
    assert.equal(refused.status, 400);
    await until(async () => (await page.locator(".message").textContent()) === refused.json.error, "the API's error text");
    assert.equal((await api.status()).buses[0].peq[0].freq, 250);
  });

  await t.test("an edit made while its apply is on the way stays unapplied", async () => {
    const [a] = (await api.status()).buses;
    const strip = stripOf(page, a);
    const apply = strip.getByRole("button", { name: "Apply" });
    let release;
    const held = new Promise((resolve) => { release = resolve; });
    const eqRoute = `**/bus/${a.id}/eq`;
    await page.route(eqRoute, async (route) => { await held; await route.continue(); });
    try {
      await strip.locator('input[aria-label="Frequency (Hz)"]').fill("250");
      await strip.locator('input[aria-label="Gain (dB)"]').fill("\u22124");
      await strip.locator('input[aria-label="Gain (dB)"]').press("Enter");
      await apply.click();
      await strip.locator('input[aria-label="Gain (dB)"]').fill("\u22125");
      await strip.locator('input[aria-label="Gain (dB)"]').press("Enter");
      release();
      // The apply's undo offer shows once the page has the answer.
      await strip.locator(".notice.undo").waitFor({ state: "visible", timeout: LIMIT_MS });
      // The status document follows on the program's next tick.
      await until(async () => (await api.status()).buses[0].peq[0].gain === -4, "the applied gain in the status");
    } finally {
      release();
      await page.unroute(eqRoute);
    }
    await until(async () => /not applied/.test(await strip.locator("details.eq").textContent()), "the edit unapplied");
    assert.equal(await apply.isEnabled(), true);
    await apply.click();
    await until(async () => (await api.status()).buses[0].peq[0].gain === -5, "the edit applied");
  });

  await t.test("meters of rendering buses move and the spectrum is drawn while processing runs", async () => {
    await until(async () => {
      const s = await api.status();
      return s.buses.every((b) => b.rendering && Math.max(b.peakLeft, b.peakRight) > -60);
    }, "every bus rendering above -60 dB");
    await until(async () => {
      const canvases = await canvasColours(page);
      const spectrum = canvases.find((c) => c.label === "Master spectrum");
      return meters(canvases).length === 4 && meters(canvases).every((m) => m.green > 0) && spectrum.blue > 0.01;
    }, "lit meters and a drawn spectrum");
  });

  await t.test("a typed delay out of range says why beside the field and keeps the text until corrected", async () => {
    const [a] = (await api.status()).buses;
    const delay = stripOf(page, a).locator('input[aria-label="Delay (ms)"]');
    const note = stripOf(page, a).locator(".field-error:visible");
    await delay.fill("150");
    await delay.press("Enter");
    await until(async () => (await note.count()) === 1, "a note beside the field");
    assert.equal(await note.textContent(), "150 ms is out of range: use 0 to 100 ms.");
    await delay.press("Tab");
    // Two statuses later the text is still the user's.
    for (let i = 0; i < 2; i++) await page.waitForResponse((r) => r.url().endsWith("/status"), { timeout: LIMIT_MS });
    assert.equal(await delay.inputValue(), "150");
    assert.equal(await delay.getAttribute("aria-invalid"), "true");
    assert.equal((await api.status()).buses[0].delayMs, a.delayMs);
    await delay.fill("12.5");
    await delay.press("Enter");
    await until(async () => (await api.status()).buses[0].delayMs === 12.5, "the corrected delay stored");
    assert.equal(await note.count(), 0);
    await delay.fill(String(a.delayMs ?? 0));
    await delay.press("Enter");
    await until(async () => (await api.status()).buses[0].delayMs === (a.delayMs ?? 0), "the delay as it was");
  });

  await t.test("a muted bus's meter is drawn muted; panic shows its banner and Clear panic until cleared", async () => {
    const [a] = (await api.status()).buses;
    const clearPanic = page.getByRole("button", { name: "Clear panic" });
    const banner = page.locator(".banner.panic");
    assert.equal(await clearPanic.isDisabled(), true, "no panic: nothing to clear");
    assert.equal((await api("POST", `/bus/${a.id}/mute`, { muted: true })).status, 200);
    await until(async () => {
      const bus = (await api.status()).buses.find((b) => b.id === a.id);
      return bus.isMuted && bus.peakLeft === -160 && bus.peakRight === -160;
    }, "the muted bus reads silence");
    await until(async () => {
      const m = meters(await canvasColours(page));
      const muted = await stripOf(page, a).locator("canvas.meter.muted").count();
      return muted === 1 && m[1].green === 0 && m[1].grey > 0.1 && m[2].green > 0;
    }, "the muted bus's meter greyed while the others stay lit");

    assert.equal((await api("POST", "/panic")).status, 200);
    const unmuted = await api("POST", "/master-mute");
    assert.deepEqual(unmuted.json, { muted: false, ok: true });
    // The status document is rebuilt on the program's next tick.
    await until(async () => {
      const status = await api.status();
      return status.isMasterMuted === false && status.panic === true;
    }, "the master reads unmuted while panic still holds");
    await banner.waitFor({ state: "visible", timeout: LIMIT_MS });
    await until(async () => !(await clearPanic.isDisabled()), "Clear panic enabled while panic holds");
    // Panic silences every output, and every meter shows it.
    await until(async () => (await api.status()).buses.every((b) => b.peakLeft === -160 && b.peakRight === -160),
      "every bus reads silence under panic");
    await until(async () => meters(await canvasColours(page)).every((m) => m.green === 0), "no lit meter under panic");
    if (screenshotDir) {
      mkdirSync(screenshotDir, { recursive: true });
      await page.screenshot({ path: path.join(screenshotDir, "console-panic-muted-bus-1280x800.png"), fullPage: true });
    }
    await api("POST", "/panic/clear");
    await api("POST", `/bus/${a.id}/mute`, { muted: false });
    await until(async () => {
      const s = await api.status();
      return s.panic !== true && s.buses.every((b) => !b.isMuted && Math.max(b.peakLeft, b.peakRight) > -60);
    }, "every bus playing again after the panic is cleared");
    await banner.waitFor({ state: "hidden", timeout: LIMIT_MS });
    await until(async () => await clearPanic.isDisabled(), "Clear panic disabled again");
  });

  await t.test("screenshots with processing running", async () => {
    if (!screenshotDir) return;
    mkdirSync(screenshotDir, { recursive: true });
    const shot = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    await shot.goto(`${base}/console/`);
    await shot.locator("[data-bus-id]").nth(2).waitFor({ timeout: LIMIT_MS });
    const lit = async () => {
      const canvases = await canvasColours(shot);
      return meters(canvases).every((m) => m.green > 0) && canvases.find((c) => c.label === "Master spectrum").blue > 0.01;
    };
    await until(lit, "a live page");
    await shot.screenshot({ path: path.join(screenshotDir, "console-1280x800.png") });
    await shot.setViewportSize({ width: 390, height: 844 });
    await until(lit, "a live page at the narrow size");
    await shot.screenshot({ path: path.join(screenshotDir, "console-390x844.png") });
    await shot.close();
  });

  await t.test("outside text stays text", async () => {
    const [a] = (await api.status()).buses;
    const name = '<img src=x onerror="window.__x=1">';
    assert.equal((await api("POST", `/bus/${a.id}/name`, { name })).status, 200);
    const field = stripOf(page, a).locator('input[aria-label="Bus name"]');
    await until(async () => (await field.inputValue()) === name, "the literal name");
    assert.equal(await page.locator("img").count(), 0);
    assert.equal(await page.evaluate(() => window.__x), undefined);
  });

  await t.test("another origin's page cannot set the master, and a framed console shows its notice", async () => {
    const before = (await api.status()).masterVolumeDb;
    const foreign = await browser.newPage();
    await foreign.goto(`${otherBase}/`);
    const answer = await foreign.evaluate(async (url) => {
      try {
        const r = await fetch(url, { method: "POST", headers: { "Content-Type": "application/json" }, body: '{"volumeDb":6}' });
        return r.status;
      } catch (e) {
        return String(e);
      }
    }, `${base}/master-volume`);
    // The browser's preflight is refused, or the request itself answers 403.
    assert.ok(answer === 403 || /Failed to fetch/.test(String(answer)), String(answer));
    // A simple request needs no preflight: the server itself must refuse it.
    const simple = await foreign.evaluate(async (url) => {
      const r = await fetch(url, { method: "POST", mode: "no-cors", headers: { "Content-Type": "text/plain" }, body: '{"volumeDb":6}' });
      return r.type;
    }, `${base}/master-volume`);
    assert.equal(simple, "opaque");
    const direct = await httpRequest(`${base}/master-volume`, {
      method: "POST", headers: { Origin: otherBase, "Content-Type": "application/json" }, body: '{"volumeDb":6}',
    });
    assert.equal(direct.status, 403);
    assert.equal((await api.status()).masterVolumeDb, before);

    await foreign.goto(`${otherBase}/frame`);
    const frame = foreign.frameLocator("#f");
    await frame.locator(".notice.framed").waitFor({ timeout: LIMIT_MS });
    assert.equal(await frame.locator("input, button, select").count(), 0);
    await foreign.close();
  });

  await t.test("profiles saved, renamed, duplicated, loaded and deleted in the profiles folder", async () => {
    const row = (name) => page.locator("ul.profiles li").filter({ has: page.getByText(name, { exact: true }) });
    const nameField = page.locator('input[aria-label="Profile name"]');
    const files = (names) => until(() => {
      const now = folders.profileFiles();
      return JSON.stringify(now) === JSON.stringify([...names].sort()) ? now : null;
    }, `profile files ${names.join(", ")}`);

    await nameField.fill("Evening");
    await page.getByRole("button", { name: "Save as" }).click();
    await files([`${PROFILE}.json`, "Evening.json"]);
    await row("Evening").waitFor({ timeout: LIMIT_MS });

    await nameField.fill("Late evening");
    await row("Evening").getByRole("button", { name: "Rename" }).click();
    await files([`${PROFILE}.json`, "Late evening.json"]);

    await row("Late evening").getByRole("button", { name: "Duplicate" }).click();
    await files([`${PROFILE}.json`, "Late evening.json", "Late evening copy.json"]);

    await row(PROFILE).getByRole("button", { name: "Load" }).click();
    await until(async () => (await api("GET", "/profiles")).json.active === PROFILE, "the loaded profile active");
    await row(PROFILE).locator(".badge", { hasText: "Active" }).waitFor({ timeout: LIMIT_MS });
    // The loaded profile's names replace the renamed bus's.
    await until(async () => (await api.status()).buses[0].name === "Left", "the profile's bus names");

    await row("Late evening copy").getByRole("button", { name: "Delete" }).click();
    await files([`${PROFILE}.json`, "Late evening.json"]);
    await until(async () => (await row("Late evening copy").count()) === 0, "the deleted profile gone from the list");
  });

  await t.test("Load asks before it replaces unsaved work; a deleted profile comes back by Undo", async () => {
    const row = (name) => page.locator("ul.profiles li").filter({ has: page.getByText(name, { exact: true }) });
    const question = page.locator(".question.load");
    const state = page.locator(".profile-state");
    const busNames = async () => (await api.status()).buses.map((b) => b.name);
    const [first] = (await api.status()).buses;
    await until(async () => (await api("GET", "/profiles")).json.active === PROFILE, "the profile active");
    const saved = await busNames();

    // An unsaved edit: the console marks the active profile modified.
    assert.equal((await api("POST", `/bus/${first.id}/name`, { name: "Tuned Left" })).status, 200);
    await until(async () => (await state.textContent()) === `Active: ${PROFILE} \u2022 modified`, "the modified mark");
    await row(PROFILE).locator(".badge", { hasText: "Modified" }).waitFor({ timeout: LIMIT_MS });

    // Load asks; Cancel keeps the edit.
    await row("Late evening").getByRole("button", { name: "Load" }).click();
    await question.waitFor({ state: "visible", timeout: LIMIT_MS });
    assert.equal(await question.locator("strong").textContent(), `Save changes to '${PROFILE}'?`);
    assert.deepEqual(await question.locator(":scope > .row").getByRole("button").allTextContents(), ["Cancel", "Discard", "Save"]);
    if (screenshotDir) {
      mkdirSync(screenshotDir, { recursive: true });
      await page.locator("section.card").last().screenshot({ path: path.join(screenshotDir, "console-load-question.png") });
    }
    await question.getByRole("button", { name: "Cancel" }).click();
    await question.waitFor({ state: "hidden", timeout: LIMIT_MS });
    assert.equal((await api.status()).buses[0].name, "Tuned Left");
    assert.equal((await api("GET", "/profiles")).json.active, PROFILE);

    // Enter on Load held down while the question shows (it repeats, then is let go): the question
    // is not answered by it; the stored file stays as it was and Escape keeps the edit.
    const stored = folders.profileBytes(PROFILE);
    await row("Late evening").getByRole("button", { name: "Load" }).focus();
    await page.keyboard.down("Enter");
    await question.waitFor({ state: "visible", timeout: LIMIT_MS });
    await page.keyboard.down("Enter");
    await page.keyboard.down("Enter");
    await page.keyboard.up("Enter");
    assert.ok(await question.isVisible(), "the held Enter answered the question");
    assert.ok(folders.profileBytes(PROFILE).equals(stored), "the held Enter wrote the stored profile");
    await page.keyboard.press("Escape");
    await question.waitFor({ state: "hidden", timeout: LIMIT_MS });
    assert.ok(folders.profileBytes(PROFILE).equals(stored));
    assert.equal((await api.status()).buses[0].name, "Tuned Left");
    assert.equal((await api("GET", "/profiles")).json.active, PROFILE);

    // Discard replaces it.
    await row("Late evening").getByRole("button", { name: "Load" }).click();
    await question.getByRole("button", { name: "Discard" }).click();
    await until(async () => (await api("GET", "/profiles")).json.active === "Late evening", "the other profile loaded");
    assert.ok(!(await busNames()).includes("Tuned Left"));

    // Deleting the active profile: the buses stay, and Undo brings the file back as it was.
    const bytes = folders.profileBytes("Late evening");
    const before = await busNames();
    await row("Late evening").getByRole("button", { name: "Delete" }).click();
    const undoBar = page.locator('.undo-list .notice.undo[data-profile="Late evening"]');
    await undoBar.waitFor({ state: "visible", timeout: LIMIT_MS });
    assert.match(await undoBar.textContent(), /^Deleted 'Late evening'\. It was the active profile/);
    assert.deepEqual(await busNames(), before);
    await until(async () => (await state.textContent()) === "No profile holds the current buses", "no profile holds them");
    if (screenshotDir) await page.locator("section.card").last().screenshot({ path: path.join(screenshotDir, "console-deleted-undo.png") });
    await undoBar.getByRole("button", { name: "Undo" }).click();
    await until(async () => (await api("GET", "/profiles")).json.active === "Late evening", "active again");
    assert.ok(folders.profileBytes("Late evening").equals(bytes), "the file byte for byte");

    // With no active profile, Load asks to save the setup first; Save as… stores it, then loads.
    await row("Late evening").getByRole("button", { name: "Delete" }).click();
    await until(async () => (await api("GET", "/profiles")).json.active === null, "no active profile");
    await row(PROFILE).getByRole("button", { name: "Load" }).click();
    await question.waitFor({ state: "visible", timeout: LIMIT_MS });
    assert.equal(await question.locator("strong").textContent(), "Save the current setup as a profile first?");
    await question.getByRole("button", { name: "Save as\u2026" }).click();
    const field = question.locator('input[aria-label="New profile name"]');
    assert.equal(await field.inputValue(), "Unsaved setup");
    if (screenshotDir) await page.locator("section.card").last().screenshot({ path: path.join(screenshotDir, "console-save-setup-first.png") });
    await question.getByRole("button", { name: "Save as\u2026" }).click();
    await until(async () => (await api("GET", "/profiles")).json.active === PROFILE, "loaded after the save");
    assert.ok(folders.profileFiles().includes("Unsaved setup.json"));
    assert.deepEqual(await busNames(), saved);
  });

  await t.test("Save as over another stored profile asks; each delete keeps its Undo through a load question", async () => {
    const row = (name) => page.locator("ul.profiles li").filter({ has: page.getByText(name, { exact: true }) });
    const card = page.locator("section.card").last();
    const nameField = page.locator('input[aria-label="Profile name"]');
    const replaceQuestion = card.locator(".question.save-over");
    const loadQuestion = card.locator(".question.load");
    const undoLine = (name) => card.locator(`.undo-list .notice.undo[data-profile="${name}"]`);
    await until(async () => (await api("GET", "/profiles")).json.active === PROFILE, "the profile active");
    const [first] = (await api.status()).buses;

    // Save as with the name of another stored profile: asked; Cancel keeps its file as it was.
    const stored = folders.profileBytes("Unsaved setup");
    await nameField.fill("Unsaved setup");
    await page.getByRole("button", { name: "Save as" }).click();
    await replaceQuestion.waitFor({ state: "visible", timeout: LIMIT_MS });
    assert.equal(await replaceQuestion.locator("strong").textContent(), "A profile named 'Unsaved setup' already exists. Replace it?");
    assert.deepEqual(await replaceQuestion.getByRole("button").allTextContents(), ["Cancel", "Replace"]);
    if (screenshotDir) await card.screenshot({ path: path.join(screenshotDir, "console-save-over-question.png") });
    await replaceQuestion.getByRole("button", { name: "Cancel" }).click();
    await replaceQuestion.waitFor({ state: "hidden", timeout: LIMIT_MS });
    assert.ok(folders.profileBytes("Unsaved setup").equals(stored), "Cancel changes nothing");
    assert.equal((await api("GET", "/profiles")).json.active, PROFILE);
    // Saving into the active profile is the ordinary save: no question.
    await nameField.fill(PROFILE);
    await page.getByRole("button", { name: "Save as" }).click();
    await until(async () => (await nameField.inputValue()) === "", "saved into the active profile");
    assert.ok(await replaceQuestion.isHidden());
    // Replace writes over it.
    await nameField.fill("Unsaved setup");
    await page.getByRole("button", { name: "Save as" }).click();
    await replaceQuestion.getByRole("button", { name: "Replace" }).click();
    await until(async () => (await api("GET", "/profiles")).json.active === "Unsaved setup", "saved over, and active");

    // Two deletes in a row: each keeps its own line and Undo.
    assert.equal((await api("POST", "/profile/save", { name: "Night" })).status, 200);
    assert.equal((await api("POST", "/profile/save", { name: "Tuned" })).status, 200);
    assert.equal((await api("POST", "/profile/load", { name: PROFILE })).status, 200);
    await row("Tuned").waitFor({ timeout: LIMIT_MS });
    const night = folders.profileBytes("Night");
    const tuned = folders.profileBytes("Tuned");
    await row("Night").getByRole("button", { name: "Delete" }).click();
    await undoLine("Night").waitFor({ state: "visible", timeout: LIMIT_MS });
    await row("Tuned").getByRole("button", { name: "Delete" }).click();
    await undoLine("Tuned").waitFor({ state: "visible", timeout: LIMIT_MS });
    assert.ok(await undoLine("Night").isVisible(), "the first delete keeps its Undo");

    // A load question meanwhile leaves both in place, while it shows and after its answer.
    assert.equal((await api("POST", `/bus/${first.id}/name`, { name: "Tuned Left" })).status, 200);
    await until(async () => (await api.status()).unsavedSetup === true, "an unsaved edit");
    await row("Unsaved setup").getByRole("button", { name: "Load" }).click();
    await loadQuestion.waitFor({ state: "visible", timeout: LIMIT_MS });
    assert.ok((await undoLine("Night").isVisible()) && (await undoLine("Tuned").isVisible()), "both offered with the question");
    if (screenshotDir) await card.screenshot({ path: path.join(screenshotDir, "console-two-deletes-and-a-question.png") });
    await loadQuestion.getByRole("button", { name: "Discard" }).click();
    await until(async () => (await api("GET", "/profiles")).json.active === "Unsaved setup", "loaded after Discard");
    assert.ok((await undoLine("Night").isVisible()) && (await undoLine("Tuned").isVisible()), "both offered after the answer");
    await undoLine("Night").getByRole("button", { name: "Undo" }).click();
    await until(() => folders.profileFiles().includes("Night.json"), "Night back");
    assert.ok(folders.profileBytes("Night").equals(night), "Night byte for byte");
    assert.ok(await undoLine("Tuned").isVisible(), "the other Undo stays");
    await undoLine("Tuned").getByRole("button", { name: "Undo" }).click();
    await until(() => folders.profileFiles().includes("Tuned.json"), "Tuned back");
    assert.ok(folders.profileBytes("Tuned").equals(tuned), "Tuned byte for byte");
    await undoLine("Tuned").waitFor({ state: "detached", timeout: LIMIT_MS });
  });

  await t.test("names are compared by the program: a decomposed name asks over its stored twin, an invisible one says why", async () => {
    const card = page.locator("section.card").last();
    const nameField = page.locator('input[aria-label="Profile name"]');
    const replaceQuestion = card.locator(".question.save-over");
    const message = page.locator(".message");
    assert.equal((await api("POST", "/profile/save", { name: "Caf\u00e9" })).status, 200);
    assert.equal((await api("POST", "/profile/save", { name: "Base" })).status, 200);
    assert.equal((await api("POST", "/profile/load", { name: PROFILE })).status, 200);
    const before = (await api("GET", "/profiles")).json.profiles;
    const rows = [
      { typed: "Cafe\u0301", asks: "A profile named 'Caf\u00e9' already exists. Replace it?" },
      { typed: " Caf\u00e9 ", asks: "A profile named 'Caf\u00e9' already exists. Replace it?" },
      { typed: "\u200b", says: "Invalid profile name: the name has nothing visible in it" },
      { typed: "   ", says: "Type a name for the new profile." },
      { typed: "Base\u200b", says: /^Invalid profile name: the name contains an invisible character \(U\+200B\)/ },
      { typed: "Ba\u200ese", says: /^Invalid profile name: the name contains an invisible character \(U\+200E\)/ },
    ];
    for (const row of rows) {
      await page.evaluate(() => {
        const m = document.querySelector(".message");
        m.textContent = "";
        m.hidden = true;
      });
      await nameField.fill(row.typed);
      await page.getByRole("button", { name: "Save as" }).click();
      if (row.asks) {
        await replaceQuestion.waitFor({ state: "visible", timeout: LIMIT_MS });
        assert.equal(await replaceQuestion.locator("strong").textContent(), row.asks, JSON.stringify(row.typed));
        await replaceQuestion.getByRole("button", { name: "Cancel" }).click();
        await replaceQuestion.waitFor({ state: "hidden", timeout: LIMIT_MS });
      } else {
        await until(async () => (await message.textContent()) !== "", `a reason for ${JSON.stringify(row.typed)}`);
        const text = await message.textContent();
        if (typeof row.says === "string") assert.equal(text, row.says);
        else assert.match(text, row.says);
      }
      assert.deepEqual((await api("GET", "/profiles")).json.profiles, before, `nothing stored for ${JSON.stringify(row.typed)}`);
    }
    await nameField.fill("");
  });

  await t.test("a stopped processor shows grey meters and says its spectrum is frozen, as the mixer does", async () => {
    const caption = page.locator("section.card.master .spectrum-caption");
    assert.ok(await caption.isHidden(), "no caption while processing runs");
    await page.getByRole("button", { name: "Stop", exact: true }).click();
    await until(async () => (await api.status()).processing === false, "processing stopped");
    await page.getByText("Stopped", { exact: true }).waitFor({ timeout: LIMIT_MS });
    await caption.waitFor({ state: "visible", timeout: LIMIT_MS });
    assert.equal(await caption.textContent(), "Stopped \u00b7 last spectrum frozen");
    await until(async () => {
      const m = meters(await canvasColours(page));
      return m.length === 4 && m.every((c) => c.green === 0 && c.grey > 0.1) ? m : null;
    }, "grey hatched meters");
  });

  await t.test("an EQ apply over bands and a device change are undone from the bus's undo bar", async () => {
    const [first] = (await api.status()).buses;
    const strip = stripOf(page, first);
    const undoBar = strip.locator(".notice.undo");
    const bands = [{ type: "peaking", freq: 100, q: 1, gain: -3 }, { type: "peaking", freq: 1000, q: 2, gain: 2 }];
    assert.equal((await api("POST", `/bus/${first.id}/eq`, { bands })).status, 200);
    const peqOf = async () => (await api.status()).buses.find((b) => b.id === first.id).peq.map((b) => [b.freq, b.gain]);
    if ((await strip.locator("details.eq").getAttribute("open")) === null) await strip.locator("details.eq summary").click();
    // An edit the API refused earlier is still waiting in the editor.
    const revert = strip.getByRole("button", { name: "Revert" });
    if (await revert.isEnabled()) await revert.click();
    await until(async () => ((await strip.locator(".eq-row").count()) === 2 ? true : null), "the two bands shown");

    // Apply over a changed band offers its undo; Undo sends the earlier bands back.
    await strip.locator('input[aria-label="Gain (dB)"]').first().fill("\u22126");
    await strip.locator('input[aria-label="Gain (dB)"]').first().press("Enter");
    await strip.getByRole("button", { name: "Apply" }).click();
    await undoBar.waitFor({ state: "visible", timeout: LIMIT_MS });
    assert.equal(await undoBar.locator("span").textContent(), `EQ of '${first.name}' applied: 1 earlier band replaced or removed.`);
    // The status document follows on the program's next tick.
    await until(async () => (JSON.stringify(await peqOf()) === JSON.stringify([[100, -6], [1000, 2]]) ? true : null), "the applied bands");
    if (screenshotDir) await strip.screenshot({ path: path.join(screenshotDir, "console-eq-undo.png") });
    await undoBar.getByRole("button", { name: "Undo" }).click();
    await until(async () => (JSON.stringify(await peqOf()) === JSON.stringify([[100, -3], [1000, 2]]) ? true : null), "the bands back");

    // A device change (processing is stopped) offers the undo of the device and pair.
    await strip.locator('select[aria-label="Output device"]').selectOption(SPEAKERS[1]);
    await undoBar.waitFor({ state: "visible", timeout: LIMIT_MS });
    assert.match(await undoBar.locator("span").textContent(), new RegExp(`^Output of '${first.name}' moved from '.+' \\(channels 1\u20132\\)\\.$`));
    const deviceOf = async () => (await api.status()).buses.find((b) => b.id === first.id).deviceUID;
    await until(async () => ((await deviceOf()) === SPEAKERS[1] ? true : null), "the device moved");
    if (screenshotDir) await strip.screenshot({ path: path.join(screenshotDir, "console-device-undo.png") });
    await undoBar.getByRole("button", { name: "Undo" }).click();
    await until(async () => ((await deviceOf()) === SPEAKERS[0] ? true : null), "the device back");
  });

  await t.test("every request went to the same origin and to a route; no script error", () => {
    assertOwnRequests(seen.requests, base, [otherBase]);
    assert.deepEqual(problems(seen), []);
  });

  await t.test("SIGTERM ends the program with status 0, and the page says it is not connected", async () => {
    await stopProgram(run);
    await page.getByText("Not connected", { exact: false }).waitFor({ timeout: LIMIT_MS });
  });
});

test("the next start: an unreadable working set is reported until dismissed, a profile deleted at the end is offered back", { skip }, async (t) => {
  const folders = makeFolders();
  const browser = await launchChromium();
  let run = null;
  t.after(async () => {
    await browser.close();
    if (run && run.child.exitCode === null && run.child.signalCode === null) run.child.kill("SIGKILL");
    folders.remove();
  });
  // A run that saves and deletes a profile and ends at once.
  run = await startProgram(program, folders);
  let api = apiClient(run.base);
  assert.equal((await api("POST", "/bus/add", { deviceUID: SPEAKERS[0] })).status, 200);
  assert.equal((await api("POST", "/profile/save", { name: "Night" })).status, 200);
  const night = folders.profileBytes("Night");
  assert.equal((await api("DELETE", "/profile/Night")).status, 200);
  await stopProgram(run);
  writeFileSync(path.join(folders.config, "veltro-dsp", "working-set.json"), '{"outputBuses": [');

  run = await startProgram(program, folders);
  api = apiClient(run.base);
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  const seen = watchPage(page);
  await page.goto(`${run.base}/console/`);

  await t.test("the report shows as the windows show it, until dismissed", async () => {
    const report = page.locator(".banner.unreadable");
    await report.waitFor({ state: "visible", timeout: LIMIT_MS });
    const said = (await api.status()).unreadableWorkingSet;
    assert.equal(typeof said, "string");
    assert.equal(await report.locator("strong").textContent(), "The last session's buses were not restored");
    assert.equal(await report.locator(".report-text").textContent(), said);
    if (screenshotDir) {
      mkdirSync(screenshotDir, { recursive: true });
      await page.screenshot({ path: path.join(screenshotDir, "console-unreadable-working-set.png") });
    }
    await report.getByRole("button", { name: "Dismiss" }).click();
    await report.waitFor({ state: "hidden", timeout: LIMIT_MS });
    await until(async () => (await api.status()).unreadableWorkingSet === null, "dismissed in the program too");
    await page.reload();
    await page.getByText("Connected", { exact: true }).waitFor({ timeout: LIMIT_MS });
    assert.ok(await report.isHidden(), "gone for good");
  });

  await t.test("the profile deleted at the end is offered back and Undo restores it", async () => {
    const line = page.locator('.undo-list .notice.undo[data-profile="Night"]');
    await line.waitFor({ state: "visible", timeout: LIMIT_MS });
    assert.equal(await line.locator("span").textContent(), "Deleted 'Night' just before the program last ended.");
    if (screenshotDir) await page.locator("section.card").last().screenshot({ path: path.join(screenshotDir, "console-deleted-before-last-end.png") });
    await line.getByRole("button", { name: "Undo" }).click();
    await until(() => folders.profileFiles().includes("Night.json"), "Night back");
    assert.ok(folders.profileBytes("Night").equals(night), "byte for byte");
    assert.deepEqual(problems(seen), []);
    assertOwnRequests(seen.requests, run.base);
    await stopProgram(run);
  });
});

test("a first launch: the hint, a bus added from the device chooser, Start", { skip }, async (t) => {
  const folders = makeFolders();
  const run = await startProgram(program, folders).catch((error) => {
    folders.remove();
    throw error;
  });
  const api = apiClient(run.base);
  const browser = await launchChromium();
  t.after(async () => {
    await browser.close();
    if (run.child.exitCode === null && run.child.signalCode === null) run.child.kill("SIGKILL");
    folders.remove();
  });
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  const seen = watchPage(page);

  await page.goto(`${run.base}/console/`);
  await page.getByText("No buses yet", { exact: false }).waitFor({ timeout: LIMIT_MS });
  assert.deepEqual((await api.status()).buses, []);
  // A start without buses does not happen, and the page says so.
  await page.getByRole("button", { name: "Start", exact: true }).click();
  await until(async () => (await page.locator(".message").textContent()) ===
    "Processing did not start: No enabled output devices found. Add and enable at least one output bus.", "the refusal");
  assert.equal((await api.status()).processing, false);

  const chooser = page.locator('select[aria-label="Device for the new bus"]');
  await until(async () => (await chooser.locator(`option[value="${SPEAKERS[0]}"]`).count()) === 1, "the speakers offered");
  await chooser.selectOption(SPEAKERS[0]);
  await page.getByRole("button", { name: "Add bus" }).click();
  const [bus] = await until(async () => {
    const buses = (await api.status()).buses;
    return buses.length === 1 ? buses : null;
  }, "one bus");
  assert.equal(bus.deviceUID, SPEAKERS[0]);
  await stripOf(page, bus).waitFor({ timeout: LIMIT_MS });
  await until(async () => !(await page.getByText("No buses yet", { exact: false }).isVisible()), "the hint gone");

  await page.getByRole("button", { name: "Start", exact: true }).click();
  await until(async () => {
    const s = await api.status();
    return s.processing && s.buses[0].rendering && Math.max(s.buses[0].peakLeft, s.buses[0].peakRight) > -60;
  }, "the new bus playing");
  await until(async () => meters(await canvasColours(page)).every((m) => m.green > 0), "its meter lit");
  assertOwnRequests(seen.requests, run.base);
  assert.deepEqual(problems(seen), []);
  await stopProgram(run);
});
