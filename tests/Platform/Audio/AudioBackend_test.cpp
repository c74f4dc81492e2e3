#include "Platform/Audio/AudioBackend.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "Platform/Async/Clock.hpp"
#include "Platform/Files/Paths.hpp"
#include "Platform/Audio/Simulated/SimulatedAudioHardware.hpp"
#include "Platform/Audio/Simulated/SimulatedAudioInput.hpp"
#include "Platform/Async/ThreadExecutor.hpp"

using namespace veltro;

TEST(AudioBackend, ChoiceByDaemonAndVariable) {
    struct Case {
        const char* variable;
        bool reachable;
        AudioBackendKind kind;
        bool forced;
        const char* reasonHas;
    };
    const Case cases[] = {
        {nullptr, true, AudioBackendKind::PipeWire, false, "PipeWire"},
        {nullptr, false, AudioBackendKind::Simulated, false, "no PipeWire daemon"},
        {"", false, AudioBackendKind::Simulated, false, "no PipeWire daemon"},
        {"simulated", true, AudioBackendKind::Simulated, true, "forced"},
        {"pipewire", false, AudioBackendKind::PipeWire, true, "forced"},
        {"alsa", true, AudioBackendKind::PipeWire, false, "alsa is not pipewire or simulated"},
    };
    for (const Case& c : cases) {
        int probes = 0;
        const auto choice = chooseAudioBackend(c.variable, [&] {
            ++probes;
            return c.reachable;
        });
        const std::string label = c.variable ? c.variable : "(unset)";
        EXPECT_EQ(choice.kind, c.kind) << label;
        EXPECT_EQ(choice.forced, c.forced) << label;
        EXPECT_NE(choice.reason.find(c.reasonHas), std::string::npos) << label << ": " << choice.reason;
        if (c.forced) {
            EXPECT_EQ(probes, 0) << label;  // a forced choice does not touch the daemon
        }
    }
}

class AudioBackendWithoutDaemon : public ::testing::Test {
protected:
    void SetUp() override {
        // An empty runtime folder: no daemon can answer there.
        for (const char* name : {"XDG_RUNTIME_DIR", "PIPEWIRE_RUNTIME_DIR", "PIPEWIRE_REMOTE", kAudioBackendVariable}) {
            if (const char* v = ::getenv(name)) saved_.emplace_back(name, v);
            ::unsetenv(name);
        }
        ::setenv("XDG_RUNTIME_DIR", folder_.path().c_str(), 1);
    }
    void TearDown() override {
        for (const char* name : {"XDG_RUNTIME_DIR", "PIPEWIRE_RUNTIME_DIR", "PIPEWIRE_REMOTE", kAudioBackendVariable})
            ::unsetenv(name);
        for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
    }
    TemporaryDirectory folder_;
    std::vector<std::pair<std::string, std::string>> saved_;
    ThreadExecutor executor_;
};

TEST_F(AudioBackendWithoutDaemon, FallsBackToTheSimulatedMachine) {
    const auto backend = makeAudioBackend(executor_, nullptr,
                                          R"({"devices": [{"uid": "sim:a", "name": "A"}], "defaultOutput": "sim:a",
                                              "inputs": [{"uid": "sim:mic", "name": "Mic",
                                                          "room": [{"device": "sim:a"}]}]})");
    ASSERT_NE(backend.hardware, nullptr);
    EXPECT_EQ(backend.choice.kind, AudioBackendKind::Simulated);
    ASSERT_EQ(backend.simulated, backend.hardware.get());
    EXPECT_TRUE(backend.simulated->deviceWithUID("sim:a").has_value());
    // The microphone input of the same simulated machine.
    ASSERT_NE(backend.input, nullptr);
    ASSERT_EQ(backend.simulatedInput, backend.input.get());
    EXPECT_TRUE(backend.simulatedInput->deviceWithUID("sim:mic").has_value());
}

TEST_F(AudioBackendWithoutDaemon, ForcedPipeWireWithoutDaemonGivesNoHardware) {
    ::setenv(kAudioBackendVariable, "pipewire", 1);
    const auto backend = makeAudioBackend(executor_, nullptr, "");
    EXPECT_EQ(backend.hardware, nullptr);
    EXPECT_EQ(backend.input, nullptr);
    EXPECT_EQ(backend.choice.kind, AudioBackendKind::PipeWire);
    const char* why = pipeWireBackendBuilt() ? "no daemon" : "no PipeWire support";
    EXPECT_NE(backend.choice.reason.find(why), std::string::npos) << backend.choice.reason;
}
