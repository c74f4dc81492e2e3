#pragma once

#include <optional>
#include <string>
#include <vector>

namespace veltro {

// What makes a sweep recording untrustworthy without making it unusable: tops cut flat
// below full scale (an input stage that clips before the converter, or a level turned
// down after clipping) and an arrival that moves within the sweep (the player and the
// microphone on clocks that drift apart). Pure functions; nothing throws or logs.
struct RecordingChecks {
    RecordingChecks() = delete;

    // Flat tops: at least this share of the recording's loud samples (above a tenth of
    // its peak) sit exactly at its highest or lowest value, in runs of two or more (ten
    // times what a 16-bit converter's rounding leaves on the tops of a 47 Hz sweep).
    static constexpr double flatTopShareLimit = 0.001;
    // Drift: the arrival moves at least this much within the sweep, in parts per million
    // of the time the sweep takes.
    static constexpr double driftLimitPpm = 15.0;

    // Rounded tops (an input stage that saturates softly): the loudest half-waves of a
    // sweep's recording are blunter than a sine's, whose peak is sqrt(2) times its RMS.
    // Below this crest factor (a sine driven about 5 dB into a tanh-like curve reads 1.36)
    // the tops count as clipped.
    static constexpr double roundedTopCrestLimit = 1.37;

    // The share of the loud samples that sit on a flat top; 0 for silence.
    static double flatTopShare(const std::vector<float>& recording);
    // The median crest factor of the recording's loud half-waves (between two sign changes,
    // at least 16 samples long, peaking within 2 dB of the recording's peak); absent with
    // fewer than 8 of them.
    static std::optional<double> loudHalfWaveCrest(const std::vector<float>& recording);

    // The sweep a recording was made with: its band, length and rate.
    struct Sweep {
        float f1 = 20.0f;
        float f2 = 20000.0f;
        float seconds = 5.0f;
        double sampleRate = 48000.0;
        float measuredTopHz = 0.0f;  // 0: up to f2
    };
    // How far the direct sound's arrival moves per second of the sweep, in parts per
    // million: the delay of octave bands from 2 kHz up to the measured top (each the
    // power-weighted slope of the phase of the response gated 1 ms either side of its
    // largest sample, then again through a gate centred on the band's own arrival),
    // fitted against the time the sweep plays each band's centre. A drift moves the
    // arrival steadily: when the line leaves more than a tenth of the delays' spread
    // unexplained (a single slip of the recording by a sample reads as a step, not a
    // slope), nothing drifts and the reading is 0. Absent when fewer than three bands fit.
    static std::optional<double> arrivalDriftPpm(const std::vector<float>& impulseResponse, const Sweep& sweep);

    // The warnings for a recording and its deconvolution, in the order above (rounded tops
    // only for a sweep's recording, and only when its tops are not flat).
    static std::vector<std::string> warnings(const std::vector<float>& recording,
                                             const std::vector<float>& impulseResponse, const Sweep& sweep);
};

}  // namespace veltro
