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

// What a spectrum says while processing is stopped and it shows the last one read, as the mixer says it.
export const FROZEN_SPECTRUM = "Stopped \u00b7 last spectrum frozen";

// The caption under a spectrum: the frozen word while processing is stopped, none while it runs.
export function spectrumCaption(processing) {
  return processing === true ? "" : FROZEN_SPECTRUM;
}

// What processing plays while it is on but waits or an output stalled, as the windows say it.
const PLAYBACK = {
  waiting: { word: "Waiting", title: "Processing is on, but nothing plays" },
  stalled: { word: "Stalled", title: "Processing is on, but an output stalled" },
};

// panic and noAudioSession: true only when the document says so (an older document has no
// field); error and deviceChange: the texts to show, or null; stopReason: the "Last stop" line,
// only while stopped, or ""; playback: while processing waits or stalled, the badge's word and the
// banner's text, or null.
export function statusNotices(status) {
  const reason = status.processing !== true ? text(status.lastStopReason) : null;
  const playing = status.processing === true && status.playback ? PLAYBACK[status.playback.state] : undefined;
  const why = playing ? text(status.playback.reason) : null;
  return {
    playback: playing ? { word: playing.word, text: why ? `${playing.title}: ${why}` : playing.title } : null,
    panic: status.panic === true,
    noAudioSession: status.noAudioSession === true,
    error: text(status.error),
    deviceChange: text(status.deviceChangeBanner),
    stopReason: reason && reason !== "none" ? `Last stop: ${STOP_REASONS[reason] ?? reason}` : "",
  };
}
