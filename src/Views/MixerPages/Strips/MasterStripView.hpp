#pragma once

#include <QWidget>

#include "Views/MixerPages/Strips/Core/MasterStripPresenter.hpp"
#include "Views/Widgets/LiveViews/Core/LiveMeterSources.hpp"

class QLabel;

namespace veltro {

class BusMeterView;
class MasterControl;
class StripToggle;
class VerticalFader;

// The master strip: "MASTER", the master meter, the level readout ("MUTED" while muted), the master
// fader and the mute button on a dark rounded panel. It keeps nothing itself: it shows its
// presenter's master level and mute and changes them through it. The panel is dark in
// either appearance, so the strip always draws with the dark values. Main thread only.
class MasterStripView final : public QWidget {
public:
    MasterStripView(MasterControl& master, LiveMeterSources meters, QWidget* parent = nullptr);
    ~MasterStripView() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Controls {
        QLabel* title = nullptr;
        BusMeterView* meter = nullptr;
        QLabel* readout = nullptr;
        VerticalFader* fader = nullptr;
        StripToggle* mute = nullptr;
    };

    void refresh();

    MasterStripPresenter presenter_;
    Controls c_;
};

}  // namespace veltro
