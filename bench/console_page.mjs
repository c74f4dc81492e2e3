// The console in headless Chromium for bench_idle_windows_bench, through the console tests' own
// browser support: opens the console of the program at argv[2] and says "ready" once it shows
// processing stopped. Then, for each line on its input: "start" starts processing as another client
// would (POST /processing/start) and says "moved <ms>" once the console's master meter is lit;
// "stop" stops it and says "stopped" once the console shows the stop. It says "missing <why>" and
// ends when the browser cannot run here.
import readline from "node:readline";

const support = await import("../tests/console/support/browser.mjs").catch((error) => ({ browserMissing: String(error) }));
if (support.browserMissing) {
  console.log(`missing ${support.browserMissing}`);
  process.exit(0);
}
const { LIMIT_MS, httpRequest, launchChromium } = support;

const base = process.argv[2];
const browser = await launchChromium();
const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
await page.goto(`${base}/console/`);
await page.getByText("Connected", { exact: true }).waitFor({ timeout: LIMIT_MS });
await page.getByText("Stopped", { exact: true }).waitFor({ timeout: LIMIT_MS });
console.log("ready");

const post = (route) => httpRequest(base + route, { method: "POST", headers: { "Content-Type": "application/json" }, body: "{}" });

// Resolves on the first frame whose master meter has a lit (green) pixel.
const meterLit = () =>
  page.evaluate(
    () =>
      new Promise((resolve) => {
        const canvas = document.querySelector('canvas[aria-label="Master meter"]');
        const check = () => {
          const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
          for (let i = 0; i < data.length; i += 4) {
            if (data[i + 1] > 150 && data[i] < 100) return resolve(true);
          }
          requestAnimationFrame(check);
        };
        check();
      }),
  );

for await (const line of readline.createInterface({ input: process.stdin })) {
  if (line === "start") {
    const startedAt = performance.now();
    const lit = meterLit();
    await post("/processing/start");
    await lit;
    console.log(`moved ${(performance.now() - startedAt).toFixed(0)}`);
  } else if (line === "stop") {
    await post("/processing/stop");
    await page.getByText("Stopped", { exact: true }).waitFor({ timeout: LIMIT_MS });
    console.log("stopped");
  }
}
await browser.close();
