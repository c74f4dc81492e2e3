/*
 * Builds a fixed warning row, symbol then caption text, on a yellow tinted panel. Everything
 * happens in the constructor; nothing here updates or hides the banner afterwards, so that is left
 * to whoever holds it.
 */
#include "Views/Widgets/Controls/NoAudioSessionBanner.hpp"

#include <QHBoxLayout>
#include <QLabel>

#include "Views/Support/Core/DesktopTexts.hpp"
#include "Views/Support/KeyboardFocus.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Support/WidgetHelpers.hpp"
#include "Views/Widgets/Kit/RoleShapes.hpp"
#include "Views/Support/WrappedLabel.hpp"

namespace veltro {

// `texts` is held by reference, not copied, so the object passed must outlive the banner.
NoAudioSessionBanner::NoAudioSessionBanner(const support::DesktopTexts& texts, QWidget* parent)
    : TintedPanel(ColorRole::Yellow, kBannerOpacity, parent), texts_(texts) {
    setObjectName(QStringLiteral("noAudioSessionBanner"));
    markBanner(this);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 12, 6);
    auto* text = new WrappedLabel;
    text->setObjectName(QStringLiteral("noAudioSessionText"));
    text->setFont(ViewTheme::font(TextStyle::Caption));
    text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setPlainLabel(text, qtext(texts_.noAudioSessionBanner));
    row->addWidget(new RoleSymbol(QStringLiteral("exclamationmark.triangle.fill"), ColorRole::Yellow,
                                  symbolSize(TextStyle::Caption)));
    // The stretch gives the text all the width the symbol leaves, and it wraps within that.
    row->addWidget(text, 1);
}

}  // namespace veltro
