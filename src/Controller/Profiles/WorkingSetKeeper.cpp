// The working set kept in its own file: restored at start, saved shortly after each change.
#include "Controller/Profiles/WorkingSetKeeper.hpp"

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerContext.hpp"
#include "Platform/Core/StopRequest.hpp"
#include "Platform/Text/NumberText.hpp"
#include "Profiles/WorkingSetFile.hpp"

namespace veltro {

namespace {

constexpr const char* kFailureSource = "working set";

}  // namespace

WorkingSetKeeper::WorkingSetKeeper(ControllerContext& context, BusEditor& buses) : ctx_(context), buses_(buses) {
    if (ctx_.env.workingSetFile) file_ = std::make_unique<WorkingSetFile>(*ctx_.env.workingSetFile);
}

WorkingSetKeeper::~WorkingSetKeeper() {
    if (connection_) buses_.outputBusConfigs.changed.disconnect(*connection_);
    if (pending_ != 0) ctx_.env.executor->cancel(pending_);
}

std::optional<std::vector<OutputBusConfig>> WorkingSetKeeper::restore() {
    if (!file_) return std::nullopt;
    auto stored = file_->read();
    if (!stored && stoprequest::requested()) {
        // The program ends before the file was read whole: it is neither kept aside nor written over.
        file_.reset();
        return std::nullopt;
    }
    if (!stored) {
        ctx_.logger.error("Working set: " + stored.error());
        std::string text = kUnreadablePrefix + stored.error();
        std::string why;
        if (const auto copy = file_->moveAside(&why)) {
            text += " (kept as " + copy->filename().string() + ")";
            unreadable_ = kUnreadablePrefix + stored.error() + ". The file was kept as " + copy->string() + ".";
        } else {
            ctx_.logger.error("Working set not moved aside: " + why);
            unreadable_ = kUnreadablePrefix + stored.error() + ". It could not be kept aside (" + why +
                          ") and is replaced at the next change.";
        }
        ctx_.errorMessage.set(text);
        return std::nullopt;
    }
    if (!stored->has_value()) return std::nullopt;
    if (auto text = WorkingSetFile::encode(**stored)) stored_ = std::move(text).value();
    ctx_.logger.info("Restored the working set (" + numtext::integer(static_cast<long long>((*stored)->size())) +
                     " buses)");
    return std::move(*stored);
}

void WorkingSetKeeper::reportUnreadable(const std::string& loadedInstead) {
    if (!unreadable_) return;
    ctx_.unreadableWorkingSet.set(*unreadable_ + " " + loadedInstead);
    unreadable_.reset();
}

void WorkingSetKeeper::follow() {
    if (!file_ || connection_) return;
    // Without a file the next start comes back to these buses anyway (the last-used profile's or none).
    if (!stored_) {
        if (auto text = WorkingSetFile::encode(buses_.outputBusConfigs.get())) stored_ = std::move(text).value();
    }
    connection_ = buses_.outputBusConfigs.changed.connect([this](const std::vector<OutputBusConfig>&) { changed(); });
}

void WorkingSetKeeper::changed() {
    if (pending_ != 0 && !retrying_) return;
    if (pending_ != 0) ctx_.env.executor->cancel(pending_);
    retrying_ = false;
    pending_ = ctx_.env.executor->postAfter(secondsToNanos(kSaveDelaySeconds), ctx_.whileAlive([this] {
        pending_ = 0;
        save();
    }));
}

void WorkingSetKeeper::flush() {
    if (pending_ == 0) return;
    ctx_.env.executor->cancel(pending_);
    pending_ = 0;
    retrying_ = false;
    save();
}

void WorkingSetKeeper::save() {
    auto text = WorkingSetFile::encode(buses_.storedBuses());
    // Run-time changes (device numbers) leave the stored text as it is.
    if (text && stored_ == *text) return;
    std::string error = text ? std::string() : text.error();
    if (text && file_->write(*text, &error)) {
        stored_ = std::move(text).value();
        ctx_.storageFailures.report(kFailureSource, std::nullopt);
        return;
    }
    ctx_.logger.error("Working set not saved: " + error);
    ctx_.storageFailures.report(kFailureSource, kWriteFailurePrefix + error);
    // Tried again until it is stored, whether or not anything changes.
    if (pending_ == 0) {
        retrying_ = true;
        pending_ = ctx_.env.executor->postAfter(secondsToNanos(kRetrySeconds), ctx_.whileAlive([this] {
            pending_ = 0;
            retrying_ = false;
            save();
        }));
    }
}

}  // namespace veltro
