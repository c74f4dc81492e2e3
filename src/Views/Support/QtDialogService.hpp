#pragma once

#include "Views/Support/DialogService.hpp"

namespace veltro {

// Non-native, window-modal Qt dialogs (the same on every desktop and offscreen), opened with open().
// A message, where one is asked for, is a label under the dialog's controls (object name
// "dialogMessage").
class QtDialogService final : public DialogService {
public:
    void openFile(QWidget* parent, OpenFile request, PathsCallback done) override;
    void openFilesAndFolders(QWidget* parent, OpenFilesAndFolders request, PathsCallback done) override;
    void openFolder(QWidget* parent, OpenFolder request, PathsCallback done) override;
    void saveFile(QWidget* parent, SaveFile request, PathsCallback done) override;
    void saveFolder(QWidget* parent, SaveFolder request, PathsCallback done) override;
    void confirm(QWidget* parent, Confirm request, ConfirmCallback done) override;

    // The file dialogs keep their history (folders visited) in the toolkit's own settings file,
    // written with the user's umask and keeping an existing file's mode: made private (0600) here,
    // before any dialog opens. A failure is logged.
    static void makeHistoryPrivate();
};

}  // namespace veltro
