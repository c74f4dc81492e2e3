#pragma once

#include <QFrame>
#include <QPointer>

#include <functional>

namespace veltro {

// A popup frame anchored under a widget, its parent. Its content gets a function that closes it;
// the frame reports every close (outside press, Escape, the content's own close). A press on the
// anchor while the frame is open only closes it: the press is not replayed to the anchor, which
// would reopen it.
class PopoverFrame final : public QFrame {
    Q_OBJECT
public:
    using Content = std::function<QWidget*(std::function<void()> close)>;

    // Deletes itself when closed.
    static PopoverFrame* present(QWidget* anchor, const Content& content);
    // Takes its content's size as far as the screen's free area beside the anchor allows (below it,
    // else above where there is more room), and stands there; what does not fit scrolls in the content.
    void fitOnScreen();

Q_SIGNALS:
    void closed();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    explicit PopoverFrame(QWidget* anchor);
    void placeUnderAnchor();
    // The enabled, shown Tab stop after (or before) the focused one, round its own controls.
    QWidget* nextStop(bool next);
    void bringIntoView(QWidget* control);

    QPointer<QWidget> anchor_;
    bool open_ = false;
    bool fitting_ = false;
};

}  // namespace veltro
