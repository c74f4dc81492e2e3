#pragma once

#include <QWidget>

#include "Platform/Async/Executor.hpp"
#include "Views/Settings/Core/UpdateTexts.hpp"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace veltro {

class UpdateChecker;

// The "Software Updates" section: the running version and the last check (its age refreshed every
// second while shown), "Check Now" or a busy indicator, the start-up switch, and the offer with its
// download button. It follows the checker's published fields and keeps nothing of its own.
class UpdateSettingsView final : public QWidget {
    // Its page's texts.
    const settings::UpdateTexts& texts_;

public:
    explicit UpdateSettingsView(UpdateChecker& checker,
                                const settings::UpdateTexts& texts = settings::kUpdateTexts,
                                QWidget* parent = nullptr);
    ~UpdateSettingsView() override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void refreshLastChecked();
    void scheduleTick();
    void stopTick();
    void updateColors();

    UpdateChecker& checker_;
    QLabel* currentVersion_;
    QLabel* lastChecked_;
    QProgressBar* busy_;
    QPushButton* checkNow_;
    QCheckBox* autoCheck_;
    QWidget* offer_;
    QLabel* offerSymbol_;
    QLabel* offerText_;
    QPushButton* download_;
    Executor* tickExecutor_ = nullptr;
    Executor::TimerId tick_ = 0;
};

}  // namespace veltro
