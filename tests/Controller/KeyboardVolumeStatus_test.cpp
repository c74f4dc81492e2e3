/*
 * Checks the status text for the volume keys against a table in which the order of the conditions
 * decides. Not processing comes first, then a writable system volume, then armed keys; the trusted
 * flag only chooses between the two remaining messages.
 */
#include "Controller/KeyboardVolumeStatus.hpp"

#include <gtest/gtest.h>

using namespace veltro;

TEST(KeyboardVolumeStatus, FirstMatchingRowWins) {
    const std::string inactive =
        "Inactive — start processing to use keyboard volume. DSP takes the volume keys over only while processing "
        "runs.";
    const std::string system = "Using system output volume";
    const std::string active = "Active — keyboard controls DSP master (2 dB steps) while processing runs";
    const std::string unavailable =
        "Keyboard control unavailable — another program holds the volume keys (see the desktop's keyboard "
        "shortcuts)";
    const std::string permission =
        "Volume keys need an X11 session. This output device has no volume of its own; DSP can take the keys over "
        "only while processing runs.";
    struct Case {
        bool processing, trusted, writable, armed;
        // Refers to one of the strings above, so they have to outlive the table.
        const std::string& want;
    };
    const Case cases[] = {
        {false, true, true, true, inactive},  // not processing beats everything
        {false, false, false, false, inactive},
        {true, true, true, true, system},  // a writable volume beats an armed tap
        {true, false, true, false, system},
        {true, true, false, true, active},
        {true, false, false, true, active},  // armed beats untrusted
        {true, true, false, false, unavailable},
        {true, false, false, false, permission},
    };
    // On a failure the four flags print as digits in the order of the arguments: 1001 is
    // processing, untrusted, not writable, armed.
    for (const Case& c : cases)
        EXPECT_EQ(KeyboardVolumeStatus::text(c.processing, c.trusted, c.writable, c.armed), c.want)
            << c.processing << c.trusted << c.writable << c.armed;
}
