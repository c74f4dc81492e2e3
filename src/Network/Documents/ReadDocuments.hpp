#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Models/OutputBusConfig.hpp"
#include "Models/PlaybackState.hpp"
#include "Models/ProgramMute.hpp"
#include "Models/PEQBandText.hpp"
#include "Models/Uuid.hpp"
#include "Network/DiagnosticsSessionPort.hpp"
#include "Network/Documents/APIReadings.hpp"
#include "Network/Documents/APIRouterView.hpp"
#include "Network/Documents/SnapshotInputs.hpp"
#include "Platform/Realtime/RTEventLog.hpp"
#include "Platform/Realtime/RTMetricWindow.hpp"

namespace veltro {

// The status and measurement documents of the control API, built from the
// controller's readings: their fields and, when it has them, its engine view, stall records
// and diagnostics session. Main thread only.
struct ReadDocuments {
    struct Documents {
        nlohmann::json status;  // without "rebuilding"
        nlohmann::json measurement;
    };

    // Everything the two documents are made of, read from the readings; the
    // documents are a function of these alone, so equal inputs give equal documents.
    // A shared copy compared by value, so that an unchanged value need not be copied again.
    struct SharedJson {
        std::shared_ptr<const nlohmann::json> value;
        bool operator==(const SharedJson& other) const {
            return value == other.value || (value && other.value && *value == *other.value);
        }
    };
    struct Inputs {
        struct Router {
            std::int64_t captureBufferFrames = 0;
            double latencyMarginMs = 0.0;
            double latencyTargetMs = 0.0;
            bool tapDriftCompensation = false;
            std::int64_t safetyRaises = 0;
            RTMetricWindow::Summary captureCallbackDuration;
            RTMetricWindow::Summary captureLag;
            std::vector<APIRouterView::RunningBus> running;
            bool operator==(const Router&) const = default;
        };
        struct Bus {
            OutputBusConfig config;
            float limiterGainReductionDb = 0.0f;
            bool rendering = false;
            BusReadings::CorrectionState correction;
            bool operator==(const Bus&) const = default;
        };
        std::optional<Router> router;  // absent: the controller has no engine
        std::set<Uuid> stalled;
        std::set<Uuid> waiting;
        std::vector<ProgramMute> programMutes;
        std::map<Uuid, StallRecovery> recoveries;
        bool hasSession = false;
        std::vector<DiagnosticsSessionPort::InputDevice> inputDevices;
        SharedJson diagnosticResult;  // set with a session
        std::vector<Bus> buses;
        MeterReadings::PeakLevels peaks;
        std::optional<std::string> activeProfile;
        bool activeProfileModified = false;
        bool unsavedSetup = false;
        std::optional<std::string> deviceChangeBanner;
        std::optional<std::string> unreadableWorkingSet;
        std::optional<std::string> unreadableSettings;
        std::optional<std::string> errorMessage;
        bool isMasterMuted = false;
        std::string keyboardVolumeStatus;
        std::string lastStopReason;
        float masterVolumeDb = 0.0f;
        bool panic = false;
        PlaybackState playback;
        bool processing = false;
        bool resumedFromUnclean = false;
        bool abComparing = false;
        bool operator==(const Inputs&) const = default;
    };

    // Brings `inputs` to the readings' values, writing only what differs; true when anything did.
    // With SnapshotInputs::engine only the router view's are read again.
    static bool gather(const APIReadings& readings, Inputs& inputs, SnapshotInputs which = SnapshotInputs::all);
    static Inputs gather(const APIReadings& readings) {
        Inputs inputs;
        gather(readings, inputs);
        return inputs;
    }

    // The members the server adds to the status document.
    struct StatusMembers {
        std::string audioBackend;
        bool noAudioSession = false;
    };
    // The documents as compact JSON with sorted keys, byte for byte what ResponseWriter::jsonText
    // writes for their trees.
    struct Texts {
        std::string status;            // with "rebuilding": false when written with StatusMembers
        std::string rebuildingStatus;  // the same with "rebuilding": true; empty without StatusMembers
        std::string measurement;
    };
    // What one write keeps for the next: each bus's PEQ list and the diagnostic result as text,
    // written again only when their source changed.
    struct TextCache {
        std::vector<std::pair<std::optional<PEQBandText>, std::string>> peq;  // by bus: source, text
        std::shared_ptr<const nlohmann::json> result;
        std::string resultText;
        std::size_t statusLength = 0;
        std::size_t measurementLength = 0;
    };
    // Writes both documents straight from the inputs, no tree between. False, with the texts still
    // written, when a number is not finite: such documents are not published.
    static bool write(const Inputs& inputs, const StatusMembers* members, Texts& texts, TextCache& cache);
    // The documents as trees (without the server's members), read back from what write() gives.
    static Documents build(const Inputs& inputs);
    static Documents build(const APIReadings& readings) { return build(gather(readings)); }

    // Number rules.
    // Rounded to two decimals in single precision, widened exactly; -80 when not finite.
    static double twoDecimals(float value);
    // Seconds to milliseconds, then two decimals.
    static double milliseconds(double seconds);
    // What the status shows of a held value, and what the route that sets it answers: a level, a
    // frequency and a delay in two decimals of their single-precision value.
    static double delayReading(double ms) { return twoDecimals(static_cast<float>(ms)); }
    // A band's Q in two decimals, or below 0.01 in two significant digits, so that no Q the
    // bands take reads as 0 and every reading is one they take back (0.001 reads 0.001).
    static double qReading(double q);
    // Linear peak to dB with one decimal, floor -160.
    static double peakDb(float linear);
    // Seconds rounded to whole microseconds; -80 when not finite.
    static double microseconds(double seconds);

    // The bands of PEQ band text that read cleanly, as {"type","freq","q","gain"}.
    static nlohmann::json livePEQ(const std::optional<std::string>& text);
    // A finite JSON number (not a boolean); nothing for anything else or nullptr.
    static std::optional<double> finiteNumber(const nlohmann::json* value);
    static nlohmann::json metricJSON(const RTMetricWindow::Summary& summary);
    static nlohmann::json eventJSON(const RTEventLog::Event& event);
};

}  // namespace veltro
