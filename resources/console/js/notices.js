// What the status document asks the page to say, as plain values.

// The processing lifecycle's stop reasons; another recorded text is shown as it is.
export const STOP_REASONS = {
  user: "stopped by the user, or the program was ended",
  crash: "the previous run ended while processing without a clean stop",
  deviceLoss: "an output device went away",
};

const text = (value) => (typeof value === "string" && value.trim() !== "" ? value : null);

// The windows' banner while the devices are simulated because no PipeWire session answered.
export const NO_AUDIO_SESSION = "No PipeWire session: simulated devices";

// panic and noAudioSession: true only when the document says so (an older document has no
// field); error and deviceChange: the texts to show, or null; stopReason: the "Last stop" line,
// only while stopped, or "".
export function statusNotices(status) {
  const reason = status.processing !== true ? text(status.lastStopReason) : null;
  return {
    panic: status.panic === true,
    noAudioSession: status.noAudioSession === true,
    error: text(status.error),
    deviceChange: text(status.deviceChangeBanner),
    stopReason: reason && reason !== "none" ? `Last stop: ${STOP_REASONS[reason] ?? reason}` : "",
  };
}
