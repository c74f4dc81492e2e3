// Every console operation that replaces or removes what the user set, and how it is guarded:
// "asks" first, or offers an "undo" afterwards (the page runs these through its guard), or "keeps"
// what is stored by its nature (the program refuses a taken name, or the copy takes a free one).

// The names are the program's operations where the program has the same one.
export const GUARDS = Object.freeze({
  loadProfile: "asks",
  saveOverProfile: "asks",
  deleteProfile: "undo",
  renameProfile: "keeps",
  duplicateProfile: "keeps",
  deleteBus: "asks",
  changeBusDevice: "undo",
  applyEQ: "undo",
});

// How long the page offers an undo; a deleted profile's is offered while the program keeps its file.
export const UNDO_MS = 15000;

// Two names name one profile as the program compares them: in canonical composition, without
// invisible (format) characters and surrounding spaces. Whether a save writes over a stored
// profile is asked of the program itself (the save's "replace": false).
export function sameProfileName(a, b) {
  const key = (name) => (typeof name === "string" ? name.normalize("NFC").replace(/\p{Cf}/gu, "").trim() : null);
  return key(a) !== null && key(a) === key(b);
}

const held = (value) => (typeof value === "string" && value !== "" ? value : null);

// What Load asks before it replaces the buses, or null when no unsaved work goes: with an active
// profile that was changed, "Save changes to '<name>'?" with Save; with none while buses are listed,
// "Save the current setup as a profile first?" with Save as….
export function loadQuestion(status, target) {
  if (!status || status.unsavedSetup !== true) return null;
  const active = held(status.activeProfile);
  if (active) {
    const again = sameProfileName(active, target);
    return {
      title: `Save changes to '${active}'?`,
      detail: again
        ? `The buses were changed since '${active}' was loaded or saved. Loading it again replaces the changes unless they are saved.`
        : `The buses were changed since '${active}' was loaded or saved. Loading '${target}' replaces them unless they are saved.`,
      save: "Save",
      saveInto: active,
    };
  }
  return {
    title: "Save the current setup as a profile first?",
    detail: `No profile holds the current buses. Loading '${target}' replaces them unless they are saved as a profile.`,
    save: "Save as\u2026",
    saveInto: null,
  };
}

// The name offered for Save as…: "Unsaved setup", numbered past the stored names.
export function suggestedName(stored) {
  const taken = new Set(stored || []);
  let name = "Unsaved setup";
  for (let n = 2; taken.has(name); n += 1) name = `Unsaved setup ${n}`;
  return name;
}

// Why a Save as… name cannot be used, or "" when it can.
export function saveAsProblem(name) {
  return name.trim() === "" ? "Type a name for the new profile." : "";
}

// What a save asks first when the program answers that it would write over the stored profile
// `existing` (the program compares the names, as it does for every path): every Save as of the
// page goes through this.
export function saveOverQuestion(existing) {
  return {
    title: `A profile named '${existing}' already exists. Replace it?`,
    detail: `The stored '${existing}' is replaced by the current buses and master level.`,
    confirm: "Replace",
  };
}

// "Deleted 'Couch'.", saying for the active profile that the buses stay.
export function deletedText(name, wasActive) {
  const text = `Deleted '${name}'.`;
  return wasActive ? `${text} It was the active profile: the buses stay as they are, held by no profile.` : text;
}

// A deletion the previous run did not see to the end of its undo time, offered again.
export function deletedBeforeLastQuitText(name) {
  return `Deleted '${name}' just before the program last ended.`;
}

// A stored profile a folder import replaced, offered back while its old file is kept.
export function replacedByImportText(name) {
  return `Replaced '${name}' by the imported copy.`;
}

// A stored profile a folder import replaced just before the program last ended, offered back alike.
export function replacedBeforeLastQuitText(name) {
  return `Replaced '${name}' by an imported copy just before the program last ended.`;
}

// The status document's report that the last session's buses could not be read, as the windows
// show it until dismissed; null when there is none.
export const UNREADABLE_WORKING_SET_TITLE = "The last session's buses were not restored";
export function unreadableWorkingSetReport(status) {
  const text = status ? held(status.unreadableWorkingSet) : null;
  return text ? { title: UNREADABLE_WORKING_SET_TITLE, text } : null;
}

// The profile line: the active profile with its modified mark, or that no profile holds the buses.
export function activeProfileText(status) {
  if (!status) return "";
  const active = held(status.activeProfile);
  if (active) return status.activeProfileModified === true ? `Active: ${active} \u2022 modified` : `Active: ${active}`;
  return status.unsavedSetup === true ? "No profile holds the current buses" : "";
}

// "Output of 'Left' moved from 'Desk' (channels 3–4).": what a device or pair change offers to undo,
// from the reply's "replaced"; the device by its label where it is listed.
export function outputUndoText(busName, replaced, devices) {
  if (!replaced || typeof replaced.deviceChannelOffset !== "number") return null;
  const first = replaced.deviceChannelOffset + 1;
  const pair = `channels ${first}\u2013${first + 1}`;
  if (typeof replaced.deviceUID !== "string") return `Output of '${busName}' moved from ${pair}.`;
  const device = (devices || []).find((d) => d.uid === replaced.deviceUID);
  const label = device ? device.label || device.name : replaced.deviceUID;
  return `Output of '${busName}' moved from '${label}' (${pair}).`;
}

// How many of the earlier bands an EQ apply removes or changes (a band kept as it was is not).
export function replacedBands(earlier, sent) {
  const same = (a, b) => a.type === b.type && a.freq === b.freq && a.q === b.q && a.gain === b.gain;
  const left = [...(sent || [])];
  let replaced = 0;
  for (const band of earlier || []) {
    const kept = left.findIndex((b) => same(b, band));
    if (kept < 0) replaced += 1;
    else left.splice(kept, 1);
  }
  return replaced;
}

export function eqUndoText(busName, replaced) {
  return `EQ of '${busName}' applied: ${replaced} earlier band${replaced === 1 ? "" : "s"} replaced or removed.`;
}
