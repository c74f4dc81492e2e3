#pragma once

#include <QWidget>

#include "Views/Routing/Core/RoutingPresenter.hpp"
#include "Views/Routing/Core/RoutingTexts.hpp"

class QSplitter;
class QStackedWidget;

namespace veltro {

class BusConfigEditor;
class BusEditor;
class BusSidebar;
struct ControllerStatus;
class MeterReadings;
class UnavailableView;

// The Routing tab of the Operator window: the bus list (with the add-bus popover and "Remove")
// beside the editor of the selected bus, or a placeholder when the selection names no bus of the
// list. What it shows and does is its presenter's; the bus list and the editor's sections also
// take the collaborators they edit.
class OutputRoutingView final : public QWidget {
    // Its page's texts.
    const routing::RoutingTexts& texts_;

public:
    // The presenter's collaborators, the status the editor reports to and the meters the bus list's
    // and the editor's meters read.
    struct Faces {
        RoutingPresenter::Faces page;
        ControllerStatus& status;
        const MeterReadings& meters;
    };
    explicit OutputRoutingView(Faces faces, const routing::RoutingTexts& texts = routing::kRoutingTexts,
                               QWidget* parent = nullptr);
    ~OutputRoutingView() override;

    RoutingPresenter& presenter() { return presenter_; }

    // True while the editor shows (the selection names a bus of the list).
    bool showsEditor() const;

private:
    void refreshPane();

    RoutingPresenter presenter_;
    ControllerStatus& status_;
    BusEditor& buses_;
    const MeterReadings& meters_;
    QSplitter* splitter_;
    BusSidebar* sidebar_;
    QStackedWidget* pane_;
    UnavailableView* placeholder_;
    BusConfigEditor* editor_;
};

}  // namespace veltro
