#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Audio/AudioHardware.hpp"
#include "Platform/Core/Logger.hpp"
#include "Platform/Audio/PipeWire/PipeWireCrashRecord.hpp"
#include "Platform/Audio/PipeWire/PipeWireIncludes.hpp"

namespace veltro {

class PipeWireGraph;
struct PipeWireNode;

// The capture devices: each is our own virtual sink. When a muted tap feeds it,
// it becomes the default sink; the default it replaced is remembered (also in
// the crash record) and put back when the sink goes. Every method but
// keepRecord() and writeCrashRecord() runs with the loop lock held, taken once:
// a nested lock would keep the loop from answering the waits. The crash record
// is only written without the loop lock, so no PipeWire event waits for the
// disk: before a sink becomes the default (keepRecord(); when it cannot be kept
// anywhere, the default is left alone), and the changes noted under the lock
// afterwards (writeCrashRecord()).
//
// Only ever written back as the default: a valid sink name that is not one of
// ours, as a {"name": ...} object; with none, the default is cleared and the
// session manager chooses.
class PipeWireCaptureSinks {
public:
    using Record = PipeWireCrashRecord::Entry;

    struct Sink {
        pw_proxy* proxy = nullptr;
        std::string name;
        bool madeDefault = false;
        std::optional<std::string> previousDefault;      // the configured default to put back; none = clear
        std::optional<std::string> previousDefaultName;  // the default sink it replaced
        std::string description;
        std::string rate;
        bool lost = false;            // gone with the daemon, to be made again
        bool defaultPending = false;  // made again, to become the default once the session manager is back
        bool askedAgain = false;      // asked to be the default again; the answer may not be seen yet
    };

    PipeWireCaptureSinks(PipeWireGraph& graph, PipeWireCrashRecord record) : graph_(graph), record_(std::move(record)) {}

    bool contains(AudioObjectID device) const { return sinks_.count(device) > 0; }
    std::vector<AudioObjectID> devices() const;
    bool isOwnSinkName(const std::string& name) const;
    // The default sink as the user sees it: the one our sink replaced while it stands in.
    std::string userDefault(const std::string& defaultSinkName) const;

    // Makes the sink named by the description, clocked like its clock device.
    AudioResult<AudioObjectID> create(const CaptureDeviceDescription& description);
    // The crash record to keep before the sink becomes the default; none when
    // the session has no default to switch.
    std::optional<Record> recordForDefault(AudioObjectID device);
    // Without the loop lock: writes the record now; false when it could be kept nowhere.
    bool keepRecord(const Record& record);
    // Makes the sink the default output once `kept` was kept; removes it when that fails.
    AudioStatus makeDefault(AudioObjectID device, const Record& kept);
    // Removes the sink (its streams are gone already), putting the default back.
    AudioStatus destroy(AudioObjectID device);
    // The daemon is gone (lock held): the sinks are forgotten as objects of the
    // old connection and kept as wishes; their crash record stays as it is.
    void connectionLost();
    // After a reconnection (lock held): makes every lost sink again under its
    // old number; false when one did not appear.
    bool recreate();
    // The session manager started again (lock held): makes every sink anew
    // under its number. A sink the previous manager had set up and linked is
    // never taken up by the new one, which then links nothing at all.
    bool makeAgainForSessionManager();
    // Asks for the recreated sinks that were the default to be the default
    // again, once the session manager keeps one; does not wait (lock held).
    // False while one is not the default yet.
    bool restoreDefaults();
    // Without the loop lock: reads the stored crash record (once, before repairCrashedRun()).
    void loadCrashRecord();
    // What a crashed run left: its sink (once its owner is gone), and the default it replaced.
    void repairCrashedRun();
    // Without the loop lock: writes the crash-record changes noted so far, in
    // order; false when the last of them could be kept nowhere.
    bool writeCrashRecord();

private:
    struct RecordChange {
        bool forget = false;
        Record record;
    };
    // Asks the daemon for the sink node (lock held); null when refused.
    pw_proxy* makeSinkNode(const Sink& sink);
    // Removes the sink's node from the daemon and waits until it is gone (lock held).
    void removeSinkNode(AudioObjectID device, Sink& sink);
    // Gives our sink the volume and mute of the default it replaces (lock held).
    void takeVolumeOf(const PipeWireNode& previous, PipeWireNode& sink);
    void noteCrashRecord(const Record& record);
    void forgetCrashRecord();
    // The sink the crash record names once the noted changes are written.
    std::optional<std::string> recordedSink() const;
    // The configured default as a name we may write back: valid and not ours.
    std::optional<std::string> configuredUserDefault() const;
    std::optional<std::string> configuredName() const;
    // Sets the configured default to `name` (or clears it) and waits for the daemon.
    bool putBackDefault(const std::optional<std::string>& name);
    // The process id owning a live sink of that name, when one has a live owner.
    std::optional<long> liveOwnerOf(const std::string& sinkName);

    PipeWireGraph& graph_;
    PipeWireCrashRecord record_;
    Logger logger_{"PipeWireAudioHardware"};
    std::map<AudioObjectID, Sink> sinks_;
    mutable std::mutex recordMutex_;  // guards pendingRecord_ and stored_ only, never held while writing
    std::vector<RecordChange> pendingRecord_;
    std::optional<Record> stored_;  // what the record holds once the pending changes are written
    std::mutex recordWriteMutex_;  // one writer at a time, so the changes land in order
};

// True for a name this program gives its sinks.
bool isOwnCaptureSinkName(const std::string& name);

}  // namespace veltro
