#pragma once

class QString;
class QWidget;

namespace veltro {

// How wide a dialog has to be for the window manager to show its whole title: the title in the
// application's font made bold (title bars draw bold), the frame's icon and buttons beside it;
// at most the width of the screen the dialog is on (its free area, a margin left), so a title
// longer than the screen is the only one the frame cuts.
class TitleWidth {
public:
    static int needed(const QWidget& dialog, const QString& title);
    // The frame's icon and buttons, and the title bar's own margins.
    static constexpr int kFrameButtons = 160;
    static constexpr int kScreenMargin = 24;
};

}  // namespace veltro
