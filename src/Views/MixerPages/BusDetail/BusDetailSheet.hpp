#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "Views/MixerPages/BusDetail/Core/BusDetailPresenter.hpp"
#include "Models/OutputBusConfig.hpp"
#include "Models/Uuid.hpp"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QShortcut;
class QVBoxLayout;

namespace veltro {

class BusDevicePicker;
class DeviceChannelPairPicker;
class BusEditor;
struct ControllerStatus;
class ElidedLabel;
class SegmentedPicker;
class Sheet;
class SteppedSlider;
class UnavailableView;
template <typename Id>
class RowReconciler;

// The settings of one bus on one scrolling page, 420 × 500 at first and filling its window as it
// grows, titled after the bus: a header with the bus's name and
// "Done", then General, Crossover, Parametric EQ, Time Alignment, Polarity, Peak limiter and Channel
// Routing. It keeps no copy of the bus: every refresh has its presenter look the bus up in the
// controller's list by its id, and every control calls one presenter operation at once (a slider on
// each step while held), then shows what the controller stored. A bus that is gone shows "Bus not found". Closing
// goes through `dismiss`, the presenter's action ("Done", its shortcut, "Open Full EQ Editor…").
// Main thread only.
class BusDetailSheet final : public QWidget {
public:
    BusDetailSheet(ControllerStatus& status, BusEditor& buses, Uuid busId, std::function<void()> dismiss, QWidget* parent = nullptr);
    ~BusDetailSheet() override;

    const Uuid& busId() const { return presenter_.busId(); }
    QSize sizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;

private:
    struct Controls {
        ElidedLabel* title = nullptr;
        QPushButton* done = nullptr;
        QShortcut* doneShortcut = nullptr;
        QScrollArea* body = nullptr;
        UnavailableView* missing = nullptr;
        BusDevicePicker* devicePicker = nullptr;
        DeviceChannelPairPicker* channelPairPicker = nullptr;
        QCheckBox* enabled = nullptr;
        ElidedLabel* deviceLine = nullptr;
        QCheckBox* crossover = nullptr;
        SegmentedPicker* filterType = nullptr;
        SegmentedPicker* slope = nullptr;
        SteppedSlider* frequency = nullptr;
        QLabel* frequencyText = nullptr;
        QLabel* noBands = nullptr;
        QWidget* bandRows = nullptr;
        QPushButton* openEditor = nullptr;
        SteppedSlider* delay = nullptr;
        QLabel* delayText = nullptr;
        QLabel* distanceText = nullptr;
        QCheckBox* polarity = nullptr;
        QLabel* polarityNote = nullptr;
        QCheckBox* limiter = nullptr;
        SteppedSlider* threshold = nullptr;
        QLabel* thresholdText = nullptr;
        QCheckBox* clip = nullptr;
        SteppedSlider* cap = nullptr;
        QLabel* capText = nullptr;
        QLabel* clipCaption = nullptr;
        QComboBox* routing = nullptr;
    };

    QWidget* makeHeader();
    QWidget* makeBody();
    QWidget* makeGeneralSection();
    QWidget* makeCrossoverSection();
    QWidget* makeEQSection();
    QWidget* makeDelaySection();
    QWidget* makePolaritySection();
    QWidget* makeLimiterSection();
    QWidget* makeRoutingSection();

    void refresh();
    void showGeneral(const OutputBusConfig& bus);
    void showCrossover(const OutputBusConfig& bus);
    void showEQ(const OutputBusConfig& bus);
    void showTiming(const OutputBusConfig& bus);
    void showRouting(const OutputBusConfig& bus);
    // Stores the rendered crossover, `change` applied to it.
    void changeCrossover(const std::function<void(CrossoverConfig&)>& change);
    void finish();
    void restyle();

    BusDetailPresenter presenter_;
    std::function<void()> dismiss_;
    Controls c_;
    QWidget* crossoverRows_ = nullptr;
    QWidget* thresholdRow_ = nullptr;
    QWidget* capRow_ = nullptr;
    std::unique_ptr<RowReconciler<std::size_t>> bands_;
};

// Shows the sheet of `busId` as a window-modal sheet of `parent`'s window. Every control stores at
// once, so any way out is "Done": its button and shortcut, Escape, Ctrl+W and the window's close
// button; Return presses nothing. `onClosed` runs once when it has closed, however that came about.
Sheet* presentBusDetailSheet(QWidget* parent, ControllerStatus& status, BusEditor& buses, const Uuid& busId,
                             std::function<void()> onClosed = {});

}  // namespace veltro
