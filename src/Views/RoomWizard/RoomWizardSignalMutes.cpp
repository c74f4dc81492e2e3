/*
 * Keeps a stack of warning rows, one for each bus that signalMutedRows() returns, and hides itself
 * when there is none. A change of the muted list or of the bus configurations runs refresh(),
 * which lets the presenter drop outdated buses, matches the rows to the remaining ids and then
 * writes their texts. makeRow() sets up only what stays fixed for a bus, so whatever can change
 * has to be written in refresh().
 */
#include "Views/RoomWizard/RoomWizardSignalMutes.hpp"

#include <QPushButton>
#include <QVBoxLayout>

#include <vector>

#include "Views/Widgets/Kit/WidgetMapping.hpp"
#include "Views/RoomWizard/Core/RoomWizardMeasureTexts.hpp"
#include "Views/RoomWizard/Core/RoomWizardPresenter.hpp"
#include "Views/RoomWizard/Core/RoomWizardReadings.hpp"
#include "Views/RoomWizard/Core/RoomWizardRules.hpp"
#include "Views/RoomWizard/RoomWizardWidgets.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Support/Watch.hpp"

namespace veltro {

namespace {

// Runs in the initializer list, so the layout exists by the time rows_, declared after it, takes
// it.
QVBoxLayout* noticeStack(QWidget* host) {
    auto* layout = new QVBoxLayout(host);
    // The step's own spacing below the last notice; nothing while there is none.
    layout->setContentsMargins(0, 0, 0, roomwizard::kStepSpacing);
    layout->setSpacing(roomwizard::kMeasurePanelSpacing);
    return layout;
}

}  // namespace

SignalMutedNotices::SignalMutedNotices(RoomWizardPresenter& wizard, const roomwizard::RoomWizardMeasureTexts& texts,
                                       QWidget* parent)
    : QWidget(parent),
      texts_(texts),
      wizard_(wizard),
      rowsLayout_(noticeStack(this)),
      rows_(rowsLayout_, [this](const Uuid& id) { return makeRow(id); }) {
    setObjectName(QStringLiteral("signalMutedNotices"));
    watch(this, [this] { refresh(); }, wizard_.readings().programMutes.changed,
          wizard_.readings().outputBusConfigs.changed);
    refresh();
}

QWidget* SignalMutedNotices::makeRow(const Uuid& busID) {
    auto* box = new WarningBox(std::string(), qtext(texts_.signalMutedSymbol));
    box->setObjectName(QStringLiteral("signalMutedNotice"));
    box->text()->setObjectName(QStringLiteral("signalMutedText"));
    auto* unmute = new QPushButton(qtext(texts_.unmute));
    unmute->setObjectName(QStringLiteral("unmuteSignalMutedBus"));
    applyControlSize(unmute, ControlSize::Small);
    // The id is captured by value, because the click comes long after the reference passed in may
    // have ended.
    connect(unmute, &QPushButton::clicked, this, [this, busID] { wizard_.unmuteSignalMutedBus(busID); });
    box->addTrailing(unmute);
    return box;
}

void SignalMutedNotices::refresh() {
    // A bus unmuted elsewhere, or removed, is no longer this wizard's to name.
    wizard_.forgetUnmutedBuses();
    const roomwizard::RoomWizardReadings& state = wizard_.readings();
    const std::vector<roomwizard::SignalMutedRow> shown =
        roomwizard::signalMutedRows(state.programMutes.get(), state.outputBusConfigs.get());
    std::vector<Uuid> ids;
    for (const auto& row : shown) ids.push_back(row.busID);
    rows_.reconcile(ids);
    // Rows that were kept get their texts again too: a bus's configuration can change while its id
    // stays the same. This has to follow reconcile(), which brings the rows in line with the ids.
    for (const auto& row : shown) {
        // The cast holds because makeRow() builds each row as a WarningBox.
        auto* box = static_cast<WarningBox*>(rows_.row(row.busID));
        if (box == nullptr) continue;
        setPlainLabel(box->text(), qtext(row.text));
        // Two held buses' buttons read apart: each with its bus.
        if (auto* unmute = box->findChild<QPushButton*>(QStringLiteral("unmuteSignalMutedBus"))) {
            unmute->setAccessibleName(qtext(row.unmuteName));
            unmute->setAccessibleDescription(qtext(row.text));
        }
    }
    setVisible(!shown.empty());
}

}  // namespace veltro
