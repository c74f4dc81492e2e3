#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "Models/LevelRange.hpp"
#include "Platform/Desktop/LoginItem.hpp"

namespace veltro {

struct ControllerContext;

// The controller's settings: each read and written straight from the standard
// settings on every access; a stored value outside its range reads as the
// default. Also the analyser's smoothing and the login item. Main thread.
class ControllerSettings {
public:
    static constexpr double kDefaultLatencyTargetMs = 40.0;
    static constexpr std::int64_t kDefaultIoBufferFrames = 256;
    // The IO buffer sizes a start may request, ascending.
    static constexpr std::array<std::int64_t, 5> kIoBufferSizes = levellimits::kIoBufferFrames;
    static constexpr double kDefaultLatencyMarginMs = 3.5;
    static constexpr float kDefaultSpectrumSmoothing = 0.6f;

    explicit ControllerSettings(ControllerContext& context) : ctx_(context) {}

    double latencyTargetMs() const;
    void setLatencyTargetMs(double ms);
    std::int64_t ioBufferFrames() const;
    void setIoBufferFrames(std::int64_t frames);
    double latencyMarginMs() const;
    void setLatencyMarginMs(double ms);
    bool tapDriftCompensation() const;
    void setTapDriftCompensation(bool enabled);
    bool autoRecoverStalledDevices() const;
    void setAutoRecoverStalledDevices(bool enabled);
    bool autoStartOnLaunch() const;
    void setAutoStartOnLaunch(bool enabled);
    // Sets the master analyser's smoothing at once (limited to 0...0.99); stores nothing.
    void setSpectrumSmoothing(double alpha);
    // Start-up: the stored "spectrumSmoothingAlpha" when it is a number, else 0.6.
    void applyStoredSpectrumSmoothing();
    // Registers or removes the login item; a failure is only logged.
    void setLaunchAtLogin(bool enabled);
    bool isLaunchAtLoginRegistered();

    // The nearest of 64, 128, 256, 512, 1024; a tie takes the smaller.
    static std::int64_t snapIoBufferFrames(std::int64_t requested);

private:
    LoginItem& loginItem();

    ControllerContext& ctx_;
    std::unique_ptr<LoginItem> ownLoginItem_;
};

}  // namespace veltro
