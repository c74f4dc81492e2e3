#pragma once

#include <QComboBox>

#include <functional>

class QFocusEvent;
class QKeyEvent;
class QWheelEvent;

namespace veltro {

// The profile picker: reads the store's names again each time its list opens. The keys move its
// selection and only Enter, Return or a click in its list chooses; a selection left unchosen
// (focus gone elsewhere) is handed to `leftUnchosen`. The wheel passes by.
class ProfilePicker final : public QComboBox {
public:
    ProfilePicker(std::function<void()> beforePopup, std::function<void()> leftUnchosen, QWidget* parent = nullptr);
    void showPopup() override;
    // Its owner goes: nothing is called any more.
    void forgetCallbacks();
    // As wide as its longest name, at least its design width; where the row is full the name gives
    // way with "…".
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    std::function<void()> beforePopup_;
    std::function<void()> leftUnchosen_;
};

}  // namespace veltro
