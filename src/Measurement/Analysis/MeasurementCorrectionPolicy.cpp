#include "Measurement/Analysis/MeasurementCorrectionPolicy.hpp"

#include <cmath>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "Models/MeasurementFailure.hpp"
#include "veltro_dsp/utf8.hpp"
#include "Platform/Text/JsonText.hpp"

namespace veltro {

namespace {

[[noreturn]] void fail(std::string_view sentence) { throw MeasurementFailure::message(std::string(sentence)); }

// Reads text that must be a JSON array of objects; the reader's own error passes through.
nlohmann::json readBands(std::string_view text) {
    if (!jsontext::nestedWithin(text)) fail(MeasurementCorrectionPolicy::kInvalidCorrection);
    nlohmann::json bands = nlohmann::json::parse(text);
    if (!bands.is_array()) fail(MeasurementCorrectionPolicy::kInvalidCorrection);
    for (const auto& band : bands) {
        if (!band.is_object()) fail(MeasurementCorrectionPolicy::kInvalidCorrection);
    }
    return bands;
}

bool isCut(const nlohmann::json& band) {
    const auto gain = band.find("gain");
    if (gain == band.end() || !gain->is_number()) return false;
    const double value = gain->get<double>();
    return value <= 0.0;  // false for NaN
}

// Whole floating values become integers so they are written without a fraction (63.0 -> 63).
void integralNumbersAsIntegers(nlohmann::json& value) {
    if (value.is_structured()) {
        for (auto& child : value) integralNumbersAsIntegers(child);
        return;
    }
    if (!value.is_number_float()) return;
    const double number = value.get<double>();
    constexpr double kInt64Bound = 9223372036854775808.0;  // 2^63
    if (std::isfinite(number) && std::trunc(number) == number && number >= -kInt64Bound && number < kInt64Bound) {
        value = static_cast<std::int64_t>(number);
    }
}

}  // namespace

void MeasurementCorrectionPolicy::validate(const std::vector<std::optional<Uuid>>& measuredBusIDs, const Uuid& target,
                                           const std::optional<std::string>& expected, std::string_view current,
                                           bool alreadyApplied) {
    if (alreadyApplied) fail(kAlreadyApplied);
    if (measuredBusIDs.empty()) fail(kMeasureAgain);
    for (const auto& busID : measuredBusIDs) {
        if (!busID || *busID != target) fail(kMeasureAgain);
    }
    if (!expected || std::string_view(*expected) != current) fail(kMeasureAgain);
}

std::string MeasurementCorrectionPolicy::appendCuts(const std::optional<std::string>& base,
                                                    std::string_view correction) {
    const std::string_view baseText = base ? std::string_view(*base) : std::string_view("[]");
    if (!dsp::is_valid_utf8(baseText) || !dsp::is_valid_utf8(correction)) fail(kInvalidCorrection);
    nlohmann::json merged = readBands(baseText);
    const nlohmann::json cuts = readBands(correction);
    for (const auto& band : cuts) {
        if (!isCut(band)) fail(kInvalidCorrection);
    }
    for (const auto& band : cuts) merged.push_back(band);
    integralNumbersAsIntegers(merged);

    // nlohmann's objects keep their keys sorted, and dump() is compact by default.
    try {
        return merged.dump();
    } catch (const nlohmann::json::type_error& e) {
        constexpr int kInvalidUtf8 = 316;
        if (e.id == kInvalidUtf8) fail(kCannotEncode);
        throw;
    }
}

}  // namespace veltro
