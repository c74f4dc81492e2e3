#pragma once

#include <QWidget>

#include "Views/Routing/Core/RoutingTexts.hpp"

class QSplitter;
class QStackedWidget;

namespace veltro {

class BusConfigEditor;
class BusSidebar;
class BusEditor;
struct ControllerStatus;
class ControllerReadModel;
class UnavailableView;

// The Routing tab of the Operator window: the bus list (with the add-bus popover and "Remove")
// beside the editor of the selected bus, or a placeholder when the selection names no bus of the
// list. The selection is the controller's; the tab keeps none and never chooses one itself.
class OutputRoutingView final : public QWidget {
    // Its page's texts.
    const routing::RoutingTexts& texts_;

public:
    OutputRoutingView(ControllerStatus& status, BusEditor& buses, ControllerReadModel& model,
                      const routing::RoutingTexts& texts = routing::kRoutingTexts, QWidget* parent = nullptr);

    // True while the editor shows (the selection names a bus of the list).
    bool showsEditor() const;

private:
    void refreshPane();

    ControllerStatus& status_;
    BusEditor& buses_;
    ControllerReadModel& model_;
    QSplitter* splitter_;
    BusSidebar* sidebar_;
    QStackedWidget* pane_;
    UnavailableView* placeholder_;
    BusConfigEditor* editor_;
};

}  // namespace veltro
