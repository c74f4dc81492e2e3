// The 20 Hz tick: stalls, diagnostics, the retry of failed buses, the meters
// and the console's read-outs.
#include "Controller/Processing/ProcessingTick.hpp"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <utility>

#include "Controller/Core/ControllerContext.hpp"
#include "Controller/Processing/Meters.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Controller/Processing/StallMonitor.hpp"
#include "Platform/Async/Clock.hpp"
#include "Platform/Async/Executor.hpp"

namespace veltro {

namespace {

constexpr double kRetrySeconds = 2.0;

}  // namespace

ProcessingTick::~ProcessingTick() {
    if (levelTimer_ != 0) ctx_.env.executor->cancel(levelTimer_);
}

bool ProcessingTick::holds(Reason reason) const {
    switch (reason) {
        case Reason::processing: return ctx_.isProcessing.get();
        case Reason::rateRecovery: return stalls_.recovering();
        case Reason::deviceChangeWaiting: return processing_.deviceChangePending();
        case Reason::engineSettling: return !ctx_.router->outputBuses().empty() || lastPollMoved_;
        case Reason::simulatedMeters: return always_;
    }
    return false;
}

std::vector<ProcessingTick::Reason> ProcessingTick::reasons() const {
    std::vector<Reason> holding;
    std::copy_if(kReasons.begin(), kReasons.end(), std::back_inserter(holding), [this](Reason r) { return holds(r); });
    return holding;
}

void ProcessingTick::updatePeakLevels() { update(false); }

void ProcessingTick::scheduledTick() {
    Executor& executor = *ctx_.env.executor;
    // This tick's own turn is the one between.
    update(turnsAfterLastTick_ != 0 && executor.turns() == turnsAfterLastTick_ + 1);
    turnsAfterLastTick_ = executor.turns();
    sleepWhenStill();
}

void ProcessingTick::sleepWhenStill() {
    if (!runs_ || levelTimer_ == 0 || std::any_of(kReasons.begin(), kReasons.end(), [this](Reason r) { return holds(r); }))
        return;
    ctx_.env.executor->cancel(levelTimer_);
    levelTimer_ = 0;
    if (ctx_.apiServer) ctx_.apiServer->setSnapshotsLive(false);
}

bool ProcessingTick::engineIdle() const {
    return !ctx_.isProcessing.get() && ctx_.router->outputBuses().empty() && !stalls_.recovering() &&
           !processing_.deviceChangePending();
}

// The documents read last reflect everything up to the end of the last tick, whose refresh is its
// last step that changes a reading. A tick that follows one that ended with the engine idle finds
// it still idle, as only other turns change that: the stall poll, the retry and the meters have
// nothing to do, and only the router's readings can have moved.
void ProcessingTick::update(bool followsLastTick) {
    assert(ctx_.env.executor->isMainThread());
    if (followsLastTick && endedIdle_) {
        lastPollMoved_ = ctx_.router->pollDiagnostics();
        if (lastPollMoved_)
            meters_.refreshConsoleReadouts(SnapshotInputs::engine);
        else
            meters_.restampConsoleReadouts();
        return;
    }
    stalls_.pollStalledDevices();
    lastPollMoved_ = ctx_.router->pollDiagnostics();

    const double now = ctx_.env.clock->uptimeSeconds();
    if (ctx_.isProcessing.get() && !ctx_.busErrors.get().empty() && now - lastRecoveryAttempt_.get() >= kRetrySeconds) {
        lastRecoveryAttempt_.set(now);
        processing_.handleDeviceListChanged();
    }
    // A change that arrived during a rate recovery.
    if (processing_.deviceChangePending() && !stalls_.recovering()) processing_.handleDeviceListChanged();

    meters_.readMeters();
    endedIdle_ = engineIdle();
    meters_.refreshConsoleReadouts();
}

void ProcessingTick::schedule(std::function<void()> step) {
    cancel();
    always_ = true;
    scheduleTimer(std::move(step));
}

void ProcessingTick::run() {
    cancel();
    runs_ = true;
    wakeOnProcessing_ = ctx_.isProcessing.changed.connect([this](const bool&) { wake(); });
    wake();
}

void ProcessingTick::wake() {
    if (!runs_ || levelTimer_ != 0) return;
    if (ctx_.apiServer) ctx_.apiServer->setSnapshotsLive(true);
    scheduleTimer([this] { scheduledTick(); });
}

void ProcessingTick::scheduleTimer(std::function<void()> step) {
    levelTimer_ = ctx_.env.executor->postEvery(secondsToNanos(kTickIntervalSeconds), ctx_.whileAlive(std::move(step)));
}

void ProcessingTick::cancel() {
    if (levelTimer_ != 0) ctx_.env.executor->cancel(levelTimer_);
    levelTimer_ = 0;
    runs_ = false;
    always_ = false;
    wakeOnProcessing_ = Connection();
    if (ctx_.apiServer) ctx_.apiServer->setSnapshotsLive(true);
}

}  // namespace veltro
