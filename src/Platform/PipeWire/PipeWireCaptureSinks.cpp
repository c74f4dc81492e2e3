/*
 * Creates virtual PipeWire output sinks for audio capture, can make one the default output, and
 * undoes both when the sink is destroyed. Live sinks are kept in sinks_ under their node's object
 * ID, together with the default each one replaced. Changes to the crash record are queued in
 * memory and reach the settings only when writeCrashRecord drains the queue. On a later run,
 * repairCrashedRun reads that record, puts the old default back and removes a leftover sink.
 */
#include "Platform/PipeWire/PipeWireCaptureSinks.hpp"

#include <cmath>

#include "Platform/NumberText.hpp"
#include "Platform/PipeWire/PipeWireAudioHardware.hpp"
#include "Platform/PipeWire/PipeWireGraph.hpp"
#include "Platform/PipeWire/PipeWireProperties.hpp"
#include "Platform/Settings.hpp"

namespace veltro {

namespace st = audiostatus;

std::vector<AudioObjectID> PipeWireCaptureSinks::devices() const {
    std::vector<AudioObjectID> out;
    for (const auto& [id, s] : sinks_) out.push_back(id);
    return out;
}

// Compares names rather than IDs, so it also matches the placeholder entry create makes before the
// sink's node is known.
bool PipeWireCaptureSinks::isOwnSinkName(const std::string& name) const {
    for (const auto& [id, s] : sinks_)
        if (s.name == name) return true;
    return false;
}

// Looks through our own sinks to the output that was the default before them. If the default is
// our sink and it replaced "speakers", the result is "speakers"; a name that is not ours comes
// back unchanged.
std::string PipeWireCaptureSinks::userDefault(const std::string& defaultSinkName) const {
    std::string name = defaultSinkName;
    for (const auto& [id, s] : sinks_)
        if (s.name == name && s.previousDefaultName) name = *s.previousDefaultName;
    return name;
}

// The clock device must be live and not itself a capture sink, and the uid must not be in use as a
// node name. On success the returned ID is the one destroy expects.
AudioResult<AudioObjectID> PipeWireCaptureSinks::create(const CaptureDeviceDescription& description,
                                                        bool becomeDefault) {
    PipeWireGraph& g = graph_;
    PipeWireNode* clock = g.liveNodeNamed(description.clockDeviceUID);
    if (!clock || clock->ownCapture) return {st::kNoDevice, 0};
    if (g.liveNodeNamed(description.uid)) return {st::kBusy, 0};

    Sink sink;
    sink.name = description.uid;
    // The sink runs at the clock device's rate, rounded to a whole number: 47999.6 becomes 48000.
    const std::string rate = numtext::integer(std::llround(g.nodeRate(*clock)));
    // With linger off, the daemon drops the sink when this client disconnects. With
    // monitor.channel-volumes off, the monitor signal does not follow the sink's volume.
    pw_properties* props = pw_properties_new(
        "factory.name", "support.null-audio-sink", PW_KEY_NODE_NAME, description.uid.c_str(), PW_KEY_NODE_DESCRIPTION,
        description.name.c_str(), PW_KEY_MEDIA_CLASS, "Audio/Sink", "audio.position", "[FL FR]", "audio.channels", "2",
        "audio.rate", rate.c_str(), "monitor.channel-volumes", "false", PW_KEY_OBJECT_LINGER, "false", nullptr);
    sink.proxy = static_cast<pw_proxy*>(
        pw_core_create_object(g.core, "adapter", PW_TYPE_INTERFACE_Node, PW_VERSION_NODE, &props->dict, 0));
    pw_properties_free(props);
    if (!sink.proxy) return {st::kIO, 0};
    // Listed before it appears, so the registry marks it as ours.
    const AudioObjectID placeholder = g.newObjectID();
    sinks_[placeholder] = sink;
    PipeWireNode* node = nullptr;
    // Ends early when the connection fails, so node can still be null afterwards. The placeholder
    // is erased either way, and the entry returns under the node's real ID.
    g.waitFor([&] { return (node = g.liveNodeNamed(description.uid)) != nullptr || g.coreFailed; });
    sinks_.erase(placeholder);
    if (!node) {
        pw_proxy_destroy(sink.proxy);
        logger_.error("Capture sink " + description.uid + " did not appear");
        return {st::kIO, 0};
    }
    node->ownCapture = true;

    if (becomeDefault) {
        // The desktop's volume indicator keeps what it showed: our sink takes the
        // volume and mute of the default it replaces. Its monitor (what we capture)
        // is taken before them, so that volume reaches the sound once, elsewhere.
        if (g.defaultSinkName)
            if (const PipeWireNode* previous = g.liveNodeNamed(*g.defaultSinkName); previous && !previous->ownCapture)
                takeVolumeOf(*previous, *node);
        // Both values must be saved before setConfiguredDefault changes them: the raw configured
        // setting is what destroy writes back, the name is what userDefault reports.
        sink.previousConfigured = g.configuredSinkRaw;
        sink.previousDefaultName = g.defaultSinkName;
        noteCrashRecord(description.uid, g.configuredSinkRaw.value_or(""));
        // Stored before the switch so that destroy can find the entry and roll back if the switch
        // fails.
        sinks_[node->id] = sink;
        const bool set = g.setConfiguredDefault(pwprops::nameJson(description.uid));
        // Setting the configured default is only a request; the switch counts once the effective
        // default carries our name.
        const bool switched = set && g.waitFor([&] { return g.defaultSinkName == description.uid; });
        if (!switched) {
            logger_.error("Capture sink " + description.uid + " could not become the default output");
            destroy(node->id);
            return {st::kIO, 0};
        }
        sink.madeDefault = true;
        sinks_[node->id].madeDefault = true;
        logger_.notice("Capture sink " + description.uid + " is the default output (was " +
                       sink.previousDefaultName.value_or("none") + ")");
    } else {
        sinks_[node->id] = sink;
    }
    return {st::kOK, node->id};
}

// Copies one linear level to all channels and leaves the overall volume at 1. With two channels
// and a level of 0.25 the sink gets 0.25 and 0.25. Failure is only logged, and create carries on
// with the sink.
void PipeWireCaptureSinks::takeVolumeOf(const PipeWireNode& previous, PipeWireNode& sink) {
    PipeWireGraph& g = graph_;
    if (!sink.proxy) return;
    const std::vector<float> channels(sink.channels, previous.props.linearVolume());
    const bool mute = previous.props.haveMute && previous.props.mute;
    std::uint8_t storage[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(storage, sizeof storage);
    const spa_pod* pod = pwprops::volumePod(b, channels, 1.0f, mute);
    if (pw_node_set_param(sink.proxy, SPA_PARAM_Props, 0, pod) < 0 || !g.roundtrip()) {
        logger_.error("Capture sink " + sink.name + " could not take the volume of " + previous.name);
        return;
    }
    // The cached properties change only after the daemon has answered, so a failed request leaves
    // them as they were.
    sink.props.channelVolumes = channels;
    sink.props.volume = 1.0f;
    sink.props.mute = mute;
}

AudioStatus PipeWireCaptureSinks::destroy(AudioObjectID device) {
    PipeWireGraph& g = graph_;
    auto it = sinks_.find(device);
    if (it == sinks_.end()) return st::kNoDevice;
    // A copy, because the name and saved defaults are still needed after the entry is erased.
    Sink sink = it->second;
    const auto configuredName = g.configuredSinkRaw ? pwprops::nameFromJson(g.configuredSinkRaw->c_str()) : std::nullopt;
    // Put the default back unless the user has chosen another one meanwhile.
    bool restored = !g.coreFailed;
    if (restored && configuredName && *configuredName == sink.name) {
        g.setConfiguredDefault(sink.previousConfigured);
        // Compares optionals, so a previous state with nothing configured is matched as well. If
        // the user chose another output, this block is skipped and restored stays true, which lets
        // the record go.
        restored = g.waitFor([&] { return g.configuredSinkRaw == sink.previousConfigured; }) && !g.coreFailed;
    }
    PipeWireNode* n = g.node(device);
    const std::uint32_t global = (n && n->present) ? n->globalId : 0;
    if (sink.proxy) pw_proxy_destroy(sink.proxy);
    if (global != 0) pw_registry_destroy(g.registry, global);
    // The condition reads n after the removal, so the graph must keep the node object and only
    // clear its present flag.
    g.waitFor([&] { return !n || !n->present; });
    if (sink.previousDefaultName) {
        g.waitFor([&] { return g.defaultSinkName != sink.name; });
    }
    sinks_.erase(device);
    // Without the daemon nothing could be put back: the record stays for the next start.
    if (restored && recordedSink() == sink.name) forgetCrashRecord();
    logger_.notice("Capture sink " + sink.name + " removed; default output " + g.defaultSinkName.value_or("none"));
    return st::kOK;
}

void PipeWireCaptureSinks::noteCrashRecord(const std::string& sink, const std::string& previousDefault) {
    if (!settings_) return;
    std::lock_guard lock(recordMutex_);
    pendingRecord_.push_back({false, sink, previousDefault});
}

void PipeWireCaptureSinks::forgetCrashRecord() {
    if (!settings_) return;
    std::lock_guard lock(recordMutex_);
    pendingRecord_.push_back({true, {}, {}});
}

// The newest queued change overrides the stored value. With "a" stored and a removal queued, the
// result is empty.
std::optional<std::string> PipeWireCaptureSinks::recordedSink() const {
    if (!settings_) return std::nullopt;
    {
        std::lock_guard lock(recordMutex_);
        if (!pendingRecord_.empty()) {
            const RecordChange& last = pendingRecord_.back();
            if (last.forget) return std::nullopt;
            return last.sink;
        }
    }
    return settings_->getString(PipeWireAudioHardware::kCaptureSinkKey);
}

// The write lock is taken before the swap and held to the end, so batches are written in the order
// they were queued. The queue's own lock covers only the swap, so new changes can be queued while
// settings are being written.
void PipeWireCaptureSinks::writeCrashRecord() {
    if (!settings_) return;
    std::lock_guard write(recordWriteMutex_);
    std::vector<RecordChange> changes;
    {
        std::lock_guard lock(recordMutex_);
        changes.swap(pendingRecord_);
    }
    for (const RecordChange& change : changes) {
        if (change.forget) {
            settings_->remove(PipeWireAudioHardware::kCaptureSinkKey);
            settings_->remove(PipeWireAudioHardware::kPreviousDefaultKey);
        } else {
            // The sink key goes last because repairCrashedRun takes its presence as the sign that
            // a record exists.
            settings_->setString(PipeWireAudioHardware::kPreviousDefaultKey, change.previousDefault);
            settings_->setString(PipeWireAudioHardware::kCaptureSinkKey, change.sink);
        }
    }
}

void PipeWireCaptureSinks::repairCrashedRun() {
    PipeWireGraph& g = graph_;
    Settings* s = settings_;
    if (!s) return;
    const auto sinkName = s->getString(PipeWireAudioHardware::kCaptureSinkKey);
    if (!sinkName) return;
    if (sinkName->rfind(PipeWireAudioHardware::kOwnSinkPrefix, 0) != 0) {
        // Not a sink this program makes: never remove someone else's device on its word.
        logger_.error("Ignoring a crash record that names a foreign sink: " + *sinkName);
        forgetCrashRecord();
        return;
    }
    const auto previous = s->getString(PipeWireAudioHardware::kPreviousDefaultKey);
    logger_.notice("Repairing the audio session of an earlier run: sink " + *sinkName);
    // The default first, while the sink still stands, then the sink.
    // Without the session manager's default metadata the default cannot be seen or put back yet.
    bool defaultSettled = g.defaultMetadata != nullptr;
    const auto configuredName = g.configuredSinkRaw ? pwprops::nameFromJson(g.configuredSinkRaw->c_str()) : std::nullopt;
    // If the configured default names another output, it is left alone and counts as settled.
    if (defaultSettled && configuredName && *configuredName == *sinkName) {
        std::optional<std::string> raw;
        // An empty stored string means nothing was configured before, since create records a
        // missing value that way; raw then stays unset.
        if (previous && !previous->empty()) raw = *previous;
        g.setConfiguredDefault(raw);
        defaultSettled = g.waitFor([&] { return g.configuredSinkRaw == raw; });
        if (defaultSettled) logger_.notice("Restored the default output device of an earlier run");
    }
    for (const auto& [id, n] : g.nodes) {
        if (!n->present || n->name != *sinkName) continue;
        // This only sends a request; the wait below sees the nodes disappear.
        pw_registry_destroy(g.registry, n->globalId);
    }
    g.waitFor([&] {
        for (const auto& [id, n] : g.nodes)
            if (n->present && n->name == *sinkName) return false;
        return true;
    });
    g.roundtrip();
    // If the default is not settled the record stays, so a later repair can try again.
    if (defaultSettled) forgetCrashRecord();
    else logger_.error("The default output device of an earlier run could not be restored yet");
}

}  // namespace veltro
