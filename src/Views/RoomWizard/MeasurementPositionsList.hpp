#pragma once

#include <QWidget>

#include <functional>
#include <memory>

#include "Models/Uuid.hpp"
#include "Views/RoomWizard/Core/RoomWizardTexts.hpp"
#include "Views/Support/RowReconciler.hpp"

class QMenu;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace veltro {

class ElidedLabel;
class MeasurementPosition;
class RoleLabel;
class RoomWizardPresenter;

// One measured or loaded position: its label verbatim (cut with "…" when the row is too narrow) and
// its time above, its length in samples at the trailing edge; "positionLabel", "positionTime" and
// "positionSamples" by object name.
class MeasurementPositionRow final : public QWidget {
public:
    explicit MeasurementPositionRow(const MeasurementPosition& position, QWidget* parent = nullptr);
    void setPosition(const MeasurementPosition& position);

private:
    ElidedLabel* label_;
    RoleLabel* time_;
    RoleLabel* samples_;
};

// The wizard's list of positions, under the response chart: a header with the count (and "Reset
// All" when given its action), then one row per position in the session's order, kept by id. A
// row's context menu removes its position at once.
class MeasurementPositionsList final : public QWidget {
    // Its page's texts.
    const roomwizard::RoomWizardTexts texts_;

public:
    // Follows the presenter's positions and removes one through it.
    explicit MeasurementPositionsList(RoomWizardPresenter& wizard, std::function<void()> resetAll = {},
                                      const roomwizard::RoomWizardTexts& texts = roomwizard::kRoomWizardTexts,
                                      QWidget* parent = nullptr);
    ~MeasurementPositionsList() override;

    // Its parts are found by object name: "positionsCount", "positionsResetAllButton" and one
    // "positionRow" per position.
    // The context menu of a row, owned by the caller: one destructive "Remove".
    QMenu* makeRowMenu(const Uuid& id, QWidget* parent);
    // As tall as its slot allows, whatever the number of rows: a new row never resizes the chart
    // above the list.
    QSize sizeHint() const override;

private:
    MeasurementPositionRow* row(const Uuid& id) const;
    QWidget* makeRow(const Uuid& id);
    void refresh();

    RoomWizardPresenter& wizard_;
    RoleLabel* count_;
    QPushButton* resetAll_ = nullptr;
    QScrollArea* scroll_;
    QVBoxLayout* rowsLayout_;
    std::unique_ptr<RowReconciler<Uuid>> rows_;
};

}  // namespace veltro
