#include <QLabel>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "Controller/Api/NowPlayingFollower.hpp"
#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerSettings.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Launch/LaunchSequence.hpp"
#include "Controller/Master/MasterControl.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Controller/Profiles/ProfileControl.hpp"
#include "Controller/VolumeMonitor.hpp"
#include "Network/Http/TimerSource.hpp"
#include "Views/Widgets/Kit/RoleShapes.hpp"
#include "Views/Settings/SettingsView.hpp"
#include "Views/Support/ControllerViewTest.hpp"

namespace veltro::testing {
namespace {

// A loopback socket listening on a port of its own, so that nobody else can listen there.
class OccupiedLoopbackPort {
public:
    OccupiedLoopbackPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 1) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("no loopback port for the test");
        port_ = ntohs(address.sin_port);
    }
    ~OccupiedLoopbackPort() { ::close(fd_); }
    OccupiedLoopbackPort(const OccupiedLoopbackPort&) = delete;
    OccupiedLoopbackPort& operator=(const OccupiedLoopbackPort&) = delete;
    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// The control server's delayed calls on a manual executor's virtual time.
// The API's retry timers held for the test to fire: the server's thread starts them, the test's
// thread fires them, so a retry never waits for real time nor races the test's clock.
class HeldApiTimers final : public TimerSource {
public:
    Id start(std::chrono::nanoseconds, std::function<void()> due) override {
        std::lock_guard lock(mutex_);
        held_.emplace_back(++last_, std::move(due));
        return last_;
    }
    void cancel(Id id) override {
        std::lock_guard lock(mutex_);
        std::erase_if(held_, [id](const auto& timer) { return timer.first == id; });
    }
    std::size_t held() const {
        std::lock_guard lock(mutex_);
        return held_.size();
    }
    // Runs every held timer, as if its time had come.
    void fireAll() {
        std::vector<std::pair<Id, std::function<void()>>> due;
        {
            std::lock_guard lock(mutex_);
            due.swap(held_);
        }
        for (auto& timer : due) timer.second();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<Id, std::function<void()>>> held_;
    Id last_ = 0;
};

class SettingsApiStatusTest : public ControllerViewTest {
protected:
    // The status row of a page made on `controller` before the main executor ran anything.
    std::unique_ptr<SettingsView> page(DspAppState& controller) {
        auto made = std::make_unique<SettingsView>(SettingsView::Faces{
            {controller.status(), controller.buses(), controller.master(), controller.volumeMonitor(),
             controller.profiles(), controller.settings()},
            controller.processing(),
            controller.nowPlayingFollower().nowPlaying,
            DspAppState::sharedUpdateChecker()});
        made->resize(720, 900);
        made->show();
        return made;
    }
    static bool showsNotReachable(SettingsView& view) {
        return byName<QLabel>(&view, "apiStatus")->text() == QStringLiteral("not reachable") && byName<RoleDot>(&view, "apiStatusDot")->role() == ColorRole::Red;
    }
    // Pumps the main executor until `done` holds; the server thread's posts arrive in real time.
    bool pumpUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            pump();
            if (done()) return true;
            std::this_thread::yield();
        }
        return false;
    }
};

TEST_F(SettingsApiStatusTest, ShowsRunningOnceTheRealListenerIsReady) {
    ControllerEnvironment env = viewEnvironment();
    env.makeControlServer = {};
    std::atomic<int> readies{0};
    env.onAPIReady = [&readies](std::uint16_t) { ++readies; };
    DspAppStateTestAccess::stopTick(machine().makeController(env));
    auto view = page(state());
    EXPECT_TRUE(showsNotReachable(*view)) << "until the main thread hears of the listener";

    ASSERT_TRUE(pumpUntil([&] { return byName<QLabel>(view.get(), "apiStatus")->text() == QStringLiteral("running on loopback"); }));
    EXPECT_EQ(byName<RoleDot>(view.get(), "apiStatusDot")->role(), ColorRole::Green);
    EXPECT_TRUE(state().status().controlServerReady.get());
    EXPECT_EQ(readies.load(), 1) << "the environment's own callback still runs";
    view.reset();
    machine().state.reset();
}

TEST_F(SettingsApiStatusTest, AnOccupiedPortShowsNotReachable) {
    OccupiedLoopbackPort occupied;
    ControllerEnvironment env = viewEnvironment();
    env.makeControlServer = {};
    env.apiPort = occupied.port();
    std::atomic<int> failures{0};
    env.onAPIListenFailed = [&failures](const std::string&, std::chrono::milliseconds) { ++failures; };
    DspAppStateTestAccess::stopTick(machine().makeController(env));
    auto view = page(state());

    ASSERT_TRUE(pumpUntil([&] { return failures.load() > 0; }));
    pump();
    EXPECT_TRUE(showsNotReachable(*view));
    EXPECT_FALSE(state().status().controlServerReady.get());
    // The controller's error, which the windows and the status line show, says so while it retries.
    const std::string said = state().status().errorMessage.get().value_or("");
    EXPECT_EQ(said.rfind("The control API port " + std::to_string(occupied.port()) + " is in use by another program (user ", 0), 0u)
        << said;
    EXPECT_TRUE(said.ends_with("); retrying. Free the port, or start the program with another one (VELTRO_API_PORT=" +
                               std::to_string(occupied.port() + 1) + ")."))
        << said;
    EXPECT_EQ(state().status().controlServerProblem.get(), said);
    // Another message may take its place; once that is cleared (as a start that succeeds clears
    // it) or dismissed, the held port is said again.
    state().status().report("Another problem");
    EXPECT_EQ(state().status().errorMessage.get(), "Another problem");
    state().status().dismissError();
    EXPECT_EQ(state().status().errorMessage.get(), said);
    view.reset();
    machine().state.reset();
}

// The listener never gives up: past the nine attempts after which it once stopped, each failure
// still names the holder and the way out; once the holder lets go the next attempt binds, and the
// message is taken back.
TEST_F(SettingsApiStatusTest, AHeldPortIsRetriedUntilItIsFreeAndThenTheAPIRuns) {
    auto occupied = std::make_unique<OccupiedLoopbackPort>();
    const std::uint16_t port = occupied->port();
    const auto timers = std::make_shared<HeldApiTimers>();
    ControllerEnvironment env = viewEnvironment();
    env.makeControlServer = {};
    env.apiPort = port;
    env.apiTimers = timers;
    std::atomic<int> failures{0};
    std::atomic<long> lastWait{0};
    env.onAPIListenFailed = [&](const std::string&, std::chrono::milliseconds retry) {
        lastWait = static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(retry).count());
        ++failures;
    };
    DspAppStateTestAccess::stopTick(machine().makeController(env));
    auto view = page(state());
    const std::string wayOut =
        "; retrying. Free the port, or start the program with another one (VELTRO_API_PORT=" + std::to_string(port + 1) + ").";
    for (int seen = 0; seen < 12;) {
        ASSERT_TRUE(pumpUntil([&] { return failures.load() > seen && timers->held() > 0; })) << "attempt " << seen + 1;
        seen = failures.load();
        const std::string problem = state().status().controlServerProblem.get().value_or("");
        EXPECT_EQ(problem.rfind("The control API port " + std::to_string(port) + " is in use by another program (user ", 0),
                  0u)
            << problem;
        EXPECT_TRUE(problem.ends_with(wayOut)) << problem;
        EXPECT_TRUE(showsNotReachable(*view));
        timers->fireAll();
    }
    EXPECT_EQ(lastWait.load(), 60) << "the wait grows to a minute and stays there";
    ASSERT_TRUE(pumpUntil([&] { return timers->held() > 0; }));
    occupied.reset();
    timers->fireAll();
    ASSERT_TRUE(pumpUntil([&] { return state().status().controlServerReady.get(); }));
    EXPECT_EQ(state().status().controlServerPort.get(), port);
    EXPECT_EQ(state().status().controlServerProblem.get(), std::nullopt);
    EXPECT_EQ(state().status().errorMessage.get(), std::nullopt) << "the retry message is taken back";
    EXPECT_FALSE(showsNotReachable(*view));
    view.reset();
    machine().state.reset();
}

TEST_F(SettingsApiStatusTest, NoListeningServerShowsNotReachable) {
    auto recorded = page(state());
    pump();
    EXPECT_TRUE(showsNotReachable(*recorded)) << "the fixture's recording server";
    recorded.reset();

    DspAppState offline(viewEnvironment(), true);
    auto offlineView = page(offline);
    pump();
    EXPECT_TRUE(showsNotReachable(*offlineView)) << "offline";
    offlineView.reset();

    ControllerEnvironment env = viewEnvironment();
    env.makeControlServer = {};
    env.environment[LaunchSequence::kReviewModeVariable] = machine().folders.path().string();
    DspAppStateTestAccess::stopTick(machine().makeController(env));
    auto review = page(state());
    pump();
    EXPECT_TRUE(showsNotReachable(*review)) << "review mode";
    EXPECT_EQ(state().controlServer(), nullptr);
}

}  // namespace
}  // namespace veltro::testing
