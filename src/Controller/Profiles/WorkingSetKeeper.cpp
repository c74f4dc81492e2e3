// The working set kept in its own file: restored at start, saved shortly after each change.
#include "Controller/Profiles/WorkingSetKeeper.hpp"

#include <condition_variable>
#include <mutex>
#include <utility>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerContext.hpp"
#include "Controller/Profiles/ProfileControl.hpp"
#include "Platform/Async/WorkerPool.hpp"
#include "Platform/Core/StopRequest.hpp"
#include "Platform/Text/NumberText.hpp"
#include "Profiles/WorkingSetFile.hpp"

namespace veltro {

namespace {

constexpr const char* kFailureSource = "working set";

}  // namespace

// The writes of the file, whichever thread makes them: one at a time, the newest text waiting
// in place of an older one no write has taken yet. Shared with the jobs on the worker pool,
// which may end after the keeper.
struct WorkingSetKeeper::Writes {
    explicit Writes(WorkingSetFile f) : file(std::move(f)) {}
    const WorkingSetFile file;
    std::mutex mutex;
    std::condition_variable ended;
    std::optional<std::string> waiting;
    bool jobSubmitted = false;  // a job is on the worker pool and takes what waits
    bool writing = false;
    bool lastFailed = false;    // the last write ended without storing its text
};

WorkingSetKeeper::WorkingSetKeeper(ControllerContext& context, BusEditor& buses, ProfileControl& profiles)
    : ctx_(context), buses_(buses), profiles_(profiles) {
    if (!ctx_.env.workingSetFile) return;
    file_ = std::make_unique<WorkingSetFile>(*ctx_.env.workingSetFile);
    writes_ = std::make_shared<Writes>(*file_);
}

WorkingSetKeeper::~WorkingSetKeeper() {
    if (pending_ != 0) ctx_.env.executor->cancel(pending_);
}

std::optional<std::vector<OutputBusConfig>> WorkingSetKeeper::restore() {
    if (!file_) return std::nullopt;
    auto stored = file_->readRecord();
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
        ctx_.report(text);
        return std::nullopt;
    }
    if (!stored->has_value()) return std::nullopt;
    WorkingSetFile::Record& record = **stored;
    // The text this run would write for what was read, so that an unchanged start writes nothing.
    auto text = record.activeProfile ? WorkingSetFile::encode(record.buses, *record.activeProfile)
                                     : WorkingSetFile::encode(record.buses);
    if (text) stored_ = std::move(text).value();
    restoredActive_ = record.activeProfile;
    ctx_.logger.info("Restored the working set (" + numtext::integer(static_cast<long long>(record.buses.size())) +
                     " buses)");
    return std::move(record.buses);
}

void WorkingSetKeeper::reportUnreadable(const std::string& loadedInstead) {
    if (!unreadable_) return;
    ctx_.reportUnreadableWorkingSet(*unreadable_ + " " + loadedInstead);
    unreadable_.reset();
}

void WorkingSetKeeper::follow() {
    if (!file_ || following_.connected()) return;
    // Without a file the next start comes back to these buses anyway (the last-used profile's or none).
    if (!stored_) {
        if (auto text = WorkingSetFile::encode(buses_.outputBusConfigs.get(), profiles_.activeProfileName.get()))
            stored_ = std::move(text).value();
    }
    following_ = buses_.outputBusConfigs.changed.connect([this](const std::vector<OutputBusConfig>&) { changed(); });
    followingName_ = profiles_.activeProfileName.changed.connect([this](const std::optional<std::string>&) { recordNow(); });
    followingLoads_ = profiles_.profileLoaded.connect([this] { recordNow(); });
}

void WorkingSetKeeper::recordNow() {
    if (!writes_ || !following_.connected()) return;
    // The settings first: the master level the profile brought, and its name as the last used.
    // A kill between the two writes leaves the earlier profile with its own buses.
    if (!ctx_.settings().flush()) ctx_.logger.error("Working set: the settings could not be written before it");
    writeHere(true);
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

void WorkingSetKeeper::flush() { writeHere(false); }

void WorkingSetKeeper::writeHere(bool always) {
    if (!writes_) return;
    bool handedOver = false;
    bool failed = false;
    {
        std::unique_lock lock(writes_->mutex);
        writes_->ended.wait(lock, [this] { return !writes_->writing; });
        handedOver = writes_->waiting.has_value();
        writes_->waiting.reset();
        failed = writes_->lastFailed;
    }
    if (!always && pending_ == 0 && !handedOver && !failed) return;
    if (pending_ != 0) ctx_.env.executor->cancel(pending_);
    pending_ = 0;
    retrying_ = false;
    // What was handed over is not in the file yet: the buses as they are now go in its place.
    if (handedOver || failed) stored_.reset();
    save(true);
}

void WorkingSetKeeper::save(bool here) {
    auto text = WorkingSetFile::encode(buses_.storedBuses(), profiles_.activeProfileName.get());
    if (!text) {
        notSaved(text.error());
        return;
    }
    // Run-time changes (device numbers) leave the stored text as it is.
    if (stored_ == *text) return;
    stored_ = std::move(text).value();
    if (WorkerPool* pool = ctx_.env.workerPool; pool && !here) {
        handOver(*pool, *stored_);
        return;
    }
    std::string error;
    bool stored = false;
    {
        // After the write under way, and in place of what waits (older than this).
        std::unique_lock lock(writes_->mutex);
        writes_->ended.wait(lock, [this] { return !writes_->writing; });
        writes_->waiting.reset();
        stored = writes_->file.write(*stored_, &error);
        writes_->lastFailed = !stored;
    }
    written(*stored_, stored, error);
}

void WorkingSetKeeper::handOver(WorkerPool& pool, std::string text) {
    {
        std::lock_guard lock(writes_->mutex);
        writes_->waiting = std::move(text);
        if (writes_->jobSubmitted) return;
        writes_->jobSubmitted = true;
    }
    pool.submit([this, writes = writes_, executor = ctx_.env.executor, alive = std::weak_ptr<const int>(ctx_.alive)] {
        for (;;) {
            std::string document;
            {
                std::lock_guard lock(writes->mutex);
                if (!writes->waiting) {
                    writes->jobSubmitted = false;
                    return;
                }
                document = std::move(*writes->waiting);
                writes->waiting.reset();
                writes->writing = true;
            }
            std::string error;
            const bool stored = writes->file.write(document, &error);
            {
                std::lock_guard lock(writes->mutex);
                writes->writing = false;
                writes->lastFailed = !stored;
            }
            writes->ended.notify_all();
            executor->post([this, alive, document = std::move(document), stored, error = std::move(error)] {
                if (alive.lock()) written(document, stored, error);
            });
        }
    });
}

void WorkingSetKeeper::written(const std::string& text, bool stored, const std::string& error) {
    // A text handed over later has an outcome of its own, which is the one told.
    if (stored_ != text) return;
    if (stored) {
        ctx_.storageFailures.report(kFailureSource, std::nullopt);
        return;
    }
    stored_.reset();
    notSaved(error);
}

void WorkingSetKeeper::notSaved(const std::string& error) {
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
