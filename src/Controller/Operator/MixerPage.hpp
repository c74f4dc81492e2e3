#pragma once

namespace veltro {

// The pages of the mixer window.
enum class MixerPage { Mixer, EQ, Crossover, Timing, Hardware };

// The name a page is kept under: "Mixer", "EQ", "Crossover", "Timing", "Hardware".
constexpr const char* mixerPageName(MixerPage page) {
    switch (page) {
        case MixerPage::Mixer: break;
        case MixerPage::EQ: return "EQ";
        case MixerPage::Crossover: return "Crossover";
        case MixerPage::Timing: return "Timing";
        case MixerPage::Hardware: return "Hardware";
    }
    return "Mixer";
}

}  // namespace veltro
