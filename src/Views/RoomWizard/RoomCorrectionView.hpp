#pragma once

#include <QWidget>

#include <array>
#include <memory>
#include <string>

#include "Views/RoomWizard/Core/RoomWizardTexts.hpp"
#include "Views/RoomWizard/Core/RoomWizardPresenter.hpp"
#include "Views/RoomWizard/Core/RoomWizardRules.hpp"

class QScrollArea;
class QSplitter;
class QStackedLayout;
class QStackedWidget;
class QVBoxLayout;

namespace veltro {

class RoomWizardFooter;
class RoomWizardHeader;
class SignalMutedNotices;

// The room-measurement and correction wizard, the Operator window's Measure tab: a header of six
// step indicators, the current step's page, and a footer with Back, the session's status and
// Next; once a position or a bus sweep exists, the wizard column moves beside a pane for the
// response chart and the positions list. Its state, steps and actions are its presenter's; every
// non-spontaneous show and hide is told to the presenter.
class RoomCorrectionView final : public QWidget {
    RoomWizardPresenter presenter_;
    // The texts of its steps, kept by its presenter.
    const roomwizard::RoomWizardTexts& texts_;

public:
    static constexpr int totalSteps = roomwizard::kTotalSteps;

    // `initialStep` is taken as it is: a step outside 1…6 shows an empty page. Throws
    // std::logic_error without a session (the controller has no microphone input to measure with).
    RoomCorrectionView(RoomWizardPresenter::Faces faces, roomwizard::WizardStep initialStep,
                       const roomwizard::RoomWizardTexts& texts = roomwizard::kRoomWizardTexts, QWidget* parent = nullptr);
    ~RoomCorrectionView() override;

    RoomWizardPresenter& presenter() { return presenter_; }
    const roomwizard::RoomWizardTexts& texts() const { return texts_; }
    ReadOnlyObservable<roomwizard::WizardStep>& currentStep() { return presenter_.currentStep(); }

    // The page of a step 1 to 6 ("stepPage1" … "stepPage6" by object name, "stepPage0" the empty
    // page for a step outside 1…6, all in "wizardContent"): a vertical stack, leading-aligned, 16 px
    // between items, opening with the step's title; the steps add their items to its layout.
    QWidget* stepPage(int step) const;
    bool showsSplitLayout() const { return split_; }
    // Its parts are found by object name: "wizardHeader", "wizardFooter", "wizardScroll",
    // "wizardContentFrame", "signalMutedNotices" (above every step's page), "wizardColumn" (header,
    // content and footer, moved whole between the layouts), "splitLayout" with "measurementPane"
    // ("chartSlot", padded 8, and "positionsSlot") and "wizardPane".
    int layoutRefreshes() const { return layoutRefreshes_; }
    int contentRefreshes() const { return contentRefreshes_; }

    // Asks "Reset all measurements and corrections?"; Reset is the presenter's reset, Cancel changes
    // nothing.
    void confirmReset();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QVBoxLayout* stepLayout(roomwizard::WizardStep step) const;
    void updateLayout();
    void focusMainAction(QWidget* page);
    // The page's first control, else the wizard's entry.
    void focusStepStart(QWidget* page);
    void chainColumn();
    void showCurrentStep();
    QWidget* buildColumn();
    QWidget* buildLeftPane();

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
