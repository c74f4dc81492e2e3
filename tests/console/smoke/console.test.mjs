// The console page in headless Chromium against a control server whose fake
// controller keeps the writes (console_smoke_server). Skips when Chromium or the
// npm packages of tests/console are missing.
import test from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { createServer } from "node:http";
import { mkdirSync } from "node:fs";
import path from "node:path";

import {
  LIMIT_MS, apiClient, assertOwnRequests, browserMissing, canvasColours, launchChromium, until, watchPage,
} from "../support/browser.mjs";

const serverProgram = process.env.VELTRO_CONSOLE_SERVER;
const consoleRoot = process.env.VELTRO_CONSOLE_ROOT;
const screenshotDir = process.env.VELTRO_SCREENSHOT_DIR;

function startServer() {
  return new Promise((resolve, reject) => {
    const child = spawn(serverProgram, [consoleRoot], { stdio: ["ignore", "pipe", "inherit"] });
    let text = "";
    const timer = setTimeout(() => reject(new Error("the server printed no port")), LIMIT_MS);
    child.on("error", reject);
    child.stdout.on("data", (chunk) => {
      text += chunk;
      const match = /port (\d+)/.exec(text);
      if (match) {
        clearTimeout(timer);
        resolve({ child, port: Number(match[1]) });
      }
    });
  });
}

const skip = !serverProgram || !consoleRoot ? "no server program given" : browserMissing;

test("the console in headless Chromium", { skip }, async (t) => {
  const { child, port } = await startServer();
  const base = `http://127.0.0.1:${port}`;
  const api = apiClient(base);
  const status = api.status;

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
    child.kill("SIGTERM");
  });

  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  const { errors, exceptions, requests } = watchPage(page);

  await t.test("loads without errors and shows every bus", async () => {
    await page.goto(`${base}/console/`);
    const buses = (await status()).buses;
    for (const bus of buses) {
      await page.locator(`[data-bus-id="${bus.id}"] input[aria-label="Bus name"]`).waitFor({ timeout: LIMIT_MS });
      assert.equal(await page.locator(`[data-bus-id="${bus.id}"] input[aria-label="Bus name"]`).inputValue(), bus.name);
    }
    assert.deepEqual(errors, []);
    assert.deepEqual(exceptions, []);
  });

  await t.test("master volume from the slider reaches the status", async () => {
    await page.locator('input[aria-label="Master volume"]').fill("-12");
    await until(async () => (await status()).masterVolumeDb === -12, "master volume -12");
  });

  await t.test("mute, solo and polarity round-trip; solo is exclusive", async () => {
    const [a, b] = (await status()).buses;
    const strip = (bus) => page.locator(`[data-bus-id="${bus.id}"]`);
    await strip(a).locator("button.solo").click();
    await until(async () => (await status()).buses[0].isSoloed, "first bus soloed");
    await strip(b).locator("button.solo").click();
    await until(async () => {
      const s = await status();
      return s.buses[1].isSoloed && !s.buses[0].isSoloed;
    }, "solo moved to the second bus");
    await until(async () => (await strip(a).locator("button.solo").getAttribute("aria-pressed")) === "false", "solo shown cleared");
    await strip(a).locator("button.mute").click();
    await strip(a).locator("button.polarity").click();
    await until(async () => {
      const s = await status();
      return s.buses[0].isMuted && s.buses[0].polarityInverted;
    }, "mute and polarity");
  });

  await t.test("an EQ band applies; a refused band shows the API's error text", async () => {
    const [a] = (await status()).buses;
    const strip = page.locator(`[data-bus-id="${a.id}"]`);
    await strip.locator("details.eq summary").click();
    await strip.getByRole("button", { name: "Add band" }).click();
    await strip.locator('input[aria-label="Frequency (Hz)"]').fill("250");
    await strip.locator('input[aria-label="Gain (dB)"]').fill("\u22123");
    await strip.locator('input[aria-label="Gain (dB)"]').press("Enter");
    await strip.getByRole("button", { name: "Apply" }).click();
    await until(async () => {
      const peq = (await status()).buses[0].peq;
      return peq.length === 1 && peq[0].freq === 250 && peq[0].gain === -3 ? peq : null;
    }, "band in peq");
    await strip.locator('input[aria-label="Frequency (Hz)"]').fill("30,000");
    await strip.locator('input[aria-label="Frequency (Hz)"]').press("Enter");
    await strip.getByRole("button", { name: "Apply" }).click();
    await until(async () => (await page.locator(".message").textContent()).includes("'freq' must be 0-24000 Hz"),
      "the API's error text");
  });

  await t.test("meters move and the spectrum is drawn", async () => {
    await until(async () => {
      const canvases = await canvasColours(page);
      const meters = canvases.filter((c) => c.label.endsWith("meter"));
      const spectrum = canvases.find((c) => c.label === "Master spectrum");
      return meters.length === 3 && meters.every((m) => m.green > 0) && spectrum.blue > 0;
    }, "lit meters and spectrum");
  });

  await t.test("outside text stays text", async () => {
    const [a] = (await status()).buses;
    const name = '<img src=x onerror="window.__x=1">';
    assert.equal((await api("POST", `/bus/${a.id}/name`, { name })).status, 200);
    const field = page.locator(`[data-bus-id="${a.id}"] input[aria-label="Bus name"]`);
    await until(async () => (await field.inputValue()) === name, "the literal name");
    assert.equal(await page.locator("img").count(), 0);
    assert.equal(await page.evaluate(() => window.__x), undefined);
  });

  await t.test("another origin's page cannot set the master, and a framed console shows its notice", async () => {
    const before = (await status()).masterVolumeDb;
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
    const raw = await foreign.evaluate(async (url) => {
      const r = await fetch(url, { method: "POST", mode: "no-cors", headers: { "Content-Type": "text/plain" }, body: '{"volumeDb":6}' });
      return r.type;
    }, `${base}/master-volume`);
    assert.equal(raw, "opaque");
    assert.equal((await status()).masterVolumeDb, before);
    const direct = await fetch(`${base}/master-volume`, {
      method: "POST", headers: { Origin: otherBase, "Content-Type": "application/json" }, body: '{"volumeDb":6}',
    });
    assert.equal(direct.status, 403);

    await foreign.goto(`${otherBase}/frame`);
    const frame = foreign.frameLocator("#f");
    await frame.locator(".notice.framed").waitFor({ timeout: LIMIT_MS });
    assert.equal(await frame.locator("input, button, select").count(), 0);
    await foreign.close();
  });

  await t.test("every request went to the same origin and to a route", () => {
    assertOwnRequests(requests, base, [otherBase]);
    // Refused writes log their 4xx answers; no script error at any time.
    assert.deepEqual(exceptions, []);
  });

  await t.test("screenshots", async () => {
    if (!screenshotDir) return;
    mkdirSync(screenshotDir, { recursive: true });
    await page.reload();
    await page.locator("[data-bus-id]").first().waitFor({ timeout: LIMIT_MS });
    await page.locator("text=Connected").first().waitFor({ timeout: LIMIT_MS });
    await page.screenshot({ path: path.join(screenshotDir, "console-1280x800.png"), fullPage: false });
    await page.setViewportSize({ width: 390, height: 844 });
    await page.screenshot({ path: path.join(screenshotDir, "console-390x844.png"), fullPage: false });
  });
});
