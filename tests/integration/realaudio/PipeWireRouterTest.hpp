#pragma once
// A router on the session's PipeWire hardware, with the main thread's work
// done as the application does it.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "Audio/Router/AudioRouter.hpp"
#include "PipeWireTestSession.hpp"

namespace veltro::testing {

class PipeWireRouterTest : public PipeWireHardwareTest {
protected:
    void SetUp() override {
        PipeWireHardwareTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        router = std::make_unique<AudioRouter>(*hw);
    }
    void TearDown() override {
        router.reset();
        hw.reset();
    }

    // A bus on the sink with this node.name.
    OutputBusConfig bus(const std::string& name, const std::string& uid) {
        OutputBusConfig config(name, uid);
        config.deviceID = hw->deviceWithUID(uid).value_or(0);
        return config;
    }

    // One moment of the main thread's work: posted events and the 20 Hz poll.
    void pump() {
        executor.runPending();
        router->pollDiagnostics();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    // Pumps until `done` holds; false after `timeout`.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            executor.runPending();
            router->pollDiagnostics();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    std::unique_ptr<AudioRouter> router;
};

}  // namespace veltro::testing
