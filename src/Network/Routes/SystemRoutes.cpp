/*
 * Answers the routes for master level, mute and comparison, processing, adding a bus, panic,
 * profiles, track metadata, the window and the working-set report. Each handler starts on the
 * server thread, where those that need input read and check it and refuse bad input with 400. It
 * then hands the call to RouteContext::onMain, whose step runs on the main thread, acts through
 * the bound groups and sends the reply itself. Controller state is read and changed only in those
 * steps. A step captures its values by copy or move, since the handler may have returned before it
 * runs.
 */
#include "Network/Routes/SystemRoutes.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Models/LevelRange.hpp"
#include "Models/NowPlayingMetadata.hpp"
#include "Network/Documents/APIRouterView.hpp"
#include "Network/Documents/ReadDocuments.hpp"
#include "Network/Routes/BodyField.hpp"
#include "Network/LocalAPIGroups.hpp"
#include "Network/LocalAPIServer.hpp"
#include "Profiles/ProfileManager.hpp"

namespace veltro {

namespace {

using Call = RouteContext::Call;
using Route = APIRoute;
using json = nlohmann::json;

// Shared by save, load, duplicate and restore, so a missing name gets the same 400 text on each of
// them.
constexpr std::string_view kMissingName = "Missing 'name'";
// The default fallback below: a save, rename or duplicate that fails without a known reason gets
// this text, while delete passes its own.
constexpr std::string_view kSaveFailed = "Failed to save profile";

// "Profile '<name>' could not be <done>: <why>", or `fallback` when the store knows no reason.
json failedProfileWrite(const ProfileCommands& profiles, const std::string& name, std::string_view done,
                        std::string_view fallback = kSaveFailed) {
    // The store reports only its last failure, so build this reply straight after the write that
    // failed. With name "Base", done "saved" and the reason "disk full" the error reads "Profile
    // 'Base' could not be saved: disk full".
    const std::string why = profiles.lastProfileFailure();
    if (why.empty()) return json{{"error", fallback}};
    return json{{"error", "Profile '" + name + "' could not be " + std::string(done) + ": " + why}};
}

// Profile names become file names: only names the profile store accepts pass, and a refusal says why.
std::string invalidProfileName(std::string_view name) {
    // Call this only after `isValidProfileName` has refused the name; the text after the colon
    // comes from `profileNameProblem`.
    return "Invalid profile name: " + ProfileManager::profileNameProblem(name);
}

// The stored profile the name names, as listed: names are one profile whatever the composition
// of their characters.
std::optional<std::string> storedAs(const ProfileCommands& profiles, const std::string& name) {
    // The first match wins and is returned in the store's own spelling, which can differ from the
    // spelling asked for. Save quotes that spelling back as "existing".
    for (auto& stored : profiles.availableProfiles())
        if (ProfileManager::sameName(stored, name)) return std::move(stored);
    return std::nullopt;
}

bool isStored(const ProfileCommands& profiles, const std::string& name) { return storedAs(profiles, name).has_value(); }

// Why a listed profile cannot be loaded; nothing when it can.
std::optional<std::string> unreadableReason(const ProfileCommands& profiles, const std::string& name) {
    // Compares with `sameName`, as `storedAs` does, so a name finds its entry here under the same
    // rule that finds it in the list. The text quotes the name as the caller wrote it.
    for (auto& profile : profiles.unreadableProfiles())
        if (ProfileManager::sameName(profile.name, name)) return "Profile '" + name + "' could not be loaded: " + profile.reason;
    return std::nullopt;
}

// The non-empty "name" of duplicate and restore (a stored name), or the refusal.
std::optional<std::string> profileNameRefusal(const std::optional<std::string>& name) {
    // The missing check comes first because the next line dereferences the name. When this
    // function returns nothing, the name holds a non-empty value, and callers rely on that to move
    // it out of the optional.
    if (!name || name->empty()) return std::string(kMissingName);
    if (!ProfileManager::isValidProfileName(*name)) return invalidProfileName(*name);
    return std::nullopt;
}

// A name a profile is to be stored under, as every path takes one; nothing when it may be.
std::optional<std::string> newNameRefusal(std::string_view name) {
    // An empty problem text means the name is accepted. Save and the "to" of a rename go through
    // this check; names that should already be stored are checked with `isValidProfileName`
    // instead.
    const std::string problem = ProfileManager::newNameProblem(name);
    if (problem.empty()) return std::nullopt;
    return "Invalid profile name: " + problem;
}

}  // namespace

// Binds each route of this set to its member function through `binder`. The handlers own what they
// need, so nothing refers to `context` or `binder` after this returns.
void SystemRoutes::install(const RouteContext& context, const RouteContext::Binder& binder) {
    const auto bind = [&](Route route, void (SystemRoutes::*handler)(Call) const) {
        // Every handler carries its own SystemRoutes built over a copy of the context. The
        // captured object is const inside the lambda, which is why the member functions must be
        // const too.
        binder(route, [routes = SystemRoutes(context), handler](Call call) { (routes.*handler)(std::move(call)); });
    };
    bind(Route::MasterVolume, &SystemRoutes::handleMasterVolume);
    bind(Route::MasterMute, &SystemRoutes::handleMasterMute);
    bind(Route::ProcessingStart, &SystemRoutes::handleProcessingStart);
    bind(Route::ProcessingStop, &SystemRoutes::handleProcessingStop);
    bind(Route::ABCompare, &SystemRoutes::handleABCompare);
    bind(Route::BusAdd, &SystemRoutes::handleBusAdd);
    bind(Route::Panic, &SystemRoutes::handlePanic);
    bind(Route::PanicClear, &SystemRoutes::handlePanicClear);
    bind(Route::ProfileSave, &SystemRoutes::handleProfileSave);
    bind(Route::ProfileLoad, &SystemRoutes::handleProfileLoad);
    bind(Route::ProfileRename, &SystemRoutes::handleProfileRename);
    bind(Route::ProfileDuplicate, &SystemRoutes::handleProfileDuplicate);
    bind(Route::ProfileDelete, &SystemRoutes::handleProfileDelete);
    bind(Route::ProfileRestore, &SystemRoutes::handleProfileRestore);
    bind(Route::Metadata, &SystemRoutes::handleMetadata);
    bind(Route::WindowShow, &SystemRoutes::handleShowWindow);
    bind(Route::WorkingSetReportDismiss, &SystemRoutes::handleWorkingSetReportDismiss);
}

// Sets the master level from "volumeDb". A call without a JSON object as its body and a body
// without a usable number get different 400 texts, so the body is tested first.
void SystemRoutes::handleMasterVolume(Call call) const {
    if (!call.body) return context_.replyError(call, 400, BodyField::kMissingBody);
    const auto requested = BodyField::number(call.body, "volumeDb");
    if (!requested) return context_.replyError(call, 400, "Missing required field: volumeDb (float)");
    // Bounded here, before the post, so the step captures only a float that already lies in the
    // volume range. A request beyond either end is not refused: it is set to a value within the
    // range.
    const float db = RouteContext::clampedDb(*requested, levellimits::kVolumeDb);
    context_.onMain(std::move(call), [db](LocalAPIServer& server, const LocalAPIGroups& api, Call& c) {
        api.master->setMasterVolume(db);
        // Read back after the set, so the reply gives the level the controller now reports, not
        // the number the caller sent.
        const double held = ReadDocuments::twoDecimals(api.readings.master->masterLevel().get());
        server.sendResponse(c.connection, 200, json{{"ok", true}, {"masterVolumeDb", held}});
    });
}

// Flips the mute and takes no wanted state from the request, so repeating a call undoes it. The
// reply reads the state after the toggle, which tells the caller which way it went.
void SystemRoutes::handleMasterMute(Call call) const {
    context_.onMain(std::move(call), [](LocalAPIServer& server, const LocalAPIGroups& api, Call& c) {
        api.master->toggleMasterMute();
        server.sendResponse(c.connection, 200, json{{"ok", true}, {"muted", api.readings.master->masterMuted().get()}});
    });
}

// Answers 200 with "ok" true even when processing did not start; a caller has to look at
// "processing", and at "error" when it is there.
void SystemRoutes::handleProcessingStart(Call call) const {
    context_.onMain(std::move(call), [](LocalAPIServer& server, const LocalAPIGroups& api, Call& c) {
        api.processing->startProcessing();
        json reply{{"ok", true}, {"processing", api.readings.status->processing().get()}};
        // Not started: the answer says why, as the status document does.
        if (!api.readings.status->processing().get())
            if (auto why = api.readings.status->error().get()) reply["error"] = *why;
        server.sendResponse(c.connection, 200, reply);
    });
}

// "processing" is read after the stop, so the reply reports the resulting state instead of
// assuming it.
void SystemRoutes::handleProcessingStop(Call call) const {
    context_.onMain(std::move(call), [](LocalAPIServer& server, const LocalAPIGroups& api, Call& c) {
        api.processing->stopProcessing(true);
        server.sendResponse(c.connection, 200, json{{"ok", true}, {"processing", api.readings.status->processing().get()}});
    });
}

void SystemRoutes::handleABCompare(Call call) const {
    context_.onMain(std::move(call), [](LocalAPIServer& server, const LocalAPIGroups& api, Call& c) {
        // The toggle returns whether it took effect. The bypass state is read after it in both
        // cases, so the 400 reply also tells the caller which side is being heard.
        const bool changed = api.master->toggleABCompare();
        const bool bypassed = api.readings.master->abComparing().get();
        if (!changed) {
            return server.sendResponse(c.connection, 400,
                                       json{{"error", "Invalid voicing settings; comparison was not changed"},
                                            {"ok", false},
                                            {"userVoicingBypassed", bypassed}});
        }
        server.sendResponse(c.connection, 200, json{{"ok", true}, {"userVoicingBypassed", bypassed}});
    });
}

void SystemRoutes::handleBusAdd(Call call) const {
    // Only an absent value is refused here. Whether the UID names a device is found out in the
    // step, where a failed add becomes a 404.
    auto uid = BodyField::text(call.body, "deviceUID");
    if (!uid) return context_.replyError(call, 400, "Missing 'deviceUID'");
    context_.onMain(std::move(call), [uid = std::move(*uid)](LocalAPIServer& server, const LocalAPIGroups& api,
                                                            Call& c) {
        // Checked before the add, so a full set of buses is left as it is. The text gets the count
        // the add would have led to: with 4 buses held and a limit of 4, it is asked about 5.
        if (const auto count = api.readings.buses->buses().get().size(); count >= kMaxOutputBuses) {
            return server.sendResponse(c.connection, 409,
                                       json{{"error", "Cannot add a bus: " + tooManyBusesText(count + 1)}});
        }
        const auto id = api.buses->addBusByDeviceUID(uid);
        // Past this line `id` holds a value, which the search of the running buses and the reply
        // both rely on.
        if (!id) return server.sendResponse(c.connection, 404, json{{"error", "Device not found: " + uid}});
        // A bus added while processing runs joins it; otherwise it plays from the next start.
        bool running = false;
        // The engine view may be null, so it is tested before it is used. With processing off the
        // engine is not asked and `running` stays false.
        if (const APIRouterView* router = api.readings.meters->engine(); router != nullptr && api.readings.status->processing().get()) {
            const auto buses = router->runningBuses();
            // The engine's own list decides: a bus that was added but is not in it counts as not
            // running, even while processing is on.
            running = std::any_of(buses.begin(), buses.end(), [&](const APIRouterView::RunningBus& b) { return b.id == *id; });
        }
        json reply{{"ok", true}, {"busId", id->text()}, {"running", running}};
        if (!running) {
            // Two cases share `running` == false. With processing on, the bus failed to join and
            // the status error is quoted, or "no reason given" when there is none; with processing
            // off, it only waits for the next start.
            reply["waiting"] = api.readings.status->processing().get() ? "The bus could not start in the running session: " +
                                                             api.readings.status->error().get().value_or("no reason given")
                                                       : std::string("It plays from the next start of processing.");
        }
        server.sendResponse(c.connection, 200, reply);
    });
}

// "panicked" is a fixed value in this reply and in that of the clear route; neither step reads the
// state back.
void SystemRoutes::handlePanic(Call call) const {
    context_.onMain(std::move(call), [](LocalAPIServer& server, const LocalAPIGroups& api, Call& c) {
        api.master->triggerPanic();
        server.sendResponse(c.connection, 200, json{{"ok", true}, {"panicked", true}});
    });
}

void SystemRoutes::handlePanicClear(Call call) const {
    context_.onMain(std::move(call), [](LocalAPIServer& server, const LocalAPIGroups& api, Call& c) {
        api.master->clearPanic();
        server.sendResponse(c.connection, 200, json{{"ok", true}, {"panicked", false}});
    });
}

// Stores the current setup under "name". The step refuses in a fixed order: a clash with a similar
// name, then a stored profile the caller asked to keep, then a failed write.
void SystemRoutes::handleProfileSave(Call call) const {
    auto name = BodyField::text(call.body, "name");
    if (!name || name->empty()) return context_.replyError(call, 400, kMissingName);
    // Needs the name to be present and non-empty, as checked above, because it is dereferenced
    // here.
    if (const auto refusal = newNameRefusal(*name)) return context_.replyError(call, 400, *refusal);
    // false: a stored profile other than the active one is not written over; the answer names it.
    const bool mayReplace = BodyField::flag(call.body, "replace").value_or(true);
    context_.onMain(std::move(call), [name = std::move(*name), mayReplace](LocalAPIServer& server,
                                                                          const LocalAPIGroups& api, Call& c) {
        // "Base " beside "Base" would look like one profile in every list.
        if (const auto clashing = ProfileManager::clashIn(api.profiles->availableProfiles(), name))
            return server.sendResponse(c.connection, 409, json{{"error", "Profile '" + name + "' could not be saved: " +
                                                                         ProfileManager::clashText(*clashing)}});
        // A script replaces a stored profile at once; the answer says it did.
        const std::optional<std::string> stored = storedAs(*api.profiles, name);
        // Taken before the save, since afterwards the name would be found whether or not it was
        // new.
        const bool replaced = stored.has_value();
        const std::optional<std::string>& active = api.readings.profiles->activeProfile().get();
        // Saving over the active profile is allowed even with "replace" false. With "Base" stored
        // and "Night" active, {"name": "Base", "replace": false} gets 409 and "existing": "Base";
        // with "Base" active it is saved and "replaced" is true.
        if (stored && !mayReplace && !(active && ProfileManager::sameName(*active, name)))
            return server.sendResponse(c.connection, 409, json{{"error", "A profile named '" + *stored + "' already exists"},
                                                              {"existing", *stored}});
        if (!api.profiles->saveProfile(name))
            return server.sendResponse(c.connection, 500, failedProfileWrite(*api.profiles, name, "saved"));
        server.sendResponse(c.connection, 200, json{{"ok", true}, {"name", name}, {"replaced", replaced}});
    });
}

// Loads a stored profile and reports what it displaced. An unknown name is 404, and a listed one
// that fails to load is 422 with the store's reason.
void SystemRoutes::handleProfileLoad(Call call) const {
    auto name = BodyField::text(call.body, "name");
    if (!name) return context_.replyError(call, 400, kMissingName);
    // An empty name is not caught as missing on this route; it gets whatever verdict
    // `isValidProfileName` gives.
    if (!ProfileManager::isValidProfileName(*name)) return context_.replyError(call, 400, invalidProfileName(*name));
    context_.onMain(std::move(call), [name = std::move(*name)](LocalAPIServer& server, const LocalAPIGroups& api,
                                                              Call& c) {
        if (!isStored(*api.profiles, name)) {
            return server.sendResponse(c.connection, 404, json{{"error", "Profile '" + name + "' not found"}});
        }
        // A script loads at once; the answer says what it replaced: the active profile, and whether
        // buses no stored profile holds went.
        const std::optional<std::string> before = api.readings.profiles->activeProfile().get();
        // This, the active name and the processing state must be read before `loadProfile`, which
        // may change all three. The active name is copied for the same reason: a reference could
        // show the new profile.
        const bool replaced = api.readings.profiles->holdsUnsavedSetup();
        const bool wasProcessing = api.readings.status->processing().get();
        // A listed file that does not read as a profile: nothing changed, and the reply says why.
        if (std::string why; !api.profiles->loadProfile(name, &why)) {
            return server.sendResponse(c.connection, 422, json{{"error", why}});
        }
        // Read a second time to compare with `wasProcessing`. An "error" is added only when
        // processing ran before and does not now; a load made while stopped reports "processing":
        // false without one.
        const bool processing = api.readings.status->processing().get();
        json reply{{"ok", true},
                   {"name", name},
                   {"unsavedChangesReplaced", replaced},
                   {"replacedProfile", before ? json(*before) : json(nullptr)},
                   {"processing", processing}};
        // Loaded, but processing could not start again: the answer says why, as the status document does.
        if (wasProcessing && !processing)
            if (auto why = api.readings.status->error().get()) reply["error"] = *why;
        server.sendResponse(c.connection, 200, reply);
    });
}

// Renames "from" to "to". The rename is tried first, and only its failure is looked into, so the
// checks below pick a status and text and do not guard the write.
void SystemRoutes::handleProfileRename(Call call) const {
    auto from = BodyField::text(call.body, "from");
    auto to = BodyField::text(call.body, "to");
    if (!from || !to || from->empty() || to->empty()) {
        return context_.replyError(call, 400, "Missing 'from' / 'to' profile names");
    }
    if (!ProfileManager::isValidProfileName(*from)) return context_.replyError(call, 400, invalidProfileName(*from));
    if (const auto refusal = newNameRefusal(*to)) return context_.replyError(call, 400, *refusal);
    context_.onMain(std::move(call), [from = std::move(*from), to = std::move(*to)](
                                        LocalAPIServer& server, const LocalAPIGroups& api, Call& c) {
        if (!api.profiles->renameProfile(from, to)) {
            // Has to come before the test for a taken name: when both names mean one stored
            // profile, `to` is found as well, and the reply would claim that another profile is in
            // the way.
            if (ProfileManager::sameName(from, to))
                return server.sendResponse(c.connection, 409, json{{"error", "The new name is the old name"}});
            if (!isStored(*api.profiles, from))
                return server.sendResponse(c.connection, 404, json{{"error", "Profile '" + from + "' not found"}});
            if (isStored(*api.profiles, to)) {
                return server.sendResponse(c.connection, 409,
                                           json{{"error", "A profile named '" + to + "' already exists"}});
            }
            if (const auto clashing = ProfileManager::clashIn(api.profiles->availableProfiles(), to, from)) {
                return server.sendResponse(c.connection, 409, json{{"error", "Profile '" + from + "' could not be renamed: " +
                                                                             ProfileManager::clashText(*clashing)}});
            }
            // Comes after the name conflicts and before the general 500, so a source that cannot
            // be read is reported as 422 with its own reason.
            if (auto why = unreadableReason(*api.profiles, from))
                return server.sendResponse(c.connection, 422, json{{"error", *why}});
            return server.sendResponse(c.connection, 500, failedProfileWrite(*api.profiles, from, "renamed"));
        }
        server.sendResponse(c.connection, 200, json{{"ok", true}, {"from", from}, {"to", to}});
    });
}

// Copies a stored profile under a name the store picks; the reply returns that name as
// "duplicate", next to the "source" asked for.
void SystemRoutes::handleProfileDuplicate(Call call) const {
    auto name = BodyField::text(call.body, "name");
    if (const auto refusal = profileNameRefusal(name)) return context_.replyError(call, 400, *refusal);
    context_.onMain(std::move(call), [name = std::move(*name)](LocalAPIServer& server, const LocalAPIGroups& api,
                                                              Call& c) {
        const auto copy = api.profiles->duplicateProfile(name);
        if (!copy) {
            // A listed source without a copy: it does not read, or the copy could not be written.
            if (auto why = unreadableReason(*api.profiles, name))
                return server.sendResponse(c.connection, 422, json{{"error", *why}});
            // Reached only when the source is not listed as unreadable. If it is stored, the write
            // is at fault and the answer is 500; otherwise there was no source, hence 404.
            if (isStored(*api.profiles, name))
                return server.sendResponse(c.connection, 500, failedProfileWrite(*api.profiles, name, "duplicated"));
            return server.sendResponse(c.connection, 404, json{{"error", "Source profile not found: " + name}});
        }
        server.sendResponse(c.connection, 200, json{{"ok", true}, {"duplicate", *copy}, {"source", name}});
    });
}

// The name comes from the path, already decoded into `call.name`, so no body is read. It travels
// to the step inside the call, not as a capture.
void SystemRoutes::handleProfileDelete(Call call) const {
    if (!ProfileManager::isValidProfileName(call.name)) return context_.replyError(call, 400, invalidProfileName(call.name));
    context_.onMain(std::move(call), [](LocalAPIServer& server, const LocalAPIGroups& api, Call& c) {
        // A name that was never stored is gone as asked; a file that stays says why, and nothing changed.
        if (!api.profiles->deleteProfile(c.name)) {
            return server.sendResponse(c.connection, 500,
                                       failedProfileWrite(*api.profiles, c.name, "deleted", "Failed to delete profile"));
        }
        json reply{{"ok", true}};
        // "undoSeconds" appears only when the store still keeps the deleted profile. Its absence
        // tells the caller that there is nothing for the restore route to bring back.
        if (const auto kept = api.profiles->deletedProfileKeptSeconds(c.name)) reply["undoSeconds"] = *kept;
        server.sendResponse(c.connection, 200, reply);
    });
}

void SystemRoutes::handleProfileRestore(Call call) const {
    auto name = BodyField::text(call.body, "name");
    if (const auto refusal = profileNameRefusal(name)) return context_.replyError(call, 400, *refusal);
    context_.onMain(std::move(call), [name = std::move(*name)](LocalAPIServer& server, const LocalAPIGroups& api,
                                                              Call& c) {
        // Asked before restoring, so a profile that was never deleted or is no longer kept gets
        // 404 and not one of the restore failures below.
        if (!api.profiles->deletedProfileKeptSeconds(name))
            return server.sendResponse(c.connection, 404,
                                       json{{"error", "The deleted profile '" + name + "' is no longer kept"}});
        if (std::string why; !api.profiles->restoreDeletedProfile(name, &why)) {
            // Tells two failures apart: if a profile of that name is stored now, the name is taken
            // and the answer is 409; if not, the restore itself failed and it is 500. The text is
            // the store's in both cases.
            const int status = isStored(*api.profiles, name) ? 409 : 500;
            return server.sendResponse(c.connection, status, json{{"error", why}});
        }
        const std::optional<std::string>& active = api.readings.profiles->activeProfile().get();
        // Evaluated after the restore, so "active" describes the state the caller is left with.
        // With no active profile it is false.
        const bool isActive = active && ProfileManager::sameName(*active, name);
        server.sendResponse(c.connection, 200, json{{"ok", true}, {"name", name}, {"active", isActive}});
    });
}

// Passes on what is known about the current track. Every field is optional on its own, but at
// least one has to be given.
void SystemRoutes::handleMetadata(Call call) const {
    if (!call.body) return context_.replyError(call, 400, BodyField::kMissingBody);
    NowPlayingMetadata metadata;
    metadata.title = BodyField::text(call.body, "title");
    metadata.artist = BodyField::text(call.body, "artist");
    metadata.album = BodyField::text(call.body, "album");
    metadata.genre = BodyField::text(call.body, "genre");
    metadata.bpm = BodyField::number(call.body, "bpm");
    metadata.mood = BodyField::text(call.body, "mood");
    metadata.isrc = BodyField::text(call.body, "isrc");
    // Tested after all seven fields are read, so a body with only "bpm" passes, while one with
    // none of the known fields is refused.
    if (metadata.isEmpty()) {
        return context_.replyError(
            call, 400, "At least one metadata field required (title, artist, album, genre, bpm, mood, isrc)");
    }
    context_.onMain(std::move(call), [metadata = std::move(metadata)](LocalAPIServer& server,
                                                                     const LocalAPIGroups& api, Call& c) {
        api.nowPlaying->didReceiveNowPlayingMetadata(metadata);
        // The reply echoes the accepted metadata with "ok" added. Keep the parentheses: with
        // braces, nlohmann::json can take the value as the single element of an array, and setting
        // "ok" by key would then throw.
        json reply(metadata.toJSON());
        reply["ok"] = true;
        server.sendResponse(c.connection, 200, reply);
    });
}

// A run without windows is not an error: both outcomes answer 200, and "shown" tells them apart.
void SystemRoutes::handleShowWindow(Call call) const {
    context_.onMain(std::move(call), [](LocalAPIServer& server, const LocalAPIGroups& api, Call& c) {
        if (api.window->showWindow()) {
            server.sendResponse(c.connection, 200, json{{"ok", true}, {"shown", true}});
        } else {
            server.sendResponse(c.connection, 200,
                                json{{"ok", true}, {"shown", false}, {"message", "This run has no windows"}});
        }
    });
}

// Takes no input and answers 200 once the call returns; the reply does not say whether there was a
// report to dismiss.
void SystemRoutes::handleWorkingSetReportDismiss(Call call) const {
    context_.onMain(std::move(call), [](LocalAPIServer& server, const LocalAPIGroups& api, Call& c) {
        api.profiles->dismissUnreadableWorkingSet();
        server.sendResponse(c.connection, 200, json{{"ok", true}});
    });
}

}  // namespace veltro
