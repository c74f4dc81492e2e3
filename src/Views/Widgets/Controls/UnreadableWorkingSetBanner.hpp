#pragma once

#include <QWidget>

#include "Views/Widgets/Controls/TintedPanel.hpp"

class QLabel;

namespace veltro {

struct ControllerStatus;
class RoleSymbol;

// The report of a working set that could not be read at start (what, where its copy is, what was
// loaded instead) on an orange tint: the warning symbol, the title, the report as plain wrapping
// text and "Dismiss", which clears it in every window. Hidden while there is none. Main thread only.
class UnreadableWorkingSetBanner final : public TintedPanel {
public:
    static constexpr const char* kTitle = "The last session's buses were not restored";
    static constexpr const char* kDismiss = "Dismiss";

    explicit UnreadableWorkingSetBanner(ControllerStatus& status, QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;

private:
    void sync();
    void restyle();

    ControllerStatus& status_;
    RoleSymbol* symbol_;
    QLabel* title_;
    QLabel* text_;
};

}  // namespace veltro
