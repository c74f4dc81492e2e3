// The EQ editor of one bus. It starts from the status document's "peq" and sends
// bands only when the user changed something and pressed Apply.

import { el, setText } from "./dom.js";
import { formatCompact, formatQ, readTypedNumber } from "./format.js";

const twoDecimals = (value) => formatCompact(value, 2);

export const EQ_TYPES = [
  ["peaking", "Peaking"],
  ["low_shelf", "Low shelf"],
  ["high_shelf", "High shelf"],
  ["low_pass", "Low-pass"],
  ["high_pass", "High-pass"],
  ["notch", "Notch"],
  ["all_pass", "All-pass"],
];
const MAX_BANDS = 64;

// Fields typed as numbers: each keeps its band's value when the text is unreadable.
function numberField(label, band, key, format) {
  const input = el("input", { type: "text", inputmode: "decimal", class: "num", "aria-label": label, spellcheck: "false" });
  input.value = format(band[key]);
  input.addEventListener("change", () => {
    const value = readTypedNumber(input.value);
    if (value !== null) band[key] = value;
    input.value = format(band[key]);
  });
  return input;
}

export class EqEditor {
  // apply(bands) returns a promise that resolves true when the server took them.
  constructor(apply) {
    this.apply = apply;
    this.bands = [];
    this.stored = "[]";
    this.dirty = false;
    this.rows = el("div", { class: "eq-rows" });
    this.count = el("span", { class: "muted" });
    this.addButton = el("button", { type: "button", text: "Add band", onclick: () => this.addBand() });
    this.applyButton = el("button", { type: "button", class: "primary", text: "Apply", onclick: () => this.send() });
    this.revertButton = el("button", { type: "button", text: "Revert", onclick: () => this.revert() });
    this.root = el(
      "details",
      { class: "eq" },
      el("summary", {}, "EQ ", this.count),
      this.rows,
      el("div", { class: "row" }, this.addButton, this.applyButton, this.revertButton),
    );
    this.root.addEventListener("input", () => this.markDirty());
    this.root.addEventListener("change", () => this.markDirty());
    this.updateButtons();
  }

  markDirty() {
    this.dirty = true;
    this.updateButtons();
  }

  updateButtons() {
    this.applyButton.disabled = !this.dirty;
    this.revertButton.disabled = !this.dirty;
    this.addButton.disabled = this.bands.length >= MAX_BANDS;
    setText(this.count, `(${this.bands.length} band${this.bands.length === 1 ? "" : "s"}${this.dirty ? ", not applied" : ""})`);
  }

  // The status document's bands; ignored while the user has unapplied changes.
  update(peq) {
    const text = JSON.stringify(peq || []);
    if (text === this.stored && this.bands.length === (peq || []).length) return;
    this.stored = text;
    if (!this.dirty) this.revert();
  }

  revert() {
    this.bands = JSON.parse(this.stored).map((b) => ({ type: b.type, freq: b.freq, q: b.q, gain: b.gain }));
    this.dirty = false;
    this.render();
  }

  addBand() {
    if (this.bands.length >= MAX_BANDS) return;
    this.bands.push({ type: "peaking", freq: 1000, q: 1, gain: 0 });
    this.dirty = true;
    this.render();
  }

  render() {
    this.rows.replaceChildren(
      ...this.bands.map((band, index) => {
        const type = el("select", { "aria-label": "Type" });
        type.append(...EQ_TYPES.map(([value, label]) => el("option", { value, text: label })));
        if (!EQ_TYPES.some(([value]) => value === band.type)) type.append(el("option", { value: band.type, text: band.type }));
        type.value = band.type;
        type.addEventListener("change", () => {
          band.type = type.value;
        });
        const remove = el("button", {
          type: "button",
          class: "small remove-band",
          text: "\u00d7",
          title: "Remove band",
          "aria-label": "Remove band",
          onclick: () => {
            this.bands.splice(index, 1);
            this.dirty = true;
            this.render();
          },
        });
        return el(
          "div",
          { class: "eq-row" },
          type,
          el("label", {}, "Hz ", numberField("Frequency (Hz)", band, "freq", twoDecimals)),
          el("label", {}, "Q ", numberField("Q", band, "q", formatQ)),
          el("label", {}, "dB ", numberField("Gain (dB)", band, "gain", twoDecimals)),
          remove,
        );
      }),
    );
    this.updateButtons();
  }

  sentBands() {
    return this.bands.map((b) => ({ type: b.type, freq: b.freq, q: b.q, gain: b.gain }));
  }

  // An edit made while the bands are on their way stays unapplied.
  async send() {
    const sent = JSON.stringify(this.sentBands());
    if (await this.apply(JSON.parse(sent))) {
      this.stored = sent;
      this.dirty = JSON.stringify(this.sentBands()) !== sent;
      this.updateButtons();
    }
  }
}
