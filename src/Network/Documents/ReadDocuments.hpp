#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "Platform/Realtime/RTEventLog.hpp"
#include "Platform/Realtime/RTMetricWindow.hpp"

namespace veltro {

class LocalAPIDelegate;

// The status and measurement documents of the control API, built from the
// delegate: its fields and, when it has them, its engine view, stall records
// and diagnostics session. Main thread only.
struct ReadDocuments {
    struct Documents {
        nlohmann::json status;  // without "rebuilding"
        nlohmann::json measurement;
    };

    static Documents build(LocalAPIDelegate& delegate);

    // Number rules.
    // Rounded to two decimals in single precision, widened exactly; -80 when not finite.
    static double twoDecimals(float value);
    // Seconds to milliseconds, then two decimals.
    static double milliseconds(double seconds);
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
