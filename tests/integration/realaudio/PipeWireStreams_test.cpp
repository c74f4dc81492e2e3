#include <gtest/gtest.h>

#include "PipeWireProbe.hpp"
#include "PipeWireTestSession.hpp"

using namespace veltro;
using namespace veltro::testing;

namespace {
constexpr const char* kLeft = "veltro-test-speaker-left";

bool waitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}
}  // namespace

TEST(PipeWireStreams, ProbeLoopAgrees) {
    VELTRO_REQUIRE_PIPEWIRE_SESSION();
    PipeWireProbe probe;
    ASSERT_TRUE(probe.connected());
    auto burst = noiseBurst(2048, 0.5f);
    std::vector<float> signal(burst.size() * 2);
    for (std::size_t i = 0; i < burst.size(); ++i) signal[2 * i] = signal[2 * i + 1] = burst[i];
    auto& rec = probe.record(kLeft, 2.0);
    auto& play = probe.player(kLeft, signal);
    ASSERT_TRUE(waitFor([&] { return rec.streaming() && play.streaming(); }));
    ASSERT_TRUE(waitFor([&] { return rec.frames() > 4800; }));
    PipeWireProbe::start(play);
    ASSERT_TRUE(waitFor([&] { return play.frames() >= burst.size() && rec.frames() > 48000; }));
    const auto m = findPattern(rec.samples(), 2, 0, burst);
    const double heard = *rec.hostSecondsOfFrame(m.frame);
    const double played = *play.hostSecondsOfFrame(0);
    std::printf("corr %.3f frame %.2f heard-played %.3f ms\n", m.correlation, m.frame, (heard - played) * 1e3);
    EXPECT_NEAR(heard - played, 0.0, 0.0002);
    for (auto& b : play.blocks()) { std::printf("play %llu %lld\n", (unsigned long long)b.frame, (long long)b.hostNs); break; }
}
