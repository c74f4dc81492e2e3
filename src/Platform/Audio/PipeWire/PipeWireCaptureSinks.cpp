#include "Platform/Audio/PipeWire/PipeWireCaptureSinks.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>

#include "Platform/Core/ApplicationIdentity.hpp"
#include "Platform/Text/NumberText.hpp"
#include "Platform/Audio/PipeWire/PipeWireGraph.hpp"
#include "Platform/Audio/PipeWire/PipeWireProperties.hpp"

namespace veltro {

namespace st = audiostatus;

bool isOwnCaptureSinkName(const std::string& name) { return name.rfind(kOwnCaptureDeviceUIDPrefix.data(), 0) == 0; }

namespace {

// Who owns the sinks of one name: each sink's client (client.id) and, for
// those clients, the process and host they report. Read on a registry of its
// own, once, while the loop lock is held.
class SinkOwnerScan {
public:
    struct Owner {
        std::optional<long> processId;
        std::string host;
    };

    SinkOwnerScan(PipeWireGraph& graph, std::string sinkName) : graph_(graph), sinkName_(std::move(sinkName)) {}
    ~SinkOwnerScan() {
        for (auto& [id, c] : clients_) {
            if (!c->proxy) continue;
            spa_hook_remove(&c->listener);
            pw().proxyDestroy(c->proxy);
        }
        if (registry_) {
            spa_hook_remove(&registryListener_);
            pw().proxyDestroy(reinterpret_cast<pw_proxy*>(registry_));
        }
    }
    SinkOwnerScan(const SinkOwnerScan&) = delete;
    SinkOwnerScan& operator=(const SinkOwnerScan&) = delete;

    // False when the daemon did not answer.
    bool run() {
        registry_ = pw_core_get_registry(graph_.core, PW_VERSION_REGISTRY, 0);
        if (!registry_) return false;
        static const pw_registry_events registryEvents = [] {
            pw_registry_events e{};
            e.version = PW_VERSION_REGISTRY_EVENTS;
            e.global = &SinkOwnerScan::onGlobal;
            return e;
        }();
        pw_registry_add_listener(registry_, &registryListener_, &registryEvents, this);
        if (!graph_.roundtrip() || failed_) return false;
        static const pw_client_events clientEvents = [] {
            pw_client_events e{};
            e.version = PW_VERSION_CLIENT_EVENTS;
            e.info = &SinkOwnerScan::onClientInfo;
            return e;
        }();
        for (const auto& owner : sinkOwners_) {
            if (!owner) continue;
            auto it = clients_.find(*owner);
            if (it == clients_.end() || it->second->proxy) continue;
            Client& c = *it->second;
            c.proxy = static_cast<pw_proxy*>(pw_registry_bind(registry_, *owner, PW_TYPE_INTERFACE_Client, PW_VERSION_CLIENT, 0));
            if (c.proxy) pw_client_add_listener(reinterpret_cast<pw_client*>(c.proxy), &c.listener, &clientEvents, &c);
        }
        return graph_.roundtrip() && !failed_;
    }

    // One entry per sink of that name: its owner, or none when its owner is gone
    // (no client named, or that client has left).
    std::vector<std::optional<Owner>> owners() const {
        std::vector<std::optional<Owner>> out;
        for (const auto& id : sinkOwners_) {
            const auto it = id ? clients_.find(*id) : clients_.end();
            if (it == clients_.end()) {
                out.push_back(std::nullopt);
                continue;
            }
            const Client& c = *it->second;
            out.push_back(Owner{c.processId ? c.processId : c.peerProcessId, c.host});
        }
        return out;
    }

private:
    struct Client {
        std::optional<long> peerProcessId;  // as the daemon saw it on the socket
        std::optional<long> processId;      // application.process.id
        std::string host;                   // application.process.host
        pw_proxy* proxy = nullptr;
        spa_hook listener{};
    };

    static std::optional<long> processIdText(const char* text) {
        const auto v = pwprops::integerText(text);
        if (!v || *v <= 0) return std::nullopt;
        return static_cast<long>(*v);
    }

    static void onGlobal(void* data, std::uint32_t id, std::uint32_t, const char* type, std::uint32_t,
                         const spa_dict* props) noexcept {
        auto* self = static_cast<SinkOwnerScan*>(data);
        try {
            if (!props) return;
            if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0) {
                const char* name = spa_dict_lookup(props, PW_KEY_NODE_NAME);
                if (!name || self->sinkName_ != name) return;
                std::optional<std::uint32_t> client;
                if (const auto v = pwprops::integerText(spa_dict_lookup(props, PW_KEY_CLIENT_ID)); v && *v >= 0)
                    client = static_cast<std::uint32_t>(*v);
                self->sinkOwners_.push_back(client);
            } else if (std::strcmp(type, PW_TYPE_INTERFACE_Client) == 0) {
                auto c = std::make_unique<Client>();
                c->peerProcessId = processIdText(spa_dict_lookup(props, PW_KEY_SEC_PID));
                self->clients_[id] = std::move(c);
            }
        } catch (...) {
            self->failed_ = true;
        }
    }

    static void onClientInfo(void* data, const pw_client_info* info) noexcept {
        auto* c = static_cast<Client*>(data);
        try {
            if (!info || !info->props) return;
            if (const auto pid = processIdText(spa_dict_lookup(info->props, PW_KEY_APP_PROCESS_ID))) c->processId = pid;
            if (const char* host = spa_dict_lookup(info->props, PW_KEY_APP_PROCESS_HOST)) c->host = host;
        } catch (...) {
        }
    }

    PipeWireGraph& graph_;
    std::string sinkName_;
    pw_registry* registry_ = nullptr;
    spa_hook registryListener_{};
    std::vector<std::optional<std::uint32_t>> sinkOwners_;
    std::map<std::uint32_t, std::unique_ptr<Client>> clients_;
    bool failed_ = false;
};

std::string thisHost() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

bool processExists(long pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

}  // namespace

std::vector<AudioObjectID> PipeWireCaptureSinks::devices() const {
    std::vector<AudioObjectID> out;
    for (const auto& [id, s] : sinks_) out.push_back(id);
    return out;
}

bool PipeWireCaptureSinks::isOwnSinkName(const std::string& name) const {
    for (const auto& [id, s] : sinks_)
        if (s.name == name) return true;
    return false;
}

std::string PipeWireCaptureSinks::userDefault(const std::string& defaultSinkName) const {
    std::string name = defaultSinkName;
    for (const auto& [id, s] : sinks_)
        if (s.name == name && s.previousDefaultName) name = *s.previousDefaultName;
    return name;
}

std::optional<std::string> PipeWireCaptureSinks::configuredName() const {
    const PipeWireGraph& g = graph_;
    return g.configuredSinkRaw ? pwprops::nameFromJson(g.configuredSinkRaw->c_str()) : std::nullopt;
}

std::optional<std::string> PipeWireCaptureSinks::configuredUserDefault() const {
    const auto name = configuredName();
    if (!name) return std::nullopt;
    auto valid = PipeWireCrashRecord::sinkName(*name);
    if (!valid || isOwnCaptureSinkName(*valid)) return std::nullopt;
    return valid;
}

bool PipeWireCaptureSinks::putBackDefault(const std::optional<std::string>& name) {
    PipeWireGraph& g = graph_;
    if (!g.setConfiguredDefault(name ? std::optional(pwprops::nameJson(*name)) : std::nullopt)) return false;
    return g.waitFor([&] { return configuredName() == name; }) && !g.coreFailed;
}

AudioResult<AudioObjectID> PipeWireCaptureSinks::create(const CaptureDeviceDescription& description) {
    PipeWireGraph& g = graph_;
    PipeWireNode* clock = g.liveNodeNamed(description.clockDeviceUID);
    if (!clock || clock->ownCapture) return {st::kNoDevice, 0};
    if (g.liveNodeNamed(description.uid)) return {st::kBusy, 0};

    Sink sink;
    sink.name = description.uid;
    sink.description = description.name;
    sink.rate = numtext::integer(std::llround(g.nodeRate(*clock)));
    sink.proxy = makeSinkNode(sink);
    if (!sink.proxy) return {st::kIO, 0};
    // Listed before it appears, so the registry marks it as ours.
    const AudioObjectID placeholder = g.newObjectID();
    sinks_[placeholder] = sink;
    PipeWireNode* node = nullptr;
    g.waitFor([&] { return (node = g.liveNodeNamed(description.uid)) != nullptr || g.coreFailed; });
    sinks_.erase(placeholder);
    if (!node) {
        pw().proxyDestroy(sink.proxy);
        logger_.error("Capture sink " + description.uid + " did not appear");
        return {st::kIO, 0};
    }
    node->ownCapture = true;
    sinks_[node->id] = sink;
    return {st::kOK, node->id};
}

pw_proxy* PipeWireCaptureSinks::makeSinkNode(const Sink& sink) {
    pw_properties* props = pw().propertiesNew(
        "factory.name", "support.null-audio-sink", PW_KEY_NODE_NAME, sink.name.c_str(), PW_KEY_NODE_DESCRIPTION,
        sink.description.c_str(), PW_KEY_MEDIA_CLASS, "Audio/Sink", "audio.position", "[FL FR]", "audio.channels", "2",
        "audio.rate", sink.rate.c_str(), "monitor.channel-volumes", "false", PW_KEY_OBJECT_LINGER, "false", nullptr);
    auto* proxy = static_cast<pw_proxy*>(
        pw_core_create_object(graph_.core, "adapter", PW_TYPE_INTERFACE_Node, PW_VERSION_NODE, &props->dict, 0));
    pw().propertiesFree(props);
    return proxy;
}

void PipeWireCaptureSinks::connectionLost() {
    for (auto& [id, sink] : sinks_) {
        if (sink.lost) continue;
        if (sink.proxy) pw().proxyDestroy(sink.proxy);
        sink.proxy = nullptr;
        sink.lost = true;
    }
}

bool PipeWireCaptureSinks::recreate() {
    PipeWireGraph& g = graph_;
    bool all = true;
    for (auto& [id, sink] : sinks_) {
        if (!sink.lost || g.coreFailed) continue;
        g.reservedIds[sink.name] = id;
        sink.proxy = makeSinkNode(sink);
        const AudioObjectID device = id;
        const bool appeared = sink.proxy && g.waitFor([&] { return g.liveNode(device) != nullptr || g.coreFailed; }) &&
                              g.liveNode(device);
        if (!appeared) {
            g.reservedIds.erase(sink.name);
            if (sink.proxy) pw().proxyDestroy(sink.proxy);
            sink.proxy = nullptr;
            logger_.error("Capture sink " + sink.name + " could not be made again");
            all = false;
            continue;
        }
        g.liveNode(device)->ownCapture = true;
        sink.lost = false;
        sink.defaultPending = sink.madeDefault;
        logger_.notice("Capture sink " + sink.name + " made again after the daemon returned");
    }
    return all;
}

bool PipeWireCaptureSinks::makeAgainForSessionManager() {
    PipeWireGraph& g = graph_;
    for (auto& [id, sink] : sinks_) {
        if (sink.lost || g.coreFailed) continue;
        removeSinkNode(id, sink);
        sink.lost = true;
    }
    return recreate();
}

void PipeWireCaptureSinks::removeSinkNode(AudioObjectID device, Sink& sink) {
    PipeWireGraph& g = graph_;
    PipeWireNode* n = g.node(device);
    const std::uint32_t global = (n && n->present) ? n->globalId : 0;
    if (sink.proxy) pw().proxyDestroy(sink.proxy);
    sink.proxy = nullptr;
    if (global != 0) pw_registry_destroy(g.registry, global);
    g.waitFor([&] { return !n || !n->present; });
}

bool PipeWireCaptureSinks::restoreDefaults() {
    PipeWireGraph& g = graph_;
    bool done = true;
    for (auto& [id, sink] : sinks_) {
        if (!sink.defaultPending || sink.lost) continue;
        // The session manager keeps the default; until it is back there is none to set.
        if (!g.defaultMetadata || g.coreFailed || !g.liveNode(id)) {
            done = false;
            continue;
        }
        // The default it replaced stays the one the crash record and the stop
        // put back. Asked for once, then looked at on the next calls.
        if (configuredName() != sink.name && g.setConfiguredDefault(pwprops::nameJson(sink.name)))
            sink.askedAgain = true;
        if (g.defaultSinkName != sink.name) {
            done = false;
            continue;
        }
        sink.defaultPending = false;
        sink.askedAgain = false;
        logger_.notice("Capture sink " + sink.name + " is the default output again");
    }
    return done;
}

std::optional<PipeWireCaptureSinks::Record> PipeWireCaptureSinks::recordForDefault(AudioObjectID device) {
    auto it = sinks_.find(device);
    if (it == sinks_.end() || !graph_.defaultMetadata || graph_.coreFailed) return std::nullopt;
    return Record{it->second.name, configuredUserDefault()};
}

bool PipeWireCaptureSinks::keepRecord(const Record& record) {
    if (!record_.enabled()) return true;  // nowhere to keep it was asked for
    noteCrashRecord(record);
    return writeCrashRecord();
}

AudioStatus PipeWireCaptureSinks::makeDefault(AudioObjectID device, const Record& kept) {
    PipeWireGraph& g = graph_;
    auto it = sinks_.find(device);
    PipeWireNode* node = g.liveNode(device);
    if (it == sinks_.end() || !node) return st::kNoDevice;
    Sink& sink = it->second;
    // The desktop's volume indicator keeps what it showed: our sink takes the
    // volume and mute of the default it replaces. Its monitor (what we capture)
    // is taken before them, so that volume reaches the sound once, elsewhere.
    if (g.defaultSinkName)
        if (const PipeWireNode* previous = g.liveNodeNamed(*g.defaultSinkName); previous && !previous->ownCapture)
            takeVolumeOf(*previous, *node);
    sink.previousDefault = configuredUserDefault();
    sink.previousDefaultName = g.defaultSinkName;
    if (sink.previousDefaultName && isOwnCaptureSinkName(*sink.previousDefaultName)) sink.previousDefaultName.reset();
    // The user may have chosen another default since the record was kept.
    if (kept.sink != sink.name || kept.previousDefault != sink.previousDefault)
        noteCrashRecord({sink.name, sink.previousDefault});
    const std::string name = sink.name;
    const auto previousName = sink.previousDefaultName;
    const bool set = g.setConfiguredDefault(pwprops::nameJson(name));
    const bool switched = set && g.waitFor([&] { return g.defaultSinkName == name; });
    if (!switched) {
        logger_.error("Capture sink " + name + " could not become the default output");
        destroy(device);
        return st::kIO;
    }
    sinks_[device].madeDefault = true;
    logger_.notice("Capture sink " + name + " is the default output (was " + previousName.value_or("none") + ")");
    return st::kOK;
}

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
    sink.props.channelVolumes = channels;
    sink.props.volume = 1.0f;
    sink.props.mute = mute;
}

AudioStatus PipeWireCaptureSinks::destroy(AudioObjectID device) {
    PipeWireGraph& g = graph_;
    auto it = sinks_.find(device);
    if (it == sinks_.end()) return st::kNoDevice;
    Sink sink = it->second;
    // Put the default back unless the user has chosen another one meanwhile.
    // Without the daemon, or without the session manager that keeps the
    // default, nothing can be put back. A session manager that has come back
    // may not be seen yet on a busy machine: what the server announced is
    // taken in first (its metadata, then the metadata's keys).
    if (sink.madeDefault && !g.coreFailed && !g.defaultMetadata && g.roundtrip()) g.roundtrip();
    bool restored = !g.coreFailed && (g.defaultMetadata || !sink.madeDefault);
    // A session manager that has just come back first puts back the configured default
    // it kept (ours, when it went away while ours stood in), then publishes the default
    // it chose: what is configured means something only once that default is there.
    if (restored && g.defaultMetadata && !g.defaultSinkName)
        g.waitFor([&] { return g.defaultSinkName.has_value() || !g.defaultMetadata || g.coreFailed; });
    // Our own request to be the default again (after the session manager came back)
    // may still be on its way: until it shows, the default seen is no choice of the
    // user's, and the request would land after the stop and leave our sink named.
    const bool ownRequestUnseen =
        restored && sink.askedAgain && !g.waitFor([&] { return configuredName() == sink.name || g.coreFailed; });
    // A session manager that started again may keep no default at all: the
    // one our sink replaced is put back then too.
    const auto configured = configuredName();
    if (restored && (ownRequestUnseen || configured == sink.name || (sink.madeDefault && !configured)))
        restored = putBackDefault(sink.previousDefault);
    removeSinkNode(device, sink);
    if (sink.madeDefault) {
        g.waitFor([&] { return g.defaultSinkName != sink.name; });
    }
    sinks_.erase(device);
    // Without the daemon nothing could be put back: the record stays for the next start.
    if (restored && recordedSink() == sink.name) forgetCrashRecord();
    logger_.notice("Capture sink " + sink.name + " removed; default output " + g.defaultSinkName.value_or("none"));
    return st::kOK;
}

void PipeWireCaptureSinks::noteCrashRecord(const Record& record) {
    if (!record_.enabled()) return;
    std::lock_guard lock(recordMutex_);
    pendingRecord_.push_back({false, record});
}

void PipeWireCaptureSinks::forgetCrashRecord() {
    if (!record_.enabled()) return;
    std::lock_guard lock(recordMutex_);
    pendingRecord_.push_back({true, {}});
}

std::optional<std::string> PipeWireCaptureSinks::recordedSink() const {
    std::lock_guard lock(recordMutex_);
    if (!pendingRecord_.empty()) {
        const RecordChange& last = pendingRecord_.back();
        if (last.forget) return std::nullopt;
        return last.record.sink;
    }
    return stored_ ? std::optional(stored_->sink) : std::nullopt;
}

void PipeWireCaptureSinks::loadCrashRecord() {
    auto stored = record_.read();
    std::lock_guard lock(recordMutex_);
    stored_ = std::move(stored);
}

bool PipeWireCaptureSinks::writeCrashRecord() {
    if (!record_.enabled()) return true;
    std::lock_guard write(recordWriteMutex_);
    std::vector<RecordChange> changes;
    {
        std::lock_guard lock(recordMutex_);
        changes.swap(pendingRecord_);
    }
    bool kept = true;
    for (const RecordChange& change : changes) {
        if (change.forget) {
            record_.forget();
            kept = true;
        } else {
            kept = record_.write(change.record);
        }
        std::lock_guard lock(recordMutex_);
        stored_ = change.forget ? std::nullopt : std::optional(change.record);
    }
    return kept;
}

std::optional<long> PipeWireCaptureSinks::liveOwnerOf(const std::string& sinkName) {
    SinkOwnerScan scan(graph_, sinkName);
    if (!scan.run()) return 0;  // unknown: taken as alive
    const std::string host = thisHost();
    for (const auto& owner : scan.owners()) {
        if (!owner) continue;  // its client has left
        // Another host's processes cannot be looked at; an unknown process is taken as alive.
        if (!owner->host.empty() && owner->host != host) return owner->processId.value_or(0);
        if (!owner->processId || processExists(*owner->processId)) return owner->processId.value_or(0);
    }
    return std::nullopt;
}

void PipeWireCaptureSinks::repairCrashedRun() {
    PipeWireGraph& g = graph_;
    if (!record_.enabled()) return;
    std::optional<Record> record;
    {
        std::lock_guard lock(recordMutex_);
        record = stored_;
    }
    const auto configured = configuredName();
    if (!record) {
        // A crash that left no record: a default naming one of our sinks that is gone goes.
        if (configured && isOwnCaptureSinkName(*configured) && !g.liveNodeNamed(*configured) && putBackDefault(std::nullopt))
            logger_.notice("Cleared a default output left on a capture sink that is gone: " + *configured);
        return;
    }
    const std::string& sinkName = record->sink;
    if (!isOwnCaptureSinkName(sinkName)) {
        // Not a sink this program makes: never remove someone else's device on its word.
        logger_.error("Ignoring a crash record that names a foreign sink: " + sinkName);
        forgetCrashRecord();
        return;
    }
    // A running instance's sink (and its record) are never touched.
    if (const auto owner = liveOwnerOf(sinkName)) {
        logger_.notice("The capture sink " + sinkName + " of the crash record belongs to a running process" +
                       (*owner > 0 ? " (process id " + numtext::integer(*owner) + ")" : std::string()) +
                       "; left alone");
        return;
    }
    logger_.notice("Repairing the audio session of an earlier run: sink " + sinkName);
    // The default first, while the sink still stands, then the sink.
    // Without the session manager's default metadata the default cannot be seen or put back yet.
    bool defaultSettled = g.defaultMetadata != nullptr;
    if (defaultSettled && configured && (*configured == sinkName || (isOwnCaptureSinkName(*configured) &&
                                                                     !g.liveNodeNamed(*configured)))) {
        std::optional<std::string> previous = record->previousDefault;
        if (previous && isOwnCaptureSinkName(*previous)) previous.reset();
        defaultSettled = putBackDefault(previous);
        if (defaultSettled) {
            logger_.notice(previous ? "Restored the default output device of an earlier run: " + *previous
                                    : std::string("Cleared the default output left by an earlier run"));
        }
    }
    for (const auto& [id, n] : g.nodes) {
        if (!n->present || n->name != sinkName) continue;
        pw_registry_destroy(g.registry, n->globalId);
    }
    g.waitFor([&] {
        for (const auto& [id, n] : g.nodes)
            if (n->present && n->name == sinkName) return false;
        return true;
    });
    g.roundtrip();
    if (defaultSettled) forgetCrashRecord();
    else logger_.error("The default output device of an earlier run could not be restored yet");
}

}  // namespace veltro
