#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltro {

// Whether the measurement microphone's calibration has been established, and how.
class MicCalibrationState {
public:
    enum class Case { failed, passedFile, passedPink, missing };

    MicCalibrationState() = default;  // missing

    // A file or a check failed, or the microphone is unfit; `sentence` is shown as is.
    static MicCalibrationState failed(std::string sentence) { return {Case::failed, std::move(sentence), 0.0f}; }
    // A calibration file was loaded; `fileName` is its last path component.
    static MicCalibrationState passedFile(std::string fileName) { return {Case::passedFile, std::move(fileName), 0.0f}; }
    // The pink-noise check passed with this deviation in dB.
    static MicCalibrationState passedPink(float deviationDb) { return {Case::passedPink, {}, deviationDb}; }
    static MicCalibrationState missing() { return {}; }

    Case stateCase() const { return case_; }
    // The sentence of `failed` or the file name of `passedFile`; empty otherwise.
    const std::string& text() const { return text_; }
    // The deviation of `passedPink`; 0 otherwise.
    float deviationDb() const { return deviationDb_; }

    bool isPassed() const { return case_ == Case::passedFile || case_ == Case::passedPink; }
    // The status line the wizard shows.
    std::string displayName() const;

    bool operator==(const MicCalibrationState&) const = default;

private:
    MicCalibrationState(Case c, std::string text, float deviationDb)
        : case_(c), text_(std::move(text)), deviationDb_(deviationDb) {}

    Case case_ = Case::missing;
    std::string text_;
    float deviationDb_ = 0.0f;
};

// One point of a microphone's calibration curve.
struct MicCalibrationPoint {
    float frequency = 0.0f;  // Hz
    float magDb = 0.0f;

    bool operator==(const MicCalibrationPoint&) const = default;
};

// Sorted by ascending frequency.
using MicCalibrationCurve = std::vector<MicCalibrationPoint>;

// A calibration file read: the curve, or the sentence that says what was wrong with the file.
struct MicCalibrationRead {
    std::optional<MicCalibrationCurve> curve;
    std::string refusal;  // empty when there is a curve
};

// Reads calibration text files (a frequency column and a dB column) and looks levels up in the curve.
struct MicCalibrationFile {
    MicCalibrationFile() = delete;

    static constexpr std::size_t kMinimumPoints = 8;
    // A calibration file holds a few hundred rows; larger files are refused unread.
    static constexpr std::uintmax_t kMaximumBytes = 4u * 1024u * 1024u;

    // The file's curve: refused unread above kMaximumBytes, else decoded as `decode` does.
    static MicCalibrationRead readFile(const std::filesystem::path& file);

    // The curve of a file's bytes as people write them: UTF-8 or UTF-16 with a
    // byte-order mark, a byte-order mark at the start of any line skipped, lines that
    // are not UTF-8 (headers in a legacy encoding) skipped, and decimal commas read
    // when every numeric row uses them ("10,0 -3,1", fields then split at spaces, tabs
    // and semicolons); a file that mixes decimal commas and points is refused.
    // Otherwise as `parse`.
    static MicCalibrationRead decode(std::string_view bytes);

    // The curve sorted by frequency (stable), or none when fewer than eight rows
    // give a point. Comment lines start with '"', '*' or '#'; fields are split
    // at tabs, spaces and commas; the first two must be finite numbers with a
    // frequency above 0. Further fields are ignored. Decoded as `decode` does.
    static std::optional<MicCalibrationCurve> parse(std::string_view text);

    // The curve's level at `frequency`, linear in Hz and dB between points and
    // held at both ends; 0 for an empty curve.
    static float magnitudeDb(const MicCalibrationCurve& curve, float frequency);
};

}  // namespace veltro
