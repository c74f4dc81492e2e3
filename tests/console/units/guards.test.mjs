import test from "node:test";
import assert from "node:assert/strict";
import { loadConsoleModule } from "./load.mjs";

const { GUARDS, loadQuestion, suggestedName, saveAsProblem, deletedText, activeProfileText } =
  await loadConsoleModule("guards.js");

test("every operation that replaces or removes what the user set has its guard", () => {
  assert.deepEqual(GUARDS, { loadProfile: "asks", deleteProfile: "undo", removeBus: "asks" });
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

test("Save as offers a free name and refuses a taken or empty one", () => {
  assert.equal(suggestedName([]), "Unsaved setup");
  assert.equal(suggestedName(["Unsaved setup", "Unsaved setup 2"]), "Unsaved setup 3");
  assert.equal(saveAsProblem("Desk", ["Desk"]), "A profile named 'Desk' already exists");
  assert.equal(saveAsProblem("  ", []), "Type a name for the new profile.");
  assert.equal(saveAsProblem("New", ["Desk"]), "");
});

test("the profile line and the deletion's text", () => {
  assert.equal(activeProfileText({ activeProfile: "Desk", activeProfileModified: true }), "Active: Desk \u2022 modified");
  assert.equal(activeProfileText({ activeProfile: "Desk", activeProfileModified: false }), "Active: Desk");
  assert.equal(activeProfileText({ activeProfile: null, unsavedSetup: true }), "No profile holds the current buses");
  assert.equal(activeProfileText({ activeProfile: null, unsavedSetup: false }), "");
  assert.equal(deletedText("Couch", false), "Deleted 'Couch'.");
  assert.match(deletedText("Couch", true), /buses stay as they are/);
});
