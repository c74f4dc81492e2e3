#pragma once

#include <QWidget>

#include <array>
#include <exception>
#include <filesystem>
#include <functional>

#include "Views/RoomWizard/Core/RoomWizardReviewTexts.hpp"

class QGroupBox;
class QPushButton;

namespace veltro {

class RoleLabel;
class RoleSymbol;
class RoomWizardPresenter;
class UnavailableView;

// The review step's content below its title: with an averaged response, a group of the response's
// statistics and verdict above "Add Another Position", "Save IRs" and "Load IRs"; without one, a
// placeholder and no button. The statistics are worked out once per change of the average. Save and
// load run synchronously under a busy cursor; a failure goes to the controller's message.
class ResponseReviewPanel final : public QWidget {
    // Its page's texts.
    const roomwizard::RoomWizardReviewTexts& texts_;

public:
    // Shows the positions' average the presenter publishes; the presenter adds a position, saves and
    // loads folders and says failures.
    ResponseReviewPanel(RoomWizardPresenter& wizard,
                        const roomwizard::RoomWizardReviewTexts& texts = roomwizard::kRoomWizardReviewTexts,
                        QWidget* parent = nullptr);

    enum Stat { Average, Peak, Valley, Variance };
    // Its parts are found by object name: "responseReviewGroup" or "responseReviewEmpty";
    // "statAverageValue", "statPeakValue", "statValleyValue", "statVarianceValue", "responseVerdict"
    // beside the verdict's "symbol-<name>"; "addAnotherPosition", "saveImpulseResponses",
    // "loadImpulseResponses" and "impulseResponseLoadStatus".

    // Loads the folder's impulse responses on the worker pool; a failure becomes the controller's message.
    void loadFolder(const std::filesystem::path& folder);
    // How often the statistics were worked out.
    int statisticsUpdates() const { return statisticsUpdates_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    QWidget* buildStatistics();
    void refresh();
    void updateIcons();
    void chooseSaveFolder();
    void chooseLoadFolder();
    void showLoadProgress();

    RoomWizardPresenter& wizard_;
    QGroupBox* group_;
    UnavailableView* placeholder_;
    std::array<RoleLabel*, 4> values_{};
    RoleSymbol* verdictSymbol_ = nullptr;
    RoleLabel* verdictText_ = nullptr;
    QPushButton* add_;
    QPushButton* save_;
    QPushButton* load_;
    RoleLabel* loadStatus_;
    int statisticsUpdates_ = 0;
};

}  // namespace veltro
