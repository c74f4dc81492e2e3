// One bus strip: built once, then updated in place from each status.

import { post, del } from "./api.js";
import { el, setText, setField, setOptions } from "./dom.js";
import { drawMeter, drawSpectrum } from "./draw.js";
import { EqEditor } from "./eq.js";
import { eqUndoText, outputUndoText, replacedBands } from "./guards.js";
import { busState, checkTypedNumber, formatDb, formatNumber, readTypedNumber } from "./format.js";
import { MeterChannel } from "./meter.js";
import { spectrumCaption } from "./notices.js";
import { VolumeSlider } from "./slider.js";

const ROUTINGS = [
  ["stereo", "Stereo"],
  ["mono_sum", "Mono sum"],
  ["left_only", "Left only"],
  ["right_only", "Right only"],
];
const ORDERS = [
  ["2", "12 dB/oct"],
  ["4", "24 dB/oct"],
  ["8", "48 dB/oct"],
];

const path = (id, what) => `/bus/${encodeURIComponent(id)}/${what}`;

// A typed number field: sends on change when readable and in range. Otherwise
// it keeps the user's text, marks itself and says why beside it (input.note)
// until the text is corrected or Escape puts the stored value back.
function typedField(label, onValue, { min, max, decimals = 1, unit = "" }) {
  const input = el("input", { type: "text", inputmode: "decimal", class: "num", "aria-label": label, spellcheck: "false" });
  input.note = el("span", { class: "field-error", role: "alert", hidden: true });
  input.stored = "";
  const mark = (error) => {
    input.invalid = error !== "";
    input.classList.toggle("invalid", input.invalid);
    input.setAttribute("aria-invalid", input.invalid ? "true" : "false");
    setText(input.note, error);
    input.note.hidden = !input.invalid;
  };
  // The typed value, or null after marking the field.
  input.check = () => {
    const checked = checkTypedNumber(input.value, { min, max, unit });
    mark(checked.error ?? "");
    return checked.error ? null : checked.value;
  };
  input.addEventListener("change", async () => {
    const value = input.check();
    if (value === null) return;
    input.value = formatNumber(value, decimals);
    await onValue(value);
  });
  input.addEventListener("keydown", (event) => {
    if (event.key === "Escape") {
      mark("");
      input.value = input.stored;
      input.blur();
    }
  });
  input.show = (value) => {
    input.stored = value;
    if (!input.invalid) setField(input, value);
  };
  mark("");
  return input;
}

export class BusStrip {
  constructor(id, app) {
    this.id = id;
    this.app = app;
    this.status = null;
    this.meters = [new MeterChannel(), new MeterChannel()];

    const act = (promise) => app.act(promise);

    this.nameInput = el("input", { type: "text", class: "name", "aria-label": "Bus name", maxlength: "200" });
    this.nameInput.addEventListener("change", () => {
      const name = this.nameInput.value.trim();
      if (name === "") {
        this.nameInput.value = this.status ? this.status.name : "";
        return;
      }
      act(() => post(path(id, "name"), { name }));
    });

    this.enabled = el("input", { type: "checkbox", "aria-label": "Enabled" });
    this.enabled.addEventListener("change", () => act(() => post(path(id, "enabled"), { enabled: this.enabled.checked })));

    this.volume = new VolumeSlider("Bus volume", (db) => act(() => post(path(id, "volume"), { volumeDb: db })));

    const toggle = (label, cls, onClick) =>
      el("button", { type: "button", class: `toggle ${cls}`, text: label, "aria-pressed": "false", onclick: onClick });
    this.mute = toggle("M", "mute", () => act(() => post(path(id, "mute"), { muted: !this.status.isMuted })));
    this.mute.title = "Mute";
    this.solo = toggle("S", "solo", () => act(() => post(path(id, "solo"), { soloed: !this.status.isSoloed })));
    this.solo.title = "Solo";
    this.polarity = toggle("\u00d8", "polarity", () =>
      act(() => post(path(id, "polarity"), { inverted: !this.status.polarityInverted })),
    );
    this.polarity.title = "Invert polarity";

    this.delay = typedField("Delay (ms)", (ms) => act(() => post(path(id, "delay"), { ms })), { min: 0, max: 100, decimals: 2, unit: "ms" });

    this.capOn = el("input", { type: "checkbox", "aria-label": "Output cap on" });
    this.cap = typedField("Output cap (dB)", (db) => act(() => post(path(id, "output-cap"), { capDb: db })), { min: -60, max: 12, unit: "dB" });
    this.capOn.addEventListener("change", () => {
      const db = this.capOn.checked ? readTypedNumber(this.cap.value) ?? 0 : null;
      act(() => post(path(id, "output-cap"), { capDb: db === null ? null : Math.min(12, Math.max(-60, db)) }));
    });

    this.xoType = el("select", { "aria-label": "Crossover" });
    setOptions(this.xoType, [
      ["off", "Off"],
      ["low_pass", "Low-pass"],
      ["high_pass", "High-pass"],
    ]);
    this.xoFreq = typedField("Crossover frequency (Hz)", () => this.sendCrossover(), { min: 20, max: 500, decimals: 0, unit: "Hz" });
    this.xoOrder = el("select", { "aria-label": "Crossover slope" });
    setOptions(this.xoOrder, ORDERS);
    this.xoType.addEventListener("change", () => this.sendCrossover());
    this.xoOrder.addEventListener("change", () => this.sendCrossover());

    this.routing = el("select", { "aria-label": "Channel routing" });
    setOptions(this.routing, ROUTINGS);
    this.routing.addEventListener("change", () => act(() => post(path(id, "channel-routing"), { routing: this.routing.value })));

    // A device or pair change offers the undo that puts back the device and pair the reply names.
    this.undoBar = el("div", { class: "notice undo", role: "status", hidden: true });
    const changeOutput = (send) =>
      app.guard("changeBusDevice", {
        act: () => act(send),
        bar: this.undoBar,
        undoText: (reply) => outputUndoText(this.busName(), reply.replaced, app.devices),
        undo: async ({ replaced }) => {
          if (typeof replaced.deviceUID === "string" && (await act(() => post(path(id, "device"), { deviceUID: replaced.deviceUID }))) === null)
            return;
          if (replaced.deviceChannelOffset !== 0 || typeof replaced.deviceUID !== "string")
            await act(() => post(path(id, "device-channel-offset"), { deviceChannelOffset: replaced.deviceChannelOffset }));
        },
      });
    this.device = el("select", { "aria-label": "Output device" });
    this.device.addEventListener("change", () => changeOutput(() => post(path(id, "device"), { deviceUID: this.device.value })));
    this.pair = el("select", { "aria-label": "Channel pair" });
    this.pair.addEventListener("change", () =>
      changeOutput(() => post(path(id, "device-channel-offset"), { deviceChannelOffset: Number(this.pair.value) })),
    );

    this.limiter = el("span", { class: "muted" });
    this.state = el("span", { class: "badge" });
    this.timing = el("div", { class: "timing muted" });
    this.meterCanvas = el("canvas", { class: "meter", "aria-label": "Bus meter", role: "img" });
    this.peakReadout = el("span", { class: "readout small" });

    this.showSpectrum = el("input", { type: "checkbox", "aria-label": "Show spectrum" });
    this.spectrumCanvas = el("canvas", { class: "spectrum small", role: "img", "aria-label": "Bus spectrum" });
    this.spectrumCanvas.hidden = true;
    this.spectrumCaption = el("div", { class: "muted spectrum-caption", hidden: true });
    this.showSpectrum.addEventListener("change", () => {
      this.spectrumCanvas.hidden = !this.showSpectrum.checked;
      this.spectrumCaption.hidden = this.spectrumCanvas.hidden || this.spectrumCaption.textContent === "";
      this.app.redraw.request();
    });

    // An apply that removes or changes earlier bands offers the undo that sends them back.
    this.eq = new EqEditor(async (bands) => {
      const earlier = JSON.parse(this.eq.stored).map((b) => ({ type: b.type, freq: b.freq, q: b.q, gain: b.gain }));
      const reply = await app.guard("applyEQ", {
        act: () => act(() => post(path(id, "eq"), { bands })),
        bar: this.undoBar,
        undoText: () => {
          const replaced = replacedBands(earlier, bands);
          return replaced > 0 && earlier.length > 0 ? eqUndoText(this.busName(), replaced) : null;
        },
        undo: () => act(() => post(path(id, "eq"), { bands: earlier })),
      });
      return reply !== null;
    });

    // Where Remove asks.
    this.asking = el("div", { class: "question replace", role: "alertdialog", hidden: true });
    const remove = el("button", {
      type: "button",
      class: "danger small",
      text: "Remove",
      onclick: () =>
        app.guard("deleteBus", {
          question: {
            title: `Remove the bus \u201c${this.busName()}\u201d?`,
            detail: "Its settings go with it.",
            confirm: "Remove",
          },
          ask: (q) => app.askInPlace(this.asking, q),
          act: () => act(() => del(`/bus/${encodeURIComponent(id)}`)),
        }),
    });

    // A labelled field; the notes of its typed controls show below them.
    const field = (label, ...controls) => {
      const notes = controls.flatMap((c) => [c.note, ...[...(c.children || [])].map((child) => child.note)]).filter(Boolean);
      return el(
        "div",
        { class: "field" },
        el("span", { class: "field-label", text: label }),
        el("span", { class: "controls" }, ...controls),
        ...notes,
      );
    };

    this.root = el(
      "section",
      { class: "card bus", dataset: { busId: id } },
      el("header", { class: "bus-head" }, this.enabled, this.nameInput, this.state, remove),
      this.asking,
      el("div", { class: "row" }, this.volume.input, this.volume.readout, this.mute, this.solo, this.polarity),
      el("div", { class: "row meter-row" }, this.meterCanvas, this.peakReadout),
      el(
        "div",
        { class: "grid" },
        field("Delay ms", this.delay),
        field("Output cap", this.capOn, el("span", { class: "with-unit" }, this.cap, "dB")),
        field("Crossover", this.xoType, el("span", { class: "with-unit" }, this.xoFreq, "Hz"), this.xoOrder),
        field("Routing", this.routing),
        field("Device", this.device),
        field("Channels", this.pair),
        field("Limiter", this.limiter),
        field("Spectrum", this.showSpectrum),
      ),
      this.undoBar,
      this.timing,
      this.spectrumCanvas,
      this.spectrumCaption,
      this.eq.root,
    );
  }

  busName() {
    return this.status ? this.status.name : "this bus";
  }

  sendCrossover() {
    const type = this.xoType.value;
    if (type === "off") return this.app.act(() => post(path(this.id, "crossover"), { enabled: false }));
    const freq = this.xoFreq.check();
    if (freq === null) return Promise.resolve();
    return this.app.act(() =>
      post(path(this.id, "crossover"), { enabled: true, type, freq, order: Number(this.xoOrder.value) }),
    );
  }

  // `settled`: no write is out, so the controls may take the status's values.
  // `muted`: the device plays nothing of the bus (its mute, solo or enable, or
  // the master's mute or panic).
  update(bus, statusRequestedAt, processing, devices, now, settled, muted = false) {
    this.status = bus;
    this.muted = muted;
    this.meters[0].feed(bus.peakLeft, now);
    this.meters[1].feed(bus.peakRight, now);
    const caption = spectrumCaption(processing);
    setText(this.spectrumCaption, caption);
    this.spectrumCaption.hidden = this.spectrumCanvas.hidden || caption === "";
    if (!settled) return;
    setField(this.nameInput, bus.name);
    setField(this.enabled, bus.isEnabled);
    this.volume.show(bus.volumeDb, statusRequestedAt);
    const pressed = (button, on) => button.setAttribute("aria-pressed", on ? "true" : "false");
    pressed(this.mute, bus.isMuted);
    pressed(this.solo, bus.isSoloed);
    pressed(this.polarity, bus.polarityInverted);
    this.delay.show(formatNumber(bus.delayMs ?? 0, 2));
    setField(this.capOn, bus.outputCapDb !== null && bus.outputCapDb !== undefined);
    this.cap.show(bus.outputCapDb === null || bus.outputCapDb === undefined ? "" : formatNumber(bus.outputCapDb, 1));
    this.cap.disabled = !this.capOn.checked;
    const xo = bus.crossover;
    setField(this.xoType, xo ? xo.type : "off");
    this.xoFreq.show(formatNumber(xo ? xo.frequency : 80, 0));
    setField(this.xoOrder, String(xo ? xo.order : 4));
    this.xoFreq.disabled = !xo;
    this.xoOrder.disabled = !xo;
    setField(this.routing, bus.channelRouting);

    const list = devices || [];
    const deviceItems = list.map((d) => [d.uid, d.label || d.name]);
    if (!list.some((d) => d.uid === bus.deviceUID)) deviceItems.unshift([bus.deviceUID, `${bus.deviceUID} (not connected)`]);
    setOptions(this.device, deviceItems);
    setField(this.device, bus.deviceUID);
    const device = list.find((d) => d.uid === bus.deviceUID);
    const channels = device ? device.channels : 2;
    const pairs = [];
    for (let offset = 0; offset + 1 < Math.max(2, channels); offset += 2) pairs.push([String(offset), `${offset + 1}\u2013${offset + 2}`]);
    if (!pairs.some(([v]) => v === String(bus.deviceChannelOffset)))
      pairs.push([String(bus.deviceChannelOffset), `${bus.deviceChannelOffset + 1}\u2013${bus.deviceChannelOffset + 2}`]);
    setOptions(this.pair, pairs);
    setField(this.pair, String(bus.deviceChannelOffset));
    this.device.disabled = processing;
    this.pair.disabled = processing;
    const lockedHint = processing ? "Stop processing to change the device or channels" : "";
    this.device.title = lockedHint;
    this.pair.title = lockedHint;

    setText(
      this.limiter,
      bus.limiterEnabled
        ? `On, ${formatDb(bus.limiterThresholdDb)}, GR ${formatNumber(bus.limiterGainReductionDb, 1)} dB`
        : "Off",
    );
    const state = busState(bus, processing);
    setText(this.state, state.text);
    this.state.className = `badge ${state.tone}`;
    this.root.classList.toggle("disabled", !bus.isEnabled);

    this.eq.update(bus.peq);
  }

  updateTiming(entry) {
    if (!entry) {
      setText(this.timing, "");
      return;
    }
    setText(
      this.timing,
      `Latency ${formatNumber(entry.latencyMeasuredMs, 1)} ms (target ${formatNumber(entry.latencyTargetMs, 1)} ms)` +
        ` \u00b7 underruns ${entry.latencyUnderruns} \u00b7 relocks ${entry.latencyRelocks}`,
    );
  }

  draw(now, spectrum) {
    const rendering = Boolean(this.status && this.status.rendering);
    const channels = this.meters.map((m) => ({ level: m.level(now), hold: m.hold(now), clipped: m.clipped(now) }));
    drawMeter(this.meterCanvas, channels, rendering, Boolean(this.muted));
    const readout = !rendering ? "\u2013" : this.muted ? "muted" : formatDb(Math.max(channels[0].hold, channels[1].hold));
    setText(this.peakReadout, readout);
    this.meterCanvas.classList.toggle("muted", Boolean(this.muted));
    if (!this.spectrumCanvas.hidden && spectrum) {
      const buses = spectrum.buses || {};
      const holds = spectrum.peakHold || {};
      drawSpectrum(this.spectrumCanvas, spectrum.bandsHz, buses[this.id], holds[this.id], rendering);
    }
  }
}
