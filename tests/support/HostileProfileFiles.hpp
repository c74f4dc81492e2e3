/*
 * Builds a table of bad profile files from one valid profile, for tests that check how a store
 * refuses them. Each entry pairs a label with a function that creates the file at a given path and
 * a text expected in the refusal. Most entries change one thing in the valid profile's JSON, so
 * that the refusal has one cause; others are unrelated content or no regular file at all. The
 * bytes are prepared up front, and nothing touches the disk until an entry's function is called.
 */
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Profiles/Profile.hpp"

// Profile files no store may read, each made from a valid profile, with a part of what
// its refusal must say.
namespace veltro::testing {

struct HostileProfileFile {
    const char* what;
    std::function<void(const std::filesystem::path& file)> make;
    std::string reason;
};

// The temporary stream closes at the end of the statement, so the file is complete on return.
// Existing content is replaced.
inline void writeProfileFile(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// `valid` must hold at least one bus.
inline std::vector<HostileProfileFile> hostileProfileFiles(const Profile& valid) {
    const nlohmann::json object = toJson(valid);
    const std::string text = encodeProfile(valid).value();
    // The profile with one member's value written as raw text.
    const auto withRaw = [object](const std::string& member, const std::string& raw) {
        nlohmann::json changed = object;
        // A JSON library value cannot carry a number like 1e400, so a placeholder string is dumped
        // and then swapped for the raw text. The 7 characters replaced are the 5 of the
        // placeholder and its two quotes, which leaves the raw text unquoted.
        changed[member] = "@RAW@";
        std::string out = changed.dump(2);
        out.replace(out.find("\"@RAW@\""), 7, raw);
        return out;
    };
    nlohmann::json loudEQ = object;
    // peqJSON is a string that itself holds JSON, so the outer profile stays well formed and only
    // the band inside is out of range.
    loudEQ["outputBuses"][0]["peqJSON"] = R"([{"type":"peaking","freq":1000,"q":1,"gain":1e30}])";
    std::string manyBuses = "[";
    const std::string oneBus = object["outputBuses"][0].dump();
    for (int i = 0; i < 10000; ++i) manyBuses += (i ? "," : "") + oneBus;
    manyBuses += "]";
    std::string oversized = text;
    // Position 1 is just behind the opening brace, so the padding becomes a first member and the
    // text stays valid JSON. Its 17825792 spaces alone exceed the 16777216 bytes named in the
    // refusal.
    oversized.insert(1, "\"pad\": \"" + std::string(17u * 1024u * 1024u, ' ') + "\",");

    // The returned function owns its bytes, so entries stay usable after this function has
    // returned.
    const auto contents = [](std::string bytes) {
        return [bytes = std::move(bytes)](const std::filesystem::path& file) { writeProfileFile(file, bytes); };
    };
    // The FIFO entry writes no bytes, and mkfifo fails on an existing path, so it needs a file
    // name not yet in use.
    return {
        {"0 bytes", contents(""), "is empty"},
        {"truncated JSON", contents(text.substr(0, text.size() / 2)), "is not JSON (malformed JSON: parse error"},
        {"an unterminated text of 1 MB", contents(R"({"name": ")" + std::string(1024 * 1024, 'x')),
         "is not JSON (malformed JSON: parse error"},
        {"valid JSON, an array", contents("[1, 2, 3]"), "is JSON but no profile: the profile is not a JSON object"},
        {"valid JSON, no profile's members", contents(R"({"name": "Desk", "buses": []})"),
         "is JSON but no profile: id: required value is missing"},
        {"a level of 1e400", contents(withRaw("masterVolumeDb", "1e400")), "masterVolumeDb is 1e400, which is larger than any number the program can hold"},
        {"a level beyond 32-bit floats", contents(withRaw("masterVolumeDb", "1e300")),
         "masterVolumeDb: number does not fit a 32-bit float"},
        {"a time of -1e400", contents(withRaw("createdAt", "-1e400")), "createdAt is -1e400, which is larger than any number the program can hold"},
        {"EQ gain of 1e30 dB", contents(loudEQ.dump(2)), ".peqJSON: band 0 'gain' must be -30 to 30 dB, not "},
        {"10,000 buses", contents(withRaw("outputBuses", manyBuses)),
         "\"outputBuses\": 10000 buses, more than the 64 one computer can play"},
        {"17 MiB", contents(oversized), "is larger than 16777216 bytes"},
        {"a FIFO named like a profile",
         [](const std::filesystem::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0) << file; },
         "is not a regular file"},
    };
}

}  // namespace veltro::testing
