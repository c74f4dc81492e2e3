#pragma once

// A controller with two buses, Left and Right, for the mixer pages' presenters.
#include <gtest/gtest.h>

#include <cstddef>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/ControllerTestFixture.hpp"
#include "support/TestWrite.hpp"

namespace veltro::testing {

class PagePresenterTest : public ::testing::Test {
protected:
    PagePresenterTest() : state(fixture.makeController()) {
        DspAppStateTestAccess::stopTick(state);
        TestWrite::set(state.buses().outputBusConfigs,
                       {ControllerFixture::bus("Left", "sim:left"), ControllerFixture::bus("Right", "sim:right")});
    }
    const OutputBusConfig& stored(std::size_t i) { return state.buses().outputBusConfigs.get().at(i); }

    ControllerFixture fixture;
    DspAppState& state;
};

}  // namespace veltro::testing
