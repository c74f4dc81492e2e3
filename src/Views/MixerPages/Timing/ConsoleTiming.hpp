#pragma once

#include <QWidget>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Models/TimingReadout.hpp"

#include "Models/OutputBusConfig.hpp"
#include "Models/Uuid.hpp"
#include "Platform/Async/Connection.hpp"
#include "Views/MixerPages/Timing/Core/ConsoleTimingPresenter.hpp"
#include "Views/Widgets/LiveViews/Core/ConsoleClock.hpp"
#include "Views/Support/Core/Theme.hpp"

class QLabel;
class QVBoxLayout;

namespace veltro {

class BusEditor;
class ConsoleLockBadge;
class Meters;
class StallMonitor;
struct StallRecovery;
class ElidedLabel;
class RotaryControl;
template <typename Id>
class RowReconciler;

// One figure of a timing card: a small title over a large value, one accessible element that
// reads both.
class ConsoleTimingMetric final : public QWidget {
    Q_OBJECT
public:
    ConsoleTimingMetric(const QString& title, QWidget* parent = nullptr);

    void setValueText(const QString& text);
    QString title() const;
    QString valueText() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    QLabel* title_;
    QLabel* value_;
};

// The timing card of one bus: its name in the bus colour and lock badge, the delay knob, the five
// latency-lock figures, the last stall recovery when there is one, and the four latest timing events.
// It is updated in place: a knob drag survives every change of the bus list.
class ConsoleTimingCard final : public QWidget {
public:
    static constexpr int kRowSpacing = 16;
    static constexpr int kControlSpacing = 30;
    static constexpr int kMetricSpacing = 28;
    static constexpr int kEventSpacing = 8;

    ConsoleTimingCard(ConsoleTimingPresenter& page, const OutputBusConfig& bus, int colorSlot, QWidget* parent = nullptr);

    // The bus's latest configuration and place in the list.
    void setBus(const OutputBusConfig& bus, int colorSlot);
    // The bus's last stall-recovery outcome; none hides the row.
    void setRecovery(const StallRecovery* entry);
    // Each shows the record's figures or events; true when they differ from those shown.
    bool refreshMetrics(const TimingRecord& record);
    bool refreshEvents(const TimingRecord& record);

    const Uuid& busId() const { return bus_.id; }
    ColorRole color() const { return color_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void updateColors();

    ConsoleTimingPresenter& page_;
    OutputBusConfig bus_;
    ColorRole color_;
    ElidedLabel* name_;
    ConsoleLockBadge* badge_;
    RotaryControl* knob_;
    std::array<ConsoleTimingMetric*, 5> metrics_{};
    QLabel* recovery_;
    QLabel* eventsHeading_;
    QLabel* noEvents_;
    std::array<QLabel*, 4> events_{};
    std::optional<TimingRecord> metricsFrom_;
    std::optional<TimingRecord> eventsFrom_;
};

// The mixer window's "Timing" page: a title and help text, one card per configured bus in list
// order, and the safety-raise footnote, in a vertical scroll area. The figures follow the clock's
// 0.5 s grid and the event lists its 1 s grid while the page is shown; with processing stopped both
// rest once what they show has settled.
class ConsoleTiming final : public QWidget {
public:
    static constexpr int kInset = 20;
    static constexpr int kSpacing = 18;

    explicit ConsoleTiming(ConsoleTimingFaces faces, QWidget* parent = nullptr);
    ~ConsoleTiming() override;

    bool isTicking() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The cards in list order.
    std::vector<ConsoleTimingCard*> cards() const;
    ConsoleTimingCard* card(const Uuid& busId) const;
    void refresh();
    bool refreshMetrics();
    bool refreshEvents();
    void updateColors();

    ConsoleTimingPresenter presenter_;
    QLabel* help_;
    QLabel* footnote_;
    QVBoxLayout* cardsLayout_;
    std::unique_ptr<RowReconciler<Uuid>> rows_;
    std::unique_ptr<SettlingTicks> status_;
    std::unique_ptr<SettlingTicks> events_;
};

}  // namespace veltro
