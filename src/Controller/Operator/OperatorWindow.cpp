// The Operator window.
#include "Controller/Operator/OperatorWindow.hpp"

#include "Controller/Core/ControllerContext.hpp"
#include "Platform/Async/Executor.hpp"

namespace veltro {

void OperatorWindow::setOperatorWindowFactory(std::unique_ptr<OperatorWindowFactory> presenter) {
    // windowFactory_ must never be null, as the other methods call it unchecked; a window already
    // made stays as it is.
    windowFactory_ = presenter ? std::move(presenter) : std::make_unique<NullOperatorWindowFactory>();
}

void OperatorWindow::showOperatorWindow() {
    if (ctx_.env.executor->isMainThread()) {
        createAndShowWindow_main();
        return;
    }
    ctx_.env.executor->post(ctx_.whileAlive([this] { createAndShowWindow_main(); }));
}

bool OperatorWindow::showWindow() {
    showOperatorWindow();
    // On the main thread the call above has finished, so null here means the factory made no
    // window.
    return window.get() != nullptr;
}

void OperatorWindow::createAndShowWindow_main() {
    if (!window.get()) {
        // The window holds the observer only weakly, so closeObserver has to own it. Both are kept
        // only when a window was made; otherwise the next show tries again.
        auto observer = std::make_shared<OperatorWindowCloseObserver>(ctx_.whileAlive([this] { windowClosed(); }));
        auto made = windowFactory_->createWindow(OperatorWindowFactory::WindowSpec{}, observer);
        if (made) {
            closeObserver.set(std::move(observer));
            window.set(std::move(made));
        }
    }
    windowFactory_->makeRegularApplication();
    if (window.get()) windowFactory_->bringToFront(window.get());
}

// The application stays regular: closing never hides it from the task bar.
void OperatorWindow::windowClosed() {
    // With window null, the next show builds a new one.
    if (window.get()) window.set(nullptr);
    closeObserver.set(nullptr);
}

}  // namespace veltro
