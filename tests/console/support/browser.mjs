// What the console's browser scenarios share: Debian's Chromium through
// playwright-core, bounded waits, the control API's route table and a watch on
// a page's errors and requests.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";

export const LIMIT_MS = 10000;

// The control API's routes, as method and path pattern.
const ROUTES = [
  "GET /measurement", "GET /spectrum", "POST /measurement/run", "GET /status", "POST /keyboard-volume/refresh",
  "GET /devices", "GET /profiles", "GET /health", "POST /master-volume", "POST /master-mute",
  "POST /processing/start", "POST /processing/stop", "POST /processing/ab-compare", "POST /bus/add",
  ...["volume", "mute", "eq", "delay", "crossover", "enabled", "name", "device", "device-channel-offset",
    "channel-routing", "polarity", "solo", "output-cap"].map((r) => `POST /bus/{id}/${r}`),
  "POST /panic", "POST /panic/clear", "DELETE /bus/{id}", "POST /profile/save", "POST /profile/load",
  "POST /profile/rename", "POST /profile/duplicate", "DELETE /profile/{name}", "POST /profile/restore",
  "POST /metadata", "POST /window/show", "POST /working-set/dismiss-report",
];

export function isRoute(method, pathname) {
  const parts = pathname.split("/").filter(Boolean);
  return ROUTES.some((route) => {
    const [m, p] = route.split(" ");
    const pattern = p.split("/").filter(Boolean);
    return m === method && pattern.length === parts.length &&
      pattern.every((piece, i) => piece === "{id}" || piece === "{name}" || piece === parts[i]);
  });
}

function chromiumPath() {
  try {
    return execFileSync("sh", ["-c", "command -v chromium"], { encoding: "utf8" }).trim() || null;
  } catch {
    return null;
  }
}

async function loadPlaywright() {
  try {
    return await import("playwright-core");
  } catch {
    return null;
  }
}

const chromium = chromiumPath();
const playwright = await loadPlaywright();

// Why the browser scenarios cannot run here, or false.
export const browserMissing = !chromium ? "chromium is not installed"
  : !playwright ? "npm ci has not been run in tests/console" : false;

export function launchChromium() {
  return playwright.chromium.launch({
    executablePath: chromium,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync"],
  });
}

// Polls `check` until it returns a truthy value, within a bounded time.
export async function until(check, what, limitMs = LIMIT_MS) {
  const deadline = Date.now() + limitMs;
  let last;
  while (Date.now() < deadline) {
    last = await check();
    if (last) return last;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  assert.fail(`timed out waiting for ${what} (last: ${JSON.stringify(last)})`);
}

// Collects a page's console errors, script exceptions and requests; accepts
// every confirmation dialog.
export function watchPage(page) {
  const seen = { errors: [], exceptions: [], requests: [] };
  page.on("console", (message) => {
    if (message.type() === "error") seen.errors.push(message.text());
  });
  page.on("pageerror", (error) => seen.exceptions.push(String(error)));
  page.on("request", (request) => seen.requests.push([request.method(), request.url()]));
  page.on("dialog", (dialog) => dialog.accept());
  return seen;
}

// Asserts that every request to `base` went to the same origin and to a route
// (or to the console's own files).
export function assertOwnRequests(requests, base, otherBases = []) {
  const own = requests.filter(([, url]) => !otherBases.some((other) => url.startsWith(other)));
  for (const [method, url] of own) {
    const u = new URL(url);
    assert.equal(u.origin, base, url);
    if (u.pathname.startsWith("/console/")) continue;
    assert.ok(isRoute(method, u.pathname), `${method} ${u.pathname}`);
  }
}

// Per canvas: its label and the share of its pixels that are meter green,
// spectrum blue and neutral grey lighter than the background (hatching, grid).
export function canvasColours(page) {
  return page.evaluate(() =>
    [...document.querySelectorAll("canvas")].filter((c) => !c.hidden).map((c) => {
      const data = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
      let green = 0;
      let blue = 0;
      let grey = 0;
      for (let i = 0; i < data.length; i += 4) {
        const [r, g, b] = [data[i], data[i + 1], data[i + 2]];
        if (g > 150 && r < 100) green++;
        if (b > 200 && r < 120) blue++;
        if (r > 35 && r < 120 && Math.max(r, g, b) - Math.min(r, g, b) < 20) grey++;
      }
      const n = data.length / 4;
      return { label: c.getAttribute("aria-label"), green: green / n, blue: blue / n, grey: grey / n };
    }));
}

// Requests to the control API at `base`, the way another local program makes them.
export function apiClient(base) {
  const api = async (method, route, body) => {
    const response = await fetch(base + route, {
      method,
      headers: body ? { "Content-Type": "application/json" } : {},
      body: body ? JSON.stringify(body) : undefined,
    });
    return { status: response.status, json: await response.json() };
  };
  api.status = async () => (await api("GET", "/status")).json;
  return api;
}
