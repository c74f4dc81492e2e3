#pragma once

#include <QComboBox>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>

#include "Views/Support/Core/DrawPlan.hpp"

namespace veltro {

// The controls of the wizard's device and level steps.

// A picker that knows whether its list is open: the owner rebuilds its rows only while it is closed,
// and `afterPopup` runs once the list has closed (the owner catches up there).
class WizardSelectionCombo final : public QComboBox {
public:
    explicit WizardSelectionCombo(QWidget* parent = nullptr);

    bool isPopupOpen() const { return popupOpen_; }
    void setAfterPopup(std::function<void()> afterPopup) { afterPopup_ = std::move(afterPopup); }

    // The data role holding a row's status text, drawn after its text in the secondary colour.
    static constexpr int kStatusRole = Qt::UserRole + 1;

    void showPopup() override;
    void hidePopup() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool popupOpen_ = false;
    std::function<void()> afterPopup_;
};

// Draws a row of a WizardSelectionCombo: its text, then its status text in the secondary colour.
class StatusRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The input-level meter: track, fill and target zone of the level it was last given.
class LevelMeterBar final : public QWidget {
public:
    static constexpr int kHeight = 12;

    explicit LevelMeterBar(QWidget* parent = nullptr);
    void setLevel(float levelDb);
    float level() const { return level_; }
    // What the meter paints at its current size.
    DrawPlan plan() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    float level_ = -100.0f;
};

}  // namespace veltro
