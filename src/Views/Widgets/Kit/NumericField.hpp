#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>
#include <string_view>

#include "Views/Widgets/Kit/FloatBinding.hpp"
#include "Views/Support/Core/NumberFormat.hpp"

class QLabel;
class QLineEdit;

namespace veltro {

// A click-to-edit number: the value shown through `format`, a click (or, with the focus, which Tab
// gives it, Return, Enter or F2) opens an editor with the bare number; Return or the focus leaving it
// commits, Escape abandons. Closing gives the focus back to where the editing began. A commit clamps into the
// range and writes (then calls `onCommit`) only when the value changes. Assistive technology reads it
// as one editable number: its value (in the field's units) and its text as value, "Click to edit" as
// help, and sets it as a commit does.
class NumericField final : public QWidget {
    Q_OBJECT
public:
    static constexpr double kDefaultWidth = 70.0;

    // Throws std::invalid_argument for a format without exactly one "%[+][.N]f".
    NumericField(FloatBinding value, FloatRange range, std::string_view format, std::function<void()> onCommit,
                 double fieldWidth = kDefaultWidth, QWidget* parent = nullptr);

    // The embedder's value may have changed: the display follows it, an open editor keeps its text.
    void valueMayHaveChanged();
    // `returnFocusTo` takes the focus back when the editor closes with it (by default the field).
    void startEditing(QWidget* returnFocusTo = nullptr);
    void commit();
    void cancel();

    bool isEditing() const { return editing_; }
    float value() const { return value_.get(); }
    FloatRange range() const { return range_; }
    std::string valueText() const { return format_(static_cast<double>(value_.get())); }
    // Clamps into the range and writes, as a commit of that number does.
    void commitValue(float value);
    // Shows a value too small for the format's decimals in its significant digits (a Q of 0.001).
    void keepSmallValues();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showDisplay();

    FloatBinding value_;
    FloatRange range_;
    NumberFormat format_;
    NumberFormat editFormat_;
    std::function<void()> onCommit_;
    QLabel* display_;
    QLineEdit* editor_;
    QPointer<QWidget> returnFocusTo_;
    bool editing_ = false;
    bool pressed_ = false;
};

}  // namespace veltro
