import test from "node:test";
import assert from "node:assert/strict";
import { loadConsoleModule } from "./load.mjs";

const { statusNotices } = await loadConsoleModule("notices.js");

test("what the status document asks the page to say", () => {
  const quiet = { playback: null, panic: false, noAudioSession: false, error: null, deviceChange: null, stopReason: "" };
  const cases = [
    ["an older document without the new members", { processing: true, lastStopReason: "user" }, quiet],
    ["panic holds", { processing: true, panic: true }, { ...quiet, panic: true }],
    ["panic cleared", { processing: true, panic: false }, quiet],
    ["an error", { processing: false, error: "Profile 'A' could not be saved" },
      { ...quiet, error: "Profile 'A' could not be saved" }],
    ["null texts", { processing: true, error: null, deviceChangeBanner: null }, quiet],
    ["empty texts", { processing: true, error: "", deviceChangeBanner: " " }, quiet],
    ["a device change", { processing: true, deviceChangeBanner: "Reconnected A \u2022 Waiting for B" },
      { ...quiet, deviceChange: "Reconnected A \u2022 Waiting for B" }],
    ["last stop while stopped", { processing: false, lastStopReason: "deviceLoss" },
      { ...quiet, stopReason: "Last stop: an output device went away" }],
    ["an unknown reason as it is", { processing: false, lastStopReason: "something else" },
      { ...quiet, stopReason: "Last stop: something else" }],
    ["no reason recorded", { processing: false, lastStopReason: "none" }, quiet],
    ["a wrong type is ignored", { processing: true, panic: "yes", error: 3, noAudioSession: "true" }, quiet],
    ["no PipeWire session", { processing: false, noAudioSession: true }, { ...quiet, noAudioSession: true }],
    ["playing", { processing: true, playback: { state: "playing", reason: null } }, quiet],
    ["the audio server gone", { processing: true, playback: { state: "waiting", reason: "PipeWire is not running" } },
      { ...quiet, playback: { word: "Waiting", text: "Processing is on, but nothing plays: PipeWire is not running" } }],
    ["an output stalled", { processing: true, playback: { state: "stalled", reason: "A has made no progress for 3 s" } },
      { ...quiet, playback: { word: "Stalled", text: "Processing is on, but an output stalled: A has made no progress for 3 s" } }],
    ["a stale state while stopped", { processing: false, playback: { state: "waiting", reason: "x" } }, quiet],
    ["an unknown state", { processing: true, playback: { state: "dreaming" } }, quiet],
  ];
  for (const [name, status, expected] of cases) assert.deepEqual(statusNotices(status), expected, name);
});
