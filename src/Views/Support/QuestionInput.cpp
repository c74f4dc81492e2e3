#include "Views/Support/QuestionInput.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMetaObject>
#include <QMouseEvent>

#include <algorithm>

namespace veltro {

namespace {

constexpr const char* kQuestionMark = "veltroQuestion";

QPointer<QuestionInput>& theInstance() {
    static QPointer<QuestionInput> instance;
    return instance;
}

bool isKeyEvent(QEvent::Type type) {
    return type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::ShortcutOverride;
}

// Whether `outer` is `inner` or holds it, across windows too (a dialog's parent holds it).
bool holds(const QWidget* outer, const QWidget* inner) {
    for (const QWidget* w = inner; w != nullptr; w = w->parentWidget())
        if (w == outer) return true;
    return false;
}

bool isMouseButtonEvent(QEvent::Type type) {
    return type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease || type == QEvent::MouseButtonDblClick;
}

}  // namespace

QuestionInput::QuestionInput() : QObject(QCoreApplication::instance()) {
    QCoreApplication::instance()->installEventFilter(this);
}

QuestionInput* QuestionInput::instance() {
    QPointer<QuestionInput>& instance = theInstance();
    if (instance == nullptr && QCoreApplication::instance() != nullptr) instance = new QuestionInput;
    return instance;
}

void QuestionInput::watch() { (void)instance(); }

void QuestionInput::guard(QWidget* question) {
    if (question == nullptr) return;
    question->setProperty(kQuestionMark, true);
    watch();
}

bool QuestionInput::guards(const QWidget* question) {
    return question != nullptr && question->property(kQuestionMark).toBool();
}

void QuestionInput::askedAnew(QWidget* question) {
    if (QuestionInput* input = instance(); input != nullptr && guards(question) && question->isVisible())
        input->shownNow(question);
}

void QuestionInput::shownNow(QWidget* question) {
    std::erase_if(shown_, [question](const Shown& s) { return s.question == nullptr || s.question == question; });
    shown_.push_back({question, held_, QGuiApplication::mouseButtons(), delivering_});
    // Once the input being delivered now is through, a key press not yet come was dropped (its
    // window blocked by the question): the next one is the user's new press.
    QMetaObject::invokeMethod(this, [this, asked = QPointer<QWidget>(question)] {
        for (Shown& shown : shown_)
            if (shown.question == asked) {
                for (auto& [key, held] : shown.keys) held.pressDelivered = true;
                shown.opening = nullptr;
            }
    }, Qt::QueuedConnection);
}

bool QuestionInput::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::Show || type == QEvent::Hide) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget == nullptr || !guards(widget)) return false;
        if (type == QEvent::Show)
            shownNow(widget);
        else
            std::erase_if(shown_, [widget](const Shown& s) { return s.question == nullptr || s.question == widget; });
        return false;
    }
    if (!isKeyEvent(type) && !isMouseButtonEvent(type)) return false;
    const bool stale = fromBeforeShowing(qobject_cast<QWidget*>(watched), event);
    follow(event);
    return stale;
}

// The keys held now, each with the time of its press.
void QuestionInput::follow(QEvent* event) {
    if (!isKeyEvent(event->type()) || !event->spontaneous()) return;
    const auto* key = static_cast<const QKeyEvent*>(event);
    delivering_ = event;
    if (event->type() == QEvent::KeyRelease) {
        if (!key->isAutoRepeat()) held_.erase(key->key());
        return;
    }
    // The shortcut check comes first, once for each widget it is offered to; a press after a
    // delivered one is a new press (its release was lost to another window).
    const auto found = held_.find(key->key());
    if (found == held_.end() || (!key->isAutoRepeat() && found->second.pressDelivered && event->type() == QEvent::ShortcutOverride))
        held_[key->key()] = Held{};
    if (event->type() == QEvent::KeyPress) held_[key->key()].pressDelivered = true;
}

// Whether the event is one of a key or button that was down when a question that holds the
// receiver showed.
bool QuestionInput::fromBeforeShowing(QWidget* receiver, QEvent* event) {
    if (receiver == nullptr || shown_.empty()) return false;
    for (Shown& shown : shown_) {
        QWidget* question = shown.question;
        if (question == nullptr) continue;
        // Passed up from where it went first, the key event under way as the question showed.
        if (event == shown.opening && (holds(receiver, question) || question->isAncestorOf(receiver))) return true;
        if (question != receiver && !question->isAncestorOf(receiver)) continue;
        const bool held = isKeyEvent(event->type()) ? holdsKey(shown, *static_cast<const QKeyEvent*>(event))
                                                    : holdsButton(shown, *static_cast<const QMouseEvent*>(event));
        if (held) return true;
    }
    return false;
}

bool QuestionInput::holdsKey(Shown& shown, const QKeyEvent& key) {
    const auto found = shown.keys.find(key.key());
    // The shortcut check changes nothing in a question: what it does is the key press's.
    if (found == shown.keys.end() || key.type() == QEvent::ShortcutOverride) return false;
    if (key.isAutoRepeat()) return true;
    if (key.type() == QEvent::KeyRelease) {
        shown.keys.erase(found);
        return true;
    }
    // The press the shortcut check began before the question showed, delivered after it.
    if (!found->second.pressDelivered) {
        found->second.pressDelivered = true;
        return true;
    }
    // A new press: the key was let go where the question did not hear it.
    shown.keys.erase(found);
    return false;
}

bool QuestionInput::holdsButton(Shown& shown, const QMouseEvent& mouse) {
    if (!shown.buttons.testFlag(mouse.button())) return false;
    shown.buttons.setFlag(mouse.button(), false);
    return mouse.type() != QEvent::MouseButtonPress;
}

}  // namespace veltro
