/*
 * Puts the bus list beside a pane that holds either the editor of the selected bus or a
 * placeholder. A choice in the list goes to the presenter through the selection binding; the
 * presenter's selectionChanged then refreshes the list and the pane, while busesChanged refreshes
 * the pane alone. The editor is made once and pointed at different buses, so switching buses
 * builds no new widgets here. Its sections are added before the first refreshPane(), which gives
 * it a bus.
 */
#include "Views/Routing/OutputRoutingView.hpp"

#include <QSplitter>
#include <QStackedWidget>

#include <optional>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Views/Support/Core/ProgramMuteLook.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Widgets/Controls/BusRemoval.hpp"
#include "Views/Widgets/LiveViews/BusSidebar.hpp"
#include "Views/Widgets/LiveViews/Core/ControlFaces.hpp"
#include "Views/Widgets/Kit/UnavailableView.hpp"
#include "Views/Routing/Core/RoutingTexts.hpp"
#include "Views/Routing/BusConfigEditor.hpp"
#include "Views/Routing/BusRoutingSections.hpp"
#include "Views/Routing/DevicePickerPopover.hpp"
#include "Views/Support/Watch.hpp"

namespace veltro {

namespace {

BusSidebarOptions sidebarOptions(RoutingPresenter& page, ControllerStatus& status, BusEditor& buses,
                                 const routing::RoutingTexts& texts, QWidget* view) {
    BusSidebarOptions options;
    options.headerTitle = qtext(texts.listTitle);
    options.showAddButton = true;
    // The content maker keeps references to the page and the texts, so both must live as long as
    // the list can open the popover.
    options.addButtonPopover = DevicePickerPopover::content(page, texts);
    options.showPeakMeters = true;
    options.emptyStateTitle = qtext(texts.noBusesTitle);
    options.emptyStateDescription = qtext(texts.noBusesDescription);
    options.emptyStateIcon = QString::fromLatin1(texts.noBusesSymbol);
    // The faces are built once and stored in the callback by value, while the view is kept as a
    // plain pointer.
    options.onRemove = [faces = busHardwareFaces(status, buses), view](const Uuid& id) { askToRemoveBus(view, faces, id); };
    // The one BusEditor fills both of the roles this call asks for.
    options.onUnmuteProgramMute = [&buses](const Uuid& id) { support::unmuteProgramMute(buses, buses, id); };
    return options;
}

}  // namespace

OutputRoutingView::OutputRoutingView(Faces faces, const routing::RoutingTexts& texts, QWidget* parent)
    : QWidget(parent), texts_(texts), presenter_(faces.page), status_(faces.status), buses_(faces.page.buses),
      meters_(faces.meters), splitter_(nullptr), sidebar_(nullptr), pane_(new QStackedWidget), placeholder_(nullptr),
      editor_(nullptr) {
    setObjectName(QStringLiteral("outputRoutingView"));
    // The list writes the controller's selection and reads it back; the controller notifies only
    // on a change, so nothing echoes.
    BusSelectionBinding selection{[this] { return presenter_.selectedBus(); },
                                  [this](std::optional<Uuid> id) { presenter_.selectBus(id); }};
    sidebar_ = new BusSidebar({status_, buses_, meters_}, std::move(selection),
                              sidebarOptions(presenter_, status_, buses_, texts_, this));
    sidebar_->setObjectName(QStringLiteral("routingBusList"));
    sidebar_->setMinimumWidth(routing::kListMinWidth);
    sidebar_->setMaximumWidth(routing::kListMaxWidth);

    pane_->setObjectName(QStringLiteral("routingEditorPane"));
    pane_->setMinimumWidth(routing::kEditorMinWidth);
    placeholder_ = new UnavailableView(QString::fromLatin1(texts_.placeholderSymbol),
                                       qtext(texts_.placeholderTitle),
                                       qtext(texts_.placeholderDescription));
    placeholder_->setObjectName(QStringLiteral("routingPlaceholder"));
    // Starts without a bus; refreshPane() supplies the id once the sections are in place.
    editor_ = new BusConfigEditor(status_, buses_, meters_, std::nullopt, texts_);
    editor_->addSection(new BusCrossoverSection(buses_));
    editor_->addSection(new BusChannelRoutingSection(buses_));
    editor_->addSection(new BusImpulseResponseSection(buses_, status_));
    editor_->addSection(new BusCorrectionFilterSection(buses_, texts_));
    // A stacked widget shows the first page it is given, so the placeholder is current until
    // refreshPane() decides.
    pane_->addWidget(placeholder_);
    pane_->addWidget(editor_);

    splitter_ = placeBesideBusList(*this, sidebar_, pane_);
    splitter_->setObjectName(QStringLiteral("routingSplitter"));

    // A bus change can remove the selected bus or shift its position, so the target is looked up
    // again even though the selection is the same.
    watch(this, [this] { refreshPane(); }, presenter_.busesChanged);
    watch(this, [this] {
        // The list reads the selection through its binding, so it is told to read again when the
        // selection changes, wherever the change came from.
        sidebar_->refresh();
        refreshPane();
    }, presenter_.selectionChanged);
    refreshPane();
}

OutputRoutingView::~OutputRoutingView() = default;

bool OutputRoutingView::showsEditor() const { return pane_->currentWidget() == editor_; }

// Brings the pane in line with the presenter's current target, and can be called at any time after
// construction of the pages.
void OutputRoutingView::refreshPane() {
    const std::optional<routing::EditorTarget>& target = presenter_.editorTarget();
    // The editor gets its bus before it is brought to the front, so it doesn't appear with the
    // previous one. Without a target it is cleared as well as hidden, and so holds no id of a
    // removed bus.
    editor_->setBusId(target ? std::optional<Uuid>(target->id) : std::nullopt);
    pane_->setCurrentWidget(target ? static_cast<QWidget*>(editor_) : placeholder_);
}

}  // namespace veltro
