#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Models/OutputBusConfig.hpp"
#include "Platform/Async/Connection.hpp"
#include "Platform/Async/Executor.hpp"
#include "Platform/Async/Observable.hpp"

namespace veltro {

struct ControllerContext;
class BusEditor;
class ProfileControl;
class WorkingSetFile;
class WorkerPool;

// Keeps the working set, the buses with all their settings, in a file of its
// own apart from the profiles, so that a restart finds them as they were
// whether or not a profile was saved. The active profile's name goes in the
// same write, so that a start finds the name and the buses as they were
// together: a change of the active profile, and every load, is written at once
// (after the settings, which hold the master level it brought), before the
// operation ends. Once it follows the bus list, a change
// is written kSaveDelaySeconds after the first change of a burst (later changes
// of the burst go with it), atomically, and only when the stored text differs.
// A failed write is tried again at the next change and every kRetrySeconds
// until it succeeds; its error stays shown until then. Buses a test signal's
// safety mute silenced are stored as they were before it. The text is made on
// the main thread and written (with its syncs) on the environment's worker pool
// where there is one, one write at a time and in order; flush() writes here
// what waits, after the write under way. Without a working-set file in the
// environment it does nothing. Main thread.
class WorkingSetKeeper {
public:
    static constexpr double kSaveDelaySeconds = 0.5;
    static constexpr double kRetrySeconds = 5.0;
    static constexpr const char* kWriteFailurePrefix = "The buses could not be saved for the next start: ";
    static constexpr const char* kUnreadablePrefix = "The buses of the last session could not be read: ";

    WorkingSetKeeper(ControllerContext& context, BusEditor& buses, ProfileControl& profiles);
    ~WorkingSetKeeper();
    WorkingSetKeeper(const WorkingSetKeeper&) = delete;
    WorkingSetKeeper& operator=(const WorkingSetKeeper&) = delete;

    // The stored buses; nothing when none are stored. An unusable file is said
    // in errorMessage and moved aside (WorkingSetFile::moveAside).
    std::optional<std::vector<OutputBusConfig>> restore();
    // The active profile restore() read with the buses (none: no profile was active); nothing
    // when the file does not say (none stored, or one written before it held the name).
    const std::optional<std::optional<std::string>>& restoredActiveProfile() const { return restoredActive_; }
    // Once the start has loaded something else in place of an unusable file: says what could not
    // be read, where its copy is and `loadedInstead`, in unreadableWorkingSet. Nothing otherwise.
    void reportUnreadable(const std::string& loadedInstead);
    // From now on every change of the bus list is saved.
    void follow();
    // Writes now, in order, a change still waiting for its delay or for its write on the
    // worker pool (after the write under way there has ended).
    void flush();

private:
    struct Writes;
    void changed();
    // What a start restores changed as a whole (another active profile, a load): written now.
    void recordNow();
    // Writes here what waits; with `always`, the buses and the name as they are now even when
    // nothing waits (a write equal to the file's text is skipped all the same).
    void writeHere(bool always);
    // `here`: written on this thread, not on the worker pool.
    void save(bool here = false);
    void handOver(WorkerPool& pool, std::string text);
    // A write's outcome, on the main thread.
    void written(const std::string& text, bool stored, const std::string& error);
    void notSaved(const std::string& error);

    ControllerContext& ctx_;
    BusEditor& buses_;
    ProfileControl& profiles_;
    std::unique_ptr<WorkingSetFile> file_;
    std::shared_ptr<Writes> writes_;
    Connection following_;
    Connection followingName_;
    Connection followingLoads_;
    std::optional<std::optional<std::string>> restoredActive_;
    Executor::TimerId pending_ = 0;
    // The text the file holds once the writes handed over are done, as far as this run knows.
    std::optional<std::string> stored_;
    // `pending_` is the retry of a failed write, which a change brings forward.
    bool retrying_ = false;
    // What restore() could not read and where it was kept.
    std::optional<std::string> unreadable_;
};

}  // namespace veltro
