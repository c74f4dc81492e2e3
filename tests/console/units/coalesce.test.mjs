import test from "node:test";
import assert from "node:assert/strict";
import { loadConsoleModule } from "./load.mjs";

const { WriteCoalescer } = await loadConsoleModule("coalesce.js");

// A send whose replies the test releases one by one.
function manualSend() {
  const sent = [];
  const waiting = [];
  const send = (value) => {
    sent.push(value);
    return new Promise((resolve) => waiting.push(resolve));
  };
  const reply = async () => {
    waiting.shift()();
    await new Promise((resolve) => setImmediate(resolve));
  };
  return { send, sent, reply, get inFlight() { return waiting.length; } };
}

test("one request at a time, then only the latest value", async () => {
  const io = manualSend();
  const w = new WriteCoalescer(io.send, () => 0);
  w.push(-10);
  w.push(-11);
  w.push(-12);
  w.push(-13);
  assert.deepEqual(io.sent, [-10]);
  assert.equal(io.inFlight, 1);
  await io.reply();
  assert.deepEqual(io.sent, [-10, -13]);
  assert.equal(io.inFlight, 1);
  await io.reply();
  assert.deepEqual(io.sent, [-10, -13]);
  assert.equal(w.busy, false);
  w.push(-20);
  assert.deepEqual(io.sent, [-10, -13, -20]);
});

test("a failed send does not stop the next value", async () => {
  const sent = [];
  let fail = true;
  const w = new WriteCoalescer(async (v) => {
    sent.push(v);
    if (fail) {
      fail = false;
      throw new Error("refused");
    }
  }, () => 0);
  w.push(1);
  w.push(2);
  await new Promise((resolve) => setImmediate(resolve));
  assert.deepEqual(sent, [1, 2]);
  assert.equal(w.busy, false);
});

test("a status only sets the control once it was requested after the last reply", async () => {
  let now = 0;
  const io = manualSend();
  const w = new WriteCoalescer(io.send, () => now);
  assert.equal(w.accepts(0), true, "untouched control follows the status");
  w.setHeld(true);
  assert.equal(w.accepts(1), false, "held under the pointer");
  now = 1;
  w.push(-12);
  w.setHeld(false);
  assert.equal(w.accepts(2), false, "write in flight");
  now = 5;
  await io.reply();
  assert.equal(w.accepts(4), false, "status requested before the reply");
  assert.equal(w.accepts(5), false, "status requested at the reply");
  assert.equal(w.accepts(6), true, "status requested after the reply");
});
