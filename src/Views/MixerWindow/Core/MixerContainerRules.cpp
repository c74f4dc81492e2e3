/*
 * Maps pages to picker titles and back through one table, kPages, and words the bus count.
 */
#include "Views/MixerWindow/Core/MixerContainerRules.hpp"

#include "Platform/Text/NumberText.hpp"

namespace veltro::mixerwindow {

MixerPage pageForTab(std::string_view tab) {
    for (const auto& entry : kPages)
        if (entry.title == tab) return entry.page;
    return MixerPage::Mixer;
}

std::string_view pageTitle(MixerPage page) {
    for (const auto& entry : kPages)
        if (entry.page == page) return entry.title;
    // Reached when no table entry has this page value; the first entry's title, "Mixer", stands
    // in.
    return kPages.front().title;
}

std::string busCountText(std::size_t count) {
    return numtext::integer(static_cast<long long>(count)) + (count == 1 ? " bus" : " buses");
}

}  // namespace veltro::mixerwindow
