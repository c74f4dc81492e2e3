// What the console's browser scenarios share: Debian's Chromium through
// playwright-core, waits that end on what they wait for, the control API's
// route table and a watch on a page's errors and requests.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import http from "node:http";

// Waits end on the event or state they wait for, however busy the machine is: no
// wait has a deadline of its own (0 is Playwright's "no limit"); the test command's
// time limit for the whole program ends a run that never gets there.
export const LIMIT_MS = 0;
// How often a long wait says what it still waits for.
const PROGRESS_MS = 10000;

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

// Its pages' actions and waits have no time limit of their own either.
export async function launchChromium() {
  const browser = await playwright.chromium.launch({
    executablePath: chromium,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync"],
  });
  const newPage = browser.newPage.bind(browser);
  browser.newPage = async (options) => {
    const page = await newPage(options);
    page.setDefaultTimeout(0);
    return page;
  };
  return browser;
}

// Checks `check` until it returns a truthy value, and returns it; every 10 s of
// waiting it says on standard error what it still waits for and what it saw last.
export async function until(check, what) {
  let said = Date.now();
  for (;;) {
    const last = await check();
    if (last) return last;
    if (Date.now() - said >= PROGRESS_MS) {
      said = Date.now();
      process.stderr.write(`still waiting for ${what} (last: ${JSON.stringify(last)})\n`);
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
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
// One request to the program through node:http, which has no connect or answer
// deadline of its own (fetch gives up connecting after 10 s on a busy machine).
// Resolves with the status and the body's text.
export function httpRequest(url, { method = "GET", headers = {}, body } = {}) {
  return new Promise((resolve, reject) => {
    const request = http.request(url, { method, headers, agent: false }, (response) => {
      let text = "";
      response.setEncoding("utf8");
      response.on("data", (chunk) => (text += chunk));
      response.on("end", () => resolve({ status: response.statusCode, text }));
      response.on("error", reject);
    });
    request.on("error", reject);
    request.end(body);
  });
}

export function apiClient(base) {
  const api = async (method, route, body) => {
    const response = await httpRequest(base + route, {
      method,
      headers: body ? { "Content-Type": "application/json" } : {},
      body: body ? JSON.stringify(body) : undefined,
    });
    return { status: response.status, json: JSON.parse(response.text) };
  };
  api.status = async () => (await api("GET", "/status")).json;
  return api;
}
