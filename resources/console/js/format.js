// Number text for the console: never depends on the browser's language.

const MINUS = "\u2212";

// The shortest decimal that reads back as the value, as a float's where the value is one: the
// program sends its float fields widened (a delay of 1.255 ms arrives as 1.2549999952316284).
function writtenDecimal(value) {
  if (Math.fround(value) === value) {
    for (let digits = 1; digits <= 9; digits++) {
      const text = value.toPrecision(digits);
      if (Math.fround(Number(text)) === value) return Number(text);
    }
  }
  return value;
}

// Fixed decimals with "." whatever the locale; "-0.0" shows as "0.0". The value is rounded as it
// is written, halves away from zero, as the program's windows round it: 178.5 Hz reads "179",
// a delay of 1.255 ms "1.26".
export function formatNumber(value, decimals = 1) {
  if (typeof value !== "number" || !Number.isFinite(value)) return "\u2013";
  const written = writtenDecimal(Math.abs(value));
  const scaled = /e/.test(String(written)) ? written * 10 ** decimals : Number(`${written}e${decimals}`);
  const rounded = Math.round(scaled) / 10 ** decimals;
  let text = (value < 0 ? -rounded : rounded).toFixed(decimals);
  if (/^-0(\.0*)?$/.test(text)) text = text.slice(1);
  return text;
}

// A level readout such as "−12.0 dB"; levels at or below the floor read "−∞".
export function formatDb(value, decimals = 1, floorDb = -160) {
  if (typeof value !== "number" || Number.isNaN(value)) return "\u2013";
  if (value <= floorDb) return MINUS + "\u221e dB";
  return formatNumber(value, decimals).replace("-", MINUS) + " dB";
}

// "1.2 kHz" above 1 kHz, "80 Hz" below; used on axis labels and band rows.
export function formatHz(value) {
  if (typeof value !== "number" || !Number.isFinite(value)) return "\u2013";
  if (value >= 1000) {
    const k = value / 1000;
    return (Number.isInteger(k) ? String(k) : formatNumber(k, 1)) + " kHz";
  }
  return formatNumber(value, value < 100 && !Number.isInteger(value) ? 1 : 0) + " Hz";
}

// "3725" seconds as "1:02:05".
export function formatDuration(seconds) {
  if (typeof seconds !== "number" || !Number.isFinite(seconds) || seconds < 0) return "\u2013";
  const s = Math.floor(seconds);
  const two = (n) => String(n).padStart(2, "0");
  return `${Math.floor(s / 3600)}:${two(Math.floor((s % 3600) / 60))}:${two(s % 60)}`;
}

// Reads a number the user typed; null when the text is not one.
// "−" reads as a minus; a comma only separates thousands before exactly three
// digits ("1,000"); any other comma ("1,5") makes the text unreadable.
export function readTypedNumber(text) {
  if (typeof text !== "string") return null;
  let t = text.trim().replaceAll(MINUS, "-");
  if (t === "") return null;
  if (t.includes(",")) {
    if (!/^[+-]?\d+(,\d{3})+(\.\d*)?$/.test(t)) return null;
    t = t.replaceAll(",", "");
  }
  if (!/^[+-]?(\d+(\.\d*)?|\.\d+)$/.test(t)) return null;
  const value = Number(t);
  return Number.isFinite(value) ? value : null;
}

// Up to `maxDecimals` decimals without trailing zeros: 1000, 31.5, 0.71.
export function formatCompact(value, maxDecimals = 2) {
  const text = formatNumber(value, maxDecimals);
  return text.includes(".") ? text.replace(/\.?0+$/, "") : text;
}

// A band's Q as the windows show it: two decimals, or below 0.01 its first two significant digits,
// so a Q the bands take never reads as 0 ("0.71", "0.0012").
export function formatQ(value) {
  const size = Math.abs(value);
  const decimals = size > 0 && size < 0.01 ? 1 - Math.floor(Math.log10(size)) : 2;
  return formatCompact(value, decimals);
}

// A number as the console shows a limit: "−60", "0.5", "100".
function limitText(value) {
  return formatCompact(value, 2).replace("-", MINUS);
}

// A typed value checked against its range: { value } when it is readable and
// within min…max, else { error } with a sentence for the user.
export function checkTypedNumber(text, { min, max, unit = "" }) {
  const suffix = unit ? ` ${unit}` : "";
  const range = `${limitText(min)} to ${limitText(max)}${suffix}`;
  const value = readTypedNumber(text);
  if (value === null) return { error: `Type a number from ${range}.` };
  if (value < min || value > max) return { error: `${limitText(value)}${suffix} is out of range: use ${range}.` };
  return { value };
}

// Labelled levels of a dB axis from `top` down to above `floor`, every `step` dB.
export function dbTicks(top, floor, step) {
  const ticks = [];
  for (let db = top; db > floor; db -= step) ticks.push([db, `${limitText(db)} dB`]);
  return ticks;
}

// A bus's running state as its badge shows it: the word and its tone ("good", "bad" or "").
export function busState(bus, processing) {
  if (bus.stalled) return { text: "Stalled", tone: "bad" };
  if (bus.rendering) return { text: "Rendering", tone: "good" };
  if (bus.waiting) return { text: "Waiting for the next start", tone: "" };
  return { text: processing ? "Not rendering" : "Idle", tone: "" };
}
