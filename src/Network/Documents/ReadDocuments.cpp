/*
 * Turns the readings of the engine and the controllers into two JSON texts, the status and the
 * measurement. gather() copies the readings into an Inputs that the caller keeps between calls,
 * and reports a change by comparing new values with the kept ones. write() then renders those
 * Inputs without asking the readings again, and reuses from TextCache the pieces whose source did
 * not change. build() runs the same writer with an empty cache and parses the texts back into
 * trees, so both forms agree. Small number helpers settle the rounding and what a non-finite value
 * reads as.
 */
#include "Network/Documents/ReadDocuments.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Audio/Timing/LatencyLock.hpp"
#include "Models/ChannelRouting.hpp"
#include "Network/Documents/APIRouterView.hpp"
#include "Network/DiagnosticsSessionPort.hpp"
#include "Network/Http/ResponseWriter.hpp"
#include "Platform/Text/JsonText.hpp"
#include "Platform/Text/JsonWriter.hpp"

namespace veltro {

namespace {

using json = nlohmann::json;

// A whole count kept in a double, truncated; saturates instead of overflowing.
std::int64_t truncatedCount(double value) {
    // The tests come before the cast because converting NaN or an out-of-range double to an
    // integer is undefined behaviour. 12.9 gives 12 and -12.9 gives -12.
    if (std::isnan(value)) return 0;
    // The literal has no exact double and rounds up to 2^63, one above the largest int64, so the
    // test below must be >= and not >.
    constexpr double kLimit = 9223372036854775807.0;  // 2^63
    if (value >= kLimit) return std::numeric_limits<std::int64_t>::max();
    if (value <= -kLimit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

// Picks the unit of an event's reasonValue from its reason code, so the codes here must keep step
// with those LatencyLock::reasonName() takes. A code not listed reads "none".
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

// Null when the bus has no running output. The pointer leads into `running`, so the list must
// outlive it and stay unchanged meanwhile; with a repeated id the first entry wins.
const APIRouterView::RunningBus* firstRunning(const std::vector<APIRouterView::RunningBus>& running, const Uuid& id) {
    for (const auto& bus : running) {
        if (bus.id == id) return &bus;
    }
    return nullptr;
}

// Writes `value` when present, else null.
template <typename T>
void optionalMember(JsonWriter& w, std::string_view name, const std::optional<T>& value) {
    w.key(name);
    if (value) w.value(*value);
    else w.null();
}

// The window's figures are taken as seconds and leave as milliseconds with two decimals: a maximum
// of 0.01234 reads 12.34.
void writeMetric(JsonWriter& w, const RTMetricWindow::Summary& summary) {
    w.beginObject();
    w.member("count", summary.count);
    w.member("maxMs", ReadDocuments::milliseconds(summary.maximum));
    w.member("meanMs", ReadDocuments::milliseconds(summary.mean));
    w.member("minMs", ReadDocuments::milliseconds(summary.minimum));
    w.endObject();
}

void writeEvent(JsonWriter& w, const RTEventLog::Event& event) {
    w.beginObject();
    w.member("captureCallbackDurationMs", ReadDocuments::milliseconds(event.captureDuration));
    w.member("kind", LatencyLock::eventKindName(event.kind));
    w.member("outputTimestampDeltaMs", ReadDocuments::milliseconds(event.outputTimestampDelta));
    w.member("reason", LatencyLock::reasonName(event.reasonCode));
    w.member("reasonValue", ReadDocuments::twoDecimals(static_cast<float>(event.reasonValue)));
    w.member("reasonValueUnit", reasonValueUnit(event.reasonCode));
    w.member("shortfallUs", ReadDocuments::twoDecimals(static_cast<float>(event.shortfallUs)));
    w.member("time", ReadDocuments::microseconds(event.time));
    w.member("writeLagMs", ReadDocuments::milliseconds(event.writeLag));
    w.endObject();
}

// A bus of the status document; keys in sorted order, as every object here.
void writeStatusBus(JsonWriter& w, const ReadDocuments::Inputs::Bus& entry, const ReadDocuments::Inputs& inputs,
                    std::string_view peqText) {
    // Serves as the list when there is no engine. Being a named object, it lets the choice below
    // yield a reference; a temporary would copy the list and leave `running` dangling.
    static const std::vector<APIRouterView::RunningBus> kNone;
    const OutputBusConfig& config = entry.config;
    w.beginObject();
    w.member("channelRouting", rawValue(config.channelRouting));
    w.key("correctionFIR");
    if (const auto& fir = config.correctionFIR) {
        w.beginObject();
        optionalMember(w, "missing", entry.correction.missing);
        w.member("playing", entry.correction.playing);
        w.member("sampleRate", fir->sampleRate);
        w.member("source", fir->source);
        w.member("taps", fir->taps);
        w.endObject();
    } else {
        w.null();
    }
    w.key("crossover");
    if (const auto& c = config.crossover) {
        w.beginObject();
        w.member("frequency", ReadDocuments::twoDecimals(c->frequency));
        w.member("order", c->order);
        w.member("type", c->type == CrossoverConfig::FilterType::highPass ? "high_pass" : "low_pass");
        w.endObject();
    } else {
        w.null();
    }
    w.key("delayMs");
    if (config.delayMs) w.value(ReadDocuments::delayReading(*config.delayMs));
    else w.null();
    w.member("deviceChannelOffset", config.deviceChannelOffset);
    w.member("deviceUID", config.deviceUID);
    w.member("hasCrossover", config.hasCrossover());
    w.member("hasDelay", config.hasDelay());
    w.member("hasOutputCap", config.hasOutputCap());
    w.member("hasPEQ", config.hasPEQ());
    w.member("hasPolarityFlip", config.hasPolarityFlip());
    w.member("id", config.id.text());
    const auto* running = firstRunning(inputs.router ? inputs.router->running : kNone, config.id);
    w.key("ioBufferFrames");
    if (running) w.value(running->grantedBufferFrames);
    else w.null();
    w.member("isEnabled", config.isEnabled);
    w.member("isMuted", config.isMuted);
    w.member("isSoloed", config.isSoloed);
    w.key("lastStallRecovery");
    if (const auto recovery = inputs.recoveries.find(config.id); recovery != inputs.recoveries.end()) {
        w.beginObject();
        w.member("at", recovery->second.atText());
        w.member("result", recovery->second.result);
        w.endObject();
    } else {
        w.null();
    }
    w.member("limiterEnabled", config.limiterEnabled);
    w.member("limiterGainReductionDb", ReadDocuments::twoDecimals(entry.limiterGainReductionDb));
    w.member("limiterThresholdDb", ReadDocuments::twoDecimals(config.limiterThresholdDb));
    w.member("name", config.name);
    w.key("outputCapDb");
    if (config.outputCapDb) w.value(ReadDocuments::twoDecimals(*config.outputCapDb));
    else w.null();
    const auto peak = inputs.peaks.find(config.id);
    w.member("peakLeft", peak == inputs.peaks.end() ? -160.0 : ReadDocuments::peakDb(peak->second.first));
    w.member("peakRight", peak == inputs.peaks.end() ? -160.0 : ReadDocuments::peakDb(peak->second.second));
    w.key("peq");
    // Inserted as it stands, so peqText must already be valid JSON; write() passes the list's text
    // or "[]".
    w.raw(peqText);
    w.member("polarityInverted", config.polarityInverted);
    w.key("programMute");
    const auto programMute = std::find_if(inputs.programMutes.begin(), inputs.programMutes.end(),
                                          [&](const ProgramMute& m) { return m.bus == config.id; });
    // An entry counts only while the bus is still muted: one left in the list after the mute was
    // lifted reads null.
    if (programMute != inputs.programMutes.end() && config.isMuted) {
        w.beginObject();
        w.member("cause", ProgramMute::causeText(programMute->cause));
        w.member("note", programMute->note(config.isSoloed));
        w.member("reason", programMute->reason());
        w.endObject();
    } else {
        w.null();
    }
    w.member("rendering", entry.rendering);
    w.member("stalled", inputs.stalled.count(config.id) > 0);
    w.member("volumeDb", ReadDocuments::twoDecimals(config.volumeDb));
    w.member("waiting", inputs.waiting.count(config.id) > 0);
    w.endObject();
}

void writeGlitches(JsonWriter& w, const GlitchCounters& g) {
    w.beginObject();
    w.member("captureDiscontinuities", g.captureDiscontinuities);
    w.member("captureXruns", g.captureXruns);
    w.member("droppedBlocks", g.droppedBlocks);
    w.member("lockLosses", g.lockLosses);
    w.member("outputDiscontinuities", g.outputDiscontinuities);
    w.member("outputXruns", g.outputXruns);
    w.member("positionJumps", g.positionJumps);
    w.member("relocks", g.relocks);
    w.member("softRelocks", g.softRelocks);
    w.member("starvedSamples", g.starvedSamples);
    w.member("total", g.total());
    w.endObject();
}

// The safety raises belong to the router as a whole, so each bus repeats the same number. The
// lock's counters arrive as doubles and are cut to whole counts, while the two latencies are
// converted to milliseconds without rounding.
void writeMeasurementBus(JsonWriter& w, const APIRouterView::RunningBus& running, std::int64_t safetyRaises) {
    w.beginObject();
    w.member("driftCorrections", truncatedCount(running.corrections));
    w.key("events");
    w.beginArray();
    for (const auto& event : running.events) writeEvent(w, event);
    w.endArray();
    w.member("frames", running.frames);
    w.key("glitches");
    writeGlitches(w, running.glitches);
    w.member("id", running.id.text());
    w.member("ioBufferFrames", running.grantedBufferFrames);
    w.member("latencyMeasuredMs", running.measured * 1000.0);
    w.member("latencyRelocks", truncatedCount(running.relocks));
    w.member("latencyTargetMs", running.target * 1000.0);
    w.member("latencyUnderruns", truncatedCount(running.underruns));
    w.key("outputLead");
    writeMetric(w, running.outputLead);
    w.member("oversizeBails", running.oversizeBails);
    w.member("rate", running.deviceSampleRate);
    w.member("ringFillFrames", running.fillFrames > 0 ? running.fillFrames : 0);
    w.member("safetyRaises", safetyRaises);
    w.member("softRelocks", truncatedCount(running.softRelocks));
    w.member("sourceRate", running.sampleRate);
    w.member("underrunSamples", running.underrunSamples);
    w.key("writeLag");
    writeMetric(w, running.writeLag);
    w.endObject();
}

// The text of a tree, or `fallback` when it does not serialise.
std::string treeText(const json& tree, const char* fallback) {
    auto text = ResponseWriter::jsonText(tree);
    return text ? std::move(*text) : std::string(fallback);
}

}  // namespace

// Rounds in float and widens afterwards: 1.236 becomes 123.6, then 124, then 1.24. JSON has no NaN
// or infinity, so these read -80.0.
double ReadDocuments::twoDecimals(float value) {
    if (!std::isfinite(value)) return -80.0;
    const float scaled = value * 100.0f;
    return static_cast<double>(std::round(scaled) / 100.0f);
}

// A small Q would vanish with two decimals, 0.004 reading 0.0, so values under 0.01 keep two
// significant digits instead. Zero goes the plain way, since its logarithm is not finite.
double ReadDocuments::qReading(double q) {
    const auto narrow = static_cast<float>(q);
    if (!std::isfinite(narrow) || narrow == 0.0f || std::fabs(narrow) >= 0.01f) return twoDecimals(narrow);
    // Two significant digits: the decimals up to the first digit's place, and one more.
    const float scale = std::pow(10.0f, 1.0f - std::floor(std::log10(std::fabs(narrow))));
    // For 0.00456 the logarithm's floor is -3, so the scale is 10^4; 45.6 rounds to 46 and the
    // result is 0.0046.
    return static_cast<double>(std::round(narrow * scale) / scale);
}

double ReadDocuments::milliseconds(double seconds) { return twoDecimals(static_cast<float>(seconds * 1000.0)); }

// Turns a linear amplitude into decibels with one decimal, never below -160.0: 1.0 gives 0.0 and
// 0.5 gives -6.0. Zero, negative and non-finite levels are caught first, as the logarithm has no
// usable value for them.
double ReadDocuments::peakDb(float linear) {
    if (!std::isfinite(linear) || linear <= 0.0f) return -160.0;
    const double db = std::round(std::log10(static_cast<double>(linear)) * 20.0 * 10.0) / 10.0;
    return db < -160.0 ? -160.0 : db;
}

// Rounds seconds to six decimals, so 1.23456789 reads 1.234568. It stays in double throughout,
// because a float's seven or so digits would drop the microseconds of larger times.
double ReadDocuments::microseconds(double seconds) {
    if (!std::isfinite(seconds)) return -80.0;
    return std::round(seconds * 1000000.0) / 1000000.0;
}

// Takes a pointer so that a missing member can be passed on as null and reads as nothing, like
// text, a boolean or a non-finite number.
std::optional<double> ReadDocuments::finiteNumber(const json* value) {
    if (!value || !value->is_number()) return std::nullopt;  // is_number() is false for booleans
    const double number = value->get<double>();
    if (!std::isfinite(number)) return std::nullopt;
    return number;
}

// Reads a bus's band text into a list of objects with just type, freq, q and gain. Missing text,
// or a top level that is not an array, gives an empty list; a band with an unusable field is
// dropped alone and the others stay.
json ReadDocuments::livePEQ(const std::optional<std::string>& text) {
    json bands = json::array();
    if (!text) return bands;
    const json parsed = jsontext::parse(*text);
    if (!parsed.is_array()) return bands;
    // A single entry that is not an object empties the whole list, so this check runs before any
    // band is built.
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
        // An absent q means 1.0 and an absent gain 0.0, but one that is present and not a finite
        // number drops the band. A band with only a type and freq 1000 is kept; the same band with
        // "q":"2" is not, because the value is text.
        const auto q = qValue ? finiteNumber(qValue) : std::optional<double>(1.0);
        if (!q) continue;
        const json* gainValue = member(item, "gain");
        const auto gain = gainValue ? finiteNumber(gainValue) : std::optional<double>(0.0);
        if (!gain) continue;
        json band = json::object();
        band["type"] = *type;
        band["freq"] = twoDecimals(static_cast<float>(*freq));
        band["q"] = qReading(*q);
        band["gain"] = twoDecimals(static_cast<float>(*gain));
        bands.push_back(std::move(band));
    }
    return bands;
}

json ReadDocuments::metricJSON(const RTMetricWindow::Summary& summary) {
    std::string text;
    JsonWriter w(text);
    writeMetric(w, summary);
    return json::parse(text);
}

json ReadDocuments::eventJSON(const RTEventLog::Event& event) {
    std::string text;
    JsonWriter w(text);
    writeEvent(w, event);
    return json::parse(text);
}

namespace {

// `kept` takes `value` when they differ; true when it did.
template <typename T, typename U>
bool keep(T& kept, U&& value) {
    // Equal values are left alone, which spares the assignment. A NaN equals nothing, so a
    // floating-point field holding one counts as changed at each call.
    if (kept == value) return false;
    kept = std::forward<U>(value);
    return true;
}

}  // namespace

// Refreshes `inputs` in place and tells whether anything differs from what it held, so the same
// Inputs must be passed each time. `readings.meters` must be set for either choice of `which`; the
// other pointers are needed only past the early return.
bool ReadDocuments::gather(const APIReadings& readings, Inputs& inputs, SnapshotInputs which) {
    bool changed = false;
    if (const APIRouterView* router = readings.meters->engine()) {
        changed |= !inputs.router;
        Inputs::Router& r = inputs.router ? *inputs.router : inputs.router.emplace();
        // The |= matters throughout: with || the first change found would keep the later fields
        // from being copied.
        changed |= keep(r.captureBufferFrames, router->captureBufferFrames());
        changed |= keep(r.latencyMarginMs, router->latencyMarginMs());
        changed |= keep(r.latencyTargetMs, router->latencyTargetMs());
        changed |= keep(r.tapDriftCompensation, router->tapDriftCompensation());
        changed |= keep(r.safetyRaises, router->safetyRaises());
        changed |= keep(r.captureCallbackDuration, router->captureCallbackDuration());
        changed |= keep(r.captureLag, router->captureLag());
        changed |= keep(r.running, router->runningBuses());
    } else if (inputs.router) {
        inputs.router.reset();
        changed = true;
    }
    // An engine-only call leaves the fields below as the last full gather left them.
    if (which == SnapshotInputs::engine) return changed;
    BusReadings& buses = *readings.buses;
    ProfileReadings& profiles = *readings.profiles;
    ProcessingReadings& processing = *readings.processing;
    StatusReadings& status = *readings.status;
    MasterReadings& master = *readings.master;
    changed |= keep(inputs.stalled, readings.stalls->stalled().get());
    changed |= keep(inputs.waiting, buses.waiting().get());
    changed |= keep(inputs.programMutes, buses.programMuted().get());
    changed |= keep(inputs.recoveries, readings.stalls->recoveries().get());
    DiagnosticsSessionPort* session = readings.diagnostics->diagnosticsSession();
    changed |= keep(inputs.hasSession, session != nullptr);
    if (session) {
        changed |= keep(inputs.inputDevices, session->inputDevices());
        const json& result = session->diagnosticResult();
        // The tree is compared by content and replaced by a new shared object only when it
        // differs. write() relies on this: an equal pointer there means an unchanged result, with
        // no second deep comparison.
        const auto& kept = inputs.diagnosticResult.value;
        if (!kept || !(*kept == result)) {
            inputs.diagnosticResult.value = std::make_shared<const json>(result);
            changed = true;
        }
    } else {
        changed |= keep(inputs.inputDevices, std::vector<DiagnosticsSessionPort::InputDevice>{});
        changed |= keep(inputs.diagnosticResult.value, nullptr);
    }
    const auto& configs = buses.buses().get();
    changed |= inputs.buses.size() != configs.size();
    // Rows are matched by position, not by id. When B leaves the list A, B, C, the last row is cut
    // here and row 1 is then overwritten with the values of C.
    if (inputs.buses.size() > configs.size())
        inputs.buses.erase(inputs.buses.begin() + std::ssize(configs), inputs.buses.end());
    for (std::size_t i = 0; i < configs.size(); ++i) {
        const Uuid& id = configs[i].id;
        // The new row already holds its config, so keep() sees no difference there; the size test
        // above has recorded the change.
        if (i == inputs.buses.size()) inputs.buses.push_back({configs[i], 0.0f, false, {}});
        Inputs::Bus& bus = inputs.buses[i];
        changed |= keep(bus.config, configs[i]);
        changed |= keep(bus.limiterGainReductionDb, buses.busLimiterGainReductionDb(id));
        changed |= keep(bus.rendering, buses.busRendering(id));
        changed |= keep(bus.correction, buses.correctionState(id));
    }
    changed |= keep(inputs.peaks, readings.meters->peaks());
    changed |= keep(inputs.activeProfile, profiles.activeProfile().get());
    changed |= keep(inputs.activeProfileModified, profiles.activeModified().get());
    changed |= keep(inputs.unsavedSetup, profiles.holdsUnsavedSetup());
    changed |= keep(inputs.deviceChangeBanner, processing.deviceChangeNotice().get());
    changed |= keep(inputs.unreadableWorkingSet, status.workingSetProblem().get());
    changed |= keep(inputs.unreadableSettings, status.settingsProblem().get());
    changed |= keep(inputs.errorMessage, status.error().get());
    changed |= keep(inputs.isMasterMuted, master.masterMuted().get());
    changed |= keep(inputs.keyboardVolumeStatus, master.keyboardStatus().get());
    changed |= keep(inputs.lastStopReason, processing.stopReason().get());
    changed |= keep(inputs.masterVolumeDb, master.masterLevel().get());
    changed |= keep(inputs.panic, master.panicActive().get());
    changed |= keep(inputs.playback, status.playback().get());
    changed |= keep(inputs.processing, status.processing().get());
    changed |= keep(inputs.resumedFromUnclean, processing.resumedUnclean().get());
    changed |= keep(inputs.abComparing, master.abComparing().get());
    return changed;
}

// Passing no members leaves audioBackend, noAudioSession and rebuilding out of the status. The
// cache is local, so nothing carries over between calls.
ReadDocuments::Documents ReadDocuments::build(const Inputs& inputs) {
    Texts texts;
    TextCache cache;
    write(inputs, nullptr, texts, cache);
    return {json::parse(texts.status), json::parse(texts.measurement)};
}

// Renders both documents from `inputs`, replacing what `texts` held. With `members` the status
// comes in two variants, one for each value of the rebuilding flag; without them rebuildingStatus
// stays empty. False means that a writer or the diagnostic result failed; the texts are filled
// even then.
bool ReadDocuments::write(const Inputs& inputs, const StatusMembers* members, Texts& texts, TextCache& cache) {
    const auto& router = inputs.router;
    texts.status.clear();
    texts.rebuildingStatus.clear();
    texts.measurement.clear();
    // Room for what the last write took.
    texts.status.reserve(cache.statusLength);
    texts.measurement.reserve(cache.measurementLength);

    // Each bus's PEQ list is read again only when its text changed since the last write.
    cache.peq.resize(inputs.buses.size());
    // The cache goes by position too. A row just added by the resize has an empty text, which
    // forces a read; a filled row is not empty, since even the fallback is "[]".
    for (std::size_t i = 0; i < inputs.buses.size(); ++i) {
        const auto& source = inputs.buses[i].config.userBands;
        auto& [kept, text] = cache.peq[i];
        if (text.empty() || kept != source) {
            kept = source;
            text = treeText(livePEQ(source ? std::optional<std::string>(source->text()) : std::nullopt), "[]");
        }
    }

    JsonWriter status(texts.status);
    status.beginObject();
    optionalMember(status, "activeProfile", inputs.activeProfile);
    status.member("activeProfileModified", inputs.activeProfileModified);
    if (members) status.member("audioBackend", members->audioBackend);
    status.key("buses");
    status.beginArray();
    for (std::size_t i = 0; i < inputs.buses.size(); ++i)
        writeStatusBus(status, inputs.buses[i], inputs, cache.peq[i].second);
    status.endArray();
    status.key("captureBufferFrames");
    if (router) status.value(router->captureBufferFrames);
    else status.null();
    optionalMember(status, "deviceChangeBanner", inputs.deviceChangeBanner);
    optionalMember(status, "error", inputs.errorMessage);
    status.member("isMasterMuted", inputs.isMasterMuted);
    status.member("keyboardVolumeStatus", inputs.keyboardVolumeStatus);
    status.member("lastStopReason", inputs.lastStopReason);
    status.member("latencyMarginMs", router ? router->latencyMarginMs : 3.5);
    status.key("latencyTargetMs");
    if (router) status.value(router->latencyTargetMs);
    else status.value(40);
    status.member("masterVolumeDb", twoDecimals(inputs.masterVolumeDb));
    if (members) status.member("noAudioSession", members->noAudioSession);
    status.member("panic", inputs.panic);
    status.key("playback");
    status.beginObject();
    status.key("reason");
    if (inputs.playback.reason.empty()) status.null();
    else status.value(inputs.playback.reason);
    status.member("state", inputs.playback.kindText());
    status.endObject();
    status.member("processing", inputs.processing);
    // Offset of the flag's value within the status text. It is taken after the key and before the
    // value, so it points at the f of "false"; members written later do not shift it.
    std::size_t flagAt = 0;
    if (members) {
        status.key("rebuilding");
        flagAt = texts.status.size();
        status.value(false);
    }
    status.member("resumedFromUnclean", inputs.resumedFromUnclean);
    status.member("tapDriftCompensation", router ? router->tapDriftCompensation : false);
    optionalMember(status, "unreadableSettings", inputs.unreadableSettings);
    optionalMember(status, "unreadableWorkingSet", inputs.unreadableWorkingSet);
    status.member("unsavedSetup", inputs.unsavedSetup);
    status.member("userVoicingBypassed", inputs.abComparing);
    status.endObject();
    if (members) {
        // The variant differs in the flag alone.
        texts.rebuildingStatus.reserve(texts.status.size() - 1);
        // The text before the flag is copied, "true" is put in, and copying goes on 5 characters
        // further, past "false". The result is one character shorter, hence the size less one
        // above.
        texts.rebuildingStatus.append(texts.status, 0, flagAt).append("true").append(texts.status, flagAt + 5);
    }

    if (!router) {
        // No engine means no measurement: the fixed text is used even when a session has devices
        // or a result. The cached lengths are left alone, so the next write still reserves room
        // for the last full one.
        texts.measurement = R"({"buses":[],"inputs":[],"result":{}})";
        return status.ok();
    }
    bool resultOk = true;
    const auto& result = inputs.diagnosticResult.value;
    if (!inputs.hasSession || !result) {
        // Forgetting the pointer makes a result that comes back later be serialised again, because
        // the cached text is now "{}".
        cache.result.reset();
        cache.resultText = "{}";
    } else if (cache.result != result) {
        cache.result = result;
        auto text = ResponseWriter::jsonText(*result);
        resultOk = text.has_value();
        cache.resultText = text ? std::move(*text) : "{}";
        // Dropping the pointer after a failure makes the next write try again and return false
        // again; if kept, it would match and "{}" would pass as a success.
        if (!resultOk) cache.result.reset();
    }
    JsonWriter measurement(texts.measurement);
    measurement.beginObject();
    measurement.key("buses");
    measurement.beginArray();
    for (const auto& running : router->running) writeMeasurementBus(measurement, running, router->safetyRaises);
    measurement.endArray();
    measurement.key("captureCallbackDuration");
    writeMetric(measurement, router->captureCallbackDuration);
    measurement.key("captureLag");
    writeMetric(measurement, router->captureLag);
    measurement.key("inputs");
    measurement.beginArray();
    for (const auto& device : inputs.inputDevices) {
        measurement.beginObject();
        measurement.member("name", device.name);
        measurement.member("rate", device.sampleRate);
        measurement.member("uid", device.uid);
        measurement.endObject();
    }
    measurement.endArray();
    measurement.member("latencyMarginMs", router->latencyMarginMs);
    measurement.key("result");
    measurement.raw(cache.resultText);
    measurement.member("safetyRaises", router->safetyRaises);
    measurement.member("tapDriftCompensation", router->tapDriftCompensation);
    measurement.endObject();
    cache.statusLength = texts.status.size();
    cache.measurementLength = texts.measurement.size();
    return status.ok() && measurement.ok() && resultOk;
}

}  // namespace veltro
