// Canvas drawing of meters and spectra.

import { dbTicks } from "./format.js";
import { METER, meterFraction } from "./meter.js";

const COLORS = {
  back: "#15181d",
  grid: "#2a2f37",
  label: "#8a93a0",
  green: "#3cc36b",
  yellow: "#e5c23a",
  red: "#e5484d",
  hold: "#f2f4f7",
  hatch: "#3a3f47",
  spectrum: "#4aa3f0",
  peak: "#f2f4f7",
  mutedBack: "#30353d",
  mutedLevel: "#5f6570",
};

// Sizes the backing store to the element's box at the device's pixel ratio.
export function fitCanvas(canvas) {
  const ratio = window.devicePixelRatio || 1;
  const width = Math.max(1, Math.round(canvas.clientWidth * ratio));
  const height = Math.max(1, Math.round(canvas.clientHeight * ratio));
  if (canvas.width !== width || canvas.height !== height) {
    canvas.width = width;
    canvas.height = height;
  }
  const ctx = canvas.getContext("2d");
  ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
  return { ctx, width: canvas.clientWidth, height: canvas.clientHeight };
}

function hatch(ctx, x, y, w, h) {
  ctx.save();
  ctx.beginPath();
  ctx.rect(x, y, w, h);
  ctx.clip();
  ctx.strokeStyle = COLORS.hatch;
  ctx.lineWidth = 1;
  for (let i = -h; i < w; i += 6) {
    ctx.beginPath();
    ctx.moveTo(x + i, y + h);
    ctx.lineTo(x + i + h, y);
    ctx.stroke();
  }
  ctx.restore();
}

// Horizontal bars, one per channel: green to −6 dB, yellow above, red from −0.1 dB.
// `channels` holds {level, hold, clipped}; inactive draws grey hatching, muted
// draws the bars in greys only.
export function drawMeter(canvas, channels, active, muted = false) {
  const { ctx, width, height } = fitCanvas(canvas);
  ctx.clearRect(0, 0, width, height);
  ctx.fillStyle = COLORS.back;
  ctx.fillRect(0, 0, width, height);
  const clipWidth = 6;
  const barWidth = width - clipWidth - 2;
  const gap = 2;
  const rowHeight = (height - gap * (channels.length - 1)) / channels.length;
  const x6 = meterFraction(METER.greenToDb) * barWidth;
  const xClip = meterFraction(METER.clipDb) * barWidth;
  channels.forEach((channel, i) => {
    const y = i * (rowHeight + gap);
    if (!active) {
      hatch(ctx, 0, y, barWidth, rowHeight);
      return;
    }
    const x = meterFraction(channel.level) * barWidth;
    if (muted) {
      ctx.fillStyle = COLORS.mutedBack;
      ctx.fillRect(0, y, barWidth, rowHeight);
      ctx.fillStyle = COLORS.mutedLevel;
      ctx.fillRect(0, y, x, rowHeight);
      ctx.fillStyle = COLORS.grid;
      ctx.fillRect(barWidth + 2, y, clipWidth, rowHeight);
      return;
    }
    ctx.fillStyle = COLORS.green;
    ctx.fillRect(0, y, Math.min(x, x6), rowHeight);
    if (x > x6) {
      ctx.fillStyle = COLORS.yellow;
      ctx.fillRect(x6, y, Math.min(x, xClip) - x6, rowHeight);
    }
    if (x > xClip) {
      ctx.fillStyle = COLORS.red;
      ctx.fillRect(xClip, y, x - xClip, rowHeight);
    }
    if (channel.hold > METER.floorDb) {
      const hx = meterFraction(channel.hold) * barWidth;
      ctx.fillStyle = COLORS.hold;
      ctx.fillRect(Math.min(hx, barWidth - 2), y, 2, rowHeight);
    }
    ctx.fillStyle = channel.clipped ? COLORS.red : COLORS.grid;
    ctx.fillRect(barWidth + 2, y, clipWidth, rowHeight);
  });
  // Scale ticks every 6 dB.
  ctx.fillStyle = "rgba(0,0,0,0.45)";
  for (let db = -54; db < 0; db += 6) {
    ctx.fillRect(Math.round(meterFraction(db) * barWidth), 0, 1, height);
  }
}

const SPECTRUM_FLOOR = -80;
const SPECTRUM_TOP = 0;
const LOW_HZ = 20;
const HIGH_HZ = 20000;
const LABELS = [
  [20, "20"],
  [50, "50"],
  [100, "100"],
  [200, "200"],
  [500, "500"],
  [1000, "1k"],
  [2000, "2k"],
  [5000, "5k"],
  [10000, "10k"],
  [20000, "20k"],
];

const xOfHz = (hz, width) => (Math.log10(hz / LOW_HZ) / Math.log10(HIGH_HZ / LOW_HZ)) * width;
const yOfDb = (db, height) => {
  const v = Math.min(Math.max(typeof db === "number" ? db : SPECTRUM_FLOOR, SPECTRUM_FLOOR), SPECTRUM_TOP);
  return height - ((v - SPECTRUM_FLOOR) / (SPECTRUM_TOP - SPECTRUM_FLOOR)) * height;
};

// Bands over log frequency 20 Hz–20 kHz and −80…0 dB (labelled every 20 dB),
// with held peaks as ticks.
export function drawSpectrum(canvas, bandsHz, bands, holds, active) {
  const { ctx, width, height } = fitCanvas(canvas);
  const labelHeight = 14;
  const plotHeight = height - labelHeight;
  ctx.clearRect(0, 0, width, height);
  ctx.fillStyle = COLORS.back;
  ctx.fillRect(0, 0, width, height);
  ctx.strokeStyle = COLORS.grid;
  ctx.lineWidth = 1;
  for (let db = -20; db > SPECTRUM_FLOOR; db -= 20) {
    const y = Math.round(yOfDb(db, plotHeight)) + 0.5;
    ctx.beginPath();
    ctx.moveTo(0, y);
    ctx.lineTo(width, y);
    ctx.stroke();
  }
  ctx.fillStyle = COLORS.label;
  ctx.font = "10px system-ui, sans-serif";
  ctx.textBaseline = "bottom";
  for (const [hz, label] of LABELS) {
    const x = Math.round(xOfHz(hz, width)) + 0.5;
    ctx.beginPath();
    ctx.moveTo(x, 0);
    ctx.lineTo(x, plotHeight);
    ctx.stroke();
    ctx.textAlign = hz === LOW_HZ ? "left" : hz === HIGH_HZ ? "right" : "center";
    ctx.fillText(label, x, height);
  }
  if (!active) {
    hatch(ctx, 0, 0, width, plotHeight);
  }
  drawBands(ctx, bandsHz, bands, holds, active, width, plotHeight);
  // Level labels over the bands, on a backing so that they stay readable.
  ctx.font = "10px system-ui, sans-serif";
  ctx.textAlign = "left";
  for (const [db, label] of dbTicks(SPECTRUM_TOP, SPECTRUM_FLOOR, 20)) {
    const top = db === SPECTRUM_TOP;
    const y = Math.round(yOfDb(db, plotHeight)) + (top ? 1 : -1);
    ctx.textBaseline = top ? "top" : "bottom";
    ctx.fillStyle = "rgba(21,24,29,0.7)";
    ctx.fillRect(1, top ? y : y - 11, ctx.measureText(label).width + 4, 11);
    ctx.fillStyle = COLORS.label;
    ctx.fillText(label, 3, y);
  }
}

function drawBands(ctx, bandsHz, bands, holds, active, width, plotHeight) {
  if (!Array.isArray(bandsHz) || bandsHz.length === 0 || !Array.isArray(bands)) return;
  const n = Math.min(bandsHz.length, bands.length);
  if (n < 2) return;
  // Band edges halfway (in log frequency) between neighbouring centres.
  const edges = [bandsHz[0] / Math.sqrt(bandsHz[1] / bandsHz[0])];
  for (let i = 1; i < n; i++) edges.push(Math.sqrt(bandsHz[i - 1] * bandsHz[i]));
  edges.push(bandsHz[n - 1] * Math.sqrt(bandsHz[n - 1] / bandsHz[n - 2]));
  for (let i = 0; i <= n; i++) edges[i] = xOfHz(Math.max(edges[i], 1), width);
  for (let i = 0; i < n; i++) {
    const x0 = Math.max(0, edges[i]);
    const x1 = Math.min(width, edges[i + 1]);
    if (x1 <= x0) continue;
    const y = yOfDb(bands[i], plotHeight);
    ctx.fillStyle = active ? COLORS.spectrum : COLORS.hatch;
    ctx.fillRect(x0 + 0.5, y, Math.max(1, x1 - x0 - 1), plotHeight - y);
    if (Array.isArray(holds) && typeof holds[i] === "number" && holds[i] > SPECTRUM_FLOOR) {
      ctx.fillStyle = COLORS.peak;
      ctx.fillRect(x0 + 0.5, Math.round(yOfDb(holds[i], plotHeight)), Math.max(1, x1 - x0 - 1), 1.5);
    }
  }
}
