/*
 * Builds one bus's row and keeps its widgets in step with three values: the bus's config, whether
 * it waits, and the row's own volume. The owner pushes new values in through setConfig, while the
 * user's changes go out through the callbacks given to the constructor. Both paths end in
 * display(), which paints the widgets from those values. The volume is kept apart from the config
 * so that a drag shows at once and tiny differences in the bus's level don't move the slider.
 */
#include "Views/TrayPanel/OutputBusRow.hpp"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QShowEvent>
#include <QVBoxLayout>

#include "Views/Support/PlainText.hpp"
#include "Views/Widgets/Controls/ProgramMuteNote.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Support/WidgetHelpers.hpp"
#include "Views/TrayPanel/Core/TrayPanelRules.hpp"
#include "Views/TrayPanel/SymbolButton.hpp"
#include "Views/Widgets/Kit/ElidedLabel.hpp"
#include "Views/Widgets/Kit/RoleShapes.hpp"
#include "Views/Widgets/Kit/SteppedSlider.hpp"
#include "Views/Widgets/LiveViews/BusMeterView.hpp"
#include "Views/Widgets/LiveViews/BusSidebar.hpp"
#include "Views/Support/KeyboardFocus.hpp"
#include "Views/Support/Core/QuantityText.hpp"

namespace veltro {

namespace {

constexpr int kBusDotSize = 6;

// An inset divider: the line padded left and right.
QWidget* insetDivider(int inset) {
    // Made without a parent; the layout it is added to takes it over. The padding belongs to the
    // box, so hiding the box removes the line and its inset together.
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("rowDivider"));
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(QMargins(inset, 0, inset, 0));
    layout->setSpacing(0);
    layout->addWidget(new DividerLine);
    return box;
}

}  // namespace

// The fine step serves the pointer, and the key grid makes keys and wheel move by half decibels.
// The slider has no parent yet, so the caller must put it into a layout.
SteppedSlider* trayVolumeSlider(const QString& objectName) {
    auto* s = new SteppedSlider(SteppedScale(traypanel::kSliderMinimumDb, traypanel::kSliderMaximumDb, traypanel::kSliderStepDb));
    s->setObjectName(objectName);
    s->setValueUnit(support::kDecibels);
    s->setKeyGrid(traypanel::kSliderKeyGridDb);
    s->setFocusPolicy(Qt::StrongFocus);
    s->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return s;
}

OutputBusRow::OutputBusRow(LiveMeterSources meters, const OutputBusConfig& config, bool waiting,
                           std::function<void(float)> onVolumeChange, std::function<void()> onMuteToggle,
                           std::function<void()> onUnmuteProgramMute, QWidget* parent)
    : QWidget(parent), config_(config), waiting_(waiting), onVolumeChange_(std::move(onVolumeChange)),
      onMuteToggle_(std::move(onMuteToggle)), dot_(new RoleDot(ColorRole::Grey, kBusDotSize)), name_(new ElidedLabel),
      level_(namedPlainLabel(QStringLiteral("busLevel"), ViewTheme::font(TextStyle::Caption))),
      mute_(new SymbolButton(QStringLiteral("speaker.wave.1"), ColorRole::Primary, symbolSize(TextStyle::Caption))),
      meter_(new BusMeterView(meters, config.id, traypanel::kMeterHeight, false)),
      slider_(trayVolumeSlider(QStringLiteral("busSlider"))),
      programMute_(new ProgramMuteNote(std::move(onUnmuteProgramMute))),
      divider_(insetDivider(12)) {
    setObjectName(QStringLiteral("busRow"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    dot_->setObjectName(QStringLiteral("enabledDot"));
    name_->setObjectName(QStringLiteral("busName"));
    name_->setFont(ViewTheme::font(TextStyle::Subheadline));
    mute_->setObjectName(QStringLiteral("busMute"));
    markSilencingAction(mute_);
    meter_->setObjectName(QStringLiteral("meter"));
    meter_->setFixedWidth(traypanel::kMeterWidth);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    // The side margins equal the divider's inset of 12, so the line starts and ends level with the
    // row's content.
    column->setContentsMargins(12, 6, 12, 6);
    column->setSpacing(4);
    auto* top = new QHBoxLayout;
    top->addWidget(dot_, 0, Qt::AlignVCenter);
    top->addWidget(name_, 1, Qt::AlignVCenter);
    top->addWidget(level_, 0, Qt::AlignVCenter);
    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(6);
    bottom->addWidget(mute_, 0, Qt::AlignVCenter);
    bottom->addWidget(meter_, 0, Qt::AlignVCenter);
    bottom->addWidget(slider_, 1, Qt::AlignVCenter);
    column->addLayout(top);
    column->addLayout(bottom);
    column->addWidget(programMute_);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(content);
    // Outside the padded content, since the divider brings its own inset and would otherwise be
    // indented twice.
    outer->addWidget(divider_);

    // A click only reports. The symbol and the level text change when setConfig brings the bus's
    // new mute state.
    connect(mute_, &QAbstractButton::clicked, this, [this] { onMuteToggle_(); });
    connect(slider_, &SteppedSlider::valueChosen, this, [this](double raw) {
        // The row's level is set and painted before it is reported, so a setConfig caused by the
        // report already compares against the new level. A report of -4.8 becomes -5.0, and
        // display() puts that value back on the slider.
        volumeDb_ = traypanel::chosenLevel(raw, volumeDb_);
        display();
        onVolumeChange_(volumeDb_);
    });
    display();
}

void OutputBusRow::setConfig(const OutputBusConfig& config, bool waiting,
                             const std::optional<support::ProgramMuteLook>& programMute) {
    config_ = config;
    waiting_ = waiting;
    programMute_->display(programMute);
    // While hidden the row leaves its level alone, because showEvent takes the bus's level in full
    // anyway. On screen it follows only past the threshold, so a bus that echoes nearly the same
    // level doesn't shift the handle.
    if (isVisible()) volumeDb_ = traypanel::followedRowLevel(volumeDb_, config_.volumeDb);
    display();
    meter_->refresh();
}

// The cast relies on the constructor having made dot_ a RoleDot; display() depends on the same
// thing.
ColorRole OutputBusRow::dotColor() const { return static_cast<const RoleDot*>(dot_)->role(); }

void OutputBusRow::setDividerVisible(bool visible) { divider_->setVisible(visible); }

QAbstractButton* OutputBusRow::muteButton() const { return mute_; }

QWidget* OutputBusRow::slider() const { return slider_; }

void OutputBusRow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, such as a minimized window being restored.
    // The row was not hidden by the program then, so it keeps its level.
    if (event->spontaneous()) return;
    // Taken without the threshold: a row left at -6.0 whose bus is at -6.04 now shows -6.04, so
    // small differences don't outlast a reopening.
    volumeDb_ = config_.volumeDb;
    display();
}

// Safe to repeat after every change, since it reads only the stored values and changes none of
// them.
void OutputBusRow::display() {
    name_->setFullText(qtext(config_.name));
    const QString name = qtext(config_.name);
    // This runs at every step of a drag, and setting an accessible name notifies assistive tools,
    // so the names are set only when the bus's name differs.
    if (accessibleName() != name) {
        setAccessibleName(name);
        mute_->setAccessibleName(name + QStringLiteral(" mute"));
        slider_->setAccessibleName(name + QStringLiteral(" volume"));
    }
    showBusStatusDot(*static_cast<RoleDot*>(dot_), config_, waiting_);
    // Mute comes from the config but the level from the row, so during a drag the text follows the
    // handle rather than the bus's last reported level.
    setPlainLabelIfChanged(level_, qtext(traypanel::busLevelText(config_.isMuted, volumeDb_)));
    mute_->setSymbol(config_.isMuted ? QStringLiteral("speaker.slash") : QStringLiteral("speaker.wave.1"),
                     config_.isMuted ? ColorRole::Red : ColorRole::Primary);
    // The slider gets the row's own level, which keeps handle and text in agreement even where the
    // bus differs by less than the threshold.
    slider_->setModelValue(volumeDb_);
}

}  // namespace veltro
