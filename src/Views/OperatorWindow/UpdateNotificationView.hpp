#pragma once

#include <QWidget>

#include "Views/Settings/Core/UpdateTexts.hpp"

class QLabel;
class QPushButton;
class QScrollArea;

namespace veltro {

class UpdateChecker;

// The notice that offers a newer release, optional or mandatory. It follows the checker's
// published fields and keeps nothing of its own. Closing it (from its buttons) clears the
// checker's updateAvailable and closes the dialog it sits in.
class UpdateNotificationView final : public QWidget {
    // Its page's texts.
    const settings::UpdateTexts& texts_;

public:
    explicit UpdateNotificationView(UpdateChecker& checker,
                                    const settings::UpdateTexts& texts = settings::kUpdateTexts,
                                    QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void dismiss();

    UpdateChecker& checker_;
    QLabel* symbol_;
    QLabel* mandatoryLine_;
    QLabel* versionLine_;
    QWidget* notes_;
    QLabel* notesText_;
    QScrollArea* notesScroll_;
    QPushButton* quit_;
    QPushButton* skip_;
    QPushButton* remind_;
    QPushButton* download_;
};

// Presents the notice as a sheet of `parent`'s window whenever the checker's updateAvailable turns
// true (at once when it already is), for as long as `parent` lives. A mandatory notice ignores
// Escape and the window's close button; closing the sheet clears updateAvailable, and
// updateAvailable turning false closes it.
void presentUpdateNoticeWhileAvailable(QWidget* parent, UpdateChecker& checker,
                                       const settings::UpdateTexts& texts = settings::kUpdateTexts);

}  // namespace veltro
