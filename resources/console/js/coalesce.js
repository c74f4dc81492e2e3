// Sends a control's value with at most one request in flight; values set while
// one is in flight collapse into the latest, sent when it returns. The control
// keeps the user's value while it is moved, while a write is pending, and until
// a status requested after the last reply arrives.

export class WriteCoalescer {
  // send(value) returns a promise; clock() returns a monotonic number.
  constructor(send, clock = () => performance.now()) {
    this.send = send;
    this.clock = clock;
    this.inFlight = false;
    this.hasPending = false;
    this.pending = undefined;
    this.held = false;
    this.lastReplyAt = -Infinity;
    this.value = undefined;
  }

  // The user moved the control to `value`.
  push(value) {
    this.value = value;
    this.pending = value;
    this.hasPending = true;
    if (!this.inFlight) this.pump();
  }

  // The pointer is down on the control (or it has focus while typed into).
  setHeld(held) {
    this.held = held;
  }

  get busy() {
    return this.inFlight || this.hasPending;
  }

  // Whether a status whose request started at `requestedAt` may set the control.
  accepts(requestedAt) {
    return !this.held && !this.busy && requestedAt > this.lastReplyAt;
  }

  async pump() {
    while (this.hasPending) {
      const value = this.pending;
      this.hasPending = false;
      this.inFlight = true;
      try {
        await this.send(value);
      } catch {
        // The caller's send reports its own failures.
      }
      this.inFlight = false;
      this.lastReplyAt = this.clock();
    }
  }
}
