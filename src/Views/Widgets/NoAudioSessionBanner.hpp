#pragma once

#include <QWidget>

namespace veltro {

// "No PipeWire session: simulated devices" with a yellow warning symbol on a yellow tint: shown for
// as long as the program runs on simulated devices because no audio session answered. It has no
// way to be dismissed. Main thread only.
class NoAudioSessionBanner final : public QWidget {
public:
    explicit NoAudioSessionBanner(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace veltro
