/*
 * Builds the software update box of the settings page and keeps it in step with the update
 * checker. The constructor creates the widgets, wires user actions to the checker and subscribes
 * refresh() to five of its observables, so a click changes the checker and the display follows
 * from the published state. The age of the last check also grows with time alone, so a one-shot
 * timer that re-arms itself rewrites that line while the view is visible. showEvent starts the
 * timer; hideEvent and the destructor cancel it.
 */
#include "Views/Settings/UpdateSettingsView.hpp"

#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <chrono>

#include "Network/UpdateChecker.hpp"
#include "Platform/Async/Clock.hpp"
#include "Views/Widgets/Kit/SymbolIcon.hpp"
#include "Views/Widgets/Kit/WidgetMapping.hpp"
#include "Views/Settings/Core/UpdateTexts.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Support/Watch.hpp"

namespace veltro {

namespace {

constexpr int kStatusSpacing = 4;
constexpr int kOfferSpacing = 6;
constexpr int kOfferSymbolSize = 16;
constexpr int kBusyWidth = 60;
constexpr int kBusyHeight = 10;
constexpr auto kAgeRefresh = std::chrono::seconds(1);

void setSettingsForeground(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

}  // namespace

UpdateSettingsView::UpdateSettingsView(UpdateChecker& checker, const settings::UpdateTexts& texts, QWidget* parent)
    : QWidget(parent), texts_(texts), checker_(checker) {
    setObjectName(QStringLiteral("updateSettings"));
    auto* box = new QGroupBox(qtext(texts_.updatesSectionTitle), this);
    box->setObjectName(QStringLiteral("updateSettingsBox"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(box);
    auto* rows = new QVBoxLayout(box);

    auto* status = new QHBoxLayout;
    auto* lines = new QVBoxLayout;
    lines->setSpacing(kStatusSpacing);
    currentVersion_ = new QLabel(box);
    currentVersion_->setObjectName(QStringLiteral("updateCurrentVersion"));
    lastChecked_ = new QLabel(box);
    lastChecked_->setObjectName(QStringLiteral("updateLastChecked"));
    lastChecked_->setFont(ViewTheme::font(TextStyle::Caption));
    lines->addWidget(currentVersion_);
    lines->addWidget(lastChecked_);
    status->addLayout(lines);
    status->addStretch(1);
    busy_ = new QProgressBar(box);
    busy_->setObjectName(QStringLiteral("updateChecking"));
    // An equal minimum and maximum of 0 turns QProgressBar into an indeterminate busy indicator,
    // as there is no percentage to show.
    busy_->setRange(0, 0);
    busy_->setTextVisible(false);
    busy_->setFixedSize(kBusyWidth, kBusyHeight);
    checkNow_ = new QPushButton(qtext(texts_.checkNow), box);
    checkNow_->setObjectName(QStringLiteral("updateCheckNow"));
    applyControlSize(checkNow_, ControlSize::Small);
    status->addWidget(busy_, 0, Qt::AlignVCenter);
    status->addWidget(checkNow_, 0, Qt::AlignVCenter);
    rows->addLayout(status);

    autoCheck_ = new QCheckBox(qtext(texts_.autoCheck), box);
    autoCheck_->setObjectName(QStringLiteral("updateAutoCheck"));
    rows->addWidget(autoCheck_);

    // The offer's symbol, text and button share one parent widget, so refresh() shows or hides all
    // three with a single call.
    offer_ = new QWidget(box);
    offer_->setObjectName(QStringLiteral("updateOffer"));
    auto* offer = new QHBoxLayout(offer_);
    offer->setContentsMargins(0, 0, 0, 0);
    offer->setSpacing(kOfferSpacing);
    offerSymbol_ = new QLabel(offer_);
    offerSymbol_->setObjectName(QStringLiteral("updateOfferSymbol"));
    offerText_ = new QLabel(offer_);
    offerText_->setObjectName(QStringLiteral("updateOfferText"));
    download_ = new QPushButton(qtext(texts_.download), offer_);
    download_->setObjectName(QStringLiteral("updateOfferDownload"));
    applyControlSize(download_, ControlSize::Small);
    offer->addWidget(offerSymbol_);
    offer->addWidget(offerText_);
    offer->addStretch(1);
    offer->addWidget(download_);
    rows->addWidget(offer_);

    // "Check Now" only starts the check; the indicator follows isChecking.
    connect(checkNow_, &QPushButton::clicked, this, [this] { checker_.checkForUpdates(false); });
    connect(autoCheck_, &QCheckBox::toggled, this, [this](bool on) { checker_.setAutoCheckOnStartup(on); });
    connect(download_, &QPushButton::clicked, this, [this] { checker_.downloadUpdate(); });

    watch(this, [this] { refresh(); }, checker_.updateAvailable.changed, checker_.latestVersion.changed,
          checker_.lastChecked.changed, checker_.isChecking.changed, checker_.autoCheckOnStartup.changed);
    // Both calls use widgets created above, whose pointers have no initial value in the class, so
    // they must stay after the construction code.
    updateColors();
    refresh();
}

// A pending tick holds a callback that captures this, so it has to be cancelled before the view
// goes away.
UpdateSettingsView::~UpdateSettingsView() { stopTick(); }

void UpdateSettingsView::refresh() {
    setPlainLabel(currentVersion_, qtext(settings::currentVersionLine(checker_.installedVersion())));
    refreshLastChecked();
    const bool checking = checker_.isChecking.get();
    // The indicator and the button swap places, so exactly one is switched on and no second check
    // can be clicked while one runs.
    busy_->setVisible(checking);
    checkNow_->setVisible(!checking);
    // A build without an endpoint never checks: both controls are off and say why.
    const bool possible = checker_.hasEndpoint();
    const QString why = possible ? QString() : qtext(texts_.noEndpoint);
    checkNow_->setEnabled(possible);
    autoCheck_->setEnabled(possible);
    setPlainToolTip(checkNow_, why);
    setPlainToolTip(autoCheck_, why);
    {
        // setChecked would otherwise emit toggled, and the constructor's handler would write the
        // displayed value back to the checker. Without an endpoint the box is shown unchecked even
        // when the checker's switch is on, so that write would turn the switch off.
        const QSignalBlocker block(autoCheck_);
        autoCheck_->setChecked(possible && checker_.autoCheckOnStartup.get());
    }
    const auto& record = checker_.latestVersion.get();
    // The offer line needs the version from the record, so an update flagged while the record is
    // still empty stays hidden, and the record is read only when it exists.
    const bool offered = checker_.updateAvailable.get() && record.has_value();
    offer_->setVisible(offered);
    if (offered) setPlainLabel(offerText_, qtext(settings::offerLine(record->version)));
}

void UpdateSettingsView::refreshLastChecked() {
    if (!checker_.hasEndpoint()) {
        setPlainLabel(lastChecked_, qtext(texts_.noEndpoint));
        return;
    }
    setPlainLabel(lastChecked_,
                  qtext(settings::lastCheckedLine(checker_.lastChecked.get(), checker_.clock().wallSeconds(), texts_)));
}

// No tick runs while the view is hidden, so the age may be out of date and is rewritten at once
// instead of a second later.
void UpdateSettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refreshLastChecked();
    scheduleTick();
}

void UpdateSettingsView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    stopTick();
}

void UpdateSettingsView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The colours are set as fixed values and do not follow a new palette by themselves.
    // updateColors() changes only child widgets, so it does not bring this event back to the view.
    if (event->type() == QEvent::PaletteChange) updateColors();
}

void UpdateSettingsView::scheduleTick() {
    // A nonzero id means a tick is already pending; returning here keeps repeated show events from
    // starting a second chain.
    if (tick_ != 0) return;
    // The executor is remembered because stopTick() must cancel the id on the same executor that
    // issued it.
    tickExecutor_ = ViewServices::current().executor;
    tick_ = tickExecutor_->postAfter(kAgeRefresh, [this] {
        // The id is spent once the callback runs, and scheduleTick() would refuse to re-arm while
        // it is nonzero.
        tick_ = 0;
        refreshLastChecked();
        if (isVisible()) scheduleTick();
    });
}

void UpdateSettingsView::stopTick() {
    // This also guards tickExecutor_, which is null until the first tick is scheduled.
    if (tick_ == 0) return;
    (void)tickExecutor_->cancel(tick_);
    tick_ = 0;
}

void UpdateSettingsView::updateColors() {
    const Appearance appearance = ViewTheme::appearanceOf(this);
    const QColor blue = ViewTheme::color(ColorRole::Blue, appearance);
    setSettingsForeground(lastChecked_, ViewTheme::color(ColorRole::Secondary, appearance));
    setSettingsForeground(offerText_, blue);
    // The colour is drawn into the pixmap, so the symbol has to be rendered again for each
    // appearance.
    offerSymbol_->setPixmap(SymbolIcon(qtext(texts_.offerSymbol), blue, kOfferSymbolSize).pixmap());
    download_->setStyleSheet(prominentButtonStyle(ViewTheme::color(ColorRole::Accent, appearance)));
}

}  // namespace veltro
