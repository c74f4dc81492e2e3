#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <map>
#include <vector>

class QEvent;
class QKeyEvent;
class QMouseEvent;

namespace veltro {

// A question is answered only by the user. The key or button press that opens a question (a
// profile chosen with Return, a button pressed with Return, Enter or Space, a click) may still be
// on its way when the question shows: the toolkit chooses a list's item on the shortcut check of a
// key press and then delivers the press itself to the new focus, the question's default answer;
// a held key repeats; a release follows. Every question (a panel asked in place, a dialog, a
// sheet) is registered here, and while it shows it hears none of the keys and mouse buttons that
// were down when it showed: not their press still under way, not their repeats, not their release.
// A new press of the same key or button, begun after the question showed, reaches it as usual. The
// key event under way when it showed goes on to no widget that holds the question either (a
// dialog's Return, passed up from a field, would press its default answer).
// One filter watches the application's input for all questions; it is made with the first
// question, and the shell makes it at its start so that it knows the keys held from the first one.
// Main thread only.
class QuestionInput final : public QObject {
public:
    // Makes the application's filter if there is none yet.
    static void watch();
    // `question` hears only input begun after it showed, each time it shows; it may be a top-level
    // dialog or a widget inside a window.
    static void guard(QWidget* question);
    // Whether `question` is registered.
    static bool guards(const QWidget* question);
    // `question`, shown already, asks anew in place (a taken name's replace question after the
    // name): from now on it hears only input begun after this.
    static void askedAnew(QWidget* question);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A key that is down, and whether its press was delivered as a key press yet (a list chooses
    // on the shortcut check that comes first).
    struct Held {
        bool pressDelivered = false;
    };
    // A question that shows, with what was down when it showed, and the key event being delivered
    // then while its delivery lasts.
    struct Shown {
        QPointer<QWidget> question;
        std::map<int, Held> keys;
        Qt::MouseButtons buttons;
        const QEvent* opening = nullptr;
    };

    QuestionInput();
    static QuestionInput* instance();
    void shownNow(QWidget* question);
    void follow(QEvent* event);
    bool fromBeforeShowing(QWidget* receiver, QEvent* event);
    static bool holdsKey(Shown& shown, const QKeyEvent& key);
    static bool holdsButton(Shown& shown, const QMouseEvent& mouse);

    std::map<int, Held> held_;
    // The key event whose delivery began last.
    const QEvent* delivering_ = nullptr;
    std::vector<QPointer<QWidget>> questions_;
    std::vector<Shown> shown_;
};

}  // namespace veltro
