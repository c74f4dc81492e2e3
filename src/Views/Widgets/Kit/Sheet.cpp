/*
 * Opens dialogs that block their parent's window while the caller carries on, and holds back the
 * ways of dismissing them that the options rule out. presentSheet() connects the result callback
 * before it opens the sheet, and the sheet is deleted once closed, so the returned pointer must
 * not be kept past that.
 */
#include "Views/Widgets/Kit/Sheet.hpp"

#include <QCloseEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "Views/Support/DialogPlacement.hpp"
#include "Views/Support/KeyboardFocus.hpp"
#include "Views/Support/QuestionInput.hpp"
#include "Views/Support/TitleWidth.hpp"

namespace veltro {

Sheet::Sheet(QWidget* parent, QWidget* content, const SheetOptions& options) : QDialog(parent), options_(options) {
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    openCentredOverItsWindow(this);
    returnActivationOnClose(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (content != nullptr) layout->addWidget(content);
    // Every push button of a dialog is auto-default: Return would press the focused or the first one.
    const auto buttons = findChildren<QPushButton*>();
    // The search is recursive and runs after the layout has taken in the content, so it reaches
    // the content's buttons too. A button added later keeps the toolkit's auto-default.
    for (auto* button : buttons) {
        button->setAutoDefault(false);
        button->setDefault(button == options_.defaultButton);
    }
    if (options_.escapeDismisses) closeOnCloseWindowKey(this);
    QuestionInput::guard(this);
}

void Sheet::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // As wide as its title needs, up to the screen; the content lays out in the width.
    if (event->type() == QEvent::WindowTitleChange || event->type() == QEvent::FontChange)
        setMinimumWidth(TitleWidth::needed(*this, windowTitle()));
}

void Sheet::keyPressEvent(QKeyEvent* event) {
    // The base class rejects the dialog on Escape. Accepting the key here also stops it from
    // travelling on to the parent.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && !options_.escapeDismisses) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void Sheet::closeEvent(QCloseEvent* event) {
    if (!options_.closeButtonDismisses) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

Sheet* presentSheet(QWidget* parent, QWidget* content, const SheetOptions& options, std::function<void(int)> closed) {
    auto* sheet = new Sheet(parent, content, options);
    if (closed) {
        // The flag is set before the callback runs, so a second finished signal, even one raised
        // from inside the callback, does nothing.
        auto answered = std::make_shared<bool>(false);
        QObject::connect(sheet, &QDialog::finished, sheet, [answered, closed = std::move(closed)](int result) {
            if (*answered) return;
            *answered = true;
            closed(result);
        });
    }
    sheet->open();
    return sheet;
}

}  // namespace veltro
