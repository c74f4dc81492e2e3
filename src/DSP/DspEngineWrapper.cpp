#include "DSP/DspEngineWrapper.hpp"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>

#include "Models/PEQBandText.hpp"
#include "Platform/Clock.hpp"
#include "Platform/NumberText.hpp"
#include "veltro_dsp.h"

namespace veltro {

namespace {

constexpr std::chrono::microseconds kMainSideRetry{50};

constexpr std::string_view kBandTypes[] = {"peaking",  "low_shelf", "high_shelf", "low_pass",
                                           "high_pass", "notch",     "band_pass",  "all_pass"};

// A present field must be a finite number (not a boolean); its value as a 32-bit float.
std::optional<float> finiteNumber(const nlohmann::json& value) {
    if (!value.is_number()) return std::nullopt;
    const auto f = static_cast<float>(value.get<double>());
    if (!std::isfinite(f)) return std::nullopt;
    return f;
}

std::optional<std::string> canonicalBands(std::string_view text, double sampleRate) {
    const auto doc = nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded() || !doc.is_array()) return std::nullopt;

    std::string out = "[";
    bool first = true;
    for (const auto& band : doc) {
        if (!band.is_object() || band.empty()) return std::nullopt;

        const auto type = band.find("type");
        if (type == band.end() || !type->is_string()) return std::nullopt;
        const auto& typeText = type->get_ref<const std::string&>();
        if (std::find(std::begin(kBandTypes), std::end(kBandTypes), typeText) == std::end(kBandTypes)) {
            return std::nullopt;
        }

        const auto freqField = band.find("freq");
        if (freqField == band.end()) return std::nullopt;
        const auto freq = finiteNumber(*freqField);
        if (!freq || !(static_cast<double>(*freq) > 0.0) || !(static_cast<double>(*freq) < sampleRate * 0.5)) {
            return std::nullopt;
        }

        float q = 1.0f;
        if (const auto field = band.find("q"); field != band.end()) {
            const auto value = finiteNumber(*field);
            if (!value || !(*value >= 0.001f && *value <= 1000.0f)) return std::nullopt;
            q = *value;
        }

        float gain = 0.0f;
        if (const auto field = band.find("gain"); field != band.end()) {
            const auto value = finiteNumber(*field);
            if (!value || !(*value >= -120.0f && *value <= 120.0f)) return std::nullopt;
            gain = *value;
        }

        if (!first) out += ',';
        first = false;
        peqtext::appendBandObject(out, typeText, *freq, q, gain);
    }
    out += ']';
    return out;
}

}  // namespace

DspEngineWrapper::DspEngineWrapper(double sampleRate, std::uint32_t channels, Clock* clock)
    : channels_(channels),
      sampleRate_(sampleRate),
      peaks_(std::make_unique<std::atomic<std::uint32_t>[]>(channels)),
      clock_(clock) {
    for (std::uint32_t c = 0; c < channels; ++c) peaks_[c].store(0);
    engine_ = veltro_dsp_create(channels, sampleRate);
    if (!engine_) logger_.error("Failed to create DSP engine");
}

DspEngineWrapper::~DspEngineWrapper() {
    if (engine_) veltro_dsp_destroy(engine_);
}

Clock& DspEngineWrapper::clock() const { return clock_ ? *clock_ : Clock::shared(); }

void DspEngineWrapper::acquire() {
    std::int32_t expected = 0;
    while (!access_.compare_exchange_strong(expected, 1)) {
        expected = 0;
        clock().sleepFor(kMainSideRetry);
    }
}

void DspEngineWrapper::release() {
    std::int32_t expected = 1;
    access_.compare_exchange_strong(expected, 0);
}

void DspEngineWrapper::publishPeaks(bool silent) noexcept {
    for (std::uint32_t c = 0; c < channels_; ++c) {
        const float peak = silent ? 0.0f : veltro_dsp_get_peak_level(engine_, c);
        peaks_[c].store(std::bit_cast<std::uint32_t>(peak));
    }
}

void DspEngineWrapper::process(float* buffer, std::uint32_t frameCount, std::uint32_t channelCount) noexcept {
    const auto silence = [&] {
        droppedBlockCounter_.fetch_add(1);
        std::fill_n(buffer, static_cast<std::size_t>(frameCount) * channelCount, 0.0f);
        publishPeaks(true);
    };
    std::int32_t expected = 0;
    if (!access_.compare_exchange_strong(expected, 1)) {
        silence();  // a main-thread change is in progress
        return;
    }
    if (engine_) {
        veltro_dsp_process(engine_, buffer, frameCount, channelCount);
        publishPeaks(false);
    } else {
        silence();
    }
    release();
}

float DspEngineWrapper::peakLevel(std::uint32_t channel) const {
    if (channel >= channels_) return 0.0f;
    return std::bit_cast<float>(peaks_[channel].load());
}

bool DspEngineWrapper::loadPEQ(std::string_view bandsJSON, bool includeFIR) {
    const auto canonical = validatedPEQJSON(bandsJSON, sampleRate_);
    if (!canonical) {
        configurationError_ = kInvalidEQMessage;
        logger_.error("Refused invalid PEQ; active filters and FIR retained");
        return false;
    }
    acquire();
    if (!engine_) {
        configurationError_ = kEngineUnavailableMessage;
        release();
        return false;
    }
    includeFIR_ = includeFIR;
    veltro_dsp_load_peq(engine_, canonical->c_str());
    if (includeFIR_) {
        for (const FirFilter& fir : firFilters_) {
            veltro_dsp_load_fir(engine_, fir.coefficients.data(), static_cast<std::uint32_t>(fir.coefficients.size()),
                                fir.channel);
        }
    }
    configurationError_.reset();
    logger_.info("PEQ loaded: " + canonical->substr(0, 80));
    release();
    return true;
}

void DspEngineWrapper::loadFIR(const std::vector<float>& coefficients, std::uint32_t channel) {
    acquire();
    if (engine_ && !coefficients.empty() && channel < channels_) {
        firFilters_.push_back({channel, coefficients});
        if (includeFIR_) {
            veltro_dsp_load_fir(engine_, coefficients.data(), static_cast<std::uint32_t>(coefficients.size()), channel);
        }
        logger_.info("FIR loaded: " + numtext::integer(static_cast<long long>(coefficients.size())) + " taps, ch " +
                     numtext::integer(channel));
    }
    release();
}

void DspEngineWrapper::setGain(float db) {
    acquire();
    if (engine_) veltro_dsp_set_gain(engine_, db);
    release();
}

void DspEngineWrapper::setDelay(std::uint32_t samples) {
    acquire();
    if (engine_) veltro_dsp_set_delay(engine_, samples);
    release();
}

void DspEngineWrapper::setEnabled(bool enabled) {
    acquire();
    if (engine_) veltro_dsp_set_enabled(engine_, enabled);
    release();
}

void DspEngineWrapper::reset() {
    acquire();
    if (engine_) veltro_dsp_reset(engine_);
    release();
}

std::optional<std::string> DspEngineWrapper::validatedPEQJSON(std::string_view text, double sampleRate) {
    try {
        return canonicalBands(text, sampleRate);
    } catch (...) {  // only allocation can throw here; refuse rather than let it out
        return std::nullopt;
    }
}

std::optional<std::vector<float>> DspEngineWrapper::computeFrequencyResponse(const std::string& bandsJSON,
                                                                             double sampleRate,
                                                                             const std::vector<float>& frequencies) {
    std::vector<float> magnitudes(frequencies.size(), 0.0f);
    const bool ok = veltro_dsp_compute_frequency_response(bandsJSON.c_str(), frequencies.data(),
                                                          static_cast<std::uint32_t>(frequencies.size()),
                                                          magnitudes.data(), static_cast<float>(sampleRate));
    if (!ok) return std::nullopt;
    return magnitudes;
}

}  // namespace veltro
