#pragma once

#include <QWidget>

#include <memory>
#include <string>

#include "Models/Uuid.hpp"
#include "Views/RoomWizard/Core/RoomWizardMeasureTexts.hpp"
#include "Views/RoomWizard/Core/RoomWizardReadings.hpp"
#include "Views/Support/RowReconciler.hpp"

class QPushButton;
class QVBoxLayout;

namespace veltro {

class RoleLabel;
class RoomWizardPresenter;

// The bus sweeps' results and the alignment proposal of the measuring step: one row per swept bus
// with its SNR; while a proposal exists, its gain rows and notes, the buttons that try it on the
// live buses, measure again, keep or discard it, and the mean level before and after the trial.
// A trial still on the buses keeps the buttons when its proposal is gone.
// Keeps no state: everything follows what the presenter publishes of the sweep, the session's guard
// and the controller's buses.
class BusSweepPanel final : public QWidget {
    // Its page's texts.
    const roomwizard::RoomWizardMeasureTexts& texts_;

public:
    // Follows what the presenter publishes; tries, keeps, discards and re-measures through it.
    BusSweepPanel(RoomWizardPresenter& wizard,
                  const roomwizard::RoomWizardMeasureTexts& texts = roomwizard::kRoomWizardMeasureTexts,
                  QWidget* parent = nullptr);

    // The proposal, or while a trial of it is still on the buses without it, a notice saying so;
    // the buttons below either.
    // Its parts are found by object name: "alignmentProposalBlock" holding "alignmentProposalParts"
    // and "alignmentTrialNotice"; "alignmentApply", "alignmentRemeasure", "alignmentKeep",
    // "alignmentDiscard" and "alignmentBeforeAfter".
    int refreshes() const { return refreshes_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void updateColors();

    RoomWizardPresenter& wizard_;
    const roomwizard::RoomWizardReadings& state_;
    QVBoxLayout* resultsLayout_;
    RowReconciler<Uuid> results_;
    QWidget* proposal_;
    QVBoxLayout* gainLayout_;
    RowReconciler<Uuid> gainRows_;
    QVBoxLayout* notesLayout_;
    RowReconciler<std::string> notes_;
    QPushButton* apply_;
    QPushButton* remeasure_;
    QPushButton* keep_;
    QPushButton* discard_;
    RoleLabel* beforeAfter_;
    RoleLabel* trialNotice_;
    QWidget* proposalParts_ = nullptr;
    int refreshes_ = 0;
};

}  // namespace veltro
