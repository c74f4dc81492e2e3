/*
 * Turns libpipewire callbacks into tables of sinks, sources and metadata that callers read under
 * the loop lock. startLoop must come first, then connect, which hooks the core and registry; a
 * global that matches is bound to a proxy, and that proxy's own callbacks fill in the entry later.
 * Callbacks signal the loop so that a caller blocked in waitFor or roundtrip checks its condition
 * again. A lost daemon or a throwing callback sets coreFailed, which ends those waits, and
 * reconnect clears it to try anew. Vanished nodes stay in their maps with `present` false, so an
 * id handed out earlier still resolves.
 */
#include "Platform/Audio/PipeWire/PipeWireGraph.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "Platform/Audio/AudioListenerTable.hpp"

namespace veltro {

namespace {

constexpr const char* kSinkClass = "Audio/Sink";
constexpr const char* kSourceClass = "Audio/Source";
constexpr const char* kVirtualSourceClass = "Audio/Source/Virtual";
// The first key carries the sink in effect now, the second the one that was asked for. Only the
// second is written here; the first is just followed.
constexpr const char* kDefaultSinkKey = "default.audio.sink";
constexpr const char* kConfiguredSinkKey = "default.configured.audio.sink";

}  // namespace

bool PipeWireGraph::initLibrary() {
    if (loadPipeWireLibrary()) return true;
    // A function-local static is initialised once even with several threads calling, so repeated
    // failed attempts log a single error while each still returns false.
    static const bool told = [] {
        Logger("PipeWireAudioHardware").error(pipeWireLibraryError());
        return true;
    }();
    (void)told;
    return false;
}

// On failure whatever was already made stays in the members, and the destructor releases it. The
// context takes over the properties object, so it is not freed here.
bool PipeWireGraph::startLoop(const std::string& applicationName) {
    loop = pw().threadLoopNew("veltro-pipewire", nullptr);
    if (!loop) return false;
    context = pw().contextNew(pw().threadLoopGetLoop(loop),
                             pw().propertiesNew(PW_KEY_APP_NAME, applicationName.c_str(), nullptr), 0);
    return context && pw().threadLoopStart(loop) == 0;
}

// The caller holds the loop lock, so the loop thread cannot dispatch an event between creating the
// registry and adding its listener; without that, early globals could be missed. On false, `core`
// and `registry` may still be set, and retireConnection has to clear them before another attempt.
bool PipeWireGraph::connect() {
    core = pw().contextConnect(context, nullptr, 0);
    if (!core) return false;
    // The listener keeps a pointer to this table instead of a copy, so it must outlive the
    // connection; hence static. The same goes for the other event tables below.
    static const pw_core_events coreEvents = [] {
        pw_core_events e{};
        e.version = PW_VERSION_CORE_EVENTS;
        e.done = &PipeWireGraph::onCoreDone;
        e.error = &PipeWireGraph::onCoreError;
        return e;
    }();
    pw_core_add_listener(core, &coreListener_, &coreEvents, this);
    registry = pw_core_get_registry(core, PW_VERSION_REGISTRY, 0);
    static const pw_registry_events registryEvents = [] {
        pw_registry_events e{};
        e.version = PW_VERSION_REGISTRY_EVENTS;
        e.global = &PipeWireGraph::onGlobal;
        e.global_remove = &PipeWireGraph::onGlobalRemove;
        return e;
    }();
    pw_registry_add_listener(registry, &registryListener_, &registryEvents, this);
    // Globals first, then what the binds they caused report (node info, props, metadata).
    return roundtrip() && roundtrip();
}

// Stopping joins the loop thread, so the lock must not be held here: a callback waiting for it
// would never finish. Does nothing without a loop or on a second call.
void PipeWireGraph::stopLoop() {
    if (!loop || loopStopped_) return;
    pw().threadLoopStop(loop);
    loopStopped_ = true;
}

// The order matters: the thread is stopped first, so no callback runs during the teardown and no
// lock is needed. Proxies go before the core they belong to, cores before the context, and the
// context before the loop it runs on. Without a loop, startLoop got nowhere and there is nothing
// to release.
PipeWireGraph::~PipeWireGraph() {
    if (!loop) return;
    stopLoop();
    for (auto& [id, n] : nodes) dropNodeProxy(*n);
    for (auto& [id, n] : sources) dropNodeProxy(*n);
    if (defaultMetadata) {
        // The hook is unlinked before its proxy is destroyed, because the hook lives in this
        // object and the proxy's listener list points to it.
        spa_hook_remove(&defaultMetadataListener_);
        pw().proxyDestroy(reinterpret_cast<pw_proxy*>(defaultMetadata));
    }
    if (settingsMetadata_) {
        spa_hook_remove(&settingsMetadataListener_);
        pw().proxyDestroy(reinterpret_cast<pw_proxy*>(settingsMetadata_));
    }
    if (registry) {
        spa_hook_remove(&registryListener_);
        pw().proxyDestroy(reinterpret_cast<pw_proxy*>(registry));
    }
    if (core) {
        spa_hook_remove(&coreListener_);
        pw().coreDisconnect(core);
    }
    // Cores set aside by retireConnection, one for each connection that was replaced or failed
    // after it was opened.
    for (pw_core* old : retiredCores_) pw().coreDisconnect(old);
    if (context) pw().contextDestroy(context);
    pw().threadLoopDestroy(loop);
}

// Leaves the members as they are before a first connect, except for the node maps, the object
// counter and reservedIds, which outlive a connection. Each pointer is nulled, so calling this
// twice in a row, as a failed reconnect and a later retry do, is harmless.
void PipeWireGraph::retireConnection() {
    for (auto& [id, n] : nodes) dropNodeProxy(*n);
    for (auto& [id, n] : sources) dropNodeProxy(*n);
    if (defaultMetadata) {
        spa_hook_remove(&defaultMetadataListener_);
        pw().proxyDestroy(reinterpret_cast<pw_proxy*>(defaultMetadata));
        defaultMetadata = nullptr;
    }
    if (settingsMetadata_) {
        spa_hook_remove(&settingsMetadataListener_);
        pw().proxyDestroy(reinterpret_cast<pw_proxy*>(settingsMetadata_));
        settingsMetadata_ = nullptr;
    }
    defaultMetadataGlobal_ = 0;
    // Cleared so that the first "default" metadata on the next connection counts as new and does
    // not run onSessionManagerReturned.
    defaultMetadataWentAway_ = false;
    settingsMetadataGlobal_ = 0;
    defaultSinkName.reset();
    configuredSinkRaw.reset();
    clockSettings.clear();
    if (registry) {
        spa_hook_remove(&registryListener_);
        pw().proxyDestroy(reinterpret_cast<pw_proxy*>(registry));
        registry = nullptr;
    }
    if (core) {
        spa_hook_remove(&coreListener_);
        // Streams may still hang on this core, so it is only parked here; the destructor
        // disconnects it.
        retiredCores_.push_back(core);
        core = nullptr;
    }
}

// Devices are marked gone before the proxies are dropped, so listeners hear of the loss even if no
// callback reported it. After a loss that was already handled, markAllGone finds nothing present
// and posts nothing.
bool PipeWireGraph::reconnect() {
    markAllGone();
    retireConnection();
    // Must be cleared before connect, or waitFor would give up at once. doneSeq_ is reset as well,
    // so that a sequence number left from the old connection cannot satisfy the first roundtrip on
    // the new one.
    coreFailed = false;
    doneSeq_ = -1;
    if (connect()) return true;
    if (!coreFailed) logger_.notice("The PipeWire daemon accepted the connection but does not answer");
    // Set again so that later waits end immediately instead of running into the timeout until a
    // reconnect succeeds.
    coreFailed = true;
    retireConnection();
    return false;
}

// The node objects survive; only the lists of current devices and the registry index are emptied.
// The index has to go because the next connection hands out registry ids of its own. Sinks that
// never became ready were not announced, so they get no Alive event.
void PipeWireGraph::markAllGone() {
    bool any = false;
    for (auto& [nodeId, n] : nodes) {
        if (!n->present) continue;
        n->present = false;
        any = true;
        if (n->ready) postEvent(AudioListenerTopic::Alive, n->id);
    }
    // The exchange stands on the left of || on purpose: the other way round, once `any` is true
    // the remaining sources would be skipped and stay marked present.
    for (auto& [nodeId, n] : sources) any = std::exchange(n->present, false) || any;
    order.clear();
    sourceOrder.clear();
    byGlobal.clear();
    if (any) {
        postEvent(AudioListenerTopic::DeviceList, 0);
        postSourceListChange();
    }
}

void PipeWireGraph::connectionLost() noexcept {
    if (!onConnectionLost) return;
    // An exception from the handler must end here, since leaving a noexcept function would
    // terminate the process.
    try {
        onConnectionLost();
    } catch (...) {
    }
}

// The daemon handles requests in order, so the done event bearing this sequence number proves that
// everything sent earlier was processed. False on a timeout or a lost connection. The wait
// releases the lock, so node pointers and iterators taken before the call may be outdated after
// it.
bool PipeWireGraph::roundtrip() {
    const int seq = pw_core_sync(core, PW_ID_CORE, 0);
    return waitFor([&] { return coreFailed || doneSeq_ == seq; }) && !coreFailed;
}

// ---------------------------------------------------------------------------
// Lookup

PipeWireNode* PipeWireGraph::node(AudioObjectID id) {
    // Also finds nodes that are gone or not yet ready; callers that need a usable sink take
    // liveNode.
    auto it = nodes.find(id);
    return it == nodes.end() ? nullptr : it->second.get();
}

PipeWireNode* PipeWireGraph::liveNode(AudioObjectID id) {
    PipeWireNode* n = node(id);
    return (n && n->present && n->ready) ? n : nullptr;
}

// Goes through `order`, so when two live sinks share a name the one registered first wins.
PipeWireNode* PipeWireGraph::liveNodeNamed(const std::string& name) {
    for (AudioObjectID id : order)
        if (PipeWireNode* n = liveNode(id); n && n->name == name) return n;
    return nullptr;
}

PipeWireNode* PipeWireGraph::liveSource(AudioObjectID id) {
    auto it = sources.find(id);
    if (it == sources.end()) return nullptr;
    PipeWireNode* n = it->second.get();
    return (n->present && n->ready) ? n : nullptr;
}

// Falls back to 48000 when the setting is missing, is no integer or is not positive: "44100" gives
// 44100.0, while "0" gives 48000.0.
double PipeWireGraph::graphRate() const {
    auto it = clockSettings.find("clock.rate");
    if (it != clockSettings.end())
        if (auto v = pwprops::integerText(it->second.c_str()); v && *v > 0) return static_cast<double>(*v);
    return 48000.0;
}

std::uint32_t PipeWireGraph::clockSetting(const char* key, std::uint32_t fallback) const {
    auto it = clockSettings.find(key);
    if (it == clockSettings.end()) return fallback;
    auto v = pwprops::integerText(it->second.c_str());
    return (v && *v > 0) ? static_cast<std::uint32_t>(*v) : fallback;
}

// True means only that the request was sent. configuredSinkRaw changes later, when the daemon
// reports the property back to onDefaultMetadata. `raw` goes out unaltered and is declared as
// JSON, so it must already be JSON text; a null value removes the key.
bool PipeWireGraph::setConfiguredDefault(const std::optional<std::string>& raw) {
    if (!defaultMetadata) return false;
    if (raw) {
        pw_metadata_set_property(defaultMetadata, PW_ID_CORE, kConfiguredSinkKey, "Spa:String:JSON", raw->c_str());
    } else {
        pw_metadata_set_property(defaultMetadata, PW_ID_CORE, kConfiguredSinkKey, nullptr, nullptr);
    }
    return true;
}

void PipeWireGraph::postEvent(AudioListenerTopic topic, AudioObjectID object) {
    // Keeps the devices found during the first connect from reaching listeners as a burst of
    // changes.
    if (!initialised) return;
    listeners_.notify(topic, object);
}

void PipeWireGraph::postSourceListChange() {
    if (initialised && inputListeners) inputListeners->notify(AudioListenerTopic::DeviceList, 0);
}

// ---------------------------------------------------------------------------
// Registry and node events (loop thread). Every callback from libpipewire is
// noexcept: an exception (allocation in the mirrors) stops at its trampoline.

void PipeWireGraph::callbackFailed(const char* where) noexcept {
    // Only the first failure logs, marks the devices gone and reports the loss; later ones just
    // wake the waiters. The log and the marking can throw themselves, which is why they are
    // guarded separately from connectionLost.
    if (!coreFailed) {
        // The mirror can no longer be trusted: treat it as a lost daemon, so that
        // every wait ends and every device reads as gone.
        coreFailed = true;
        try {
            logger_.error(std::string("The ") + where + " callback failed; the PipeWire graph is no longer followed");
            markAllGone();
        } catch (...) {
        }
        connectionLost();
    }
    if (loop) pw().threadLoopSignal(loop, false);
}

void PipeWireGraph::onGlobal(void* data, std::uint32_t id, std::uint32_t, const char* type, std::uint32_t,
                             const spa_dict* props) noexcept {
    auto* self = static_cast<PipeWireGraph*>(data);
    try {
        self->global(id, type, props);
    } catch (...) {
        self->callbackFailed("registry global");
    }
}

void PipeWireGraph::onGlobalRemove(void* data, std::uint32_t id) noexcept {
    auto* self = static_cast<PipeWireGraph*>(data);
    try {
        self->globalRemove(id);
    } catch (...) {
        self->callbackFailed("registry removal");
    }
}

// `id` is the daemon's registry id, while the mirror's own numbers come from newObjectID. Nodes of
// other media classes are ignored, as are other interface types.
void PipeWireGraph::global(std::uint32_t id, const char* type, const spa_dict* props) {
    if (!props) return;
    if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0) {
        const char* cls = spa_dict_lookup(props, PW_KEY_MEDIA_CLASS);
        if (cls && (std::strcmp(cls, kSourceClass) == 0 || std::strcmp(cls, kVirtualSourceClass) == 0)) {
            addSource(id, props);
            return;
        }
        if (!cls || std::strcmp(cls, kSinkClass) != 0) return;
        auto n = makeNode(id, props, false);
        // Say a sink had number 2 and its name was reserved. The new node first draws, for
        // example, 7, then takes 2 back; 7 stays unused and its stream gets 8. The old node's
        // stream entry and its place in `order` are removed here, and the old node itself is freed
        // when the map slot is overwritten below.
        if (auto reserved = reservedIds.find(n->name); reserved != reservedIds.end()) {
            // Made again after a reconnection: it keeps the number its owner knows.
            n->id = reserved->second;
            reservedIds.erase(reserved);
            if (PipeWireNode* old = node(n->id)) {
                streamOwner.erase(old->streamId);
                std::erase(order, n->id);
            }
        }
        // Drawn from the same counter, which starts at 2: the first sink on a fresh graph is 2
        // with stream 3, and a source after it is 4.
        n->streamId = newObjectID();
        n->ownCapture = isOwnSinkName && isOwnSinkName(n->name);
        byGlobal[id] = n.get();
        streamOwner[n->streamId] = n->id;
        order.push_back(n->id);
        // std::move is only a cast, so n->id can still be read as the key; ownership passes when
        // the assignment runs. The raw pointer in byGlobal stays good because the node itself does
        // not move.
        nodes[n->id] = std::move(n);
        return;
    }
    if (std::strcmp(type, PW_TYPE_INTERFACE_Metadata) == 0) {
        const char* name = spa_dict_lookup(props, PW_KEY_METADATA_NAME);
        if (!name) return;
        static const pw_metadata_events defaultEvents = [] {
            pw_metadata_events e{};
            e.version = PW_VERSION_METADATA_EVENTS;
            e.property = &PipeWireGraph::onDefaultMetadata;
            return e;
        }();
        static const pw_metadata_events settingsEvents = [] {
            pw_metadata_events e{};
            e.version = PW_VERSION_METADATA_EVENTS;
            e.property = &PipeWireGraph::onSettingsMetadata;
            return e;
        }();
        // While one is bound, a second metadata object of the same name is ignored.
        if (std::strcmp(name, "default") == 0 && !defaultMetadata) {
            defaultMetadata = static_cast<pw_metadata*>(
                pw_registry_bind(registry, id, PW_TYPE_INTERFACE_Metadata, PW_VERSION_METADATA, 0));
            defaultMetadataGlobal_ = id;
            if (defaultMetadata)
                pw_metadata_add_listener(defaultMetadata, &defaultMetadataListener_, &defaultEvents, this);
            // The flag is taken back before the handler runs, so each disappearance leads to at
            // most one call. An exception from the handler stays here and does not count as a
            // failed callback.
            if (std::exchange(defaultMetadataWentAway_, false) && onSessionManagerReturned) {
                try {
                    onSessionManagerReturned();
                } catch (...) {
                }
            }
        } else if (std::strcmp(name, "settings") == 0 && !settingsMetadata_) {
            settingsMetadata_ = static_cast<pw_metadata*>(
                pw_registry_bind(registry, id, PW_TYPE_INTERFACE_Metadata, PW_VERSION_METADATA, 0));
            settingsMetadataGlobal_ = id;
            if (settingsMetadata_)
                pw_metadata_add_listener(settingsMetadata_, &settingsMetadataListener_, &settingsEvents, this);
        }
    }
}

// The result is not usable yet: `ready` stays false until the daemon answers the bind with a first
// info report. If the bind fails, there is no proxy and no report ever comes, so the live lookups
// do not return the node.
std::unique_ptr<PipeWireNode> PipeWireGraph::makeNode(std::uint32_t globalId, const spa_dict* props, bool source) {
    auto n = std::make_unique<PipeWireNode>();
    n->graph = this;
    n->source = source;
    n->id = newObjectID();
    n->globalId = globalId;
    if (const char* v = spa_dict_lookup(props, PW_KEY_NODE_NAME)) n->name = v;
    if (const char* v = spa_dict_lookup(props, PW_KEY_NODE_DESCRIPTION)) n->description = v;
    n->proxy = static_cast<pw_node*>(pw_registry_bind(registry, globalId, PW_TYPE_INTERFACE_Node, PW_VERSION_NODE, 0));
    if (n->proxy) {
        static const pw_node_events events = [] {
            pw_node_events e{};
            e.version = PW_VERSION_NODE_EVENTS;
            e.info = &PipeWireGraph::onNodeInfo;
            e.param = &PipeWireGraph::onNodeParam;
            return e;
        }();
        // The node's heap address serves as callback data and holds the hook, so moving the
        // unique_ptr into a map is fine, but the proxy must be dropped before the node is freed.
        pw_node_add_listener(n->proxy, &n->listener, &events, n.get());
        // A sink's volumes; a source's channels and rate.
        std::uint32_t ids[] = {static_cast<std::uint32_t>(source ? SPA_PARAM_Format : SPA_PARAM_Props)};
        pw_node_subscribe_params(n->proxy, ids, 1);
    }
    return n;
}

void PipeWireGraph::addSource(std::uint32_t id, const spa_dict* props) {
    // Our own capture sinks are sinks; a node named like one is never an input device.
    const char* name = spa_dict_lookup(props, PW_KEY_NODE_NAME);
    // Tested before makeNode so that a rejected node uses up no number and is not bound.
    if (name && isOwnSinkName && isOwnSinkName(name)) return;
    auto n = makeNode(id, props, true);
    byGlobal[id] = n.get();
    sourceOrder.push_back(n->id);
    sources[n->id] = std::move(n);
}

// An unknown id falls through every branch. A removed node leaves the index and the list but stays
// in its map, so code holding its id finds it with `present` false. Events go out only for ready
// nodes, as listeners were not told of the others.
void PipeWireGraph::globalRemove(std::uint32_t id) {
    if (auto it = byGlobal.find(id); it != byGlobal.end() && it->second->source) {
        PipeWireNode* n = it->second;
        byGlobal.erase(it);
        n->present = false;
        dropNodeProxy(*n);
        std::erase(sourceOrder, n->id);
        if (n->ready) postSourceListChange();
        pw().threadLoopSignal(loop, false);
        return;
    }
    if (auto it = byGlobal.find(id); it != byGlobal.end()) {
        PipeWireNode* n = it->second;
        byGlobal.erase(it);
        n->present = false;
        dropNodeProxy(*n);
        std::erase(order, n->id);
        if (n->ready) {
            postEvent(AudioListenerTopic::Alive, n->id);
            postEvent(AudioListenerTopic::DeviceList, 0);
        }
        pw().threadLoopSignal(loop, false);
        return;
    }
    // The pointer is tested along with the id because the stored id is not reset after a removal,
    // and the daemon can give the same id to another object.
    if (id == defaultMetadataGlobal_ && defaultMetadata) {
        spa_hook_remove(&defaultMetadataListener_);
        pw().proxyDestroy(reinterpret_cast<pw_proxy*>(defaultMetadata));
        defaultMetadata = nullptr;
        defaultMetadataWentAway_ = true;
        // Nothing is posted here. When the metadata returns, its first sink name differs from the
        // empty value, so DefaultDevice is posted then even if the name is the same as before.
        defaultSinkName.reset();
        configuredSinkRaw.reset();
    } else if (id == settingsMetadataGlobal_ && settingsMetadata_) {
        spa_hook_remove(&settingsMetadataListener_);
        pw().proxyDestroy(reinterpret_cast<pw_proxy*>(settingsMetadata_));
        settingsMetadata_ = nullptr;
    }
}

void PipeWireGraph::dropNodeProxy(PipeWireNode& n) {
    // A null proxy marks a node already let go, so the removal, retireConnection and the
    // destructor can all call this for the same node.
    if (!n.proxy) return;
    spa_hook_remove(&n.listener);
    pw().proxyDestroy(reinterpret_cast<pw_proxy*>(n.proxy));
    n.proxy = nullptr;
}

void PipeWireGraph::onNodeInfo(void* data, const pw_node_info* info) noexcept {
    auto* n = static_cast<PipeWireNode*>(data);
    try {
        n->graph->nodeInfo(*n, info);
    } catch (...) {
        n->graph->callbackFailed("node info");
    }
}

// Can run many times for one node; values a report does not state keep their earlier setting. The
// first report also makes the node ready.
void PipeWireGraph::nodeInfo(PipeWireNode& n, const pw_node_info* info) {
    using pwprops::kMaxChannels;
    if (info->props) {
        const spa_dict* p = info->props;
        if (const char* v = spa_dict_lookup(p, PW_KEY_NODE_DESCRIPTION)) n.description = v;
        std::vector<std::uint32_t> positions;
        for (const auto& w : pwprops::jsonArrayWords(spa_dict_lookup(p, "audio.position")))
            positions.push_back(pwprops::channelId(w));
        auto channels = pwprops::integerText(spa_dict_lookup(p, "audio.channels"));
        // The channel count comes from the first usable source in this order: audio.channels, the
        // number of positions, the last format seen, the port count. If none fits within 1 to
        // kMaxChannels, the old count stays, which is 2 for a new node.
        if (channels && *channels > 0 && *channels <= kMaxChannels) {
            n.channels = static_cast<std::uint32_t>(*channels);
        } else if (!positions.empty() && positions.size() <= kMaxChannels) {
            n.channels = static_cast<std::uint32_t>(positions.size());
        } else if (n.formatChannels > 0) {
            n.channels = n.formatChannels;
        } else if (const std::uint32_t ports = n.source ? info->n_output_ports : info->n_input_ports;
                   ports > 0 && ports <= kMaxChannels) {
            n.channels = ports;
        }
        // Positions are kept only if there is one for each channel. With audio.channels "6" and
        // two positions, the count becomes 6 and the positions are emptied.
        if (positions.size() != n.channels) positions.clear();
        n.positions = std::move(positions);
        if (auto rate = pwprops::integerText(spa_dict_lookup(p, "audio.rate")); rate && *rate > 0)
            n.rate = static_cast<double>(*rate);
    }
    if (info->change_mask & PW_NODE_CHANGE_MASK_PARAMS) {
        for (std::uint32_t i = 0; i < info->n_params; ++i)
            if (info->params[i].id == SPA_PARAM_Props) n.props.writable = (info->params[i].flags & SPA_PARAM_INFO_WRITE) != 0;
    }
    // Done last, so that a listener reacting to the list change finds channels, positions and rate
    // already filled in. The device is announced here and not when its global appears.
    if (!n.ready && n.present) {
        n.ready = true;
        if (n.source) postSourceListChange();
        else postEvent(AudioListenerTopic::DeviceList, 0);
    }
    pw().threadLoopSignal(loop, false);
}

void PipeWireGraph::onNodeParam(void* data, int, std::uint32_t id, std::uint32_t, std::uint32_t,
                                const spa_pod* param) noexcept {
    auto* n = static_cast<PipeWireNode*>(data);
    try {
        if (n->source) {
            // A source's channels and rate as its current format states them.
            spa_audio_info_raw info{};
            if (id != SPA_PARAM_Format || !param || spa_format_audio_raw_parse(param, &info) < 0) return;
            // Only remembered here; nodeInfo applies it at the next info report, and only if the
            // properties give no channel count.
            if (info.channels > 0 && info.channels <= pwprops::kMaxChannels) n->formatChannels = info.channels;
            if (info.rate > 0) n->formatRate = info.rate;
            pw().threadLoopSignal(n->graph->loop, false);
            return;
        }
        if (id != SPA_PARAM_Props || !param || !spa_pod_is_object(param)) return;
        pwprops::readProps(param, n->props);
        // Before the node is ready the volumes are stored silently, since listeners do not know
        // the device yet.
        if (n->ready && n->present) n->graph->postEvent(AudioListenerTopic::Volume, n->id);
        pw().threadLoopSignal(n->graph->loop, false);
    } catch (...) {
        n->graph->callbackFailed("node parameter");
    }
}

// ---------------------------------------------------------------------------
// Metadata and core events (loop thread)

int PipeWireGraph::onDefaultMetadata(void* data, std::uint32_t subject, const char* key, const char*,
                                     const char* value) noexcept {
    auto* self = static_cast<PipeWireGraph*>(data);
    try {
        // Subject 0 holds the settings for the whole graph; entries about single objects are of no
        // interest here.
        if (subject != PW_ID_CORE) return 0;
        // A null key means that all properties of the subject were removed.
        if (!key) {
            self->defaultSinkName.reset();
            self->configuredSinkRaw.reset();
        } else if (std::strcmp(key, kDefaultSinkKey) == 0) {
            auto name = pwprops::nameFromJson(value);
            // Compared before the move below empties `name`; a property sent again with the same
            // sink posts nothing.
            const bool changed = name != self->defaultSinkName;
            self->defaultSinkName = std::move(name);
            if (changed) self->postEvent(AudioListenerTopic::DefaultDevice, 0);
        } else if (std::strcmp(key, kConfiguredSinkKey) == 0) {
            // Kept as the unparsed text, the form setConfiguredDefault takes, so the value can be
            // written back exactly as it was.
            if (value) self->configuredSinkRaw = std::string(value);
            else self->configuredSinkRaw.reset();
        }
        pw().threadLoopSignal(self->loop, false);
        return 0;
    } catch (...) {
        self->callbackFailed("default metadata");
        return 0;
    }
}

int PipeWireGraph::onSettingsMetadata(void* data, std::uint32_t subject, const char* key, const char*,
                                      const char* value) noexcept {
    auto* self = static_cast<PipeWireGraph*>(data);
    try {
        if (subject != PW_ID_CORE) return 0;
        if (!key) {
            self->clockSettings.clear();
        } else if (std::strncmp(key, "clock.", 6) == 0) {
            if (value) self->clockSettings[key] = value;
            else self->clockSettings.erase(key);
        }
        pw().threadLoopSignal(self->loop, false);
        return 0;
    } catch (...) {
        self->callbackFailed("settings metadata");
        return 0;
    }
}

void PipeWireGraph::onCoreDone(void* data, std::uint32_t id, int seq) noexcept {
    auto* self = static_cast<PipeWireGraph*>(data);
    try {
        // Read by roundtrip on another thread; the signal after it is what makes that thread look.
        if (id == PW_ID_CORE) self->doneSeq_ = seq;
        pw().threadLoopSignal(self->loop, false);
    } catch (...) {
        self->callbackFailed("core done");
    }
}

void PipeWireGraph::onCoreError(void* data, std::uint32_t id, int, int res, const char*) noexcept {
    auto* self = static_cast<PipeWireGraph*>(data);
    try {
        // Only a broken pipe on the core itself means the daemon is gone. Other errors concern a
        // single request or object and merely wake the waiters. Testing coreFailed keeps the loss
        // from being reported twice.
        if (id == PW_ID_CORE && res == -EPIPE && !self->coreFailed) {
            // The daemon is gone, and every device with it.
            self->coreFailed = true;
            self->logger_.error("The connection to the PipeWire daemon was lost");
            self->markAllGone();
            // markAllGone posts the list changes only if some device was present; these two also
            // tell listeners when the daemon goes with no device listed.
            self->postEvent(AudioListenerTopic::DeviceList, 0);
            self->postSourceListChange();
            self->connectionLost();
        }
        pw().threadLoopSignal(self->loop, false);
    } catch (...) {
        self->callbackFailed("core error");
    }
}

}  // namespace veltro
