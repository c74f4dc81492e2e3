#pragma once

#include <QScrollArea>
#include <QWidget>

#include <memory>
#include <vector>

#include "Views/MixerPages/Crossover/Core/ConsoleCrossoverPresenter.hpp"
#include "Models/OutputBusConfig.hpp"
#include "Models/Uuid.hpp"
#include "Views/MixerPages/Crossover/Core/CrossoverEditing.hpp"
#include "Views/Support/Core/Theme.hpp"

class QComboBox;
class QLabel;
class QVBoxLayout;

namespace veltro {

class BusEditor;
class ConsoleResponse;
class Meters;
class ElidedLabel;
class RotaryControl;
template <typename Id>
class RowReconciler;

// The crossover card of one bus: its name in the bus colour, the filter type, the frequency knob
// and the order. Every choice writes a complete crossover built from the bus as the card last
// showed it; the controls are set from the stored bus without writing. Updated in place.
class ConsoleCrossoverCard final : public QWidget {
public:
    static constexpr int kSpacing = 24;
    static constexpr int kFilterWidth = 200;
    static constexpr int kOrderWidth = 190;

    ConsoleCrossoverCard(ConsoleCrossoverPresenter& page, const OutputBusConfig& bus, int colorSlot,
                         QWidget* parent = nullptr);

    void setBus(const OutputBusConfig& bus, int colorSlot);

    const Uuid& busId() const { return bus_.id; }
    ColorRole color() const { return color_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void write(const CrossoverEdit& edit);
    void showBus();
    void updateColors();

    ConsoleCrossoverPresenter& page_;
    OutputBusConfig bus_;
    ColorRole color_;
    ElidedLabel* name_;
    // "Off", "High pass", "Low pass".
    QComboBox* filter_;
    RotaryControl* knob_;
    // The order and its slope per octave, one item a crossover order.
    QComboBox* order_;
    QLabel* filterTitle_;
    QLabel* orderTitle_;
};

// The bus list's scroll area: as high as its cards, between 150 and 380.
class ConsoleCrossoverList final : public QScrollArea {
public:
    static constexpr int kMinimumHeight = 150;
    static constexpr int kMaximumHeight = 380;

    explicit ConsoleCrossoverList(QWidget* parent = nullptr);
    QSize sizeHint() const override;
};

// The mixer window's "Crossover" page: title and subtitle, the crossover responses of every bus
// over one grid at the mixer pages' sample rate, and a scrolling list of one crossover card per bus in
// list order. The page keeps nothing: through its presenter it follows the bus list and the mixer
// pages' sample rate.
class ConsoleCrossover final : public QWidget {
public:
    static constexpr int kInset = 20;
    static constexpr int kSpacing = 18;
    static constexpr int kCardSpacing = 10;
    static constexpr int kPlotMinimumHeight = 160;

    ConsoleCrossover(BusEditor& buses, Meters& meters, QWidget* parent = nullptr);
    ~ConsoleCrossover() override;

protected:
    void changeEvent(QEvent* event) override;

private:
    ConsoleCrossoverCard* card(const Uuid& busId) const;
    void refresh();
    void updateColors();

    ConsoleCrossoverPresenter presenter_;
    QLabel* title_;
    QLabel* subtitle_;
    ConsoleResponse* response_;
    // The card holding the plot.
    QWidget* plotPanel_;
    ConsoleCrossoverList* list_;
    QVBoxLayout* cardsLayout_;
    std::unique_ptr<RowReconciler<Uuid>> rows_;
};

}  // namespace veltro
