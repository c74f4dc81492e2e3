import test from "node:test";
import assert from "node:assert/strict";
import { loadConsoleModule } from "./load.mjs";

const { busState, readTypedNumber, formatNumber, formatCompact, formatDb, formatQ, formatHz, formatDuration, checkTypedNumber, dbTicks } =
  await loadConsoleModule("format.js");

test("typed numbers: minus signs, thousands commas and unreadable text", () => {
  const cases = [
    ["\u221212", -12],
    ["-12", -12],
    ["+3.5", 3.5],
    [" 40 ", 40],
    [".5", 0.5],
    ["1,000", 1000],
    ["1,000.5", 1000.5],
    ["12,345,678", 12345678],
    ["\u22121,000", -1000],
    ["1,5", null],
    ["12,34", null],
    ["1,0000", null],
    ["1,000,00", null],
    [",000", null],
    ["1.000,5", null],
    ["", null],
    ["   ", null],
    ["-", null],
    ["1e3", null],
    ["12abc", null],
    ["Infinity", null],
    ["0x10", null],
    ["1..2", null],
  ];
  for (const [text, expected] of cases) assert.equal(readTypedNumber(text), expected, JSON.stringify(text));
  assert.equal(readTypedNumber(undefined), null);
});

test("numbers are formatted with a point, and never as minus zero", () => {
  assert.equal(formatNumber(-12, 1), "-12.0");
  assert.equal(formatNumber(1234.5, 2), "1234.50");
  assert.equal(formatNumber(-0.04, 1), "0.0");
  assert.equal(formatNumber(-0, 2), "0.00");
  assert.equal(formatNumber(NaN), "\u2013");
  assert.equal(formatNumber("3"), "\u2013");
  // Rounded as written, halves away from zero, as the windows show the same values; a float field
  // arrives widened and reads as the float it is.
  const rounding = [
    [178.5, 0, "179"],
    [1.255, 2, "1.26"],
    [Math.fround(1.255), 2, "1.26"],
    [1.25, 1, "1.3"],
    [-2.25, 1, "-2.3"],
    [0.125, 2, "0.13"],
    [1.2549, 2, "1.25"],
    [1e-7, 2, "0.00"],
    [1e21, 0, "1e+21"],
  ];
  for (const [value, decimals, text] of rounding) assert.equal(formatNumber(value, decimals), text, `${value}`);
  assert.equal(formatDb(-12), "\u221212.0 dB");
  assert.equal(formatDb(6.25, 2), "6.25 dB");
  // A level rounds as the windows round it: a master at -20.25 dB reads -20.3, a bus at 2.35 dB
  // (a float field, widened) 2.4.
  assert.equal(formatDb(-20.25), "\u221220.3 dB");
  assert.equal(formatDb(Math.fround(-20.25)), "\u221220.3 dB");
  assert.equal(formatDb(Math.fround(2.35)), "2.4 dB");
  assert.equal(formatDb(-20.249), "\u221220.2 dB");
  // A Q never reads as 0: below 0.01 in its first two significant digits.
  const qs = [
    [0.71, "0.71"],
    [1, "1"],
    [0.001, "0.001"],
    [Math.fround(0.001), "0.001"],
    [0.00123, "0.0012"],
    [0.014, "0.01"],
  ];
  for (const [q, text] of qs) assert.equal(formatQ(q), text, `${q}`);
  assert.equal(formatDb(-160), "\u2212\u221e dB");
  assert.equal(formatCompact(1000), "1000");
  assert.equal(formatCompact(31.5), "31.5");
  assert.equal(formatCompact(0.707), "0.71");
  assert.equal(formatCompact(-0.001), "0");
  assert.equal(formatHz(80), "80 Hz");
  assert.equal(formatHz(31.5), "31.5 Hz");
  assert.equal(formatHz(1000), "1 kHz");
  assert.equal(formatHz(12500), "12.5 kHz");
  assert.equal(formatDuration(3725), "1:02:05");
  assert.equal(formatDuration(-1), "\u2013");
});

test("formatting does not follow the process locale", () => {
  const saved = Number.prototype.toLocaleString;
  Number.prototype.toLocaleString = function () {
    return "comma,used";
  };
  try {
    assert.equal(formatNumber(1.5, 1), "1.5");
    assert.equal(formatDb(-3.25, 2), "\u22123.25 dB");
  } finally {
    Number.prototype.toLocaleString = saved;
  }
});

test("a typed value out of its range or unreadable gets a sentence that names the range", () => {
  const delay = { min: 0, max: 100, unit: "ms" };
  const cap = { min: -60, max: 12, unit: "dB" };
  const cases = [
    ["40", delay, { value: 40 }],
    ["0", delay, { value: 0 }],
    ["100", delay, { value: 100 }],
    ["150", delay, { error: "150 ms is out of range: use 0 to 100 ms." }],
    ["-0.5", delay, { error: "\u22120.5 ms is out of range: use 0 to 100 ms." }],
    ["abc", delay, { error: "Type a number from 0 to 100 ms." }],
    ["", delay, { error: "Type a number from 0 to 100 ms." }],
    ["\u221260", cap, { value: -60 }],
    ["-61", cap, { error: "\u221261 dB is out of range: use \u221260 to 12 dB." }],
    ["12.5", { min: 20, max: 500 }, { error: "12.5 is out of range: use 20 to 500." }],
  ];
  for (const [text, range, expected] of cases) assert.deepEqual(checkTypedNumber(text, range), expected, text);
});

test("the spectrum's level labels", () => {
  assert.deepEqual(dbTicks(0, -80, 20), [
    [0, "0 dB"],
    [-20, "\u221220 dB"],
    [-40, "\u221240 dB"],
    [-60, "\u221260 dB"],
  ]);
});

test("a bus's state badge: stalled, rendering, waiting for the next start, not rendering, idle", () => {
  const cases = [
    [{ stalled: true, rendering: false, waiting: false }, true, "Stalled", "bad"],
    [{ stalled: false, rendering: true, waiting: false }, true, "Rendering", "good"],
    [{ stalled: false, rendering: false, waiting: true }, true, "Waiting for the next start", ""],
    [{ stalled: false, rendering: false, waiting: false }, true, "Not rendering", ""],
    [{ stalled: false, rendering: false, waiting: false }, false, "Idle", ""],
  ];
  for (const [bus, processing, text, tone] of cases) assert.deepEqual(busState(bus, processing), { text, tone });
});
