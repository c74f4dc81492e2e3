/*
 * Checks the hardware page's presenter against simulated devices. A device added to the fixture
 * counts for the page after rescan(). From then on it decides which buses are connected and can be
 * given a new bus. The processing button is tested with what it showed and what is really running
 * set apart.
 */
#include "Views/MixerPages/Hardware/Core/HardwareAssignmentsPresenter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Views/MixerPages/PagePresenterFixture.hpp"
#include "support/TestWrite.hpp"

namespace veltro::testing {
namespace {

class HardwareAssignmentsPresenterTest : public PagePresenterTest {
protected:
    ConsoleHardwareFaces faces() { return {state.status(), state.buses(), state.processing()}; }
};

// The lock row's button does what it showed, whatever processing does meanwhile.
TEST_F(HardwareAssignmentsPresenterTest, TheProcessingButtonDoesWhatItShowed) {
    fixture.addDevice("sim:left");
    fixture.addDevice("sim:right");
    HardwareAssignmentsPresenter page(faces());
    page.rescan();
    DspAppStateTestAccess::resolveDeviceIDs(state);
    const struct {
        // In the third case the button still showed Stop although processing had already ended. A
        // plain toggle would start it again, but the press must leave it stopped.
        bool running, shownRunning, runningAfter;
    } cases[] = {
        {false, false, true},
        {true, true, false},
        {false, true, false},
    };
    for (const auto& c : cases) {
        // Toggles only if the previous case left the other state: the first ends running, as the
        // second needs, and the second ends stopped, as the third needs.
        if (c.running != page.isProcessing()) state.processing().toggleProcessing();
        ASSERT_EQ(page.isProcessing(), c.running);
        page.pressProcessing(c.shownRunning);
        EXPECT_EQ(page.isProcessing(), c.runningAfter) << c.running << " " << c.shownRunning;
    }
}

TEST_F(HardwareAssignmentsPresenterTest, DevicesAreReadAfreshAndAnAddedBusGoesOnTheChosenDevice) {
    HardwareAssignmentsPresenter page(faces());
    EXPECT_FALSE(page.isConnected(stored(0)));
    const std::size_t before = page.devices().size();
    fixture.addDevice("sim:left");
    page.rescan();
    ASSERT_EQ(page.devices().size(), before + 1);
    // The bus itself was not touched. Its device turning up in the rescan is enough.
    EXPECT_TRUE(page.isConnected(stored(0)));
    EXPECT_FALSE(page.isConnected(stored(1)));

    int changes = 0;
    auto connection = page.changed.connect([&changes] { ++changes; });
    // One local list, so that begin, end and the iterator found all belong to the same vector.
    const auto devices = page.devices();
    const auto left = std::find_if(devices.begin(), devices.end(), [](const AudioOutputDevice& d) { return d.uid == "sim:left"; });
    ASSERT_NE(left, devices.end());
    page.addBus(*left);
    EXPECT_EQ(changes, 1);
    // The fixture's two buses and the new one, which goes last.
    ASSERT_EQ(page.buses().size(), 3u);
    EXPECT_EQ(page.buses().back().deviceUID, "sim:left");

    EXPECT_FALSE(page.isDeviceListExpanded());
    page.toggleDeviceList();
    EXPECT_TRUE(page.isDeviceListExpanded());
}

}  // namespace
}  // namespace veltro::testing
