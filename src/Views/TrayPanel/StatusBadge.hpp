#pragma once

#include <QWidget>

#include "Views/Support/Core/Theme.hpp"

class QLabel;

namespace veltro {

// A dot, green while active and grey otherwise, and "Active" or "Inactive".
class StatusBadge final : public QWidget {
public:
    explicit StatusBadge(QWidget* parent = nullptr);
    void setActive(bool active);
    bool isActive() const { return active_; }
    ColorRole dotColor() const;

private:
    QWidget* dot_;
    QLabel* label_;
    bool active_ = false;
};

}  // namespace veltro
