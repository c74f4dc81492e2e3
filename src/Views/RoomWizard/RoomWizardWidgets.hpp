#pragma once

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <string>

#include "Measurement/Session/MeasurementPhase.hpp"
#include "Platform/Async/ReadOnlyObservable.hpp"
#include "Views/Support/Core/Theme.hpp"
#include "Views/Support/WrappedLabel.hpp"

namespace veltro {


class RoleDot;

// The small widgets every step of the room-correction wizard shares.

// Plain text in a text style, coloured by a role that follows the appearance.
class RoleLabel final : public WrappedLabel {
public:
    RoleLabel(const QString& text, TextStyle style, ColorRole role, QWidget* parent = nullptr, Wrap wrap = Wrap::none);
    void setRole(ColorRole role);
    ColorRole role() const { return role_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyRole();

    ColorRole role_;
    bool applying_ = false;
};

// A step's heading: the title in the headline style, under it the subtitle in the caption style,
// secondary; both verbatim.
QWidget* makeStepTitle(const std::string& title, const std::string& subtitle, QWidget* parent = nullptr);

// The session's phase: a dot in the phase's colour and its display name, secondary.
// Its size only grows, to the widest text shown so far, and the dot and text stay centred in it: a
// phase text of a new width (the progress posts of a sweep) then asks the window for no new layout,
// which would repaint everything around the wizard. Where it is given less width than its text needs
// (a long error in the narrow pane), the text wraps onto more lines and the badge grows in height.
class PhaseBadge final : public QWidget {
public:
    // Narrower than this the text wraps rather than the badge shrinking further.
    static constexpr int kMinimumTextWidth = 96;

    // "statusBadgeDot" and "statusBadgeText" by object name.
    // Follows `phase`, which outlives it.
    explicit PhaseBadge(ReadOnlyObservable<MeasurementPhase>& phase, QWidget* parent = nullptr);
    int refreshes() const { return refreshes_; }
    QSize sizeHint() const override { return size_; }
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    // A new text size measures the text afresh.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void placeContent();
    // The text on one line, and the room beside the dot at `width`.
    int lineWidth() const;
    int textRoom(int width) const;

    ReadOnlyObservable<MeasurementPhase>& phase_;
    RoleDot* dot_;
    RoleLabel* text_;
    QSize size_;
    // The height last asked of the layout at the width given.
    int askedHeight_ = 0;
    int refreshes_ = 0;
};

// A warning across the full width: the symbol, then the text verbatim in the caption style, on a
// faint orange rounded panel.
class WarningBox final : public QWidget {
public:
    WarningBox(const std::string& text, const QString& icon, QWidget* parent = nullptr);
    RoleLabel* text() const { return text_; }
    // A control after the text, centred on it; the text wraps to leave it room.
    void addTrailing(QWidget* widget);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    RoleLabel* text_;
};

// A push button with a symbol before its text, both in a colour role that follows the appearance.
class RoleSymbolButton final : public QPushButton {
public:
    RoleSymbolButton(const char* label, const char* symbol, ColorRole role, ControlSize size, const char* objectName);

protected:
    void changeEvent(QEvent* event) override;

private:
    void restyle();

    QString symbol_;
    ColorRole role_;
    ControlSize size_;
    bool restyling_ = false;
};

// The header's and the footer's bar: the control background behind its children.
class BarBackground final : public QWidget {
public:
    explicit BarBackground(QWidget* parent = nullptr) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace veltro
