#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/AudioHardware.hpp"
#include "Platform/Logger.hpp"
#include "Platform/PipeWire/PipeWireIncludes.hpp"

namespace veltro {

class PipeWireGraph;
struct PipeWireNode;
class Settings;

// The capture devices: each is our own virtual sink. When a muted tap feeds it,
// it becomes the default sink; the default it replaced is remembered (also in
// Settings, as a crash record) and put back when the sink goes. Every method
// but writeCrashRecord() runs with the loop lock held, taken once: a nested lock
// would keep the loop from answering the waits. Changes to the crash record are
// only noted under the loop lock; writeCrashRecord() writes them to Settings
// (a file) after the caller released it, so no PipeWire event waits for the disk.
class PipeWireCaptureSinks {
public:
    struct Sink {
        pw_proxy* proxy = nullptr;
        std::string name;
        bool madeDefault = false;
        std::optional<std::string> previousConfigured;  // raw JSON; absent = none was configured
        std::optional<std::string> previousDefaultName;
    };

    // `settings` may be null (then a crashed run cannot be repaired).
    PipeWireCaptureSinks(PipeWireGraph& graph, Settings* settings) : graph_(graph), settings_(settings) {}

    bool contains(AudioObjectID device) const { return sinks_.count(device) > 0; }
    std::vector<AudioObjectID> devices() const;
    bool isOwnSinkName(const std::string& name) const;
    // The default sink as the user sees it: the one our sink replaced while it stands in.
    std::string userDefault(const std::string& defaultSinkName) const;

    // Makes the sink named by the description, clocked like its clock device; `becomeDefault` when a muted tap feeds it.
    AudioResult<AudioObjectID> create(const CaptureDeviceDescription& description, bool becomeDefault);
    // Removes the sink (its streams are gone already), putting the default back.
    AudioStatus destroy(AudioObjectID device);
    // What a crashed run left: its sink, and the default it replaced.
    void repairCrashedRun();
    // Without the loop lock: writes the crash-record changes noted so far, in order.
    void writeCrashRecord();

private:
    struct RecordChange {
        bool forget = false;
        std::string sink;
        std::string previousDefault;
    };
    // Gives our sink the volume and mute of the default it replaces (lock held).
    void takeVolumeOf(const PipeWireNode& previous, PipeWireNode& sink);
    void noteCrashRecord(const std::string& sink, const std::string& previousDefault);
    void forgetCrashRecord();
    // The sink the crash record names once the noted changes are written.
    std::optional<std::string> recordedSink() const;

    PipeWireGraph& graph_;
    Settings* settings_;
    Logger logger_{"PipeWireAudioHardware"};
    std::map<AudioObjectID, Sink> sinks_;
    mutable std::mutex recordMutex_;  // guards pendingRecord_ only, never held while writing
    std::vector<RecordChange> pendingRecord_;
    std::mutex recordWriteMutex_;  // one writer at a time, so the changes land in order
};

}  // namespace veltro
