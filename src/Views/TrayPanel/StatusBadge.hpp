#pragma once

#include <QWidget>

#include "Views/Support/Core/PlaybackLook.hpp"
#include "Views/Support/Core/Theme.hpp"

class QLabel;

namespace veltro {

// A dot, green while active and grey otherwise, and "Active" or "Inactive"; while processing is on
// but waits or stalled, the playback's colour and word, with the reason as its help.
class StatusBadge final : public QWidget {
public:
    explicit StatusBadge(QWidget* parent = nullptr);
    void setActive(bool active) { setPlayback(active, {}); }
    void setPlayback(bool active, const support::PlaybackLook& look);
    bool isActive() const { return active_; }
    ColorRole dotColor() const;

private:
    QWidget* dot_;
    QLabel* label_;
    bool active_ = false;
    support::PlaybackLook look_;
};

}  // namespace veltro
