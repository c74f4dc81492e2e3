/*
 * Carries track details between JSON and optional fields, and picks an equaliser text from the
 * genre. Decoding collects errors in one reader and hands out the value only if none occurred. The
 * genre lookup lowers the text once, then searches it for the words of a fixed table.
 */
#include "Models/NowPlayingMetadata.hpp"

#include <array>
#include <string_view>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <nlohmann/json.hpp>

#include "Models/JsonObjectReader.hpp"

namespace veltro {

namespace {

std::string lowercased(const std::string& text) {
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(text);
    // The root locale keeps the result independent of the system language: Turkish rules would
    // turn "HIP" into a word with a dotless i, and "hip" would not be found.
    s.toLower(icu::Locale::getRoot());
    std::string out;
    s.toUTF8String(out);
    return out;
}

struct GenreFamily {
    // Shorter lists leave empty views in the last slots. The lookup has to skip them, because an
    // empty word is found in every text.
    std::array<std::string_view, 4> words;
    std::string_view peq;
};

constexpr GenreFamily kFamilies[] = {
    {{"electronic", "edm", "house", "techno"},
     R"([{"type":"low_shelf","freq":60,"q":0.7,"gain":2.0},{"type":"high_shelf","freq":10000,"q":0.7,"gain":1.5}])"},
    {{"hip", "rap", "trap"},
     R"([{"type":"low_shelf","freq":80,"q":0.7,"gain":3.0},{"type":"peaking","freq":3000,"q":1.0,"gain":1.0}])"},
    {{"classical", "jazz", "acoustic"},
     R"([{"type":"peaking","freq":2000,"q":0.8,"gain":-1.0},{"type":"high_shelf","freq":12000,"q":0.7,"gain":1.0}])"},
    {{"rock", "metal", "punk"},
     R"([{"type":"peaking","freq":250,"q":1.0,"gain":1.5},{"type":"peaking","freq":4000,"q":1.0,"gain":1.5}])"},
};

}  // namespace

bool NowPlayingMetadata::isEmpty() const {
    return !title && !artist && !album && !genre && !bpm && !mood && !isrc;
}

std::optional<std::string> NowPlayingMetadata::suggestedEQPreset() const {
    if (!genre) return std::nullopt;
    const std::string lower = lowercased(*genre);
    // Words match anywhere in the text and the first family in table order wins, so "Electronic
    // Rock" gets the electronic bands.
    for (const auto& family : kFamilies)
        for (const auto word : family.words)
            if (!word.empty() && lower.find(word) != std::string::npos) return std::string(family.peq);
    return std::nullopt;
}

nlohmann::ordered_json NowPlayingMetadata::toJSON() const {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    if (title) j["title"] = *title;
    if (artist) j["artist"] = *artist;
    if (album) j["album"] = *album;
    if (genre) j["genre"] = *genre;
    if (bpm) j["bpm"] = *bpm;
    if (mood) j["mood"] = *mood;
    if (isrc) j["isrc"] = *isrc;
    return j;
}

Decoded<NowPlayingMetadata> NowPlayingMetadata::fromJSON(const nlohmann::json& value) {
    JsonObjectReader r(value, "");
    NowPlayingMetadata m;
    r.readOptional("title", m.title);
    r.readOptional("artist", m.artist);
    r.readOptional("album", m.album);
    r.readOptional("genre", m.genre);
    r.readOptional("bpm", m.bpm);
    r.readOptional("mood", m.mood);
    r.readOptional("isrc", m.isrc);
    if (!r.ok()) return Decoded<NowPlayingMetadata>::failure(r.error());
    return m;
}

}  // namespace veltro
