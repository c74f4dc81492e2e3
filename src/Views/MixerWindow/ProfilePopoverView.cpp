/*
 * Shows the stored profiles as a list of rows in a popover, lets the user switch to one and saves
 * the current state. A click goes to the presenter, which either accepts the choice, after which
 * the list is read again, or leaves a question to be shown inside the popover. Every refresh ends
 * in showRows(), which matches the row widgets to the presenter's names, marks the active one and
 * refits the frame. reread() asks the presenter to read again first; a change of the active
 * profile alone goes straight to showRows(). The scroll area around the rows gives up height when
 * the screen is short.
 */
#include "Views/MixerWindow/ProfilePopoverView.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "Views/Widgets/Kit/ElidedLabel.hpp"
#include "Views/Widgets/Kit/PopoverFrame.hpp"
#include "Views/MixerWindow/ProfileSaveQuestion.hpp"
#include "Views/Widgets/Kit/RoleShapes.hpp"
#include "Views/Widgets/Kit/SymbolIcon.hpp"
#include "Views/Widgets/Controls/UnsavedChangesQuestion.hpp"
#include "Views/Widgets/Kit/WidgetMapping.hpp"
#include "Views/MixerWindow/Core/ProfilePopoverRules.hpp"
#include "Views/Support/KeyboardFocus.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Support/RowReconciler.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Support/Watch.hpp"
#include "Views/Widgets/LiveViews/Core/ControlFaces.hpp"

namespace veltro {

namespace {


// The save symbol beside subheadline text.
constexpr int kSaveSymbolBox = 14;
// Rows the list shows at the least where the screen is short.
constexpr int kLeastRowsShown = 3;
// Wider than the one pixel by which paintEvent() insets the ring, so the ring has space between
// the row's edge and its content.
constexpr int kRowRingMargin = 3;

// The rows, as tall as they are where the screen has room; the frame shortens it to what fits on
// the screen and the rest scrolls.
class RowsScroll final : public QScrollArea {
public:
    RowsScroll() {
        setObjectName(QStringLiteral("profileRowsScroll"));
        setFrameShape(QFrame::NoFrame);
        // The rows are stretched to the viewport's width. As there is no horizontal scroll bar, a
        // long name has to be cut by its label instead of widening the row.
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        scrollWithItsControls(this);
        viewport()->setAutoFillBackground(false);
    }
    // QScrollArea's own hint is capped at a multiple of the font height, which would make a long
    // list scroll even on a tall screen. This one asks for the full height of the rows, and keeps
    // width for the vertical bar whether or not it shows.
    QSize sizeHint() const override {
        const QSize rows = widget() != nullptr ? widget()->sizeHint() : QSize();
        return {rows.width() + verticalScrollBar()->sizeHint().width(), rows.height()};
    }
    // Rows added or shown change the wanted height: the popover takes it.
    bool eventFilter(QObject* watched, QEvent* event) override {
        // QScrollArea already filters the events of the widget it holds, so no filter has to be
        // installed. The event is still passed on, since the base class needs it for its own
        // scrolling.
        if (watched == widget() && event->type() == QEvent::LayoutRequest) updateGeometry();
        return QScrollArea::eventFilter(watched, event);
    }
    QSize minimumSizeHint() const override {
        const int rows = widget() != nullptr ? widget()->sizeHint().height() : 0;
        // An estimate from the font, not from real rows. With a font 16 high and a spacing of 8 it
        // gives 3 * 24 = 72: a list 200 high may shrink to 72, while a list only 24 high keeps 24
        // and an empty one asks for nothing.
        const int least = kLeastRowsShown * (fontMetrics().height() + mixerwindow::kPopoverSpacing);
        return {0, std::min(rows, least)};
    }
};

}  // namespace

// ---- Row

ProfilePopoverRow::ProfilePopoverRow(const std::string& name, QWidget* parent)
    : QAbstractButton(parent),
      name_(name),
      dot_(new RoleDot(ColorRole::Green, mixerwindow::kActiveDotSize)),
      nameLabel_(new ElidedLabel),
      badge_(new QLabel) {
    setObjectName(QStringLiteral("profileRow"));
    dot_->setObjectName(QStringLiteral("dot"));
    static_cast<RoleDot*>(dot_)->setLit(active_);
    setAccessibleName(qtext(name));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);

    nameLabel_->setObjectName(QStringLiteral("profileName"));
    nameLabel_->setFont(ViewTheme::font(TextStyle::Subheadline));
    static_cast<ElidedLabel*>(nameLabel_)->setFullText(qtext(name));
    // Presses on the name, and on the badge below, land on the row, so the whole row acts as one
    // button.
    nameLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    badge_->setObjectName(QStringLiteral("activeBadge"));
    QFont badgeFont = ViewTheme::font(TextStyle::Caption2, FontWeight::Bold, true);
    badgeFont.setPixelSize(ViewTheme::textPixels(mixerwindow::kBadgePixelSize));
    badge_->setFont(badgeFont);
    setPlainLabel(badge_, qtext(mixerwindow::kActiveBadge));
    badge_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Hidden here because setActiveProfile() returns early when the state has not changed and so
    // would not hide it on a row that is never active.
    badge_->hide();

    // Room around the content for the focus ring.
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(kRowRingMargin, kRowRingMargin, kRowRingMargin, kRowRingMargin);
    layout->addWidget(dot_, 0, Qt::AlignVCenter);
    layout->addWidget(nameLabel_, 1, Qt::AlignVCenter);
    layout->addWidget(badge_, 0, Qt::AlignVCenter);
    restyle();
}

// The active row is disabled: it cannot be chosen again, and Tab passes over it. The early return
// matters because showRows() calls this for every row on each refresh.
void ProfilePopoverRow::setActiveProfile(bool active) {
    if (active == active_) return;
    active_ = active;
    static_cast<RoleDot*>(dot_)->setLit(active);
    badge_->setVisible(active);
    setEnabled(!active);
    restyle();
}

QSize ProfilePopoverRow::sizeHint() const { return layout()->sizeHint(); }
QSize ProfilePopoverRow::minimumSizeHint() const { return layout()->minimumSize(); }

// A plain button: no bezel, the content is all it shows; the current row is marked by its ring,
// also when the popover gave it the focus on opening.
void ProfilePopoverRow::paintEvent(QPaintEvent*) {
    if (!hasFocus()) return;
    QPainter painter(this);
    paintFocusRing(painter, QRectF(rect()).adjusted(1.0, 1.0, -1.0, -1.0), 4.0, this);
}

// Return and Enter choose the row as Space does.
void ProfilePopoverRow::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        // click() emits the same clicked signal as the mouse, so both take one path. Returning
        // without the base class leaves the event accepted, and the key does not travel on to the
        // popover.
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void ProfilePopoverRow::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) restyle();
}

void ProfilePopoverRow::restyle() {
    const Appearance appearance = ViewTheme::appearanceOf(this);
    // Only the name's colour depends on the active state; the badge keeps its green and is shown
    // or hidden instead.
    setTextColor(nameLabel_, ViewTheme::color(active_ ? ColorRole::Primary : ColorRole::Secondary, appearance));
    setTextColor(badge_, ViewTheme::color(ColorRole::Green, appearance));
}

// ---- Popover content

ProfilePopoverView::ProfilePopoverView(ProfileReadings& profiles, ProfileCommands& commands, QWidget* parent)
    : QWidget(parent),
      presenter_(profiles, commands),
      title_(new QLabel),
      empty_(new QLabel),
      save_(new QToolButton),
      question_(new UnsavedChangesQuestion(presenter_.profileSwitch(), [this] { reread(); })),
      saveQuestion_(new ProfileSaveQuestion(presenter_.profileSwitch(), [this] { reread(); })) {
    // Both questions work on the presenter's one profile switch and call reread() through their
    // callback, so an answer given there updates the list just as a direct choice does.
    setObjectName(QStringLiteral("ProfilePopoverView"));
    setAccessibleName(qtext(mixerwindow::kPopoverTitle));
    // The width never changes, so fitting the frame is a matter of height alone.
    setFixedWidth(mixerwindow::kPopoverWidth);

    title_->setObjectName(QStringLiteral("title"));
    title_->setFont(ViewTheme::font(TextStyle::Headline));
    setPlainLabel(title_, qtext(mixerwindow::kPopoverTitle));
    empty_->setObjectName(QStringLiteral("noProfiles"));
    empty_->setFont(ViewTheme::font(TextStyle::Caption));
    setPlainLabel(empty_, qtext(mixerwindow::kNoProfiles));

    auto* rowsScroll = new RowsScroll;
    auto* rowsHolder = new QWidget;
    rowsHolder->setObjectName(QStringLiteral("profileRows"));
    rowsLayout_ = new QVBoxLayout(rowsHolder);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(mixerwindow::kPopoverSpacing);
    // Makes the widget for a name; the reconciler keeps it and finds it again by that name.
    reconciler_ = std::make_unique<RowReconciler<std::string>>(rowsLayout_, [this](const std::string& name) {
        auto* row = new ProfilePopoverRow(name);
        // The name is captured by value, since the reference passed in need not last until the
        // click.
        connect(row, &QAbstractButton::clicked, this, [this, name] {
            // False means the choice did not go through at once, so the question is brought up to
            // date and the list stays as it is.
            if (presenter_.choose(name))
                reread();
            else
                showQuestion();
        });
        return row;
    });

    save_->setObjectName(QStringLiteral("saveCurrent"));
    save_->setAutoRaise(true);
    save_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    save_->setFont(ViewTheme::font(TextStyle::Subheadline));
    save_->setIconSize(QSize(kSaveSymbolBox, kSaveSymbolBox));
    setPlainButtonText(save_, qtext(mixerwindow::kSaveCurrent));
    // A failed or refused save is the controller's to report; the list shows what was stored.
    connect(save_, &QToolButton::clicked, this, [this] {
        if (presenter_.saveCurrent()) {
            reread();
            return;
        }
        // Reached when saveCurrent() returns false: the save then goes on by asking for a name,
        // and the question's callback rereads the list.
        saveQuestion_->askName();
    });

    auto* column = new QVBoxLayout(this);
    const QStyle* s = style();
    column->setContentsMargins(s->pixelMetric(QStyle::PM_LayoutLeftMargin), s->pixelMetric(QStyle::PM_LayoutTopMargin),
                               s->pixelMetric(QStyle::PM_LayoutRightMargin),
                               s->pixelMetric(QStyle::PM_LayoutBottomMargin));
    column->setSpacing(mixerwindow::kPopoverSpacing);
    column->addWidget(title_);
    column->addSpacing(mixerwindow::kPopoverTitleExtraSpace);
    column->addWidget(empty_);
    rowsHolder->setAutoFillBackground(false);
    // The holder already has its layout at this point, as QScrollArea expects of a widget it is
    // given. The scroll area owns it from here on.
    rowsScroll->setWidget(rowsHolder);
    // The one item with a stretch factor, so extra height goes to the rows and not to the title,
    // the questions or the save button.
    column->addWidget(rowsScroll, 1);
    column->addWidget(question_);
    column->addWidget(saveQuestion_);
    column->addWidget(new DividerLine);
    column->addWidget(save_, 0, Qt::AlignLeft);
    // Shorter than its rows where the screen is: the rows scroll.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);

    // The stored list is not read again for this, only shown again with its marks.
    watch(this, [this] { showRows(); }, presenter_.activeChanged);
    restyle();
    showRows();
}

// Defined here because deleting the reconciler through its unique_ptr needs the complete
// RowReconciler type.
ProfilePopoverView::~ProfilePopoverView() = default;



ProfilePopoverRow* ProfilePopoverView::row(const std::string& name) const {
    // The cast holds because the factory in the constructor makes nothing but ProfilePopoverRow. A
    // null stays null, and showRows() checks for it.
    return static_cast<ProfilePopoverRow*>(reconciler_->row(name));
}

void ProfilePopoverView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window
    // returns. A show by the program rereads, so profiles stored while the popover was closed
    // appear.
    if (!event->spontaneous()) reread();
}

void ProfilePopoverView::reread() {
    presenter_.reread();
    showRows();
}

void ProfilePopoverView::showQuestion() {
    // The refresh comes first: showing or hiding the question changes the height that fitFrame()
    // then measures.
    question_->refresh();
    fitFrame();
}

void ProfilePopoverView::showRows() {
    const std::vector<mixerwindow::PopoverRow> marked = presenter_.rows();
    empty_->setVisible(marked.empty());
    // Must run before the loop, which looks up row widgets by name; a newly stored profile has
    // none until now. The loop then visits inactive rows too, so the profile that was active
    // before loses its badge and can be clicked again.
    reconciler_->reconcile(presenter_.profiles());
    for (const mixerwindow::PopoverRow& r : marked)
        if (ProfilePopoverRow* widget = row(r.name)) widget->setActiveProfile(r.active);
    // The rows come first in the Tab order, so the popover opens with the focus on a row, and
    // "Save Current" follows them as it does on the screen.
    if (!reconciler_->order().empty()) QWidget::setTabOrder(row(reconciler_->order().back()), save_);
    fitFrame();
}

// The height follows the content as far as the screen allows: an open popover takes the new height.
void ProfilePopoverView::fitFrame() {
    updateGeometry();
    // The constructor reaches this before the view sits in a frame; window() is then no
    // PopoverFrame, the cast gives null and only the geometry update remains. The same holds for a
    // frame not yet on screen.
    if (auto* frame = qobject_cast<PopoverFrame*>(window()); frame != nullptr && frame->isVisible()) {
        // Layout changes are otherwise applied later, through a posted event. Activating now makes
        // the frame measure the new rows and not the old ones.
        layout()->activate();
        frame->fitOnScreen();
    }
}

void ProfilePopoverView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) restyle();
}

void ProfilePopoverView::restyle() {
    const Appearance appearance = ViewTheme::appearanceOf(this);
    setTextColor(title_, ViewTheme::color(ColorRole::Primary, appearance));
    setTextColor(empty_, ViewTheme::color(ColorRole::Secondary, appearance));
    setTextColor(save_, ViewTheme::color(ColorRole::Primary, appearance));
    // The icon is drawn in a fixed colour and does not follow the palette, so it is made again for
    // each appearance.
    save_->setIcon(SymbolIcon(qtext(mixerwindow::kSaveSymbol), ViewTheme::color(ColorRole::Primary, appearance),
                              kSaveSymbolBox)
                       .icon());
}

}  // namespace veltro
