#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace veltro {

// What the router's spectrum snapshot is made of, read on the main thread:
// equal readings give the same document.
struct SpectrumReadings {
    double ts = 0.0;  // seconds since 1970 of the last spectrum update
    std::vector<float> master;  // dB
    std::vector<std::pair<std::string, std::vector<float>>> buses;  // upper-case bus id text, dB
    std::map<std::string, std::vector<double>> peakHold;  // "master" and bus id texts, dB
    // The router's version of these levels: while it stays, so do they. 0: unknown.
    std::uint64_t levelsVersion = 0;

    // Equal apart from the time stamp.
    bool sameLevels(const SpectrumReadings& other) const {
        return master == other.master && buses == other.buses && peakHold == other.peakHold;
    }
    bool operator==(const SpectrumReadings& other) const { return ts == other.ts && sameLevels(other); }
};

}  // namespace veltro
