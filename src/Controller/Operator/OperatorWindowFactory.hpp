#pragma once

#include <functional>
#include <memory>
#include <string>

namespace veltro {

// The close observer the controller keeps for the Operator window. A window
// holds it weakly and calls windowWillClose() on the main thread when the user
// closes the window.
class OperatorWindowCloseObserver {
public:
    explicit OperatorWindowCloseObserver(std::function<void()> onClose) : onClose_(std::move(onClose)) {}
    // The close action may release this observer: it runs from a copy.
    void windowWillClose() const {
        if (auto onClose = onClose_) onClose();
    }

private:
    std::function<void()> onClose_;
};

// A window the factory made, as the controller keeps it: the factory that made it knows what it
// holds; the controller only compares and hands it back.
class OperatorWindowHandle {
public:
    virtual ~OperatorWindowHandle() = default;
};

// Makes and shows the Operator window for the controller; the application
// provides the real one. Main thread only.
class OperatorWindowFactory {
public:
    struct WindowSpec {
        std::string title = "Veltro DSP \u2014 Operator";
        int contentWidth = 1100;  // logical pixels
        int contentHeight = 700;
        bool titled = true;
        bool closable = true;
        bool minimisable = true;
        bool resizable = true;
        bool centred = true;
    };

    virtual ~OperatorWindowFactory() = default;

    // Builds the window hosting the Operator view with no initial tab, so that
    // it opens on the controller's selected tab. The window holds `observer`
    // weakly and tells it when it closes. Returns the window (nullptr: none).
    virtual std::shared_ptr<OperatorWindowHandle> createWindow(const WindowSpec& spec,
                                                               std::weak_ptr<OperatorWindowCloseObserver> observer) = 0;
    // Makes the window the active one, in front, and activates the application.
    virtual void bringToFront(const std::shared_ptr<OperatorWindowHandle>& window) = 0;
    // Lets the application show in the task bar.
    virtual void makeRegularApplication() = 0;
};

// Until the application provides a factory: no window is made.
class NullOperatorWindowFactory final : public OperatorWindowFactory {
public:
    std::shared_ptr<OperatorWindowHandle> createWindow(const WindowSpec&, std::weak_ptr<OperatorWindowCloseObserver>) override {
        return nullptr;
    }
    void bringToFront(const std::shared_ptr<OperatorWindowHandle>&) override {}
    void makeRegularApplication() override {}
};

}  // namespace veltro
