#pragma once

#include <QColor>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <functional>
#include <memory>

#include "Views/Widgets/LiveViews/Core/ConsoleClock.hpp"
#include "Views/Widgets/Kit/Core/ConsolePalette.hpp"

namespace veltro {

class StatusReadings;

namespace ConsoleStyle {

// The surfaces resolved for `widget`'s appearance at the moment of the call: ask at every paint.
QColor panelColor(const QWidget* widget);
QColor backgroundColor(const QWidget* widget);

// The pixel size and letter spacing of a mixer page's title.
inline constexpr int kPageTitlePixelSize = 18;
inline constexpr double kPageTitleTracking = 3.0;

}  // namespace ConsoleStyle

namespace ConsoleClock {

// The shared schedule of `interval` on the view services' main executor.
std::shared_ptr<ConsoleSchedule> schedule(double interval);
// Ticks of `interval` for a view that rest while processing is stopped and `refresh` finds nothing
// changed, woken for as long as `owner` lives whenever processing starts or stops.
std::unique_ptr<SettlingTicks> settlingTicks(QObject* owner, double interval, StatusReadings& status,
                                             std::function<bool()> refresh);

}  // namespace ConsoleClock

// Whether `area` of a `card`-sized rounded card (page card or outline, corners up to 14) lies
// clear of its edge and corners, where only the card's plain fill shows.
bool clearOfCardEdge(const QRect& area, const QSize& card);

// The page card around one content widget: padded by 14 on every edge, so it measures the
// content plus 28 each way. It repaints with its palette; nothing is rebuilt on an appearance change.
class ConsolePanel final : public QWidget {
public:
    explicit ConsolePanel(QWidget* content = nullptr, QWidget* parent = nullptr);

    // Replaces the content (the old one is deleted).
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* content_ = nullptr;
};

// Wraps `content` in a page card.
ConsolePanel* consolePanel(QWidget* content);

}  // namespace veltro
