// The console's one redraw driver: a frame is drawn only when asked for (new readings that differ
// from the drawn ones, a resize, a shown canvas), and frames go on only while the drawing answers
// that something still moves (a falling bar, a held peak, a clip marker). A still page draws nothing.
export class RedrawDriver {
  // `draw()` draws one frame and answers whether it still moves; `schedule(callback)` runs the
  // callback before the next repaint.
  constructor(draw, schedule = (callback) => requestAnimationFrame(callback)) {
    this.draw = draw;
    this.schedule = schedule;
    this.pending = false;
  }

  // Something shown changed: one frame soon, more while it moves.
  request() {
    if (this.pending) return;
    this.pending = true;
    this.schedule(() => {
      this.pending = false;
      if (this.draw()) this.request();
    });
  }

  get running() {
    return this.pending;
  }
}

// What a reading draws, as text: equal texts draw the same.
export function drawnKey(value) {
  return JSON.stringify(value ?? null);
}
