#include "Network/Documents/ReadDocuments.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "Audio/Timing/LatencyLock.hpp"
#include "Models/ChannelRouting.hpp"
#include "Network/Documents/APIRouterView.hpp"
#include "Network/DiagnosticsSessionPort.hpp"
#include "Network/LocalAPIDelegate.hpp"
#include "Platform/Text/JsonText.hpp"

namespace veltro {

namespace {

using json = nlohmann::json;

// A whole count kept in a double, truncated; saturates instead of overflowing.
std::int64_t truncatedCount(double value) {
    if (std::isnan(value)) return 0;
    constexpr double kLimit = 9223372036854775807.0;  // 2^63
    if (value >= kLimit) return std::numeric_limits<std::int64_t>::max();
    if (value <= -kLimit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

const char* reasonValueUnit(std::int64_t reason) {
    switch (reason) {
        case 1:
        case 2: return "us";
        case 3:
        case 5: return "samples";
        case 4: return "fraction";
        default: return "none";
    }
}

const APIRouterView::RunningBus* firstRunning(const std::vector<APIRouterView::RunningBus>& running, const Uuid& id) {
    for (const auto& bus : running) {
        if (bus.id == id) return &bus;
    }
    return nullptr;
}

// Writes every member of a bus's status into `bus`, reusing what it holds; `before` is the bus the
// tree was last written from, when known: its PEQ list is read again only when its text changed.
void statusBus(const ReadDocuments::Inputs::Bus& entry, const ReadDocuments::Inputs& inputs,
               const ReadDocuments::Inputs::Bus* before, json& bus) {
    static const std::vector<APIRouterView::RunningBus> kNone;
    const OutputBusConfig& config = entry.config;
    if (!bus.is_object()) bus = json::object();
    bus["channelRouting"] = rawValue(config.channelRouting);
    if (config.crossover) {
        const auto& c = *config.crossover;
        bus["crossover"] = json{{"frequency", ReadDocuments::twoDecimals(c.frequency)},
                                {"order", c.order},
                                {"type", c.type == CrossoverConfig::FilterType::highPass ? "high_pass" : "low_pass"}};
    } else {
        bus["crossover"] = nullptr;
    }
    bus["correctionFIR"] = config.correctionFIR ? json{{"source", config.correctionFIR->source},
                                                       {"taps", config.correctionFIR->taps},
                                                       {"sampleRate", config.correctionFIR->sampleRate},
                                                       {"playing", entry.correction.playing},
                                                       {"missing", entry.correction.missing
                                                                       ? json(*entry.correction.missing)
                                                                       : json()}}
                                                 : json();
    bus["delayMs"] = config.delayMs ? json(ReadDocuments::twoDecimals(static_cast<float>(*config.delayMs))) : json();
    bus["deviceChannelOffset"] = config.deviceChannelOffset;
    bus["deviceUID"] = config.deviceUID;
    bus["hasCrossover"] = config.hasCrossover();
    bus["hasDelay"] = config.hasDelay();
    bus["hasOutputCap"] = config.hasOutputCap();
    bus["hasPEQ"] = config.hasPEQ();
    bus["hasPolarityFlip"] = config.hasPolarityFlip();
    bus["id"] = config.id.text();
    const auto* running = firstRunning(inputs.router ? inputs.router->running : kNone, config.id);
    bus["ioBufferFrames"] = running ? json(running->grantedBufferFrames) : json();
    bus["isEnabled"] = config.isEnabled;
    bus["isMuted"] = config.isMuted;
    bus["isSoloed"] = config.isSoloed;
    const auto recovery = inputs.recoveries.find(config.id);
    bus["lastStallRecovery"] = recovery == inputs.recoveries.end()
                                   ? json()
                                   : json{{"at", recovery->second.atText()}, {"result", recovery->second.result}};
    bus["limiterEnabled"] = config.limiterEnabled;
    bus["limiterGainReductionDb"] = ReadDocuments::twoDecimals(entry.limiterGainReductionDb);
    bus["limiterThresholdDb"] = ReadDocuments::twoDecimals(config.limiterThresholdDb);
    bus["name"] = config.name;
    bus["outputCapDb"] = config.outputCapDb ? json(ReadDocuments::twoDecimals(*config.outputCapDb)) : json();
    const auto peak = inputs.peaks.find(config.id);
    bus["peakLeft"] = peak == inputs.peaks.end() ? -160.0 : ReadDocuments::peakDb(peak->second.first);
    bus["peakRight"] = peak == inputs.peaks.end() ? -160.0 : ReadDocuments::peakDb(peak->second.second);
    if (before == nullptr || before->config.peqJSON != config.peqJSON || !bus.contains("peq"))
        bus["peq"] = ReadDocuments::livePEQ(config.peqJSON);
    bus["polarityInverted"] = config.polarityInverted;
    bus["rendering"] = entry.rendering;
    bus["stalled"] = inputs.stalled.count(config.id) > 0;
    bus["volumeDb"] = ReadDocuments::twoDecimals(config.volumeDb);
}

json glitchesJSON(const GlitchCounters& g) {
    return {{"captureDiscontinuities", g.captureDiscontinuities},
            {"captureXruns", g.captureXruns},
            {"droppedBlocks", g.droppedBlocks},
            {"lockLosses", g.lockLosses},
            {"outputDiscontinuities", g.outputDiscontinuities},
            {"outputXruns", g.outputXruns},
            {"positionJumps", g.positionJumps},
            {"relocks", g.relocks},
            {"softRelocks", g.softRelocks},
            {"starvedSamples", g.starvedSamples},
            {"total", g.total()}};
}

json measurementBus(const APIRouterView::RunningBus& running, std::int64_t safetyRaises) {
    json events = json::array();
    for (const auto& event : running.events) events.push_back(ReadDocuments::eventJSON(event));
    json bus = json::object();
    bus["driftCorrections"] = truncatedCount(running.corrections);
    bus["events"] = std::move(events);
    bus["frames"] = running.frames;
    bus["glitches"] = glitchesJSON(running.glitches);
    bus["id"] = running.id.text();
    bus["ioBufferFrames"] = running.grantedBufferFrames;
    bus["latencyMeasuredMs"] = running.measured * 1000.0;
    bus["latencyRelocks"] = truncatedCount(running.relocks);
    bus["latencyTargetMs"] = running.target * 1000.0;
    bus["latencyUnderruns"] = truncatedCount(running.underruns);
    bus["outputLead"] = ReadDocuments::metricJSON(running.outputLead);
    bus["oversizeBails"] = running.oversizeBails;
    bus["rate"] = running.deviceSampleRate;
    bus["ringFillFrames"] = running.fillFrames > 0 ? running.fillFrames : 0;
    bus["safetyRaises"] = safetyRaises;
    bus["softRelocks"] = truncatedCount(running.softRelocks);
    bus["sourceRate"] = running.sampleRate;
    bus["underrunSamples"] = running.underrunSamples;
    bus["writeLag"] = ReadDocuments::metricJSON(running.writeLag);
    return bus;
}

}  // namespace

double ReadDocuments::twoDecimals(float value) {
    if (!std::isfinite(value)) return -80.0;
    const float scaled = value * 100.0f;
    return static_cast<double>(std::round(scaled) / 100.0f);
}

double ReadDocuments::milliseconds(double seconds) { return twoDecimals(static_cast<float>(seconds * 1000.0)); }

double ReadDocuments::peakDb(float linear) {
    if (!std::isfinite(linear) || linear <= 0.0f) return -160.0;
    const double db = std::round(std::log10(static_cast<double>(linear)) * 20.0 * 10.0) / 10.0;
    return db < -160.0 ? -160.0 : db;
}

double ReadDocuments::microseconds(double seconds) {
    if (!std::isfinite(seconds)) return -80.0;
    return std::round(seconds * 1000000.0) / 1000000.0;
}

std::optional<double> ReadDocuments::finiteNumber(const json* value) {
    if (!value || !value->is_number()) return std::nullopt;  // is_number() is false for booleans
    const double number = value->get<double>();
    if (!std::isfinite(number)) return std::nullopt;
    return number;
}

json ReadDocuments::livePEQ(const std::optional<std::string>& text) {
    json bands = json::array();
    if (!text) return bands;
    const json parsed = jsontext::parse(*text);
    if (!parsed.is_array()) return bands;
    for (const auto& item : parsed) {
        if (!item.is_object()) return json::array();
    }
    const auto member = [](const json& object, const char* key) -> const json* {
        const auto it = object.find(key);
        return it == object.end() ? nullptr : &*it;
    };
    for (const auto& item : parsed) {
        const json* type = member(item, "type");
        if (!type || !type->is_string()) continue;
        const auto freq = finiteNumber(member(item, "freq"));
        if (!freq) continue;
        const json* qValue = member(item, "q");
        const auto q = qValue ? finiteNumber(qValue) : std::optional<double>(1.0);
        if (!q) continue;
        const json* gainValue = member(item, "gain");
        const auto gain = gainValue ? finiteNumber(gainValue) : std::optional<double>(0.0);
        if (!gain) continue;
        json band = json::object();
        band["type"] = *type;
        band["freq"] = twoDecimals(static_cast<float>(*freq));
        band["q"] = twoDecimals(static_cast<float>(*q));
        band["gain"] = twoDecimals(static_cast<float>(*gain));
        bands.push_back(std::move(band));
    }
    return bands;
}

json ReadDocuments::metricJSON(const RTMetricWindow::Summary& summary) {
    json metric = json::object();
    metric["count"] = summary.count;
    metric["maxMs"] = milliseconds(summary.maximum);
    metric["meanMs"] = milliseconds(summary.mean);
    metric["minMs"] = milliseconds(summary.minimum);
    return metric;
}

json ReadDocuments::eventJSON(const RTEventLog::Event& event) {
    json object = json::object();
    object["captureCallbackDurationMs"] = milliseconds(event.captureDuration);
    object["kind"] = LatencyLock::eventKindName(event.kind);
    object["outputTimestampDeltaMs"] = milliseconds(event.outputTimestampDelta);
    object["reason"] = LatencyLock::reasonName(event.reasonCode);
    object["reasonValue"] = twoDecimals(static_cast<float>(event.reasonValue));
    object["reasonValueUnit"] = reasonValueUnit(event.reasonCode);
    object["shortfallUs"] = twoDecimals(static_cast<float>(event.shortfallUs));
    object["time"] = microseconds(event.time);
    object["writeLagMs"] = milliseconds(event.writeLag);
    return object;
}

ReadDocuments::Inputs ReadDocuments::gather(LocalAPIDelegate& delegate, const Inputs* previous) {
    Inputs inputs;
    if (const APIRouterView* router = delegate.router()) {
        Inputs::Router& r = inputs.router.emplace();
        r.captureBufferFrames = router->captureBufferFrames();
        r.latencyMarginMs = router->latencyMarginMs();
        r.latencyTargetMs = router->latencyTargetMs();
        r.tapDriftCompensation = router->tapDriftCompensation();
        r.safetyRaises = router->safetyRaises();
        r.captureCallbackDuration = router->captureCallbackDuration();
        r.captureLag = router->captureLag();
        r.running = router->runningBuses();
    }
    inputs.stalled = delegate.stalledBuses();
    inputs.recoveries = delegate.lastStallRecovery();
    if (DiagnosticsSessionPort* session = delegate.diagnosticsSession()) {
        inputs.hasSession = true;
        inputs.inputDevices = session->inputDevices();
        const json& result = session->diagnosticResult();
        const auto& kept = previous ? previous->diagnosticResult.value : nullptr;
        inputs.diagnosticResult.value = kept && *kept == result ? kept : std::make_shared<const json>(result);
    }
    for (auto& config : delegate.outputBusConfigs()) {
        const Uuid id = config.id;
        inputs.buses.push_back({std::move(config), delegate.busLimiterGainReductionDb(id), delegate.busRendering(id),
                                delegate.correctionState(id)});
    }
    inputs.peaks = delegate.peakLevels();
    inputs.deviceChangeBanner = delegate.deviceChangeBanner();
    inputs.errorMessage = delegate.errorMessage();
    inputs.isMasterMuted = delegate.isMasterMuted();
    inputs.keyboardVolumeStatus = delegate.keyboardVolumeStatus();
    inputs.lastStopReason = delegate.lastStopReason();
    inputs.masterVolumeDb = delegate.masterVolumeDb();
    inputs.panic = delegate.isPanicActive();
    inputs.processing = delegate.isProcessing();
    inputs.resumedFromUnclean = delegate.resumedFromUnclean();
    inputs.abComparing = delegate.isABComparing();
    return inputs;
}

ReadDocuments::Documents ReadDocuments::build(const Inputs& inputs) {
    Documents documents;
    update(documents, inputs, nullptr);
    return documents;
}

void ReadDocuments::update(Documents& documents, const Inputs& inputs, const Inputs* previous) {
    const auto& router = inputs.router;
    json& status = documents.status;
    if (!status.is_object()) status = json::object();
    // The status's members are assigned in place: a number or a text of the same length needs no
    // new storage, where a tree built afresh takes some for every member.
    json& buses = status["buses"];
    if (!buses.is_array()) buses = json::array();
    buses.get_ref<json::array_t&>().resize(inputs.buses.size());
    const bool sameBuses = previous != nullptr && previous->buses.size() == inputs.buses.size();
    for (std::size_t i = 0; i < inputs.buses.size(); ++i)
        statusBus(inputs.buses[i], inputs, sameBuses ? &previous->buses[i] : nullptr, buses[i]);
    status["captureBufferFrames"] = router ? json(router->captureBufferFrames) : json();
    status["deviceChangeBanner"] = inputs.deviceChangeBanner ? json(*inputs.deviceChangeBanner) : json();
    status["error"] = inputs.errorMessage ? json(*inputs.errorMessage) : json();
    status["isMasterMuted"] = inputs.isMasterMuted;
    status["keyboardVolumeStatus"] = inputs.keyboardVolumeStatus;
    status["lastStopReason"] = inputs.lastStopReason;
    status["latencyMarginMs"] = router ? router->latencyMarginMs : 3.5;
    status["latencyTargetMs"] = router ? json(router->latencyTargetMs) : json(40);
    status["masterVolumeDb"] = twoDecimals(inputs.masterVolumeDb);
    status["panic"] = inputs.panic;
    status["processing"] = inputs.processing;
    status["resumedFromUnclean"] = inputs.resumedFromUnclean;
    status["tapDriftCompensation"] = router ? router->tapDriftCompensation : false;
    status["userVoicingBypassed"] = inputs.abComparing;

    json& measurement = documents.measurement;
    measurement = json::object();
    if (!router) {
        measurement["buses"] = json::array();
        measurement["inputs"] = json::array();
        measurement["result"] = json::object();
        return;
    }
    json runningBuses = json::array();
    for (const auto& running : router->running) runningBuses.push_back(measurementBus(running, router->safetyRaises));
    json devices = json::array();
    for (const auto& device : inputs.inputDevices) {
        devices.push_back(json{{"name", device.name}, {"rate", device.sampleRate}, {"uid", device.uid}});
    }
    measurement["buses"] = std::move(runningBuses);
    measurement["captureCallbackDuration"] = metricJSON(router->captureCallbackDuration);
    measurement["captureLag"] = metricJSON(router->captureLag);
    measurement["inputs"] = std::move(devices);
    measurement["latencyMarginMs"] = router->latencyMarginMs;
    const auto& result = inputs.diagnosticResult.value;
    measurement["result"] = inputs.hasSession && result ? *result : json::object();
    measurement["safetyRaises"] = router->safetyRaises;
    measurement["tapDriftCompensation"] = router->tapDriftCompensation;
}

}  // namespace veltro
