import test from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import path from "node:path";
import { loadConsoleModule } from "./load.mjs";

const {
  GUARDS, loadQuestion, suggestedName, saveAsProblem, saveOverQuestion, sameProfileName, deletedText, deletedBeforeLastQuitText, replacedByImportText,
  activeProfileText, outputUndoText, replacedBands, eqUndoText, unreadableWorkingSetReport,
} = await loadConsoleModule("guards.js");

test("every operation that replaces or removes what the user set has its guard", () => {
  assert.deepEqual(GUARDS, {
    loadProfile: "asks", saveOverProfile: "asks", deleteProfile: "undo", renameProfile: "keeps", duplicateProfile: "keeps",
    deleteBus: "asks", changeBusDevice: "undo", applyEQ: "undo",
  });
});

// The program's table: each operation and its guard, as guardOf() returns it.
function programGuards() {
  const header = path.resolve(path.dirname(fileURLToPath(import.meta.url)),
    "../../../src/Views/Widgets/Controls/Core/ReplacingOperations.hpp");
  const body = readFileSync(header, "utf8").split("constexpr ReplacingGuard guardOf")[1];
  const guards = {};
  let waiting = [];
  for (const [, operation, guard] of body.matchAll(/case ReplacingOperation::(\w+):|return ReplacingGuard::(\w+);/g)) {
    if (operation) waiting.push(operation);
    else {
      const kind = { AsksFirst: "asks", OffersUndo: "undo", KeepsStored: "keeps" }[guard];
      for (const name of waiting) guards[name[0].toLowerCase() + name.slice(1)] = kind;
      waiting = [];
    }
  }
  return guards;
}

test("the console guards every operation it shares with the program as the program does", () => {
  const program = programGuards();
  // The program's operations the console has no control for; a new one must be added to the
  // console's table or here.
  const notInTheConsole = [
    "removeCorrectionFilter", "replaceCorrectionFilter", "flatEQ", "applyEQPreset", "resetMeasurements", "applyCorrectionEQ",
    // The console's EQ removes a band in its editor and sends the bands by Apply, whose undo is applyEQ's.
    "removeEQBand", "undoEQEdit", "redoEQEdit",
    // The console imports no profile file or folder.
    "importProfile", "importProfileFolder",
  ];
  // The console's own: its EQ is edited in place and sent by Apply, which the windows do not have;
  const consoleOnly = ["applyEQ"];
  assert.ok("loadProfile" in program && "changeBusDevice" in program, "the program's table was read");
  for (const [operation, guard] of Object.entries(program)) {
    if (notInTheConsole.includes(operation)) assert.ok(!(operation in GUARDS), operation);
    else assert.equal(GUARDS[operation], guard, operation);
  }
  for (const operation of Object.keys(GUARDS)) assert.ok(operation in program || consoleOnly.includes(operation), operation);
});

test("a device or pair change names what its undo puts back", () => {
  const devices = [{ uid: "sim:desk", label: "Desk" }];
  assert.equal(outputUndoText("Left", { deviceUID: "sim:desk", deviceChannelOffset: 2 }, devices),
    "Output of 'Left' moved from 'Desk' (channels 3\u20134).");
  assert.equal(outputUndoText("Left", { deviceUID: "sim:gone", deviceChannelOffset: 0 }, devices),
    "Output of 'Left' moved from 'sim:gone' (channels 1\u20132).");
  assert.equal(outputUndoText("Left", { deviceChannelOffset: 4 }, devices), "Output of 'Left' moved from channels 5\u20136.");
  assert.equal(outputUndoText("Left", undefined, devices), null, "an older program's reply");
});

test("an EQ apply offers its undo only when it removes or changes earlier bands", () => {
  const a = { type: "peaking", freq: 100, q: 1, gain: -3 };
  const b = { type: "peaking", freq: 1000, q: 2, gain: 2 };
  const cases = [
    ["nothing before", [], [a], 0],
    ["a band added", [a], [a, b], 0],
    ["reordered", [a, b], [b, a], 0],
    ["one changed", [a, b], [a, { ...b, gain: 3 }], 1],
    ["one removed", [a, b], [b], 1],
    ["all replaced", [a, b], [{ ...a, freq: 50 }], 2],
  ];
  for (const [name, earlier, sent, expected] of cases) assert.equal(replacedBands(earlier, sent), expected, name);
  assert.equal(eqUndoText("Left", 1), "EQ of 'Left' applied: 1 earlier band replaced or removed.");
});

test("Load asks only when unsaved work would go, and names what", () => {
  const cases = [
    ["an older document", { processing: true }, null],
    ["saved work", { activeProfile: "Desk", activeProfileModified: false, unsavedSetup: false }, null],
    ["no buses and no profile", { activeProfile: null, unsavedSetup: false }, null],
    ["a changed profile", { activeProfile: "Desk", activeProfileModified: true, unsavedSetup: true },
      { title: "Save changes to 'Desk'?", save: "Save", saveInto: "Desk" }],
    ["buses no profile holds", { activeProfile: null, unsavedSetup: true },
      { title: "Save the current setup as a profile first?", save: "Save as\u2026", saveInto: null }],
  ];
  for (const [name, status, expected] of cases) {
    const q = loadQuestion(status, "Couch");
    assert.deepEqual(q && { title: q.title, save: q.save, saveInto: q.saveInto }, expected, name);
    if (q) assert.match(q.detail, /'Couch'/, name);
  }
});

test("Save as offers a free name, refuses an empty one and asks before it writes over another", () => {
  assert.equal(suggestedName([]), "Unsaved setup");
  assert.equal(suggestedName(["Unsaved setup", "Unsaved setup 2"]), "Unsaved setup 3");
  assert.equal(saveAsProblem("  "), "Type a name for the new profile.");
  assert.equal(saveAsProblem("New"), "");
  // The page marks the active row by the program's rule; whether a name writes over another is the
  // program's answer, and the question names the stored one.
  for (const [a, b, same] of [
    ["Caf\u00e9", "Cafe\u0301", true], [" Desk ", "Desk", true], ["Desk\u200b", "Desk", true],
    ["Desk", "desk", false], ["Desk", null, false],
  ]) assert.equal(sameProfileName(a, b), same, `${JSON.stringify(a)} ${JSON.stringify(b)}`);
  const q = saveOverQuestion("Caf\u00e9");
  assert.equal(q.title, "A profile named 'Caf\u00e9' already exists. Replace it?");
  assert.equal(q.confirm, "Replace");
});

test("the profile line and the deletion's text", () => {
  assert.equal(activeProfileText({ activeProfile: "Desk", activeProfileModified: true }), "Active: Desk \u2022 modified");
  assert.equal(activeProfileText({ activeProfile: "Desk", activeProfileModified: false }), "Active: Desk");
  assert.equal(activeProfileText({ activeProfile: null, unsavedSetup: true }), "No profile holds the current buses");
  assert.equal(activeProfileText({ activeProfile: null, unsavedSetup: false }), "");
  assert.equal(deletedText("Couch", false), "Deleted 'Couch'.");
  assert.match(deletedText("Couch", true), /buses stay as they are/);
  assert.equal(deletedBeforeLastQuitText("Couch"), "Deleted 'Couch' just before the program last ended.");
  // The windows' words for a profile a folder import replaced in this run.
  const windows = readFileSync(path.resolve(path.dirname(fileURLToPath(import.meta.url)),
    "../../../src/Views/Widgets/Controls/Core/ProfileFolderImport.cpp"), "utf8");
  assert.match(windows, /"Replaced '" \+ names.front\(\) \+ "' by the imported copy."/);
  assert.equal(replacedByImportText("Couch"), "Replaced 'Couch' by the imported copy.");
});

test("the unreadable working set is reported with the windows' title while the status has it", () => {
  const banner = readFileSync(path.resolve(path.dirname(fileURLToPath(import.meta.url)),
    "../../../src/Views/Widgets/Controls/UnreadableWorkingSetBanner.hpp"), "utf8");
  const windowsTitle = /kTitle = "([^"]*)"/.exec(banner)[1];
  assert.equal(unreadableWorkingSetReport({ unreadableWorkingSet: "Why." }).title, windowsTitle);
  assert.equal(unreadableWorkingSetReport({ unreadableWorkingSet: null }), null);
  assert.equal(unreadableWorkingSetReport({}), null, "an older document");
  assert.deepEqual(unreadableWorkingSetReport({ unreadableWorkingSet: "Why." }),
    { title: "The last session's buses were not restored", text: "Why." });
});
