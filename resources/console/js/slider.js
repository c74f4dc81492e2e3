// A volume slider (−80…+12 dB) with its readout. Writes go through a coalescer;
// the status sets the slider only when the coalescer lets it.

import { WriteCoalescer } from "./coalesce.js";
import { el, setText } from "./dom.js";
import { formatDb } from "./format.js";

export class VolumeSlider {
  // send(db) returns a promise.
  constructor(label, send) {
    this.input = el("input", { type: "range", min: "-80", max: "12", step: "0.5", "aria-label": label });
    this.readout = el("output", { class: "readout" });
    this.writer = new WriteCoalescer(send);
    this.input.addEventListener("input", () => {
      const db = Number(this.input.value);
      setText(this.readout, formatDb(db));
      this.writer.push(db);
    });
    this.input.addEventListener("pointerdown", () => this.writer.setHeld(true));
    this.input.addEventListener("pointerup", () => this.writer.setHeld(false));
    this.input.addEventListener("pointercancel", () => this.writer.setHeld(false));
  }

  // The stored value from a status whose request started at `requestedAt`.
  show(db, requestedAt) {
    if (!this.writer.accepts(requestedAt)) return;
    this.input.value = String(db);
    setText(this.readout, formatDb(db));
  }
}
