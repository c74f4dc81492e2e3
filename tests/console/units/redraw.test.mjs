import test from "node:test";
import assert from "node:assert/strict";
import { loadConsoleModule } from "./load.mjs";

const { RedrawDriver, drawnKey } = await loadConsoleModule("redraw.js");
const { MeterChannel, METER } = await loadConsoleModule("meter.js");

// Frames run when the test says the screen repaints.
function frames() {
  const queued = [];
  return { schedule: (callback) => queued.push(callback), repaint: () => queued.splice(0).forEach((f) => f()), queued };
}

test("the driver draws once per request and goes on only while the drawing moves", () => {
  const screen = frames();
  let moving = 3;
  let drawn = 0;
  const driver = new RedrawDriver(() => {
    drawn++;
    return --moving > 0;
  }, screen.schedule);
  assert.equal(driver.running, false, "nothing asked: no frame");
  driver.request();
  driver.request();
  assert.equal(screen.queued.length, 1, "two requests before a repaint make one frame");
  for (let i = 0; i < 10; i++) screen.repaint();
  assert.equal(drawn, 3, "three frames while it moved, then none");
  assert.equal(driver.running, false);
  assert.equal(screen.queued.length, 0, "a still drawing leaves no frame queued");
  driver.request();
  screen.repaint();
  assert.equal(drawn, 4, "new readings draw again");
});

test("a meter settles once its bar has fallen, its hold has lapsed and its clip marker gone out", () => {
  const m = new MeterChannel();
  assert.equal(m.settled(0), true, "never fed");
  m.feed(-160, 1);
  assert.equal(m.settled(1), true, "silence at the floor holds nothing: the stopped meter rests between readings");
  m.feed(-30, 2);
  const fell = 2 + 30 / METER.fallDbPerSecond;
  assert.equal(m.settled(fell + 0.01), false, "a reading holds its peak for a while");
  m.feed(-160, fell + 0.1);
  const lapsed = 2 + METER.peakHoldSeconds + 0.01;
  assert.equal(m.settled(lapsed), true, "settled once the hold lapsed, silence fed meanwhile");
  m.feed(-160, lapsed + 0.5);
  assert.equal(m.settled(lapsed + 0.5), true, "silence fed after the hold lapsed keeps it settled");
  m.feed(0, 10);
  const fallen = 10 + (METER.topDb - METER.floorDb) / METER.fallDbPerSecond;
  assert.equal(m.settled(10 + METER.clipHoldSeconds), false, "the clip marker still lit");
  assert.equal(m.settled(Math.max(fallen, 10 + METER.clipHoldSeconds) + 0.01), true);
});

test("readings that draw the same have the same key", () => {
  assert.equal(drawnKey([true, [1, 2]]), drawnKey([true, [1, 2]]));
  assert.notEqual(drawnKey([true, [1, 2]]), drawnKey([true, [1, 3]]));
  assert.equal(drawnKey(undefined), drawnKey(null));
});
