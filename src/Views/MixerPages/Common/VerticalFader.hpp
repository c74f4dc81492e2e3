#pragma once

#include <QWidget>

#include <functional>

#include "Models/FaderScale.hpp"
#include "Views/Widgets/Kit/Core/StepReturn.hpp"
#include "Views/Widgets/Kit/FloatBinding.hpp"

class QLineEdit;

namespace veltro {

// The level fader: a 28-pt track centred in a 56-pt wide widget, over the embedder's value. A press
// or drag in the track sets the level at the pointer's height, the up and down keys step it (Page Up
// and Down ten steps, Shift finer, each to the next round 0.5 dB or 0.1 dB; Home and End to the
// range's ends), and a double click, Return, Enter or F2 open a field for a typed level (Escape
// leaves it unwritten). Reached by the keyboard, it rings its thumb. `onCommit` runs once per
// finished edit.
class VerticalFader final : public QWidget {
    Q_OBJECT
public:
    VerticalFader(FloatBinding value, FaderScale::Range range, std::function<void()> onCommit, QWidget* parent = nullptr);

    // The embedder's value may have changed: redraw from it.
    void valueMayHaveChanged();
    // Reads the field, writes and commits a readable number (even an unchanged one), closes the field.
    void commitEdit();

    bool isFieldOpen() const { return fieldOpen_; }
    FaderScale::Range range() const { return range_; }
    float value() const { return value_.get(); }
    // Moves by whole steps (fine: 0.1 dB) to round levels, limited to the range, writes and commits
    // (keys and the accessibility actions). A level outside the range steps into it, or stays when
    // the step leads away, and the step back writes it again.
    void stepBy(int steps, bool fine = false);
    // Writes `db` limited to the range and commits.
    void adjustTo(float db);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class HitColumn;
    friend class HitColumn;

    void dragTo(double y);
    void endDrag();
    void openField();
    void placeField();
    void closeField();
    void write(float db);
    void notifyAccessibility();

    FloatBinding value_;
    FaderScale::Range range_;
    // Shown to a tenth of a decibel, a level outside the range at its end.
    StepReturn stepReturn_;
    std::function<void()> onCommit_;
    HitColumn* column_;
    QLineEdit* field_;
    bool fieldOpen_ = false;
    bool dragging_ = false;
};

}  // namespace veltro
