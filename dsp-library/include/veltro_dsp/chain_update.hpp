// veltro_dsp/chain_update.hpp - new filter chains for an engine, prepared away from its audio thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "veltro_dsp/eq_band.hpp"

struct VeltroDspEngine;

namespace veltro::dsp {

// A replacement for every filter chain of one engine of veltro_dsp.h, prepared on a
// non-real-time thread and installed by a step that only moves pointers.
//
// Preparing allocates, reads band text, plans FFTs and transforms FIR partitions while
// the engine may keep processing on its own thread: preparing only reads the engine's
// chains. install() allocates nothing, takes no lock and cannot fail halfway; the
// chains it replaces stay in the update and are freed with it, so the caller destroys
// the update after leaving the section it shares with the audio thread. Between the
// first preparing call and install(), the engine's chains must change by no other means.
class ChainUpdate {
public:
    enum class FirOutcome {
        built,    // a new convolver
        kept,     // the engine's running convolver of the same response, history and all
        refused,  // no engine, no coefficients, a channel out of range, or no memory
    };

    // Empty chains for every channel of `engine`; a null engine refuses everything.
    explicit ChainUpdate(const VeltroDspEngine* engine);
    ~ChainUpdate();
    ChainUpdate(const ChainUpdate&) = delete;
    ChainUpdate& operator=(const ChainUpdate&) = delete;

    // Every channel goes on with the filters its chain runs now, state and all.
    // Throws std::bad_alloc.
    void keep_running_chains();
    // Appends to every channel one parametric EQ read from PEQ band text (the rules of
    // veltro_dsp_load_peq). False, appending nothing, for text that is not valid UTF-8
    // or is rejected. Throws std::bad_alloc.
    bool add_parametric_eq(std::string_view band_text);
    // The same from bands already read; their values go into the formulas unchecked.
    // False only without an engine. Throws std::bad_alloc.
    bool add_parametric_eq(std::span<const EqBand> bands);
    // Appends an FIR to one channel's chain. `arrival` is the sample at which the filter's
    // main tap sits (its own delay, added to the convolver's block). A running convolver of
    // that channel built from the same coefficients (bit for bit) and arrival, and not yet
    // kept by this update, is kept; otherwise a new one is built. Refused changes nothing.
    FirOutcome add_fir(const float* coefficients, std::size_t count, std::uint32_t channel,
                       std::uint32_t arrival = 0) noexcept;
    // Prepares every channel's delay line for the chains added so far (call it last): the
    // user's delay plus the padding that brings the slowest chain's filter latency up to
    // `aligned_latency` (none when it is slower). A channel whose length stays keeps its
    // running line. Without this call the lines stay as they run.
    // Throws std::bad_alloc.
    void set_delays(std::uint32_t delay_samples, std::uint32_t aligned_latency);

private:
    friend bool install(VeltroDspEngine* engine, ChainUpdate& update) noexcept;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Installs a prepared update in one step. False, changing nothing, when the update was
// prepared for another engine, was installed already, or the engine's chains changed
// since it was prepared.
bool install(VeltroDspEngine* engine, ChainUpdate& update) noexcept;

}  // namespace veltro::dsp
