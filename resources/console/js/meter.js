// Meter ballistics as the app draws them: −60…0 dBFS, falling at 24 dB/s,
// peak hold 1.5 s, a clip marker latched for 3 s after a peak at or above −0.1 dBFS.

export const METER = Object.freeze({
  floorDb: -60,
  topDb: 0,
  fallDbPerSecond: 24,
  peakHoldSeconds: 1.5,
  clipDb: -0.1,
  clipHoldSeconds: 3,
  greenToDb: -6,
});

const clampDb = (db) => (typeof db === "number" && !Number.isNaN(db) ? Math.min(Math.max(db, METER.floorDb), METER.topDb) : METER.floorDb);

// One channel. Times are in seconds on any monotonic clock.
export class MeterChannel {
  constructor() {
    this.reset();
  }

  reset() {
    this.levelDb = METER.floorDb;
    this.levelAt = 0;
    this.holdDb = METER.floorDb;
    this.holdUntil = -Infinity;
    this.clipUntil = -Infinity;
  }

  // The bar at `now`: the last level falling at the fixed rate.
  level(now) {
    const fallen = this.levelDb - METER.fallDbPerSecond * Math.max(0, now - this.levelAt);
    return Math.max(METER.floorDb, fallen);
  }

  // The held peak at `now`; after its hold time it follows the bar.
  hold(now) {
    return now <= this.holdUntil ? Math.max(this.holdDb, this.level(now)) : this.level(now);
  }

  clipped(now) {
    return now <= this.clipUntil;
  }

  // Whether the drawing stays as it is at `now` until the next reading: the bar and its hold at
  // the floor (a hold at the floor draws nothing), no clip marker.
  settled(now) {
    const held = now <= this.holdUntil && this.holdDb > METER.floorDb;
    return this.level(now) <= METER.floorDb && !held && !this.clipped(now);
  }

  // A new reading in dBFS (−160 for silence, unclamped above 0).
  feed(peakDb, now) {
    const peak = clampDb(peakDb);
    const current = this.level(now);
    this.levelDb = Math.max(current, peak);
    this.levelAt = now;
    if (peak >= this.hold(now) || now > this.holdUntil) {
      this.holdDb = peak;
      this.holdUntil = now + METER.peakHoldSeconds;
    }
    if (typeof peakDb === "number" && peakDb >= METER.clipDb) this.clipUntil = now + METER.clipHoldSeconds;
  }
}

// The colour zone of a level: green to −6 dB, yellow above, red from −0.1 dB.
export function meterZone(db) {
  if (db >= METER.clipDb) return "red";
  if (db > METER.greenToDb) return "yellow";
  return "green";
}

// 0…1 position of a level on the meter scale.
export function meterFraction(db) {
  return (clampDb(db) - METER.floorDb) / (METER.topDb - METER.floorDb);
}

// The master meter: per channel the highest peak of the buses.
export function masterPeaks(buses) {
  let left = -160;
  let right = -160;
  for (const bus of buses || []) {
    if (typeof bus.peakLeft === "number") left = Math.max(left, bus.peakLeft);
    if (typeof bus.peakRight === "number") right = Math.max(right, bus.peakRight);
  }
  return [left, right];
}

// A bus the device does not play: muted, disabled, or left out by another bus's solo.
export function busMuted(bus, buses) {
  const soloActive = (buses || []).some((b) => b.isSoloed === true);
  return bus.isMuted === true || bus.isEnabled === false || (soloActive && bus.isSoloed !== true);
}

// The master plays nothing under its mute or a panic.
export function masterMuted(status) {
  return status.isMasterMuted === true || status.panic === true;
}
