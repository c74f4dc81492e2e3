#pragma once

#include <QDialog>
#include <QPointer>

#include <functional>

class QAbstractButton;
class QPushButton;

namespace veltro {

struct SheetOptions {
    // Whether Escape (and Ctrl+W) and the window's close button dismiss the sheet.
    bool escapeDismisses = true;
    bool closeButtonDismisses = true;
    // The button Return presses; without one Return presses no button.
    QPushButton* defaultButton = nullptr;
};

// A window-modal dialog around `content`, which fills it at any size, opened without blocking. The
// content closes it with done()/accept()/reject() on the sheet (its window()). Its embedder gives it a
// title naming what it shows.
class Sheet final : public QDialog {
public:
    Sheet(QWidget* parent, QWidget* content, const SheetOptions& options);

protected:
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    SheetOptions options_;
};

// Presents `content` as a sheet of `parent`'s window; `closed` runs once when it closes, whichever
// way, with the dialog's result code. The sheet deletes itself when closed.
Sheet* presentSheet(QWidget* parent, QWidget* content, const SheetOptions& options = {},
                    std::function<void(int result)> closed = {});

}  // namespace veltro
