/*
 * Lays out a bus list beside a pane that shows either a placeholder or the editor for the selected
 * bus. Both halves work on the one selection held by the app state: the sidebar writes it through
 * a binding, and its change signal leads back to a refresh of the list and of the pane. A change
 * in the bus configurations refreshes the pane from here. The pane is refreshed once more at the
 * end of construction, when the editor and the placeholder it switches between exist.
 */
#include "Views/DetailWindow/OutputRoutingView.hpp"

#include <QStackedWidget>

#include "Controller/DspAppState.hpp"
#include "Views/Components/BusSidebar.hpp"
#include "Views/Components/UnavailableView.hpp"
#include "Views/Core/DetailWindow/RoutingTexts.hpp"
#include "Views/DetailWindow/BusConfigEditor.hpp"
#include "Views/DetailWindow/BusRoutingSections.hpp"
#include "Views/DetailWindow/DevicePickerPopover.hpp"
#include "Views/Support/Watch.hpp"

namespace veltro {

namespace {

BusSidebarOptions sidebarOptions(DspAppState& state) {
    BusSidebarOptions options;
    options.headerTitle = QString::fromUtf8(routing::kListTitle);
    options.showAddButton = true;
    options.addButtonPopover = DevicePickerPopover::content(state);
    options.showPeakMeters = true;
    options.emptyStateTitle = QString::fromUtf8(routing::kEmptyTitle);
    options.emptyStateDescription = QString::fromUtf8(routing::kEmptyDescription);
    options.emptyStateIcon = QString::fromLatin1(routing::kEmptySymbol);
    // The callback holds a reference to the state, so the state must outlive the sidebar that
    // keeps these options.
    options.onRemove = [&state](const Uuid& id) { state.removeBus(id); };
    return options;
}

}  // namespace

OutputRoutingView::OutputRoutingView(DspAppState& state, QWidget* parent)
    : QWidget(parent), state_(state), splitter_(nullptr), sidebar_(nullptr),
      pane_(new QStackedWidget), placeholder_(nullptr), editor_(nullptr) {
    setObjectName(QStringLiteral("outputRoutingView"));
    // The list writes the controller's selection and reads it back; the controller notifies only
    // on a change, so nothing echoes.
    BusSelectionBinding selection{[this] { return state_.selectedBusId().get(); },
                                  [this](std::optional<Uuid> id) { state_.selectedBusId().set(std::move(id)); }};
    sidebar_ = new BusSidebar(state_.readModel(), std::move(selection), sidebarOptions(state_));
    sidebar_->setObjectName(QStringLiteral("routingBusList"));
    sidebar_->setMinimumWidth(routing::kListMinWidth);
    sidebar_->setMaximumWidth(routing::kListMaxWidth);

    pane_->setObjectName(QStringLiteral("routingEditorPane"));
    pane_->setMinimumWidth(routing::kEditorMinWidth);
    placeholder_ = new UnavailableView(QString::fromLatin1(routing::kPlaceholderSymbol),
                                       QString::fromUtf8(routing::kPlaceholderTitle),
                                       QString::fromUtf8(routing::kPlaceholderDescription));
    placeholder_->setObjectName(QStringLiteral("routingPlaceholder"));
    editor_ = new BusConfigEditor(state_);
    editor_->addSection(new BusCrossoverSection(state_.buses()));
    editor_->addSection(new BusChannelRoutingSection(state_.buses()));
    editor_->addSection(new BusImpulseResponseSection(state_.buses(), state_.status()));
    editor_->addSection(new BusCorrectionFilterSection(state_.buses()));
    pane_->addWidget(placeholder_);
    pane_->addWidget(editor_);

    splitter_ = placeBesideBusList(*this, sidebar_, pane_);

    watch(this, [this] { refreshPane(); }, state_.outputBusConfigs().changed);
    watch(this, [this] {
        sidebar_->refresh();
        refreshPane();
    }, state_.selectedBusId().changed);
    // Sets the pane for the selection and configurations that are already there when the view is
    // built.
    refreshPane();
}

// Answers from the page on top, so it reflects the last refreshPane rather than the selection
// itself.
bool OutputRoutingView::showsEditor() const { return pane_->currentWidget() == editor_; }

void OutputRoutingView::refreshPane() {
    const std::optional<routing::EditorTarget> target =
        routing::editorTarget(state_.outputBusConfigs().get(), state_.selectedBusId().get());
    // The editor gets its bus before it is brought to the front, so it does not appear with the
    // previous one. Without a target its id is cleared as well, so the hidden editor does not hold
    // on to a bus that may be gone.
    editor_->setBusId(target ? std::optional<Uuid>(target->id) : std::nullopt);
    // The cast brings the editor to the common base class, since both branches of the conditional
    // need one type.
    pane_->setCurrentWidget(target ? static_cast<QWidget*>(editor_) : placeholder_);
}

}  // namespace veltro
