#include "Views/Widgets/Kit/EscapeGivesBack.hpp"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>

#include <utility>

namespace veltro {

void EscapeGivesBack::serve(QLineEdit* field, StoreBack storeBack) {
    field->setProperty(kMark, true);
    field->installEventFilter(new EscapeGivesBack(field, std::move(storeBack)));
}

EscapeGivesBack::EscapeGivesBack(QLineEdit* field, StoreBack storeBack)
    : QObject(field), field_(field), storeBack_(std::move(storeBack)), atFocus_(field->text()) {
    // Text the model sets (not typed) is the stored text from then on.
    connect(field, &QLineEdit::textChanged, this, [this] {
        if (!field_->isModified()) atFocus_ = field_->text();
    });
}

bool EscapeGivesBack::eventFilter(QObject* watched, QEvent* event) {
    if (watched != field_) return false;
    switch (event->type()) {
        case QEvent::FocusIn: atFocus_ = field_->text(); break;
        case QEvent::ShortcutOverride:
        case QEvent::KeyPress: {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier || field_->text() == atFocus_) break;
            event->accept();
            if (event->type() == QEvent::KeyPress) {
                // Set as the model sets it: unmodified, so leaving the field stores nothing more.
                field_->setText(atFocus_);
                field_->setModified(false);
                if (storeBack_) storeBack_(atFocus_);
            }
            return true;
        }
        default: break;
    }
    return false;
}

}  // namespace veltro
