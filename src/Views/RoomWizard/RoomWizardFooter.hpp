#pragma once

#include <QWidget>

#include <utility>

#include "Platform/Async/Observable.hpp"

class QPushButton;

namespace veltro {

class RoomWizardPresenter;
class PhaseBadge;

// Back, the status badge and Next. Back (from step 2 on) and Next (up to step 5) move one step and
// do nothing else; Next is enabled only when the current step may be left.
class RoomWizardFooter final : public QWidget {
public:
    explicit RoomWizardFooter(RoomWizardPresenter& wizard, QWidget* parent = nullptr);
    // "wizardBack", "statusBadge" and "wizardNext" by object name.
    int refreshes() const { return refreshes_; }
    // Whether the last step change came from Back pressed with the focus on it; asking clears it.
    bool takeBackWithFocus() { return std::exchange(backWithFocus_, false); }

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void updateIcons();

    RoomWizardPresenter& wizard_;
    QPushButton* back_;
    PhaseBadge* badge_;
    QPushButton* next_;
    bool backWithFocus_ = false;
    int refreshes_ = 0;
};

}  // namespace veltro
