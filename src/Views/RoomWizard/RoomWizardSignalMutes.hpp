#pragma once

#include <QWidget>

#include "Models/Uuid.hpp"
#include "Views/RoomWizard/Core/RoomWizardMeasureTexts.hpp"
#include "Views/Support/RowReconciler.hpp"

class QPushButton;
class QVBoxLayout;

namespace veltro {

class RoomWizardPresenter;
class WarningBox;

// Above every step of the wizard: one warning per bus that a stopped test signal muted and that is
// still muted, naming the bus, with an Unmute button that unmutes it through the controller.
// Hidden while there is none. Follows the session's list and the controller's buses as the presenter
// publishes them; a bus found unmuted or gone is forgotten.
class SignalMutedNotices final : public QWidget {
    // Its page's texts.
    const roomwizard::RoomWizardMeasureTexts& texts_;

public:
    // One "signalMutedNotice" per bus, in the list's order, holding "signalMutedText" and
    // "unmuteSignalMutedBus", by object name.
    SignalMutedNotices(RoomWizardPresenter& wizard,
                       const roomwizard::RoomWizardMeasureTexts& texts = roomwizard::kRoomWizardMeasureTexts,
                       QWidget* parent = nullptr);

private:
    void refresh();
    QWidget* makeRow(const Uuid& busID);

    RoomWizardPresenter& wizard_;
    QVBoxLayout* rowsLayout_;
    RowReconciler<Uuid> rows_;
};

}  // namespace veltro
