#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include <optional>

#include "Views/Support/Core/Theme.hpp"

namespace veltro {

// Pieces the bus and master strips share.

// The project's font at an exact pixel size.
QFont stripFont(int pixelSize, FontWeight weight, bool monospaced);

// `text` as it reads wrapped into at most `lines` lines of `width` at `font`: the last kept line is
// cut with "…" when the text goes on, and so is a line that would break inside a word (the text
// ends there). Lines are joined with "\n".
QString cutToLines(const QString& text, const QFont& font, int width, int lines);

// Sets the text colour of a label or button from a colour role.
void setTextRole(QWidget* widget, ColorRole role, Appearance appearance, double opacity = 1.0);

// A small coloured tag: its text in the colour, on the colour at `fill`, with rounded corners.
class StripBadge final : public QWidget {
public:
    StripBadge(const QString& text, ColorRole color, const QFont& font, double fill, double radius, QWidget* parent = nullptr);
    const QString& text() const { return text_; }
    ColorRole colorRole() const { return color_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // As large as its text in its font.
    void fitText();

    QString text_;
    ColorRole color_;
    double fill_;
    double radius_;
};

// A plain text button of a fixed size: its text in `text` role on `background` (none: clear),
// clipped to a rounded rectangle.
class StripToggle final : public QAbstractButton {
public:
    StripToggle(const QString& text, QSize size, const QFont& font, double radius, QWidget* parent = nullptr);
    void setLook(ColorRole text, std::optional<ColorRole> background, double backgroundOpacity);
    ColorRole textRole() const { return textRole_; }
    std::optional<ColorRole> backgroundRole() const { return background_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double radius_;
    ColorRole textRole_ = ColorRole::Secondary;
    std::optional<ColorRole> background_;
    double backgroundOpacity_ = 0.0;
};

}  // namespace veltro
