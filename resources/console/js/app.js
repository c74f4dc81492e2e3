// The console page: polls the control API's documents and drives it.

import { get, post, del, ProgramLink } from "./api.js";
import { BusStrip } from "./bus.js";
import { el, setText, setOptions } from "./dom.js";
import { drawMeter, drawSpectrum } from "./draw.js";
import { formatDuration } from "./format.js";
import {
  GUARDS, UNDO_MS, activeProfileText, deletedBeforeLastQuitText, deletedText, loadQuestion, replacedBeforeLastQuitText, replacedByImportText,
  saveAsProblem, saveOverQuestion, sameProfileName, suggestedName, unreadableWorkingSetReport,
} from "./guards.js";
import { MeterChannel, busMuted, masterMuted, masterPeaks } from "./meter.js";
import { NO_AUDIO_SESSION, spectrumCaption, statusNotices } from "./notices.js";
import { HeldKeys } from "./questionkeys.js";
import { RedrawDriver, drawnKey } from "./redraw.js";
import { VolumeSlider } from "./slider.js";

// A console framed by another origin could be used to trick clicks into
// same-origin requests: it shows a notice instead of its controls.
function framedByOtherOrigin() {
  if (window.top === window.self) return false;
  try {
    return window.top.location.origin !== window.location.origin;
  } catch {
    return true;
  }
}

// The keys held down, followed from the page's first look at each key event.
const heldKeys = new HeldKeys();
for (const type of ["keydown", "keyup"]) document.addEventListener(type, (event) => heldKeys.follow(event), true);

// The question now shown in `place` hears no key that was down as it showed; ends with its answer.
function hearOnlyNewKeys(place) {
  if (place.stopHearing) place.stopHearing();
  const deaf = heldKeys.deafNow();
  const stop = (event) => {
    if (!deaf(event)) return;
    event.preventDefault();
    event.stopPropagation();
  };
  place.addEventListener("keydown", stop, true);
  place.addEventListener("keyup", stop, true);
  place.stopHearing = () => {
    place.removeEventListener("keydown", stop, true);
    place.removeEventListener("keyup", stop, true);
    place.stopHearing = null;
  };
}

class Console {
  constructor(root) {
    this.root = root;
    this.status = null;
    this.devices = null;
    this.spectrum = null;
    this.measurement = new Map();
    this.strips = new Map();
    this.masterMeters = [new MeterChannel(), new MeterChannel()];
    this.redraw = new RedrawDriver(() => this.frame());
    this.link = new ProgramLink({
      status: (doc, requestedAt) => this.onStatus(doc, requestedAt),
      spectrum: (doc) => this.onSpectrum(doc),
      measurement: (doc) => this.onMeasurement(doc),
      health: (doc) => this.onHealth(doc),
      profiles: (doc, requestedAt) => this.onProfiles(doc, requestedAt),
      connection: (connected, failures) => this.setConnected(connected, failures),
      message: (text) => {
        setText(this.message, text);
        this.message.hidden = text === "";
      },
    });
    this.build();
  }

  // Runs one write through the link (see ProgramLink.act).
  act(send) {
    return this.link.act(send);
  }

  // Runs one read; resolves with the reply, or null after showing why it failed.
  async readOrSay(path) {
    try {
      return await get(path);
    } catch (error) {
      this.link.failed(error);
      return null;
    }
  }

  settled(requestedAt) {
    return this.link.settled(requestedAt);
  }

  showMessage(text, cause = null) {
    this.link.say(text, cause);
  }

  build() {
    const button = (text, onclick, cls = "") => el("button", { type: "button", text, onclick, class: cls });

    this.connection = el("span", { class: "badge", text: "Connecting\u2026" });
    this.processingBadge = el("span", { class: "badge" });
    this.startButton = button("Start", () => this.startProcessing(), "primary");
    this.stopButton = button("Stop", () => this.act(() => post("/processing/stop")));
    this.abButton = button("A/B", () => this.act(() => post("/processing/ab-compare")), "toggle");
    this.abButton.title = "Bypass the EQ and FIR correction on every bus for comparison";
    this.panicButton = button("Panic", () => this.act(() => post("/panic")), "danger");
    this.clearPanicButton = button("Clear panic", () => this.act(() => post("/panic/clear")));
    this.clearPanicButton.disabled = true;
    this.health = el("span", { class: "muted" });

    this.firstLaunch = el("div", { class: "notice", hidden: true }, "No buses yet: add one below, then press Start.");
    this.rebuilding = el("div", { class: "notice", hidden: true }, "Rebuilding the buses\u2026");
    this.waiting = el("div", { class: "notice", hidden: true }, "Waiting for the first status from the processor\u2026");
    this.stopReason = el("div", { class: "muted", hidden: true });
    this.resumed = el("div", { class: "muted", hidden: true }, "Resumed after an unclean exit.");
    this.keyboard = el("div", { class: "muted" });
    this.message = el("div", { class: "message", role: "alert", hidden: true });
    this.panicBanner = el(
      "div",
      { class: "banner panic", role: "alert", hidden: true },
      "Panic: every output is silent until Clear panic is pressed. The master mute is separate and does not clear it.",
    );
    this.noAudioSession = el("div", { class: "banner simulated", role: "status", hidden: true }, NO_AUDIO_SESSION);
    this.playback = el("div", { class: "banner playback", role: "status", hidden: true });
    this.statusError = el("div", { class: "status-error", role: "status", hidden: true });
    // The last session's buses could not be read: said as the windows say it, until dismissed.
    this.workingSetTitle = el("strong");
    this.workingSetText = el("div", { class: "report-text" });
    this.workingSetReport = el(
      "div",
      { class: "banner unreadable", role: "alert", hidden: true },
      el("div", { class: "report-lines" }, this.workingSetTitle, this.workingSetText),
      button("Dismiss", () => this.dismissWorkingSetReport()),
    );
    this.deviceChange = el("div", { class: "notice device-change", role: "status", hidden: true });

    // Master.
    this.masterVolume = new VolumeSlider("Master volume", (db) => this.act(() => post("/master-volume", { volumeDb: db })));
    this.masterMute = el("button", {
      type: "button",
      class: "toggle mute",
      text: "Mute",
      "aria-pressed": "false",
      onclick: () => this.act(() => post("/master-mute")),
    });
    this.masterMeter = el("canvas", { class: "meter", role: "img", "aria-label": "Master meter" });
    this.masterSpectrum = el("canvas", { class: "spectrum", role: "img", "aria-label": "Master spectrum" });
    this.masterSpectrumCaption = el("div", { class: "muted spectrum-caption", hidden: true });

    // Buses.
    this.busList = el("div", { class: "buses" });
    this.addDevice = el("select", { "aria-label": "Device for the new bus" });
    this.addDevice.addEventListener("focus", () => this.loadDevices());
    const addBus = button("Add bus", () => {
      if (!this.addDevice.value) return;
      this.act(() => post("/bus/add", { deviceUID: this.addDevice.value })).then(() => this.loadDevices());
    }, "primary");

    // Profiles.
    this.profileName = el("input", { type: "text", "aria-label": "Profile name", placeholder: "Profile name", maxlength: "200" });
    this.profileList = el("ul", { class: "profiles" });
    this.profileState = el("div", { class: "muted profile-state" });
    this.question = el("div", { class: "question load", role: "alertdialog", hidden: true });
    this.saveQuestion = el("div", { class: "question save-over", role: "alertdialog", hidden: true });
    // One line per deleted profile the program still keeps, newest first, each with its Undo.
    this.undoList = el("div", { class: "undo-list" });
    this.deletedUndos = new Map();
    this.storedProfiles = [];
    const saveAs = button("Save as", () => this.saveAs(), "primary");

    this.root.replaceChildren(
      el(
        "header",
        { class: "top" },
        el("h1", { text: "Veltro DSP" }),
        this.connection,
        this.processingBadge,
        this.startButton,
        this.stopButton,
        this.abButton,
        this.panicButton,
        this.clearPanicButton,
        el("span", { class: "spacer" }),
        this.health,
      ),
      this.noAudioSession,
      this.playback,
      this.panicBanner,
      this.message,
      this.workingSetReport,
      this.statusError,
      this.deviceChange,
      this.waiting,
      this.rebuilding,
      this.firstLaunch,
      el("div", { class: "status-lines" }, this.stopReason, this.resumed, this.keyboard),
      el(
        "section",
        { class: "card master" },
        el("h2", { text: "Master" }),
        el("div", { class: "row" }, this.masterVolume.input, this.masterVolume.readout, this.masterMute),
        el("div", { class: "row meter-row" }, this.masterMeter),
        this.masterSpectrum,
        this.masterSpectrumCaption,
      ),
      el("h2", { text: "Buses" }),
      this.busList,
      el("section", { class: "card add-bus" }, el("h2", { text: "Add bus" }), el("div", { class: "row" }, this.addDevice, addBus)),
      el(
        "section",
        { class: "card" },
        el("h2", { text: "Profiles" }),
        el("div", { class: "row" }, this.profileName, saveAs),
        this.profileState,
        this.saveQuestion,
        this.question,
        this.undoList,
        this.profileList,
      ),
    );
  }

  async startProcessing() {
    const reply = await this.act(() => post("/processing/start"));
    if (reply && reply.processing === false)
      this.showMessage(reply.error ? `Processing did not start: ${reply.error}` : "Processing did not start.", "startRefused");
  }

  async profileAction(send) {
    if ((await this.act(send)) !== null) this.profileName.value = "";
    this.loadProfiles();
  }

  // Save as: a name another stored profile has asks first.
  async saveAs() {
    const name = this.profileName.value.trim();
    if (!name) {
      if (this.profileName.value !== "") this.showMessage(saveAsProblem(name));
      return;
    }
    if ((await this.saveProfileAs(name, this.saveQuestion)) !== null) this.profileName.value = "";
    this.loadProfiles();
  }

  // Every save under a typed name: when it would replace another stored profile it asks in `place`
  // first. The program tells, comparing the names as every path does ("Café" typed decomposed is
  // the stored "Café"). Resolves with the reply, or null when nothing was saved.
  async saveProfileAs(name, place) {
    let existing = null;
    const reply = await this.act(() =>
      post("/profile/save", { name, replace: false }).catch((error) => {
        if (error.status !== 409 || !error.data || typeof error.data.existing !== "string") throw error;
        existing = error.data.existing;
        return null;
      }),
    );
    if (existing === null) return reply;
    const save = () => this.act(() => post("/profile/save", { name }));
    const question = saveOverQuestion(existing);
    return this.guard("saveOverProfile", { act: save, question, ask: (q) => this.askInPlace(place, q) });
  }

  // A question in `place`: its title and detail, Cancel (focused, also Escape) and its confirm
  // button. Resolves with the answer; a newer question in the same place answers the older one no.
  askInPlace(place, question) {
    if (place.answer) place.answer(false);
    return new Promise((resolve) => {
      const answer = (yes) => {
        if (place.stopHearing) place.stopHearing();
        place.answer = null;
        place.hidden = true;
        place.replaceChildren();
        resolve(yes);
      };
      const button = (text, onclick, cls = "") => el("button", { type: "button", text, onclick, class: cls });
      const cancel = button("Cancel", () => answer(false));
      place.answer = answer;
      place.replaceChildren(
        el("strong", { text: question.title }),
        el("div", { class: "muted", text: question.detail }),
        el("div", { class: "row" }, cancel, button(question.confirm, () => answer(true), "danger")),
      );
      place.onkeydown = (event) => {
        if (event.key === "Escape") answer(false);
      };
      place.hidden = false;
      hearOnlyNewKeys(place);
      cancel.focus();
    });
  }

  async loadProfiles() {
    const requestedAt = performance.now();
    const data = await this.readOrSay("/profiles");
    if (data === null) return;
    this.showProfiles(data, requestedAt);
  }

  // The poller's reading: the list is drawn again only when what it lists changed (another client
  // saved or deleted a profile), so a row that holds the focus keeps it.
  onProfiles(data, requestedAt) {
    if (profilesKey(data) !== this.shownProfilesKey) this.showProfiles(data, requestedAt);
  }

  showProfiles(data, requestedAt) {
    this.shownProfilesKey = profilesKey(data);
    const names = Array.isArray(data.profiles) ? data.profiles : [];
    this.storedProfiles = names;
    if (Array.isArray(data.deleted)) this.followDeletedProfiles(data.deleted, requestedAt);
    const button = (text, onclick, cls = "small") => el("button", { type: "button", text, onclick, class: cls });
    this.profileList.replaceChildren(
      ...names.map((name) => {
        const active = sameProfileName(name, data.active);
        const target = () => this.profileName.value.trim();
        return el(
          "li",
          { class: active ? "active" : "" },
          el("span", { class: "profile-name", text: name }),
          active ? el("span", { class: "badge good", text: "Active" }) : null,
          active && this.status && this.status.activeProfileModified === true
            ? el("span", { class: "badge modified", text: "Modified" })
            : null,
          el("span", { class: "spacer" }),
          button("Load", () => this.loadProfile(name)),
          button("Rename", () => {
            const to = target();
            if (!to) return this.showMessage("Type the new name in the profile name field first.");
            this.profileAction(() => post("/profile/rename", { from: name, to }));
          }),
          button("Duplicate", () => this.profileAction(() => post("/profile/duplicate", { name }))),
          button("Delete", () => this.deleteProfile(name, active), "small danger"),
        );
      }),
    );
    if (names.length === 0) this.profileList.append(el("li", { class: "muted", text: "No saved profiles." }));
  }

  // Load asks first when the buses hold work no profile keeps; otherwise it loads at once.
  async loadProfile(name) {
    const status = await this.readOrSay("/status");
    if (status === null) return;
    const question = loadQuestion(status, name);
    if (!question) return this.profileAction(() => post("/profile/load", { name }));
    this.ask(question, name);
  }

  // The question in place above the list: Save (into the active profile) or Save as… (a name field
  // with a free name first, then the save), Discard, Cancel (also Escape). Each save loads after it.
  ask(question, target) {
    const button = (text, onclick, cls = "") => el("button", { type: "button", text, onclick, class: cls });
    const close = () => {
      if (this.question.stopHearing) this.question.stopHearing();
      this.question.hidden = true;
      this.question.replaceChildren();
    };
    const load = () => {
      close();
      return this.profileAction(() => post("/profile/load", { name: target }));
    };
    const note = el("div", { class: "field-error", hidden: true });
    const field = el("input", { type: "text", "aria-label": "New profile name", maxlength: "200", hidden: true });
    const replace = el("div", { class: "question replace", role: "alertdialog", hidden: true });
    const saveAs = async () => {
      if (field.hidden) {
        field.hidden = false;
        field.value = suggestedName(this.storedProfiles);
        field.focus();
        field.select();
        return;
      }
      const problem = saveAsProblem(field.value);
      note.hidden = problem === "";
      setText(note, problem);
      if (problem) return;
      if ((await this.saveProfileAs(field.value, replace)) !== null) await load();
    };
    const save = async () => {
      if ((await this.act(() => post("/profile/save", { name: question.saveInto }))) !== null) await load();
    };
    field.addEventListener("keydown", (event) => {
      if (event.key === "Enter") saveAs();
    });
    const primary = button(question.save, question.saveInto ? save : saveAs, "primary");
    this.question.replaceChildren(
      el("strong", { text: question.title }),
      el("div", { class: "muted", text: question.detail }),
      field,
      note,
      replace,
      el("div", { class: "row" }, button("Cancel", close), button("Discard", load), primary),
    );
    this.question.onkeydown = (event) => {
      if (event.key === "Escape" && replace.hidden) close();
    };
    this.question.hidden = false;
    hearOnlyNewKeys(this.question);
    primary.focus();
  }

  // Deletes at once and offers the undo while the program keeps the file.
  async deleteProfile(name, wasActive) {
    await this.guard("deleteProfile", {
      act: () => this.act(() => del(`/profile/${encodeURIComponent(name)}`)),
      undoText: (reply) => (typeof reply.undoSeconds === "number" ? deletedText(name, wasActive) : null),
      offer: (text, reply) => this.offerDeletedUndo(name, text, reply.undoSeconds),
    });
    this.loadProfiles();
  }

  // Each deleted profile keeps its own line and Undo for as long as the program keeps its file,
  // whatever question or notice comes meanwhile.
  offerDeletedUndo(name, text, seconds) {
    let line = this.deletedUndos.get(name);
    if (!line) {
      line = el("div", { class: "notice undo", role: "status" });
      line.dataset.profile = name;
      this.deletedUndos.set(name, line);
    }
    this.undoList.prepend(line);
    clearTimeout(line.undoTimer);
    const undo = el("button", {
      type: "button",
      text: "Undo",
      class: "small",
      "aria-label": `Undo: ${text}`,
      onclick: async () => {
        this.dropDeletedUndo(name);
        await this.act(() => post("/profile/restore", { name }));
        this.loadProfiles();
      },
    });
    line.replaceChildren(el("span", { text }), " ", undo);
    line.offeredAt = performance.now();
    line.undoTimer = setTimeout(() => this.dropDeletedUndo(name), Math.max(0, seconds) * 1000);
  }

  dropDeletedUndo(name) {
    const line = this.deletedUndos.get(name);
    if (!line) return;
    clearTimeout(line.undoTimer);
    line.remove();
    this.deletedUndos.delete(name);
  }

  // The program's list of deletions it still keeps: a line for each one not offered yet (deleted
  // elsewhere, or before the last quit), none for one it no longer keeps (restored or ended).
  followDeletedProfiles(kept, requestedAt) {
    const listed = new Set(kept.map((k) => k.name));
    for (const [name, line] of [...this.deletedUndos]) {
      if (!listed.has(name) && line.offeredAt < requestedAt) this.dropDeletedUndo(name);
    }
    for (const k of kept) {
      if (typeof k.name !== "string" || this.deletedUndos.has(k.name) || !(k.undoSeconds > 0)) continue;
      const text =
        k.replacedByImport === true
          ? k.beforeLastQuit === true
            ? replacedBeforeLastQuitText(k.name)
            : replacedByImportText(k.name)
          : k.beforeLastQuit === true
            ? deletedBeforeLastQuitText(k.name)
            : deletedText(k.name, false);
      this.offerDeletedUndo(k.name, text, k.undoSeconds);
    }
  }

  async dismissWorkingSetReport() {
    this.dismissedReport = this.workingSetText.textContent;
    this.workingSetReport.hidden = true;
    await this.act(() => post("/working-set/dismiss-report"));
  }

  // The one way the page runs an operation that replaces or removes what the user set, as GUARDS has
  // it: "asks" `question` through `ask` (a question in the page) and acts once confirmed,
  // or "undo": acts, then offers the undo that `undoText(reply)` names (none when it gives null),
  // through `offer`, else in `bar`. Resolves with the reply, or null when nothing was done.
  async guard(operation, { act, question, ask, bar, undoText, undo, offer }) {
    if (GUARDS[operation] === "asks") return (await ask(question)) ? act() : null;
    if (GUARDS[operation] !== "undo") throw new Error(`No guard for ${operation}`);
    const reply = await act();
    if (reply === null) return null;
    const text = undoText(reply);
    if (text && offer) offer(text, reply);
    else if (text) this.offerUndo(bar, text, () => undo(reply));
    return reply;
  }

  // The offer in place: its text and Undo, for UNDO_MS; a newer offer in the same bar replaces it.
  offerUndo(bar, text, undo) {
    clearTimeout(bar.undoTimer);
    const button = el("button", {
      type: "button",
      text: "Undo",
      class: "small",
      onclick: async () => {
        bar.hidden = true;
        clearTimeout(bar.undoTimer);
        await undo();
      },
    });
    bar.replaceChildren(el("span", { text }), " ", button);
    bar.hidden = false;
    bar.undoTimer = setTimeout(() => (bar.hidden = true), UNDO_MS);
  }

  async loadDevices() {
    if (this.devicesLoading) return;
    this.devicesLoading = true;
    try {
      const data = await get("/devices");
      this.devices = Array.isArray(data.devices) ? data.devices : [];
      setOptions(this.addDevice, this.devices.map((d) => [d.uid, d.label || d.name]));
    } catch (error) {
      this.link.failed(error);
    } finally {
      this.devicesLoading = false;
    }
  }

  onStatus(status, requestedAt) {
    const rebuilding = status.rebuilding === true;
    this.rebuilding.hidden = !rebuilding;
    const empty = !Array.isArray(status.buses);
    this.waiting.hidden = !(empty && !rebuilding);
    if (empty) return;
    const wasProcessing = this.status ? this.status.processing : null;
    this.status = status;
    if (wasProcessing !== null && wasProcessing !== status.processing) this.loadDevices();
    const now = performance.now() / 1000;

    const notices = statusNotices(status);
    setText(this.processingBadge, notices.playback ? notices.playback.word : status.processing ? "Processing" : "Stopped");
    this.processingBadge.className = `badge ${notices.playback ? "bad" : status.processing ? "good" : ""}`;
    this.playback.hidden = notices.playback === null;
    setText(this.playback, notices.playback ? notices.playback.text : "");
    const caption = spectrumCaption(status.processing);
    setText(this.masterSpectrumCaption, caption);
    this.masterSpectrumCaption.hidden = caption === "";
    this.showHealth();
    this.startButton.disabled = status.processing;
    this.stopButton.disabled = !status.processing;
    this.abButton.setAttribute("aria-pressed", status.userVoicingBypassed ? "true" : "false");
    this.firstLaunch.hidden = status.buses.length > 0;
    this.stopReason.hidden = notices.stopReason === "";
    setText(this.stopReason, notices.stopReason);
    this.panicBanner.hidden = !notices.panic;
    this.noAudioSession.hidden = !notices.noAudioSession;
    this.clearPanicButton.disabled = !notices.panic;
    const report = unreadableWorkingSetReport(status);
    this.workingSetReport.hidden = report === null || report.text === this.dismissedReport;
    setText(this.workingSetTitle, report ? report.title : "");
    setText(this.workingSetText, report ? report.text : "");
    this.statusError.hidden = notices.error === null;
    setText(this.statusError, notices.error === null ? "" : `Error: ${notices.error}`);
    this.deviceChange.hidden = notices.deviceChange === null;
    setText(this.deviceChange, notices.deviceChange ?? "");
    this.masterSilent = masterMuted(status);
    this.resumed.hidden = !status.resumedFromUnclean;
    setText(this.keyboard, status.keyboardVolumeStatus || "");
    setText(this.profileState, activeProfileText(status));
    const profileKey = `${status.activeProfile ?? ""}\n${status.activeProfileModified === true}`;
    if (this.profileKey !== undefined && this.profileKey !== profileKey) this.loadProfiles();
    this.profileKey = profileKey;

    this.masterVolume.show(status.masterVolumeDb, requestedAt);
    this.masterMute.setAttribute("aria-pressed", status.isMasterMuted ? "true" : "false");
    const [left, right] = masterPeaks(status.buses);
    this.masterMeters[0].feed(left, now);
    this.masterMeters[1].feed(right, now);

    // Strips in the status order, updated in place.
    const seen = new Set();
    status.buses.forEach((bus, index) => {
      seen.add(bus.id);
      let strip = this.strips.get(bus.id);
      if (!strip) {
        strip = new BusStrip(bus.id, this);
        this.strips.set(bus.id, strip);
      }
      if (this.busList.children[index] !== strip.root) this.busList.insertBefore(strip.root, this.busList.children[index] || null);
      const silent = this.masterSilent || busMuted(bus, status.buses);
      strip.update(bus, requestedAt, status.processing, this.devices, now, this.settled(requestedAt), silent);
      strip.updateTiming(this.measurement.get(bus.id));
    });
    for (const [id, strip] of this.strips) {
      if (!seen.has(id)) {
        strip.root.remove();
        this.strips.delete(id);
      }
    }
    const strips = [...this.strips.values()].map((strip) => [strip.id, Boolean(strip.muted)]);
    const buses = status.buses.map((b) => [b.id, b.peakLeft, b.peakRight, b.rendering]);
    this.statusKey = drawnKey([status.processing, Boolean(this.masterSilent), strips, buses]);
    this.drawIfChanged(`${this.statusKey}\n${this.spectrumKey}`);
  }

  onMeasurement(doc) {
    this.measurement = new Map((doc.buses || []).map((b) => [b.id, b]));
    for (const [id, strip] of this.strips) strip.updateTiming(this.measurement.get(id));
  }

  // The uptime goes on between readings on the page's own clock.
  onHealth(health) {
    this.healthReading = { health, at: performance.now() };
    this.showHealth();
  }

  showHealth() {
    if (!this.healthReading) return;
    const { health, at } = this.healthReading;
    const up = typeof health.uptimeSeconds === "number" ? health.uptimeSeconds + (performance.now() - at) / 1000 : null;
    setText(this.health, `v${health.version} \u00b7 up ${formatDuration(up)}`);
  }

  setConnected(connected, failures = 0) {
    if (connected) {
      setText(this.connection, "Connected");
      this.connection.className = "badge good";
    } else {
      setText(this.connection, failures > 1 ? "Not connected \u2013 retrying" : "Not connected");
      this.connection.className = "badge bad";
    }
  }

  frame() {
    const now = performance.now() / 1000;
    const processing = Boolean(this.status && this.status.processing);
    const anyRendering = Boolean(this.status && this.status.buses.some((b) => b.rendering));
    drawMeter(
      this.masterMeter,
      this.masterMeters.map((m) => ({ level: m.level(now), hold: m.hold(now), clipped: m.clipped(now) })),
      anyRendering,
      Boolean(this.masterSilent),
    );
    const s = this.spectrum;
    drawSpectrum(this.masterSpectrum, s && s.bandsHz, s && s.master, s && s.peakHold && s.peakHold.master, processing);
    for (const strip of this.strips.values()) strip.draw(now, s);
    // Falling bars, held peaks and clip markers move on without new readings.
    const meters = [...this.masterMeters, ...[...this.strips.values()].flatMap((strip) => strip.meters)];
    return meters.some((m) => !m.settled(now));
  }

  // New readings: a frame when what they draw differs from what was drawn.
  drawIfChanged(key) {
    if (key === this.drawnKey) return;
    this.drawnKey = key;
    this.redraw.request();
  }

  onSpectrum(spectrum) {
    this.spectrum = spectrum;
    const s = spectrum || {};
    this.spectrumKey = drawnKey([s.bandsHz, s.master, s.buses, s.peakHold]);
    this.drawIfChanged(`${this.statusKey}\n${this.spectrumKey}`);
  }

  start() {
    this.link.start();
    document.addEventListener("visibilitychange", () => {
      if (!document.hidden) this.link.visible();
    });
    window.addEventListener("resize", () => this.redraw.request());
    window.matchMedia("(prefers-color-scheme: dark)").addEventListener("change", () => this.redraw.request());
    this.loadDevices();
    this.loadProfiles();
    this.redraw.request();
  }
}

// What the profile list shows of a /profiles reading (the undo seconds left aside).
function profilesKey(data) {
  const deleted = Array.isArray(data.deleted) ? data.deleted.map((d) => d.name) : [];
  return JSON.stringify([data.profiles, data.active, data.unreadable, deleted]);
}

const root = document.getElementById("app");
if (framedByOtherOrigin()) {
  root.replaceChildren(
    el(
      "div",
      { class: "notice framed" },
      "This console does not run inside another site's page. Open it directly in its own browser tab.",
    ),
  );
} else {
  new Console(root).start();
}
