#pragma once

#include <QWidget>

#include "Models/OutputBusConfig.hpp"
#include "Views/Routing/Core/OutputCapTexts.hpp"

class QCheckBox;
class QGroupBox;
class QLabel;

namespace veltro {

class BusEditor;
class SteppedSlider;

// The last two stages of one bus's output: the look-ahead limiter (switch and threshold) and the
// optional hard clip ceiling. Works only on a copy of the bus, which it never writes and from which
// it shows everything; the embedder hands it a fresh copy after the bus list changes. Every switch
// flip and every slider step calls the controller at once.
class OutputCapControl final : public QWidget {
    // Its page's texts.
    const routing::OutputCapTexts& texts_;

public:
    OutputCapControl(BusEditor& buses, OutputBusConfig bus,
                     const routing::OutputCapTexts& texts = routing::kOutputCapTexts, QWidget* parent = nullptr);

    void setBus(OutputBusConfig bus);
    const OutputBusConfig& bus() const { return bus_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void showBus();
    void updateCaptionColors();

    BusEditor& buses_;
    OutputBusConfig bus_;
    QGroupBox* limiterSection_;
    QCheckBox* limiterSwitch_;
    QWidget* thresholdRow_;
    SteppedSlider* thresholdSlider_;
    QLabel* thresholdText_;
    QLabel* limiterCaption_;
    QGroupBox* clipSection_;
    QCheckBox* clipSwitch_;
    QWidget* ceilingRow_;
    SteppedSlider* ceilingSlider_;
    QLabel* ceilingText_;
    QLabel* clipCaption_;
};

}  // namespace veltro
