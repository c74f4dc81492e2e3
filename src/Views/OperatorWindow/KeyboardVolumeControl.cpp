/*
 * Builds a strip with a symbol, a status sentence and up to three buttons for volume key control.
 * Clicks go to the VolumeMonitor, while the sentence is read from MasterReadings, whose changed
 * signal also leads to refresh(). Text and button visibility are set in refresh() and colours in
 * updateColors(); the constructor runs both once, and a palette change repeats only the colours.
 */
#include "Views/OperatorWindow/KeyboardVolumeControl.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "Network/Documents/MasterReadings.hpp"
#include "Controller/VolumeMonitor.hpp"
#include "Views/Widgets/Kit/SymbolIcon.hpp"
#include "Views/Widgets/Kit/WidgetMapping.hpp"
#include "Views/Settings/Core/KeyboardVolumeTexts.hpp"
#include "Views/Support/Core/DesktopTexts.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Support/Watch.hpp"
#include "Views/Support/WrappedLabel.hpp"

namespace veltro {

namespace {
constexpr int kSpacing = 12;
constexpr int kSideInset = 16;
constexpr int kEdgeInset = 6;
constexpr int kSymbolGap = 5;
constexpr int kVolumeSymbolSize = 14;

QPushButton* volumeButton(const char* text, const QString& name, QWidget* parent) {
    auto* button = new QPushButton(qtext(text), parent);
    button->setObjectName(name);
    applyControlSize(button, ControlSize::Small);
    return button;
}
}  // namespace

// Both references and the texts are kept, not copied, so they must outlive the strip. The button
// captions are read from texts_ in the initializer list, which works because the header declares
// texts_ ahead of the buttons; moving it below them would read an unset reference.
KeyboardVolumeControl::KeyboardVolumeControl(MasterReadings& master, VolumeMonitor& volumeMonitor,
                                             const settings::KeyboardVolumeTexts& texts, QWidget* parent)
    : QWidget(parent),
      texts_(texts),
      master_(master),
      volumeMonitor_(volumeMonitor),
      symbol_(new QLabel(this)),
      status_(new WrappedLabel(this)),
      enable_(volumeButton(texts_.keyboardEnableButton, QStringLiteral("enableKeyboardControl"), this)),
      check_(volumeButton(texts_.keyboardCheckButton, QStringLiteral("checkPermission"), this)),
      settings_(volumeButton(texts_.desktop.openKeyboardSettings, QStringLiteral("openKeyboardSettings"), this)) {
    symbol_->setObjectName(QStringLiteral("keyboardSymbol"));
    status_->setObjectName(QStringLiteral("keyboardStatus"));
    setPlainToolTip(check_, qtext(texts_.desktop.keyboardCheckHelp));
    status_->setFont(ViewTheme::font(TextStyle::Caption));
    status_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    auto* label = new QHBoxLayout;
    label->setSpacing(kSymbolGap);
    label->addWidget(symbol_, 0, Qt::AlignVCenter);
    // The stretch of 1 here and on the label layout gives spare width to the sentence, while the
    // symbol and the buttons keep their own size.
    label->addWidget(status_, 1, Qt::AlignVCenter);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kSideInset, kEdgeInset, kSideInset, kEdgeInset);
    row->setSpacing(kSpacing);
    row->addLayout(label, 1);
    row->addWidget(enable_, 0, Qt::AlignVCenter);
    row->addWidget(check_, 0, Qt::AlignVCenter);
    row->addWidget(settings_, 0, Qt::AlignVCenter);

    // The monitor publishes its new sentence to the controller, which this strip follows.
    connect(enable_, &QPushButton::clicked, this, [this]() {
        volumeMonitor_.requestKeyboardControl();
        // Read again at once, because button visibility comes from the monitor and has no signal
        // of its own here; the watch below follows the sentence alone.
        refresh();
    });
    connect(check_, &QPushButton::clicked, this, [this]() {
        volumeMonitor_.refreshKeyboardControl();
        refresh();
    });
    // Needs no refresh: a sentence that changes later arrives through the watch.
    connect(settings_, &QPushButton::clicked, this, [this]() { volumeMonitor_.openAccessibilitySettings(); });
    watch(this, [this]() { refresh(); }, master_.keyboardStatus().changed);
    updateColors();
    refresh();
}

// Can be called at any time and as often as needed, since it derives everything from the current
// readings and keeps nothing between calls.
void KeyboardVolumeControl::refresh() {
    setPlainLabel(status_, qtext(master_.keyboardStatus().get()));
    settings_->setVisible(volumeMonitor_.hasAccessibilitySettings());
    // An X11 key grab asks nobody for access: nothing to enable beyond what the check looks for.
    enable_->setVisible(volumeMonitor_.asksForKeyboardAccess());
}

void KeyboardVolumeControl::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The symbol is a pixmap drawn in a fixed colour, so it would keep the old shade after a
    // switch between light and dark.
    if (event->type() == QEvent::PaletteChange) updateColors();
}

void KeyboardVolumeControl::updateColors() {
    const QColor secondary = ViewTheme::color(ColorRole::Secondary, ViewTheme::appearanceOf(this));
    symbol_->setPixmap(SymbolIcon(qtext(texts_.keyboardSymbol), secondary, kVolumeSymbolSize).pixmap());
    // Starts from the label's own palette so that only the text colour differs. Setting it on the
    // child sends no palette change to this strip, so changeEvent is not entered again.
    QPalette palette = status_->palette();
    palette.setColor(QPalette::WindowText, secondary);
    status_->setPalette(palette);
}

}  // namespace veltro
