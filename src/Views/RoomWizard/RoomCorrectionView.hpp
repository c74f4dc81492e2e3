#pragma once

#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "Platform/Async/Observable.hpp"
#include "Platform/Async/Task.hpp"
#include "Views/RoomWizard/Core/RoomWizardRules.hpp"

class QScrollArea;
class QSplitter;
class QStackedLayout;
class QStackedWidget;
class QVBoxLayout;

namespace veltro {

class DspAppState;
class MeasurementSession;
class RoomWizardFooter;
class RoomWizardHeader;
class SignalMutedNotices;

// What the wizard owns apart from its widgets. A base of the view, so that it outlives the
// widgets that watch it.
struct RoomWizardState {
    RoomWizardState(DspAppState& state, int initialStep);

    DspAppState& appState_;
    // Shared: an operation still running holds it after the wizard is gone.
    std::shared_ptr<MeasurementSession> session_;
    Observable<int> currentStep_;
    Observable<bool> isMeasuring_{false};
    Observable<std::string> positionLabel_;
};

// The room-measurement and correction wizard, the Operator window's Measure tab: a header of six
// step indicators, the current step's page, and a footer with Back, the session's status and
// Next; once a position or a bus sweep exists, the wizard column moves beside a pane for the
// response chart and the positions list. It makes its own measurement session and keeps it for
// its whole life. Every non-spontaneous show refreshes the session's microphones and presets the
// controller's selected bus when the session has none; every such hide cancels what the session
// runs. Moving between steps never starts or cancels an operation.
class RoomCorrectionView final : private RoomWizardState, public QWidget {
public:
    static constexpr int totalSteps = roomwizard::kTotalSteps;

    // `initialStep` is taken as it is: a step outside 1…6 shows an empty page. Throws
    // std::logic_error when the controller has no microphone input to measure with.
    RoomCorrectionView(DspAppState& state, int initialStep, QWidget* parent = nullptr);
    ~RoomCorrectionView() override;

    DspAppState& appState() const { return appState_; }
    MeasurementSession& session() const { return *session_; }
    const std::shared_ptr<MeasurementSession>& sharedSession() const { return session_; }
    Observable<int>& currentStep() { return currentStep_; }
    // Set by the Measure step while its run is in flight.
    Observable<bool>& isMeasuring() { return isMeasuring_; }
    // The label typed for the next measured position.
    Observable<std::string>& positionLabel() { return positionLabel_; }

    // The page of a step 1 to 6: a vertical stack, leading-aligned, 16 px between items, opening
    // with the step's title; the steps add their items to its layout.
    QWidget* stepPage(int step) const;
    QVBoxLayout* stepLayout(int step) const;
    // The page on screen (an empty one for a step outside 1…6).
    QWidget* currentPage() const;
    // The split layout's left pane: the chart's slot (padded 8) and the positions list's slot.
    QWidget* chartSlot() const { return chartSlot_; }
    QWidget* positionsSlot() const { return positionsSlot_; }

    bool showsSplitLayout() const { return split_; }
    QSplitter* splitter() const { return splitter_; }
    QWidget* leftPane() const { return leftPane_; }
    QWidget* rightPane() const { return rightPane_; }
    // Header, content and footer, moved whole between the layouts.
    QWidget* wizardColumn() const { return column_; }
    QScrollArea* contentScroll() const { return scroll_; }
    QWidget* contentFrame() const { return contentFrame_; }
    RoomWizardHeader* header() const { return header_; }
    // Above the page of every step: the buses a stopped test signal muted.
    SignalMutedNotices* signalMutes() const { return signalMutes_; }
    RoomWizardFooter* footer() const { return footer_; }
    int layoutRefreshes() const { return layoutRefreshes_; }
    int contentRefreshes() const { return contentRefreshes_; }

    // Asks "Reset all measurements and corrections?"; Reset forgets the session's results and shows
    // step 1, Cancel changes nothing. What was applied to the buses stays.
    void confirmReset();

    // Awaits a session operation as a task on the main executor; `then` runs afterwards on the
    // main thread with the wizard as it is then, and is skipped when the wizard is gone.
    void awaitOperation(Task<void> operation, std::function<void(RoomCorrectionView&)> then = {});

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void appear();
    void disappear();
    void updateLayout();
    void chainColumn();
    void showCurrentStep();
    QWidget* buildColumn();
    QWidget* buildLeftPane();

    bool appeared_ = false;
    bool split_ = false;
    QStackedLayout* root_ = nullptr;
    QWidget* wizardHost_ = nullptr;
    QVBoxLayout* wizardHostLayout_ = nullptr;
    QSplitter* splitter_ = nullptr;
    QWidget* leftPane_ = nullptr;
    QWidget* rightPane_ = nullptr;
    QVBoxLayout* rightPaneLayout_ = nullptr;
    QWidget* chartSlot_ = nullptr;
    QWidget* positionsSlot_ = nullptr;
    QWidget* column_ = nullptr;
    RoomWizardHeader* header_ = nullptr;
    RoomWizardFooter* footer_ = nullptr;
    SignalMutedNotices* signalMutes_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* contentFrame_ = nullptr;
    QVBoxLayout* contentLayout_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    std::array<QWidget*, totalSteps + 1> stepPages_{};  // [0]: the empty page
    int layoutRefreshes_ = 0;
    int contentRefreshes_ = 0;
};

}  // namespace veltro
