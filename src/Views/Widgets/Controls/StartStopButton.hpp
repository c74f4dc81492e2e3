#pragma once

#include <QPushButton>
#include <QSize>

#include <functional>
#include <string>

#include "Views/Support/Core/Theme.hpp"

namespace veltro {

// The toolbars' Start/Stop button: prominent, large, semibold, at least 64 wide for its label, filled
// with a tint and carrying a symbol in the label's colour. A press runs `press` (the toolbars: stop
// processing as the user's stop while it runs, else start it). It is never a default button. Reached by the
// keyboard, it shows a ring in the label's colour inside its edge. Main thread only.
class StartStopButton final : public QPushButton {
public:
    static constexpr int kLabelMinWidth = 64;

    explicit StartStopButton(std::function<void()> press, QWidget* parent = nullptr);

    // Sets the label, symbol and tint, with the tint's colour for the button's appearance now: its
    // owner sets the look again when the appearance changes.
    void setLook(const std::string& text, const std::string& symbol, ColorRole tint);

    // At least kLabelMinWidth of label; never narrower than its label and symbol, so a full row
    // cannot squeeze it.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void restyle();
    QColor labelColor() const;

    ColorRole tint_ = ColorRole::Accent;
    std::string symbol_;
};

}  // namespace veltro
