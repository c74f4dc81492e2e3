/*
 * Drives a RoutingPresenter over the controller's real BusEditor and checks that both stay in
 * step. Changes go in from either side, through the page's own calls or by writing to the editor's
 * list and selection, and the results are read back from the page. Counters on its two signals
 * show which kind of change was announced. The second test also checks what the page adds to the
 * editor and which subscriptions remain once it is destroyed.
 */
#include "Views/Routing/Core/RoutingPresenter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/ControllerTestFixture.hpp"
#include "support/TestWrite.hpp"

namespace veltro::testing {
namespace {

class RoutingPresenterTest : public ::testing::Test {
protected:
    RoutingPresenterTest() : state(fixture.makeController()) { DspAppStateTestAccess::stopTick(state); }

    BusEditor& buses() { return state.buses(); }
    // Replaces the whole list directly, so the page sees a change it did not make itself.
    void setList(std::vector<OutputBusConfig> list) { TestWrite::set(buses().outputBusConfigs, std::move(list)); }
    // Keeps the page's own order, so comparing two results also catches a reordering.
    static std::vector<std::string> offeredUIDs(const RoutingPresenter& page) {
        std::vector<std::string> out;
        for (const routing::OfferedDevice& o : page.offeredDevices()) out.push_back(o.device.uid);
        return out;
    }

    // Must stay declared before state: members are initialised in declaration order, and state
    // refers to what this fixture makes.
    ControllerFixture fixture;
    DspAppState& state;
};

// The editor shows the selected bus at its place in the list, and nothing while the selection
// names no bus of the list; the page reads both anew whoever changes them, and says which changed.
TEST_F(RoutingPresenterTest, TheEditorShowsTheSelectedBusWhileTheListHoldsIt) {
    const OutputBusConfig a = ControllerFixture::bus("A", "usb:desk");
    const OutputBusConfig b = ControllerFixture::bus("B", "usb:sub");
    setList({a, b});
    RoutingPresenter page({buses()});
    int listChanges = 0;
    int selectionChanges = 0;
    auto connection = page.busesChanged.connect([&] { ++listChanges; });
    auto connection2 = page.selectionChanged.connect([&] { ++selectionChanges; });
    EXPECT_FALSE(page.editorTarget()) << "nothing is selected at first";

    // The steps run in order on one page and both counts are running totals, so rows cannot be
    // reordered alone. When B leaves, the selection stays B but the target is empty; only the list
    // count rises, from 0 to 1. Its return at position 0 then needs no new selection.
    const struct {
        const char* what;
        std::function<void()> change;
        std::optional<Uuid> selected;
        std::optional<routing::EditorTarget> shown;
        int listChanges;
        int selectionChanges;
    } steps[] = {
        {"the page selects B", [&] { page.selectBus(b.id); }, b.id, routing::EditorTarget{b.id, 1}, 0, 1},
        {"an id the list lacks is refused", [&] { page.selectBus(Uuid::random()); }, b.id, routing::EditorTarget{b.id, 1}, 0, 1},
        {"B leaves the list elsewhere", [&] { setList({a}); }, b.id, std::nullopt, 1, 1},
        {"B comes back first", [&] { setList({b, a}); }, b.id, routing::EditorTarget{b.id, 0}, 2, 1},
        {"the controller selects A", [&] { buses().selectBus(a.id); }, a.id, routing::EditorTarget{a.id, 1}, 2, 2},
        {"the page clears the selection", [&] { page.selectBus(std::nullopt); }, std::nullopt, std::nullopt, 2, 3},
    };
    for (const auto& s : steps) {
        s.change();
        EXPECT_EQ(page.selectedBus(), s.selected) << s.what;
        EXPECT_EQ(page.editorTarget(), s.shown) << s.what;
        EXPECT_EQ(listChanges, s.listChanges) << s.what;
        EXPECT_EQ(selectionChanges, s.selectionChanges) << s.what;
    }
}

// The popover offers the devices no bus uses, as the controller last listed them; adding a bus
// for one takes it off the offer. A page that is gone leaves no subscription behind.
TEST_F(RoutingPresenterTest, AddingABusTakesItsDeviceOffTheOffer) {
    fixture.addDevice("usb:desk");
    fixture.addDevice("usb:sub");
    buses().refreshDevices();
    setList({ControllerFixture::bus("Desk", "usb:desk")});
    // Counted before the page exists, as the baseline for the check after its destruction.
    const std::size_t listSlots = buses().outputBusConfigs.changed.size();
    const std::size_t selectionSlots = buses().selectedBusId.changed.size();
    // Held in an optional so that reset() can destroy the page while the editor lives on.
    std::optional<RoutingPresenter> page(std::in_place, RoutingPresenter::Faces{buses()});
    const std::vector<std::string> before = offeredUIDs(*page);
    // Asserted rather than expected, because without this device the loop below would add no bus.
    ASSERT_NE(std::find(before.begin(), before.end(), "usb:sub"), before.end());
    EXPECT_EQ(std::find(before.begin(), before.end(), "usb:desk"), before.end()) << "a bus uses it";

    int listChanges = 0;
    auto connection3 = page->busesChanged.connect([&] { ++listChanges; });
    for (const routing::OfferedDevice& o : page->offeredDevices())
        if (o.device.uid == "usb:sub") page->addBus(o.device);
    EXPECT_EQ(listChanges, 1);
    ASSERT_EQ(buses().outputBusConfigs.get().size(), 2u);
    EXPECT_EQ(buses().outputBusConfigs.get()[1].deviceUID, "usb:sub");
    // Starts from the earlier offer minus one entry, so the other devices must remain in the same
    // order.
    std::vector<std::string> after = before;
    std::erase(after, std::string("usb:sub"));
    EXPECT_EQ(offeredUIDs(*page), after);

    page.reset();
    EXPECT_EQ(buses().outputBusConfigs.changed.size(), listSlots);
    EXPECT_EQ(buses().selectedBusId.changed.size(), selectionSlots);
}

}  // namespace
}  // namespace veltro::testing
