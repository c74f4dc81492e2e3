/*
 * Checks stored settings against one table of keys and puts into words what cannot be taken, and
 * turns delays into distances. settingProblems walks the table in order and asks problem about
 * each row, which tests readability, kind, numeric range and the row's own check in that order;
 * the first failure supplies the sentence. The settings are only read here, so a refused value
 * stays stored. Distance texts depend on nothing but the delay and the unit flag, which one
 * overload takes from the settings.
 */
#include "Models/UserPreferences.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <variant>

#include "Models/FontScale.hpp"
#include "Models/ProcessingRecord.hpp"
#include "Models/StoredFields.hpp"
#include "Platform/Text/Utf8.hpp"
#include "Platform/Text/NumberText.hpp"

namespace veltro::UserPreferences {

// Two cases lead to the fallback: the store gives no number for the key, or the range gives no
// bounded value for the number it holds. The fallback itself is returned as passed, without being
// bounded.
double boundedReading(const Settings& settings, std::string_view key, const LevelRange& range, double fallback) {
    const std::optional<double> stored = settings.getDouble(key);
    return stored ? range.bound(*stored).value_or(fallback) : fallback;
}

namespace {

// Requires a value that holds text, since std::get throws on any other alternative; problem calls
// a row's check only after ofKind has accepted the value.
std::optional<std::string> fontScaleCheck(const SettingValue& value) {
    const auto& text = std::get<std::string>(value);
    if (fontScaleFromRawValue(text)) return std::nullopt;
    std::string cases;
    // The separator goes in front of every case but the first, so two cases a and b read "a", "b"
    // with no trailing comma.
    for (const FontScale scale : kAllFontScales) cases += (cases.empty() ? "\"" : ", \"") + std::string(rawValue(scale)) + "\"";
    return "holds the text \"" + printableText(text) + "\", not one of " + cases;
}

std::optional<std::string> processingRecordCheck(const SettingValue& value) {
    if (ProcessingRecord::decode(std::get<SettingBytes>(value))) return std::nullopt;
    return "holds bytes that are no record";
}

using enum SettingKind;

// Keys other parts own are written out here (the profile store's, the update check's, the
// measurement folder's, the audio backend's, the windows'); a test holds each part's name to its row.
constexpr std::array kSettingRows{
    // The numbers in the order of the table of stored fields, then the record, then the rest.
    SettingRow{Key::lastMasterVolumeDb, number},
    SettingRow{Key::latencyTargetMs, number},
    SettingRow{Key::latencyMarginMs, number},
    SettingRow{Key::ioBufferFrames, number},
    SettingRow{Key::peakHoldSeconds, number},
    SettingRow{Key::clipLatchSeconds, number},
    SettingRow{Key::spectrumSmoothingAlpha, number},
    SettingRow{ProcessingRecord::kKey, bytes, processingRecordCheck,
               "cannot be read as the record of whether processing was on; if it was, it was not resumed"},
    SettingRow{Key::eqShowSpectrum, flag},
    SettingRow{Key::useImperialUnits, flag},
    SettingRow{Key::fontScale, text, fontScaleCheck},
    SettingRow{Key::adaptiveDspEnabled, flag},
    SettingRow{Key::autoStartOnLaunch, flag},
    SettingRow{Key::tapDriftCompensation, flag},
    SettingRow{Key::autoRecoverStalledDevices, flag},
    SettingRow{Key::lastMasterVolumeIsSet, flag},
    SettingRow{Key::processingWasRunning, flag},
    SettingRow{Key::didCleanTerminate, flag},
    SettingRow{Key::lastStopReason, text},
    SettingRow{Key::didOfferProfileFolderImport, flag},
    SettingRow{"lastUsedProfile", text},
    SettingRow{"neverAskProfileImport", flag},
    SettingRow{"UpdateChecker.lastCheck", text},
    SettingRow{"UpdateChecker.skipVersion", text},
    SettingRow{"UpdateChecker.autoCheckOnStartup", flag},
    SettingRow{"measurementExportBookmark", text},
    SettingRow{"measurementExportFolderPath", text},
    SettingRow{"pipewireCaptureSink", text},
    SettingRow{"pipewirePreviousDefaultSink", text},
    SettingRow{"mixerWindowFrame", bytes},
    SettingRow{"operatorWindowFrame", bytes},
};

// A stored value as a sentence says it: the text "x", true, the number 7, bytes.
std::string held(const SettingValue& value) {
    // Text from the store goes through printableText before it is put between the quotes. Each
    // alternative is probed in turn, and what is left over is reported as bytes without showing
    // the content.
    if (const auto* text = std::get_if<std::string>(&value)) return "the text \"" + printableText(*text) + "\"";
    if (const auto* b = std::get_if<bool>(&value)) return *b ? "true" : "false";
    if (const auto* i = std::get_if<std::int64_t>(&value)) return "the number " + numtext::integer(static_cast<long long>(*i));
    if (const auto* d = std::get_if<double>(&value)) return "the number " + numtext::doubleShortest(*d);
    return "bytes";
}

// Decides on the stored alternative alone, except for flags, where the numbers 0 and 1 pass as
// well: 1 and 1.0 are taken, 2 and 0.5 are not. A number row takes integers and doubles alike.
// Ranges are left to problem.
bool ofKind(const SettingValue& value, SettingKind kind) {
    switch (kind) {
        case flag: {
            if (std::holds_alternative<bool>(value)) return true;
            // Earlier versions stored some flags as 0 and 1.
            const auto* i = std::get_if<std::int64_t>(&value);
            const auto* d = std::get_if<double>(&value);
            return (i && (*i == 0 || *i == 1)) || (d && (*d == 0.0 || *d == 1.0));
        }
        case number: return std::holds_alternative<double>(value) || std::holds_alternative<std::int64_t>(value);
        case text: return std::holds_alternative<std::string>(value);
        case bytes: return std::holds_alternative<SettingBytes>(value);
    }
    return false;
}

// What the row takes, as "not ..." says it.
std::string expected(const SettingRow& row) {
    switch (row.kind) {
        case flag: return "true or false";
        case number: {
            // The permitted range is quoted from the same table of fields that problem checks
            // against, so the sentence and the test agree. A number key without a field there is
            // described without a range.
            const storedfields::Field* field = storedfields::find("settings", row.key);
            return field ? "a number (" + storedfields::rangeText(*field) + ")" : "a number";
        }
        case text: return "a text";
        case bytes: return "stored bytes";
    }
    return "a value";
}

// Why the row's stored value cannot be taken, without the key; nothing when it can or there is none.
std::optional<std::string> problem(const Settings& settings, const SettingRow& row) {
    const auto stored = settings.value(row.key);
    if (!stored) {
        // An empty value has two meanings: the key is absent, which is no problem, or something is
        // stored that the store could not read, which unreadableForm describes.
        const auto form = settings.unreadableForm(row.key);
        if (!form) return std::nullopt;
        return "holds " + *form + ", not " + expected(row);
    }
    // Must come before the range test and the row's check, because both rely on the value being of
    // the row's kind.
    if (!ofKind(*stored, row.kind)) return "holds " + held(*stored) + ", not " + expected(row);
    if (row.kind == number) {
        const storedfields::Field* field = storedfields::find("settings", row.key);
        const auto value = settings.getDouble(row.key);
        // Without a field in the table there is no range to break, so any number gets past this
        // step.
        if (field && value)
            if (const auto why = storedfields::refusal(*field, *value)) return *why;
    }
    if (row.check) return row.check(*stored);
    return std::nullopt;
}

}  // namespace

std::span<const SettingRow> settingRows() { return kSettingRows; }

const SettingRow* findSettingRow(std::string_view key) {
    // Iterates by reference because the address of the row is returned; it points into the
    // constant table and stays valid for the whole run.
    for (const SettingRow& row : kSettingRows)
        if (row.key == key) return &row;
    return nullptr;
}

std::vector<std::string> settingProblems(const Settings& settings) {
    std::vector<std::string> problems;
    for (const SettingRow& row : kSettingRows) {
        const auto why = problem(settings, row);
        if (!why) continue;
        const std::string key = "\"" + std::string(row.key) + "\" ";
        // A row's own sentence replaces both the reason and the usual ending, but the quoted key
        // still goes in front of it.
        problems.push_back(key + (row.unreadable.empty() ? *why + "; it was not used" : std::string(row.unreadable)));
    }
    return problems;
}

std::string formatDelayDistance(double ms, bool useImperialUnits) {
    static constexpr std::string_view kApprox = "\u2248 ";
    std::string out(kApprox);
    if (useImperialUnits) {
        // Milliseconds to seconds, then inches at 13500 in/s: 0.4 ms gives 5.4 in, while 8 ms
        // gives 108 inches, which is past one foot and reads 9.0 ft.
        const double inches = ms / 1000.0 * 13500.0;
        if (std::fabs(inches) < 12.0)
            out += numtext::fixed(inches, 1) + " in";
        else
            out += numtext::fixed(inches / 12.0, 1) + " ft";
    } else {
        // The same at 34300 cm/s: 1 ms gives 34.3 and reads 34 cm, 3 ms gives 102.9 and reads 1.03
        // m. The size test uses the absolute value, so -3 ms also selects metres and keeps its
        // sign.
        const double cm = ms / 1000.0 * 34300.0;
        if (std::fabs(cm) < 100.0)
            out += numtext::fixed(cm, 0) + " cm";
        else
            out += numtext::fixed(cm / 100.0, 2) + " m";
    }
    return out;
}

std::string formatDelayDistance(double ms, const Settings& settings) {
    return formatDelayDistance(ms, settings.getBool(Key::useImperialUnits).value_or(Default::useImperialUnits));
}

}  // namespace veltro::UserPreferences
