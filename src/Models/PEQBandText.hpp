#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Models/EQBand.hpp"

// Writer side of PEQ band text: a JSON array of band objects
// {"type":…,"freq":…,"q":…,"gain":…}, compact, keys in that order, numbers as
// number() writes them.
namespace veltro::peqtext {

// A band value as the shortest text that reads back as the same 32-bit float, whatever the
// process locale: with at least one digit after the point on whole values (1000.0, 0.0, -3.5),
// and in exponent form with a signed exponent of at least two digits when the value those
// digits spell lies below 0.0001 or above 2^24 in magnitude (1e-05, 1.6777218e+07).
// Non-finite values are written as "nan", "inf", "-inf".
std::string number(float value);
void appendNumber(std::string& out, float value);

// `text` as a JSON string literal with its quotes; only the quote, the
// backslash and control characters are escaped, everything else is kept.
std::string quoted(std::string_view text);

// One band object.
std::string bandObject(std::string_view type, float frequency, float q, float gain);
void appendBandObject(std::string& out, std::string_view type, float frequency, float q, float gain);

// Bands entering the process: a JSON array of objects, each with a known "type"
// and a finite number "freq"; "q" and "gain", when present, finite numbers (1 and
// 0 when absent); other keys ignored. Nothing when any of it fails. No range check:
// that is checkEQBand's.
std::optional<EQBands> read(std::string_view text);
// How many elements the JSON array `text` holds, counted without reading them and
// no further than `limit` + 1; nothing when the text is no JSON array. Lets a text of
// too many bands be refused before it is read.
std::optional<std::size_t> countBands(std::string_view text, std::size_t limit);
// What can be read of band text that read() refuses, as stored text may hold it: never fails;
// what it cannot read gives fewer bands or none. Objects are found by brace counting (quotes
// are not considered) inside the outer brackets; an object without a quoted "type" is
// skipped, a type text no type has reads as kUnknownEQBandType; a missing or unreadable
// "freq", "q", "gain" reads as 1000, 1.0, 0.0.
EQBands readLenient(std::string_view text);
// Bands leaving it: "[" + band objects joined by "," + "]".
std::string write(std::span<const EQBand> bands);
// The same bands as a JSON writer with sorted keys writes them, the form a room
// correction is stored in: {"freq":…,"gain":…,"q":…,"type":…}, a whole value
// without a fraction (63.0 as 63), others as number() writes them, a value that is
// not finite as null.
std::string writeSortedKeys(std::span<const EQBand> bands);

}  // namespace veltro::peqtext

namespace veltro {

// PEQ band text kept as it arrived (its exact text is what files and documents show),
// with its bands read once when it is made: strictly, and where that fails, leniently for
// the views. Made from bands, the text is written once from them.
class PEQBandText {
public:
    explicit PEQBandText(std::string text) : text_(std::move(text)), bands_(peqtext::read(text_)) {
        if (!bands_) shown_ = peqtext::readLenient(text_);
    }
    explicit PEQBandText(const char* text) : PEQBandText(std::string(text)) {}
    explicit PEQBandText(EQBands bands) : text_(peqtext::write(bands)), bands_(std::move(bands)) {}
    // Made from bands, written with sorted keys (peqtext::writeSortedKeys).
    static PEQBandText sortedKeys(EQBands bands) {
        std::string text = peqtext::writeSortedKeys(bands);
        return PEQBandText(std::move(text), std::move(bands));
    }

    const std::string& text() const { return text_; }
    // Nothing when the text is no band text an engine could read.
    const std::optional<EQBands>& bands() const { return bands_; }
    // What the views show and edit: bands(), or what peqtext::readLenient finds where there
    // are none.
    const EQBands& shownBands() const { return bands_ ? *bands_ : shown_; }

    bool operator==(const PEQBandText& other) const { return text_ == other.text_; }
    friend bool operator==(const PEQBandText& a, const std::string& b) { return a.text_ == b; }
    friend bool operator==(const PEQBandText& a, const char* b) { return a.text_ == b; }

private:
    PEQBandText(std::string text, EQBands bands) : text_(std::move(text)), bands_(std::move(bands)) {}

    std::string text_;
    std::optional<EQBands> bands_;
    EQBands shown_;  // only where bands_ is nothing
};

}  // namespace veltro
