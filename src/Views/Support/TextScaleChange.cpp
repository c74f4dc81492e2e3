#include "Views/Support/TextScaleChange.hpp"

#include <QApplication>
#include <QFont>
#include <QLayout>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "Views/Support/ViewTheme.hpp"

namespace veltro {

namespace {

// The pixel size a widget's font has at the normal scale, and the size it was last given from it.
constexpr const char* kNormalPixels = "textNormalPixels";
constexpr const char* kGivenPixels = "textGivenPixels";

}  // namespace

std::optional<int> TextScaleChange::rescaledPixels(QWidget& widget, double from, double to) {
    if (!widget.testAttribute(Qt::WA_SetFont)) return std::nullopt;
    const int pixels = widget.font().pixelSize();
    if (pixels <= 0 || !(from > 0.0) || !(to > 0.0)) return std::nullopt;
    // A font the widget was given since the last change was made at `from`.
    const QVariant given = widget.property(kGivenPixels);
    const double normal = given.isValid() && given.toInt() == pixels ? widget.property(kNormalPixels).toDouble()
                                                                    : static_cast<double>(pixels) / from;
    const int scaled = std::max(1, static_cast<int>(std::lround(normal * to)));
    widget.setProperty(kNormalPixels, normal);
    widget.setProperty(kGivenPixels, scaled);
    return scaled;
}

void TextScaleChange::apply(FontScale scale) {
    if (scale == ViewTheme::fontScale()) return;
    const double from = ViewTheme::textScale();
    ViewTheme::setFontScale(scale);
    const double to = ViewTheme::textScale();
    if (!QApplication::instance()) return;
    // Every size is worked out first: a widget that sets its children's fonts itself when its own
    // changes (from the theme, already at the new scale) leaves them alone below.
    struct Change {
        QPointer<QWidget> widget;
        int before, after;
    };
    std::vector<Change> changes;
    const QWidgetList widgets = QApplication::allWidgets();
    for (QWidget* widget : widgets)
        if (const auto pixels = rescaledPixels(*widget, from, to))
            changes.push_back({widget, widget->font().pixelSize(), *pixels});
    for (const Change& change : changes) {
        if (!change.widget || change.widget->font().pixelSize() != change.before || change.before == change.after) continue;
        QFont font = change.widget->font();
        font.setPixelSize(change.after);
        change.widget->setFont(font);
    }
    // Last, so that what sizes itself on the application font's change finds its children's new fonts.
    QApplication::setFont(ViewTheme::systemFont());
    for (QWidget* widget : QApplication::allWidgets()) {
        widget->updateGeometry();
        if (QLayout* layout = widget->layout()) layout->invalidate();
        widget->update();
    }
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->layout()) widget->layout()->activate();
}

}  // namespace veltro
