// The Operator window.
#include "Controller/Operator/OperatorWindow.hpp"

#include "Controller/Core/ControllerContext.hpp"
#include "Platform/Async/Executor.hpp"

namespace veltro {

void OperatorWindow::setDetailWindowPresenter(std::unique_ptr<DetailWindowPresenter> presenter) {
    detailWindowPresenter_ = presenter ? std::move(presenter) : std::make_unique<NullDetailWindowPresenter>();
}

void OperatorWindow::showDetailWindow() {
    if (ctx_.env.executor->isMainThread()) {
        createAndShowDetailWindow_main();
        return;
    }
    ctx_.env.executor->post(ctx_.whileAlive([this] { createAndShowDetailWindow_main(); }));
}

bool OperatorWindow::showWindow() {
    showDetailWindow();
    return detailWindow.get() != nullptr;
}

void OperatorWindow::createAndShowDetailWindow_main() {
    if (!detailWindow.get()) {
        auto observer = std::make_shared<DetailWindowCloseObserver>(ctx_.whileAlive([this] { detailWindowClosed(); }));
        auto window = detailWindowPresenter_->createWindow(DetailWindowPresenter::WindowSpec{}, observer);
        if (window) {
            detailWindowDelegate.set(std::move(observer));
            detailWindow.set(std::move(window));
        }
    }
    detailWindowPresenter_->makeRegularApplication();
    if (detailWindow.get()) detailWindowPresenter_->bringToFront(detailWindow.get());
}

// The application stays regular: closing never hides it from the task bar.
void OperatorWindow::detailWindowClosed() {
    if (detailWindow.get()) detailWindow.set(nullptr);
    detailWindowDelegate.set(nullptr);
}

}  // namespace veltro
