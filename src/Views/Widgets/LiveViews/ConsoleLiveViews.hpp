#pragma once

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/Async/Executor.hpp"
#include "Views/Widgets/LiveViews/Core/ConsoleMeter.hpp"
#include "Views/Widgets/LiveViews/Core/ConsoleSpectrumPlan.hpp"
#include "Views/Widgets/LiveViews/Core/LiveMeterSources.hpp"

namespace veltro {

class Meters;

// A view the ticker redraws: called on the main thread with the ticker's frame count. It answers
// whether it still moves: false once what it shows has settled and stays so until something it
// draws changes, which then wakes the ticker (ConsoleTicker::wake).
class ConsoleTicking {
public:
    virtual ~ConsoleTicking() = default;
    virtual bool consoleTick(std::int64_t frame) = 0;
};

// The one 30 Hz redraw driver of the drawn meters and spectra. Its timer on the main executor exists
// only while a view is registered and on screen, and keeps the rate however long a tick takes. Each tick counts a frame (never
// reset) and calls the registered views whose window is on screen now; the others are skipped, the
// count advances. A tick that finds none on screen (their windows minimised or not exposed) parks
// the timer until one of those windows is shown, exposed or restored again; a tick whose views on
// screen have all settled rests it until one is registered or wake() is called (processing starting
// or stopping, the buses changing), so still windows wake nobody.
// Views register when shown and unregister when hidden or destroyed.
class ConsoleTicker {
public:
    static constexpr double kRate = 30.0;

    static ConsoleTicker& shared();

    // `view` must implement ConsoleTicking; a view registered twice stays registered once.
    void add(QWidget* view);
    void remove(QWidget* view);
    // One tick now: what the timer runs.
    void tick();
    // Something a registered view draws changed: ticks again (unless parked).
    void wake();

    std::int64_t frame() const { return frame_; }
    bool timerArmed() const { return timer_ != 0; }
    // Registered views wait for their windows to come on screen, without a timer.
    bool parked() const { return parked_; }
    std::size_t viewCount() const;
    // Shown, in a window whose surface is exposed, and that window not minimised.
    static bool isOnScreen(const QWidget* view);

private:
    class Waker;

    ConsoleTicker();
    ~ConsoleTicker();
    void arm();
    void onTimer();
    void park();

    std::vector<QPointer<QWidget>> views_;
    std::unique_ptr<Waker> waker_;
    bool parked_ = false;
    Executor* executor_ = nullptr;
    Executor::TimerId timer_ = 0;
    std::int64_t due_ = 0;  // when the armed tick is due (the executor's clock), 0 with none armed
    std::int64_t frame_ = 0;
};

// The drawn stereo peak meter of one bus (or the master, without a bus), vertical or horizontal, on
// the controller's polled peaks. While processing runs each tick runs the ballistics and redraws
// when the drawing moved by a device pixel or more, only where it changed (a moving bar's rows
// between its old and new top); it redraws once after processing stopped. Its fills are translucent, so Qt repaints what lies beneath it with every frame: place it
// on a plain parent (a card, a strip), never over a plot.
class ConsoleMeterView final : public QWidget, public ConsoleTicking {
public:
    explicit ConsoleMeterView(LiveMeterSources sources, std::optional<Uuid> busId = std::nullopt, bool horizontal = false,
                              QWidget* parent = nullptr);
    ~ConsoleMeterView() override;

    // Takes the two values over and redraws.
    void setValues(std::optional<Uuid> busId, bool horizontal);
    bool consoleTick(std::int64_t frame) override;
    const ConsoleMeter& meter() const { return meter_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Drawn {
        DrawPlan plan;
        QSize size;
    };
    LiveMeterSources sources_;
    ConsoleMeter meter_;
    std::optional<Drawn> pending_;  // the last tick's drawing, to paint
    std::optional<Drawn> shown_;    // what the last paint drew
    DrawPlan scratch_;              // where the next tick draws, with the storage of a plan done with
};

// The drawn master and bus spectra on the controller's polled spectrum snapshot: every bus (or one
// alone), optionally in third octaves, with or without the dashed peak holds, or faint as an overlay.
// It redraws on every second tick (15 Hz) when the snapshot or the buses changed since it last
// drew, so a frozen or stopped spectrum is drawn once. As an overlay it keeps what
// it drew as an image in device pixels and copies it until the snapshot, its options or its frame
// change. Its curves and fills are
// translucent, so Qt repaints what lies beneath it with every frame: give it a parent of its own
// that paints opaquely, never strips or plots beside it.
class ConsoleSpectrumView final : public QWidget, public ConsoleTicking {
public:
    // The snapshot comes from the meters, the buses from the bus list, the processing flag from the status.
    ConsoleSpectrumView(const Meters& meters, StatusReadings& status, BusReadings& buses,
                        std::optional<Uuid> busId = std::nullopt, bool overlay = false, QWidget* parent = nullptr);
    ~ConsoleSpectrumView() override;

    // Each setter redraws at once.
    void setBusId(std::optional<Uuid> busId);
    void setOverlay(bool overlay);
    void setOctave(bool octave);
    void setPeakHold(bool peakHold);
    // Whether it draws the level grid itself (off where its parent draws the grid beneath it).
    void setGrid(bool grid);
    const ConsoleSpectrumPlan::Options& options() const { return options_; }

    // What a paint draws now, at the view's size.
    DrawPlan plan() const;
    bool consoleTick(std::int64_t frame) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Kept;
    // Unchanged checks (15 a second) after which a stopped spectrum counts as settled.
    static constexpr int kSettledChecks = 15;

    const Meters& meters_;
    StatusReadings& status_;
    BusReadings& buses_;
    ConsoleSpectrumPlan::Options options_;
    std::unique_ptr<Kept> kept_;
};

}  // namespace veltro
