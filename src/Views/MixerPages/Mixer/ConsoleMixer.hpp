#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

#include "Models/OutputBusConfig.hpp"
#include "Models/Uuid.hpp"
#include "Views/MixerPages/Mixer/Core/ConsoleMixerGeometry.hpp"
#include "Views/MixerPages/Mixer/Core/ConsoleMixerPresenter.hpp"
#include "Views/MixerPages/Mixer/Core/ConsoleStripTexts.hpp"
#include "Views/Widgets/Kit/Core/EQResponseShapes.hpp"
#include "Views/Widgets/Kit/Sheet.hpp"
#include "Views/Support/Core/Theme.hpp"

class QHBoxLayout;
class QLabel;
class QLayout;
class QPushButton;
class QScrollArea;

namespace veltro {

class BusEditor;
class BusMeterView;
class MasterControl;
class Meters;
class OperatorWindow;
class ProgramMuteNote;
class StallMonitor;
struct ControllerStatus;
class ElidedLabel;
class ConsoleLockBadge;
class ConsoleResponse;
class ConsoleSpectrum;
class RotaryControl;
class VerticalFader;
template <typename Id>
class RowReconciler;

// A 1-pt rounded outline laid over a page card, in one colour at one opacity. Takes no input.
// The controller's collaborators the mixer page is built on: its presenter's owners, and what its
// meters, lock badges, spectrum and bus sheet read.
struct ConsoleMixerFaces {
    ControllerStatus& status;
    BusEditor& buses;
    MasterControl& master;
    Meters& meters;
    StallMonitor& stalls;
    OperatorWindow& window;
};

class ConsoleCardOutline final : public QWidget {
public:
    explicit ConsoleCardOutline(ColorRole color, double opacity, QWidget* parent = nullptr);
    void set(ColorRole color, double opacity);
    ColorRole color() const { return color_; }
    double opacity() const { return opacity_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ColorRole color_;
    double opacity_;
};

// One bus's channel strip: name, response, lock word, meter beside the level fader, mute, solo and
// polarity, the delay knob, the routing line and the way to the equalizer and the bus settings.
// It changes the bus only through the page's presenter; a new copy of the bus updates it in place,
// so a drag in its fader or knob survives the writes it makes.
class ConsoleStrip final : public QWidget {
public:
    static constexpr int kSpacing = 10;
    static constexpr int kNameHeight = 34;
    static constexpr int kResponseHeight = 48;
    static constexpr int kMeterWidth = 18;
    static constexpr int kMeterHeight = 150;

    ConsoleStrip(ConsoleMixerPresenter& page, const ConsoleMixerFaces& faces, const OutputBusConfig& bus, int colorSlot,
                 EQResponseFunction response = defaultEQResponseFunction(), QWidget* parent = nullptr);
    ~ConsoleStrip() override;

    void setBus(const OutputBusConfig& bus, int colorSlot);
    void setSampleRate(double sampleRate);
    const OutputBusConfig& bus() const { return bus_; }
    const Uuid& busId() const { return bus_.id; }
    ColorRole color() const { return color_; }

    // The controls Tab visits, top to bottom.
    std::vector<QWidget*> tabStops() const;

    // The least height of the strip's controls, the note room left out.
    int leastHeight() const;
    // The room its note takes under the switches when the strip is `width` wide: the note wrapped
    // whole, and its spacing; 0 while it shows none.
    int noteRoom(int width) const;
    // The room every strip of the page keeps under its switches for a note, so that a note never
    // takes its strip's controls' room and the controls of all strips stay level. Empty where the
    // strip shows none.
    void setNoteRoom(int room);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showBus();
    void showName();
    void updateColors();
    void openDetails();

    ConsoleMixerPresenter& page_;
    const ConsoleMixerFaces& faces_;
    OutputBusConfig bus_;
    ColorRole color_;
    QLabel* name_;
    ConsoleResponse* response_;
    ConsoleLockBadge* badge_;
    BusMeterView* meter_;
    QLabel* level_;
    VerticalFader* fader_;
    QPushButton* mute_;
    QPushButton* solo_;
    QPushButton* polarity_;
    ProgramMuteNote* programMute_;
    QWidget* noteSlot_;
    int noteRoom_ = 0;
    QLayout* stack_ = nullptr;
    RotaryControl* knob_;
    QLabel* routing_;
    QPushButton* eq_;
    QPushButton* dsp_;
    ConsoleCardOutline* outline_;
    QPointer<Sheet> sheet_;
};

// The master column: processing state, master level, meter and fader, master mute, panic and the
// bus count, in a card outlined in yellow. Nothing in it is ever disabled.
class ConsoleMaster final : public QWidget {
public:
    static constexpr int kSpacing = 16;

    ConsoleMaster(ConsoleMixerPresenter& page, const ConsoleMixerFaces& faces, QWidget* parent = nullptr);

    // The controls Tab visits, top to bottom.
    std::vector<QWidget*> tabStops() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void updateColors();

    ConsoleMixerPresenter& page_;
    QLabel* title_;
    QLabel* stateWord_;
    QLabel* level_;
    BusMeterView* meter_;
    VerticalFader* fader_;
    QPushButton* mute_;
    QPushButton* panic_;
    QLabel* count_;
    ConsoleCardOutline* outline_;
};

// One meter of the bridge: the label on one line over a horizontal meter.
class ConsoleBridgeItem final : public QWidget {
public:
    ConsoleBridgeItem(const ConsoleMixerFaces& faces, const QString& label, std::optional<Uuid> busId, QWidget* parent = nullptr);
    void setLabel(const QString& label);

private:
    ElidedLabel* label_;
    BusMeterView* meter_;
};

// The mixer window's default page: the meter bridge, the strips and the master beside the master
// spectrum, and the crossover responses of every bus, sized from the page and the bus count. Strips
// and bridge meters are kept per bus id. Its presenter holds the bus list, the master's state and
// every strip's operations.
class ConsoleMixer final : public QWidget {
    // Its page's texts.
    const mixerpages::ConsoleStripTexts& texts_;

public:
    static constexpr int kInset = 14;
    static constexpr int kBridgeSpacing = 14;
    static constexpr int kStripRowSpacing = 10;

    explicit ConsoleMixer(ConsoleMixerFaces faces, EQResponseFunction response = defaultEQResponseFunction(),
                          const mixerpages::ConsoleStripTexts& texts = mixerpages::kConsoleStripTexts, QWidget* parent = nullptr);
    ~ConsoleMixer() override;

    const ConsoleMixerGeometry& geometry() const { return geometry_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    std::vector<ConsoleStrip*> strips() const;
    ConsoleStrip* strip(const Uuid& busId) const;
    void refresh();
    void arrange();

    ConsoleMixerFaces faces_;
    ConsoleMixerPresenter presenter_;
    EQResponseFunction responseFunction_;
    ConsoleMixerGeometry geometry_;
    QScrollArea* pageScroll_;
    QWidget* content_;
    QWidget* bridgeCard_;
    QHBoxLayout* bridgeLayout_;
    ConsoleBridgeItem* masterItem_;
    QLabel* noBusesHint_ = nullptr;
    QScrollArea* stripScroll_;
    QWidget* stripRow_;
    QHBoxLayout* stripLayout_;
    ConsoleMaster* master_;
    QWidget* row_;
    ConsoleSpectrum* spectrum_;
    QWidget* crossoverCard_;
    QLabel* crossoverTitle_;
    ConsoleResponse* crossover_;
    std::unique_ptr<RowReconciler<Uuid>> bridgeRows_;
    std::unique_ptr<RowReconciler<Uuid>> stripRows_;
};

}  // namespace veltro
