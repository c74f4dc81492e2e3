import test from "node:test";
import assert from "node:assert/strict";
import { loadConsoleModule } from "./load.mjs";

const { METER, MeterChannel, meterZone, meterFraction, masterPeaks, busMuted, masterMuted } = await loadConsoleModule("meter.js");

const close = (actual, expected, message) => assert.ok(Math.abs(actual - expected) < 1e-9, `${message}: ${actual} != ${expected}`);

test("the bar rises at once and falls at 24 dB/s to the floor", () => {
  const m = new MeterChannel();
  m.feed(-6, 10);
  close(m.level(10), -6, "at the reading");
  close(m.level(10.5), -18, "half a second later");
  // A lower reading does not pull the bar down faster than the fall rate.
  m.feed(-50, 10.5);
  close(m.level(10.5), -18, "lower reading");
  close(m.level(12), -54, "two seconds after the peak");
  close(m.level(20), METER.floorDb, "long after");
  // A higher reading lifts it at once.
  m.feed(-3, 20);
  close(m.level(20), -3, "new peak");
});

test("silence and out-of-range readings stay on the scale", () => {
  const m = new MeterChannel();
  m.feed(-160, 1);
  close(m.level(1), -60, "silence floor");
  m.feed(6, 2);
  close(m.level(2), 0, "over full scale");
  m.feed(NaN, 3);
  assert.ok(m.level(3) >= -60 && m.level(3) <= 0);
});

test("the peak holds 1.5 s, then follows the bar", () => {
  const m = new MeterChannel();
  m.feed(-10, 0);
  m.feed(-40, 1.0);
  close(m.hold(1.0), -10, "held");
  close(m.hold(1.5), -10, "held at the end of its time");
  close(m.hold(1.6), m.level(1.6), "after the hold time");
  // A higher peak restarts the hold.
  m.feed(-5, 1.2);
  close(m.hold(2.6), -5, "new hold");
});

test("the clip marker latches 3 s after a peak at or above -0.1 dBFS", () => {
  const m = new MeterChannel();
  m.feed(-0.2, 0);
  assert.equal(m.clipped(0), false);
  m.feed(-0.1, 1);
  assert.equal(m.clipped(1), true);
  m.feed(-30, 2);
  assert.equal(m.clipped(3.9), true);
  assert.equal(m.clipped(4.1), false);
});

test("colour zones and scale positions", () => {
  const zones = [
    [-60, "green"],
    [-6, "green"],
    [-5.9, "yellow"],
    [-0.2, "yellow"],
    [-0.1, "red"],
    [0, "red"],
  ];
  for (const [db, zone] of zones) assert.equal(meterZone(db), zone, String(db));
  close(meterFraction(-60), 0, "floor");
  close(meterFraction(-30), 0.5, "middle");
  close(meterFraction(-200), 0, "below");
  close(meterFraction(3), 1, "above");
});

test("the master meter takes each channel's highest bus peak", () => {
  assert.deepEqual(masterPeaks([]), [-160, -160]);
  assert.deepEqual(
    masterPeaks([
      { peakLeft: -20, peakRight: -3 },
      { peakLeft: -7.5, peakRight: -160 },
      { peakLeft: -160, peakRight: -12 },
    ]),
    [-7.5, -3],
  );
});

test("a bus the device does not play is drawn as muted; so is the master under mute or panic", () => {
  const plain = { id: "a", isEnabled: true, isMuted: false, isSoloed: false };
  const cases = [
    ["plain", plain, [plain], false],
    ["muted", { ...plain, isMuted: true }, [plain], true],
    ["disabled", { ...plain, isEnabled: false }, [plain], true],
    ["another bus soloed", plain, [plain, { ...plain, id: "b", isSoloed: true }], true],
    ["soloed itself", { ...plain, isSoloed: true }, [{ ...plain, isSoloed: true }, plain], false],
    ["fields absent", { id: "a" }, [], false],
  ];
  for (const [name, bus, buses, muted] of cases) assert.equal(busMuted(bus, buses), muted, name);
  assert.equal(masterMuted({ isMasterMuted: false }), false, "panic absent");
  assert.equal(masterMuted({ isMasterMuted: true, panic: false }), true);
  assert.equal(masterMuted({ isMasterMuted: false, panic: true }), true);
});
