#include "Controller/SharedUpdateChecker.hpp"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "ControllerTestFixture.hpp"
#include "Controller/DspAppState.hpp"

using namespace veltro;
using namespace veltro::testing;

TEST(SharedUpdateChecker, OneObjectForTheProcessMadeFromWhatIsInstalled) {
    // Nothing installed: an inert checker, the same for every controller and every thread.
    UpdateChecker* inert = nullptr;
    for (int launch = 0; launch < 2; ++launch) {
        ControllerFixture f;
        f.makeController(f.environment());
        if (!inert) inert = &DspAppState::sharedUpdateChecker();
        EXPECT_EQ(&DspAppState::sharedUpdateChecker(), inert);
    }

    VirtualClock clock;
    ManualExecutor executor(clock);
    InMemorySettings settings;
    settings.setBool(UpdateChecker::kAutoCheckKey, false);
    {
        UpdateCheckerInstallation installation({&settings, &executor, &clock, nullptr, ""});
        std::vector<UpdateChecker*> seen(4, nullptr);
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < seen.size(); ++i)
            threads.emplace_back([&seen, i] { seen[i] = &DspAppState::sharedUpdateChecker(); });
        for (auto& t : threads) t.join();
        EXPECT_EQ(std::set<UpdateChecker*>(seen.begin(), seen.end()).size(), 1u);
        // Made from the installed settings, not the inert ones.
        EXPECT_FALSE(seen.front()->autoCheckOnStartup.get());
        EXPECT_EQ(&DspAppState::sharedUpdateChecker(), seen.front());
    }
    // The installation took its checker with it: the next one is inert again.
    EXPECT_TRUE(DspAppState::sharedUpdateChecker().autoCheckOnStartup.get());
}
