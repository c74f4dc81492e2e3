#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

#include "Controller/Operator/OperatorWindowFactory.hpp"
#include "Controller/ProfileImportChooser.hpp"

namespace veltro {

class AppShell;
class DspAppState;

// The Operator window: a top-level window around the Operator view that tells the controller's
// observer when it closes, then goes. Ctrl+W closes it, Ctrl+Q quits. A resizable one opens where
// the user left the last one (`operatorWindowFrame` in the standard settings, stored shortly after
// each move or resize), fitted to the screen.
class OperatorHostWindow final : public QWidget {
public:
    static constexpr const char* kFrameKey = "operatorWindowFrame";
    // Below this a resizable window never goes, however small the screen.
    static constexpr int kFloorWidth = 600;
    static constexpr int kFloorHeight = 400;

    OperatorHostWindow(DspAppState& state, const OperatorWindowFactory::WindowSpec& spec,
                   std::weak_ptr<OperatorWindowCloseObserver> observer);
    ~OperatorHostWindow() override;

    // The least size a resizable window takes on a screen with `available` free (logical pixels):
    // 800 x 500 where the screen has room for it with the window manager's frame, else as much as it
    // has; never below the floor nor below what the toolbar and the tabs need.
    QSize minimumOn(QSize available) const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::weak_ptr<OperatorWindowCloseObserver> observer_;
    bool remembers_ = false;
    bool reviewMode_ = false;
};

// Builds the Operator window for the controller; the shell keeps track of it so that it goes
// before the controller.
class QtOperatorWindowFactory final : public OperatorWindowFactory {
public:
    QtOperatorWindowFactory(DspAppState& state, AppShell& shell);
    std::shared_ptr<OperatorWindowHandle> createWindow(const WindowSpec& spec,
                                                       std::weak_ptr<OperatorWindowCloseObserver> observer) override;
    void bringToFront(const std::shared_ptr<OperatorWindowHandle>& window) override;
    // Every window has a task-bar entry on Linux.
    void makeRegularApplication() override {}

    // The window a handle of createWindow() names, or null once it is gone.
    static QWidget* windowOf(const std::shared_ptr<OperatorWindowHandle>& handle);

private:
    DspAppState& state_;
    QPointer<AppShell> shell_;
};

// The import dialog: the view services' files-and-folders dialog, window-modal to the mixer window
// when it is open.
class QtProfileImportChooser final : public ProfileImportChooser {
public:
    explicit QtProfileImportChooser(AppShell& shell);
    void choose(const ProfileImportRequest& request, Completion completion) override;

private:
    QPointer<AppShell> shell_;
};

}  // namespace veltro
