/*
 * Draws the Profiles page: a header with the active profile, a question and an undo bar, the list
 * of rows or its empty state, and the save and rename sheets. Clicks, menu entries and typed names
 * go to the presenter, which holds the state; its rowsChanged signal leads back to showRows(),
 * which matches the rows to the summaries by name and refills them. The sheets write each edit to
 * the presenter and work out their look from it again. Showing and hiding the page tell the
 * presenter when to read and follow the store. Dialog and sheet answers can arrive after the page
 * is gone, so their callbacks hold it through a QPointer.
 */
#include "Views/Profiles/ProfilesView.hpp"

#include <QContextMenuEvent>
#include <QEvent>
#include <QHideEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>

#include "Views/Widgets/Kit/Core/OwnedControlName.hpp"
#include "Views/Widgets/Kit/ElidedLabel.hpp"
#include "Platform/Async/Clock.hpp"
#include "Views/Widgets/Kit/RoleShapes.hpp"
#include "Views/Widgets/Kit/Sheet.hpp"
#include "Views/Widgets/Kit/SymbolIcon.hpp"
#include "Views/Widgets/Kit/UnavailableView.hpp"
#include "Views/Widgets/Controls/UndoBar.hpp"
#include "Views/Widgets/Controls/Core/ProfileNameText.hpp"
#include "Views/Widgets/Controls/ReplacingGuard.hpp"
#include "Views/Widgets/Controls/UnsavedChangesQuestion.hpp"
#include "Views/Widgets/Kit/WidgetMapping.hpp"
#include "Views/Profiles/Core/ProfilesTexts.hpp"
#include "Views/Support/KeyboardFocus.hpp"
#include "Views/Support/Core/Shortcuts.hpp"
#include "Views/Support/DialogService.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Support/RowReconciler.hpp"
#include "Views/Support/ViewServices.hpp"
#include "Views/Support/WrappedLabel.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Support/Watch.hpp"
#include "Views/Support/WidgetHelpers.hpp"

namespace veltro {


// A filled circle in a role colour at an opacity, resolved at every paint.
class ProfileStatusDot final : public QWidget {
public:
    ProfileStatusDot() {
        setObjectName(QStringLiteral("statusDot"));
        setFixedSize(profiles::kProfileDotSize, profiles::kProfileDotSize);
        // Mouse events pass through to the row beneath, so a right click on the dot still opens
        // the row's menu.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // Stores the values and asks for a repaint; the colour itself is looked up in paintEvent(), so
    // the dot needs no handling of palette changes.
    void set(ColorRole role, double opacity) {
        role_ = role;
        opacity_ = opacity;
        update();
    }
    ColorRole role() const { return role_; }
    double opacity() const { return opacity_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ViewTheme::color(role_, ViewTheme::appearanceOf(this), opacity_));
        painter.drawEllipse(QRectF(rect()));
    }

private:
    ColorRole role_ = ColorRole::Secondary;
    double opacity_ = profiles::kInactiveDotOpacity;
};

// Text on a fully rounded fill of its colour at an opacity; both follow the appearance.
class CapsuleLabel final : public QLabel {
public:
    // The insets become contents margins, so the label's size hint includes them and the fixed
    // size policy keeps the capsule tight around its text.
    CapsuleLabel(ColorRole role, double fillOpacity, int horizontalInset, int verticalInset)
        : role_(role), fillOpacity_(fillOpacity) {
        setContentsMargins(horizontalInset, verticalInset, horizontalInset, verticalInset);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        restyle();
    }
    // Sets just the text colour, since the fill is looked up at every paint. setPalette() sends a
    // PaletteChange event back to this label before it returns, which is why changeEvent() has its
    // guard.
    void restyle() {
        QPalette p = palette();
        p.setColor(QPalette::WindowText, ViewTheme::color(role_, ViewTheme::appearanceOf(this)));
        setPalette(p);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        {
            // The painter lives in its own block because it must be finished before
            // QLabel::paintEvent() opens another one on the same widget; the text is then drawn
            // over the fill.
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(ViewTheme::color(role_, ViewTheme::appearanceOf(this), fillOpacity_));
            const QRectF box(rect());
            // A radius of half the height makes the ends semicircles: a label 16 high gets a
            // radius of 8.
            painter.drawRoundedRect(box, box.height() / 2.0, box.height() / 2.0);
        }
        QLabel::paintEvent(event);
    }
    void changeEvent(QEvent* event) override {
        QLabel::changeEvent(event);
        // Without the flag, the palette set by restyle() would raise this event again and recurse.
        // A direct call, as in the constructor, leaves the flag clear, so it passes here once more
        // and then stops.
        if (event->type() == QEvent::PaletteChange && !restyling_) {
            restyling_ = true;
            restyle();
            restyling_ = false;
        }
    }

private:
    ColorRole role_;
    double fillOpacity_;
    bool restyling_ = false;
};

namespace {

// Text in a role colour that follows the appearance.
class ProfileRoleLabel final : public WrappedLabel {
public:
    explicit ProfileRoleLabel(ColorRole role, Wrap wrap = Wrap::none) : WrappedLabel(wrap), role_(role) { restyle(); }

protected:
    void changeEvent(QEvent* event) override {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::PaletteChange && !restyling_) restyle();
    }

private:
    // Raises the flag around setPalette() itself, so calls from the constructor and from
    // changeEvent() are both covered against the PaletteChange they cause.
    void restyle() {
        restyling_ = true;
        QPalette p = palette();
        p.setColor(QPalette::WindowText, ViewTheme::color(role_, ViewTheme::appearanceOf(this)));
        setPalette(p);
        restyling_ = false;
    }
    ColorRole role_;
    bool restyling_ = false;
};

// An info item: its symbol beside its text, both tertiary.
QLabel* addInfo(QHBoxLayout* line, const char* symbol, const char* objectName) {
    // The item has no parent yet; it gets one when the line ends up in a widget's layout. The text
    // label is returned so that the row can fill it on each reading.
    auto* item = new QWidget;
    auto* layout = new QHBoxLayout(item);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    auto* icon = new RoleSymbol(qtext(symbol), ColorRole::Tertiary, profiles::kInfoPixelSize);
    auto* text = new ProfileRoleLabel(ColorRole::Tertiary);
    text->setObjectName(qtext(objectName));
    text->setFont(pixelFont(profiles::kInfoPixelSize, FontWeight::Regular));
    layout->addWidget(icon, 0, Qt::AlignVCenter);
    layout->addWidget(text, 0, Qt::AlignVCenter);
    line->addWidget(item);
    return text;
}

// Takes the margins from the widget's current style, so the page header and the sheets match the
// platform's dialogs. They are read once, when the layout is built.
QMargins standardMargins(const QWidget* widget) {
    const QStyle* s = widget->style();
    return {s->pixelMetric(QStyle::PM_LayoutLeftMargin), s->pixelMetric(QStyle::PM_LayoutTopMargin),
            s->pixelMetric(QStyle::PM_LayoutRightMargin), s->pixelMetric(QStyle::PM_LayoutBottomMargin)};
}

// Reads the time from the view services' clock and not from the system directly, so the ages
// follow whichever clock is installed there.
double nowWallSeconds() { return ViewServices::current().clock().wallSeconds(); }

// The warning row of both sheets: the orange triangle and a caption text.
QWidget* makeWarningRow(const char* symbol, QLabel** text) {
    // `text` must not be null: the label is handed back through it so that the sheet can change
    // the wording while the row is shown or hidden as a whole.
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("warning"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(profiles::kWarningSpacing);
    layout->addWidget(new RoleSymbol(qtext(symbol), ColorRole::Orange, 12), 0, Qt::AlignVCenter);
    *text = new ProfileRoleLabel(ColorRole::Secondary, Wrap::words);
    (*text)->setObjectName(QStringLiteral("warningText"));
    (*text)->setFont(ViewTheme::font(TextStyle::Caption));
    // The stretch gives the text the width left beside the triangle, which is the room its words
    // wrap in.
    layout->addWidget(*text, 1, Qt::AlignVCenter);
    return row;
}

// The sheets' frame: 380 wide, 16 apart, standard margins.
QVBoxLayout* makeSheetColumn(QWidget* content, const char* heading) {
    // The width is a minimum, so longer content can still widen the sheet.
    content->setMinimumWidth(profiles::kSheetWidth);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(standardMargins(content));
    column->setSpacing(profiles::kSheetSpacing);
    auto* title = new QLabel;
    title->setObjectName(QStringLiteral("heading"));
    title->setFont(ViewTheme::font(TextStyle::Headline));
    setPlainLabel(title, qtext(heading));
    column->addWidget(title);
    return column;
}

QPushButton* profilesPageButton(const char* objectName, const char* text) {
    auto* button = new QPushButton;
    button->setObjectName(qtext(objectName));
    setPlainButtonText(button, qtext(text));
    return button;
}

// The name field, the warning row and Cancel with the confirm button of a name sheet, added to its column.
struct NameSheetParts {
    QLineEdit* field = nullptr;
    QWidget* warning = nullptr;
    QLabel* warningText = nullptr;
    QPushButton* cancel = nullptr;
    QPushButton* confirm = nullptr;
};
NameSheetParts addNameSheetParts(QVBoxLayout* column, const profiles::ProfilesTexts& texts, const char* placeholder,
                                 const std::string& text, const char* confirmText) {
    // The pointers in the result do not own anything: the widgets belong to the column's content
    // widget and are valid as long as it lives.
    NameSheetParts parts;
    parts.field = new QLineEdit;
    parts.field->setObjectName(QStringLiteral("nameField"));
    parts.field->setPlaceholderText(qtext(placeholder));
    // Read out by its purpose also once typed over.
    parts.field->setAccessibleName(qtext(placeholder));
    // Set before the caller connects textChanged, so filling the field does not write the text
    // back to the presenter. It also means that no signal prepares the warning and the button, so
    // each sheet calls its refresh once by hand.
    parts.field->setText(qtext(text));
    column->addWidget(parts.field);
    parts.warning = makeWarningRow(texts.warningSymbol, &parts.warningText);
    column->addWidget(parts.warning);
    auto* buttons = new QHBoxLayout;
    parts.cancel = profilesPageButton("cancel", texts.cancel);
    parts.confirm = profilesPageButton("confirm", confirmText);
    buttons->addWidget(parts.cancel);
    // The stretch between them keeps Cancel at the left edge and the confirm button at the right.
    buttons->addStretch(1);
    buttons->addWidget(parts.confirm);
    column->addLayout(buttons);
    return parts;
}

// Ctrl+Return inside the sheet confirms while the confirm button is enabled.
template <typename Action>
void addConfirmKey(QWidget* content, QPushButton* confirm, Action action) {
    auto* confirmKey = new QShortcut(QKeySequence(qtext(support::kConfirmSheet)), content);
    // Works while the focus is anywhere inside the sheet's content, the name field included, and
    // not while it is on the page behind.
    confirmKey->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(confirmKey, &QShortcut::activated, content, [confirm, action] {
        // The shortcut is not tied to the button, so the enabled state has to be asked for here.
        // Both belong to `content`, which ends the connection when it goes.
        if (confirm->isEnabled()) action();
    });
}

}  // namespace

// ---- Row

ProfileRow::ProfileRow(const std::string& name, const std::function<void()>& rename, const std::function<void()>& load,
                       const profiles::ProfilesTexts& texts, QWidget* parent)
    : QWidget(parent),
      texts_(texts),
      name_(name),
      dot_(new ProfileStatusDot),
      nameLabel_(new ElidedLabel),
      badge_(new CapsuleLabel(ColorRole::Green, profiles::kRowBadgeOpacity, 5, 1)),
      unreadable_(new CapsuleLabel(ColorRole::Red, profiles::kRowBadgeOpacity, 5, 1)),
      rename_(profilesPageButton("rename", texts_.rename)),
      load_(profilesPageButton("load", texts_.load)) {
    // Sets what depends on the name alone, which stays the same for the life of a row. Badges,
    // info texts and the state of the load button are filled by setSummary(), which has to follow
    // before the row says anything useful.
    setObjectName(QStringLiteral("profileRow"));
    setAccessibleName(qtext(name));
    nameLabel_->setObjectName(QStringLiteral("profileName"));
    nameLabel_->setFont(pixelFont(profiles::kNamePixelSize, FontWeight::Medium));
    // The cast holds because the constructor's initialiser makes this label an ElidedLabel.
    static_cast<ElidedLabel*>(nameLabel_)->setFullText(qtext(name));
    // The tooltip carries the whole name for when the label has to cut it.
    setPlainToolTip(nameLabel_, qtext(name));
    badge_->setObjectName(QStringLiteral("activeBadge"));
    badge_->setFont(pixelFont(profiles::kBadgePixelSize, FontWeight::Bold, true));
    setPlainLabel(badge_, qtext(texts_.activeBadge));
    // Both badges start hidden, so a row that has no summary yet claims neither state.
    badge_->hide();
    unreadable_->setObjectName(QStringLiteral("unreadableBadge"));
    unreadable_->setFont(pixelFont(profiles::kBadgePixelSize, FontWeight::Bold, true));
    unreadable_->setAttribute(Qt::WA_TransparentForMouseEvents, false);  // its tooltip says why
    setPlainLabel(unreadable_, qtext(texts_.unreadableBadge));
    unreadable_->hide();
    setPlainToolTip(load_, qtext(texts_.loadHelp));
    // The visible text is the same in every row; the accessible name is made from the action and
    // the profile, so a screen reader can tell the buttons apart.
    rename_->setAccessibleName(qtext(ownedActionName(texts_.rename, name)));

    auto* nameLine = new QHBoxLayout;
    nameLine->setSpacing(profiles::kNameLineSpacing);
    nameLine->addWidget(nameLabel_, 0, Qt::AlignVCenter);
    nameLine->addWidget(badge_, 0, Qt::AlignVCenter);
    nameLine->addWidget(unreadable_, 0, Qt::AlignVCenter);
    nameLine->addStretch(1);
    auto* infoLine = new QHBoxLayout;
    infoLine->setSpacing(profiles::kInfoSpacing);
    busLabel_ = addInfo(infoLine, texts_.busSymbol, "busCount");
    ageLabel_ = addInfo(infoLine, texts_.ageSymbol, "age");
    sizeLabel_ = addInfo(infoLine, texts_.sizeSymbol, "size");
    infoLine->addStretch(1);
    auto* text = new QVBoxLayout;
    text->setSpacing(profiles::kTextLineSpacing);
    text->addLayout(nameLine);
    text->addLayout(infoLine);

    // The widgets above were made without a parent. Attaching the nested layouts to this one makes
    // the row their parent, and so their owner.
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 6, 12, 6);
    layout->setSpacing(profiles::kProfileRowSpacing);
    layout->addWidget(dot_, 0, Qt::AlignVCenter);
    layout->addLayout(text, 1);
    layout->addWidget(rename_, 0, Qt::AlignVCenter);
    layout->addWidget(load_, 0, Qt::AlignVCenter);
    // Makes a right click emit customContextMenuRequested, which ProfilesView::makeRow() connects
    // to the menu.
    setContextMenuPolicy(Qt::CustomContextMenu);
    // connect() copies both callbacks, so the caller's function objects need not outlive the
    // constructor.
    connect(rename_, &QPushButton::clicked, this, rename);
    connect(load_, &QPushButton::clicked, this, load);
}

// Sets every state both ways, shown and hidden, enabled and disabled, because the same row is
// filled again after later readings and must not keep marks from an earlier one. `now` comes from
// the caller, so the rows of one pass measure their ages from the same moment.
void ProfileRow::setSummary(const ProfileManager::ProfileSummary& summary, bool active, double now) {
    active_ = active;
    dot_->set(active ? ColorRole::Green : ColorRole::Secondary, active ? 1.0 : profiles::kInactiveDotOpacity);
    badge_->setVisible(active);
    unreadable_->setVisible(!summary.unreadable.empty());
    // Cleared when the file is readable, so no old reason stays behind on the hidden badge.
    setPlainToolTip(unreadable_, summary.unreadable.empty() ? QString() : qtext(profiles::unreadableText(summary.unreadable)));
    setPlainButtonText(load_, qtext(active ? texts_.reload : texts_.load));
    load_->setAccessibleName(qtext(ownedActionName(active ? texts_.reload : texts_.load, name_)));
    // A profile that cannot be loaded keeps its row and its Rename button; the red badge's tooltip
    // gives the reason.
    load_->setEnabled(summary.unreadable.empty());
    setPlainLabel(busLabel_, qtext(profiles::busCountText(summary.busCount)));
    setPlainLabel(ageLabel_, qtext(profiles::ageText(summary.lastModified, now)));
    setPlainLabel(sizeLabel_, qtext(profiles::formatFileSize(summary.fileSizeBytes)));
}

// The place for the keyboard focus. Load would not always do, since it is disabled for an
// unreadable profile, while this row never disables Rename.
QWidget* ProfileRow::entry() const { return rename_; }

// ---- Page

ProfilesView::ProfilesView(ProfileControl& profiles, ProfilesPresenter::Messages messages,
                           const profiles::ProfilesTexts& texts, QWidget* parent)
    : QWidget(parent),
      texts_(texts),
      presenter_(profiles, *ViewServices::current().executor, std::move(messages), texts_),
      title_(new QLabel),
      badge_(new CapsuleLabel(ColorRole::Green, profiles::kHeaderBadgeOpacity, 8, 3)),
      importFolder_(profilesPageButton("importFolder", texts_.importFolder)),
      import_(profilesPageButton("import", texts_.import)),
      saveCurrent_(profilesPageButton("saveCurrent", texts_.saveCurrent)),
      empty_(new UnavailableView(qtext(texts_.noProfilesSymbol), qtext(texts_.noProfilesTitle),
                                 qtext(texts_.noProfilesDescription))),
      list_(new QScrollArea),
      question_(new UnsavedChangesQuestion(presenter_.profileSwitch(), [this] { presenter_.loadAnswered(); })) {
    // The presenter has to be constructed before the question, which is given its profile switch.
    // The view services must already have an executor when a page is made, because the initialiser
    // dereferences it.
    setObjectName(QStringLiteral("ProfilesView"));

    title_->setObjectName(QStringLiteral("title"));
    title_->setFont(ViewTheme::font(TextStyle::Title2, FontWeight::Semibold));
    setPlainLabel(title_, qtext(texts_.title));
    badge_->setObjectName(QStringLiteral("activeProfileBadge"));
    badge_->setFont(ViewTheme::font(TextStyle::Caption, FontWeight::Semibold));
    badge_->hide();

    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("header"));
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(standardMargins(this));
    headerLayout->addWidget(title_, 0, Qt::AlignVCenter);
    headerLayout->addWidget(badge_, 0, Qt::AlignVCenter);
    headerLayout->addStretch(1);
    headerLayout->addWidget(importFolder_, 0, Qt::AlignVCenter);
    headerLayout->addWidget(import_, 0, Qt::AlignVCenter);
    headerLayout->addWidget(saveCurrent_, 0, Qt::AlignVCenter);
    connect(importFolder_, &QPushButton::clicked, this, [this] { importFolder(); });
    connect(import_, &QPushButton::clicked, this, [this] { importProfile(); });
    connect(saveCurrent_, &QPushButton::clicked, this, [this] { openSaveSheet(); });

    empty_->setObjectName(QStringLiteral("noProfiles"));
    auto* rowsHolder = new QWidget;
    rowsHolder->setObjectName(QStringLiteral("profileRows"));
    rowsLayout_ = new QVBoxLayout(rowsHolder);
    rowsLayout_->setContentsMargins(0, 4, 0, 4);
    rowsLayout_->setSpacing(0);
    // The stretch at the end keeps a short list at the top of the scroll area instead of spreading
    // its rows over the height.
    rowsLayout_->addStretch(1);
    // Rows are keyed by profile name: the reconciler calls makeRow() when it needs a row for a
    // name. It works on rowsLayout_, which therefore has to exist first.
    reconciler_ = std::make_unique<RowReconciler<std::string>>(rowsLayout_,
                                                               [this](const std::string& name) { return makeRow(name); });
    list_->setObjectName(QStringLiteral("profileList"));
    scrollWithItsControls(list_);
    // Lets the holder follow the width of the viewport. With the horizontal bar switched off, a
    // long name has to be elided and cannot be scrolled to.
    list_->setWidgetResizable(true);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setWidget(rowsHolder);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header);
    column->addWidget(new DividerLine);
    column->addWidget(question_);
    auto* undoBar = new UndoBar(presenter_.undoShelf());
    // A keyboard Undo of a delete: the focus on the row it brought back.
    undoBar->setBroughtBack([this]() -> QWidget* {
        // Null both when no undo has put a profile back and when the restored name has no row in
        // the list; the undo bar then gets no widget to focus.
        const ProfileRow* restored = presenter_.lastRestored() ? row(*presenter_.lastRestored()) : nullptr;
        return restored != nullptr ? restored->entry() : nullptr;
    });
    column->addWidget(undoBar);
    // The empty state and the list take the same stretch because they share one place: showRows()
    // makes exactly one of them visible.
    column->addWidget(empty_, 1);
    column->addWidget(list_, 1);

    // At once: a reading is shown before the action that made it returns.
    showingRows_ = presenter_.rowsChanged.connect([this] { showRows(); });
    // The signal has not fired for this page yet, so the colours and the first state are set by
    // hand. The regular reading of the store follows with showEvent().
    restyle();
    showRows();
}

// Defined here, where RowReconciler is a complete type, as std::unique_ptr needs in order to
// delete it.
ProfilesView::~ProfilesView() = default;

// The callbacks hold their own copy of the name, since the reference is good only during this
// call. Each goes through the page's methods, so the buttons and the menu entries take the same
// path.
QWidget* ProfilesView::makeRow(const std::string& name) {
    auto* row = new ProfileRow(name, [this, name] { beginRename(name); }, [this, name] { loadProfile(name); }, texts_);
    connect(row, &QWidget::customContextMenuRequested, this, [this, row, name](const QPoint& pos) {
        // The menu is a child of the row, so it goes with the row if a new reading removes it
        // while the menu is open.
        ProfileRowMenu* menu = makeRowMenu(name, row);
        // popup() returns at once, so the menu cannot be deleted here and has to delete itself
        // when it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(row->mapToGlobal(pos));
    });
    return row;
}

// Null for a name without a row, so callers test the result. The cast holds because the reconciler
// gets its rows from makeRow(), which makes nothing but ProfileRow.
ProfileRow* ProfilesView::row(const std::string& name) const {
    return static_cast<ProfileRow*>(reconciler_->row(name));
}

ProfileRowMenu* ProfilesView::makeRowMenu(const std::string& name, QWidget* parent) {
    auto* menu = new ProfileRowMenu(parent);
    menu->setObjectName(QStringLiteral("profileMenu"));
    // Icon colours are fixed when the menu is built, which is enough for a menu made anew for each
    // opening. Without a parent the page's own appearance is used.
    const Appearance appearance = ViewTheme::appearanceOf(parent != nullptr ? parent : this);
    // `action` is a pointer to one of the page's methods that take a profile name, so one helper
    // can wire up every entry.
    const auto add = [&](const char* text, const char* symbol, ColorRole role, auto action) {
        QAction* item = menu->addAction(SymbolIcon(qtext(symbol), ViewTheme::color(role, appearance), 16).icon(),
                                        QString());
        setPlainActionText(item, qtext(text));
        QPointer<ProfilesView> self(this);
        // The name is copied into the connection, and the page is checked before the call, because
        // a menu built with another parent could outlive it.
        connect(item, &QAction::triggered, menu, [self, name, action] {
            if (self) (self->*action)(name);
        });
        return item;
    };
    QAction* load = add(texts_.load, texts_.profileLoadSymbol, ColorRole::Primary, &ProfilesView::loadProfile);
    setPlainToolTip(load, qtext(texts_.loadHelp));
    add(texts_.rename, texts_.renameSymbol, ColorRole::Primary, &ProfilesView::beginRename);
    add(texts_.duplicate, texts_.duplicateSymbol, ColorRole::Primary, &ProfilesView::duplicateProfile);
    menu->addSeparator();
    add(texts_.exportText, texts_.exportSymbol, ColorRole::Primary, &ProfilesView::exportProfile);
    menu->addSeparator();
    QAction* remove = add(texts_.deleteText, texts_.deleteSymbol, ColorRole::Red, &ProfilesView::deleteProfile);
    remove->setProperty("destructive", true);
    remove->setObjectName(QStringLiteral("deleteProfile"));
    markRemovingAction(remove);
    // QMenu does not show the tooltips of its actions by default; without this the help text on
    // Load would stay unseen.
    menu->setToolTipsVisible(true);
    return menu;
}

// ---- Reading the store

void ProfilesView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for example when a minimised window is
    // restored. Skipping them keeps the store from being read again each time; showing the page
    // from within the program does read it.
    if (!event->spontaneous()) presenter_.shown();
}

// The counterpart of showEvent(): minimising the window does not count as leaving the page, so the
// presenter goes on following changes.
void ProfilesView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous()) presenter_.hidden();
}

// Brings the page in line with what the presenter holds, without reading the store. It runs on
// every rowsChanged, including a change of the active name, so header badge and rows are always
// redone together.
void ProfilesView::showRows() {
    const std::vector<ProfileManager::ProfileSummary>& summaries = presenter_.summaries();
    const auto& active = presenter_.activeProfileName();
    badge_->setVisible(active.has_value());
    const bool modified = presenter_.activeProfileModified();
    if (active) {
        // A long name is cut before its mark, so the header's buttons keep their place; the tooltip
        // has it whole.
        const QString name = badge_->fontMetrics().elidedText(qtext(*active), Qt::ElideRight, profiles::kHeaderBadgeMaxTextWidth);
        setPlainLabel(badge_, modified ? name + qtext(widgets::kProfileModifiedMark) : name);
        setPlainToolTip(badge_, qtext(widgets::profileNameHelp(*active, modified)));
    }
    empty_->setVisible(summaries.empty());
    list_->setVisible(!summaries.empty());

    std::vector<std::string> names;
    names.reserve(summaries.size());
    for (const auto& s : summaries) names.push_back(s.name);
    // Has to come before the loop below: it creates the missing rows and drops those whose names
    // are gone, so that row() then finds one for each summary.
    reconciler_->reconcile(names);
    // Ages count to the moment the rows are shown; they stay until the next reading.
    const double now = nowWallSeconds();
    for (const auto& s : summaries)
        if (ProfileRow* r = row(s.name)) r->setSummary(s, presenter_.isActive(s.name), now);
}

// ---- Row actions

void ProfilesView::loadProfile(const std::string& name) {
    // False means that the load waits for an answer about unsaved changes, so the question is
    // refreshed to show it. Once answered, the question calls loadAnswered() through the callback
    // given in the constructor, and the list is read again.
    if (!presenter_.loadProfile(name)) question_->refresh();
}

// The presenter goes first because the sheet takes its initial text from renameTarget(), which
// beginRename() sets to the old name.
void ProfilesView::beginRename(const std::string& name) {
    presenter_.beginRename(name);
    presentRenameSheet(name);
}

void ProfilesView::duplicateProfile(const std::string& name) { presenter_.duplicateProfile(name); }

void ProfilesView::exportProfile(const std::string& name) {
    DialogService::SaveFile request;
    request.title = texts_.exportTitle;
    // The file dialog starts with the profile's name, so "Room" is proposed as "Room.json".
    request.proposedName = name + ".json";
    request.nameFilters = {texts_.profileFilter};
    QPointer<ProfilesView> self(this);
    ViewServices::current().dialogs->saveFile(window(), request, [self, name](DialogService::Paths paths) {
        // Ends quietly when the page is gone or no path was chosen. Otherwise the first path is
        // the target, and the presenter reports how the export went.
        if (!self || !paths || paths->empty()) return;
        self->presenter_.exportProfile(name, paths->front());
    });
}

void ProfilesView::deleteProfile(const std::string& name) { presenter_.deleteProfile(name); }

// ---- Header actions

void ProfilesView::importProfile() {
    DialogService::OpenFile request;
    request.title = texts_.importTitle;
    request.nameFilters = {texts_.profileFilter};
    QPointer<ProfilesView> self(this);
    ViewServices::current().dialogs->openFile(window(), request, [self](DialogService::Paths paths) {
        // One file is imported per dialog: the first path counts, and a cancelled dialog changes
        // nothing.
        if (!self || !paths || paths->empty()) return;
        self->presenter_.importProfile(paths->front());
    });
}

// Returns before the import is done. The new profiles appear when its end makes the presenter read
// the store and emit rowsChanged.
void ProfilesView::importFolder() { presenter_.importFolder(); }

// The presenter sets the proposed name first; presentSaveSheet() copies it into the field.
void ProfilesView::openSaveSheet() {
    presenter_.openSaveSheet();
    presentSaveSheet();
}

// A name another profile has is written over only once the question over the sheet is answered.
void ProfilesView::save() {
    QPointer<ProfilesView> self(this);
    // The overwrite question belongs above the sheet while that is open, and above the page
    // otherwise.
    QWidget* over = saveSheet_ ? static_cast<QWidget*>(saveSheet_.data()) : this;
    // There are two ways to close. A save that is finished returns true and closes here; one that
    // waits for the overwrite question returns false and closes through the callback once the
    // profile is stored. After a refusal or a failure neither happens, and the sheet stays with
    // its text.
    if (presenter_.save(askThroughDialogs(over), [self] {
            if (self) self->closeSaveSheet();
        }))
        closeSaveSheet();
}

void ProfilesView::commitRename(const std::string& oldName) {
    // False leaves the sheet open with the typed name, so another one can be tried.
    if (presenter_.commitRename(oldName)) closeRenameSheet();
}

// ---- Sheets

void ProfilesView::presentSaveSheet() {
    // One save sheet at a time; asking again while it is open keeps the sheet and what was typed.
    if (saveSheet_) return;
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("saveSheetContent"));
    QVBoxLayout* column = makeSheetColumn(content, texts_.saveHeading);
    const NameSheetParts parts =
        addNameSheetParts(column, texts_, texts_.savePlaceholder, presenter_.newProfileName(), texts_.save);
    QLineEdit* field = parts.field;
    QWidget* warning = parts.warning;
    QLabel* warningText = parts.warningText;
    QPushButton* cancel = parts.cancel;
    QPushButton* confirm = parts.confirm;

    // Works out the whole look from the presenter each time, so it does not matter what was shown
    // before. The raw widget pointers are good because the connection that keeps this lambda ends
    // with `content`, which owns them.
    const auto refresh = [this, warning, warningText, confirm] {
        const profiles::SaveSheetLook look =
            profiles::saveSheetLook(presenter_.summaries(), presenter_.newProfileName(), texts_);
        warning->setVisible(look.warning);
        setPlainLabel(warningText, qtext(look.warningText));
        setPlainButtonText(confirm, qtext(look.confirm));
        const std::string_view tint = colorRoleName(look.tint);
        confirm->setProperty("tint", qtext(tint));
        // The style is set again on each edit because the tint can switch between accent and
        // orange with every letter.
        confirm->setStyleSheet(prominentButtonStyle(ViewTheme::color(look.tint, ViewTheme::appearanceOf(confirm))));
        confirm->setEnabled(look.confirmEnabled);
    };
    // The name is stored first, since refresh() reads it back from the presenter and not from the
    // field.
    connect(field, &QLineEdit::textChanged, content, [this, refresh](const QString& text) {
        presenter_.setNewProfileName(text.toStdString());
        refresh();
    });
    // Return does not ask whether the confirm button is enabled. With an empty name the presenter
    // does nothing and the sheet stays open.
    connect(field, &QLineEdit::returnPressed, content, [this] { save(); });
    connect(confirm, &QPushButton::clicked, content, [this] { save(); });
    addConfirmKey(content, confirm, [this] { save(); });
    connect(cancel, &QPushButton::clicked, content, [this] { closeSaveSheet(); });
    refresh();

    QPointer<ProfilesView> self(this);
    // Runs when the sheet ends, whatever its result code, so a sheet closed by other means than
    // the buttons also resets the presenter and the pointer. Without that, the test at the top
    // would keep the next sheet from opening.
    saveSheet_ = presentSheet(this, content, SheetOptions{}, [self](int) {
        if (!self) return;
        self->presenter_.saveSheetClosed();
        self->saveSheet_ = nullptr;
    });
    saveSheet_->setObjectName(QStringLiteral("saveSheet"));
    saveSheet_->setWindowTitle(qtext(texts_.saveHeading));
    field->setFocus();
}

void ProfilesView::presentRenameSheet(const std::string& oldName) {
    // One rename sheet at a time, as with the save sheet.
    if (renameSheet_) return;
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("renameSheetContent"));
    QVBoxLayout* column = makeSheetColumn(content, texts_.renameHeading);
    auto* current = new ProfileRoleLabel(ColorRole::Secondary);
    current->setObjectName(QStringLiteral("currentName"));
    current->setFont(ViewTheme::font(TextStyle::Caption));
    setPlainLabel(current, qtext(profiles::currentNameText(oldName)));
    column->addWidget(current);
    const NameSheetParts parts =
        addNameSheetParts(column, texts_, texts_.renamePlaceholder, presenter_.renameTarget(), texts_.renameConfirm);
    QLineEdit* field = parts.field;
    QWidget* warning = parts.warning;
    QLabel* warningText = parts.warningText;
    QPushButton* cancel = parts.cancel;
    QPushButton* confirm = parts.confirm;

    // Holds its own copy of the old name, because the parameter is a reference that need not last
    // as long as the sheet. On opening, target and old name are equal, so there is no warning and
    // the button starts disabled.
    const auto refresh = [this, oldName, warning, warningText, confirm] {
        const profiles::RenameSheetLook look =
            profiles::renameSheetLook(presenter_.summaries(), oldName, presenter_.renameTarget());
        warning->setVisible(look.warning);
        setPlainLabel(warningText, qtext(look.warningText));
        confirm->setStyleSheet(
            prominentButtonStyle(ViewTheme::color(ColorRole::Accent, ViewTheme::appearanceOf(confirm))));
        confirm->setEnabled(look.confirmEnabled);
    };
    // Stores the target before the refresh, which compares it with the old name and the listed
    // ones.
    connect(field, &QLineEdit::textChanged, content, [this, refresh](const QString& text) {
        presenter_.setRenameTarget(text.toStdString());
        refresh();
    });
    // Return skips the listed-name test: the store refuses a taken name and that is reported.
    connect(field, &QLineEdit::returnPressed, content, [this, oldName] { commitRename(oldName); });
    connect(confirm, &QPushButton::clicked, content, [this, oldName] { commitRename(oldName); });
    addConfirmKey(content, confirm, [this, oldName] { commitRename(oldName); });
    connect(cancel, &QPushButton::clicked, content, [this] { closeRenameSheet(); });
    refresh();

    QPointer<ProfilesView> self(this);
    // Clears the presenter's rename source along with the pointer for any result code, so the
    // presenter does not go on reporting an open rename sheet.
    renameSheet_ = presentSheet(this, content, SheetOptions{}, [self](int) {
        if (!self) return;
        self->presenter_.renameSheetClosed();
        self->renameSheet_ = nullptr;
    });
    renameSheet_->setObjectName(QStringLiteral("renameSheet"));
    renameSheet_->setWindowTitle(qtext(texts_.renameHeading));
    field->setFocus();
    // The old name is selected as a whole, so typing replaces it, while a cursor key keeps it for
    // a small correction.
    field->selectAll();
}

// Serves Cancel, a finished save and a late overwrite answer alike, so the sheet may already be
// gone and is tested first. reject() can also run the sheet's end callback; resetting the same
// state twice does no harm.
void ProfilesView::closeSaveSheet() {
    presenter_.saveSheetClosed();
    if (saveSheet_) saveSheet_->reject();
    saveSheet_ = nullptr;
}

// Follows the same steps as closeSaveSheet() and can likewise be called when no sheet is open.
void ProfilesView::closeRenameSheet() {
    presenter_.renameSheetClosed();
    if (renameSheet_) renameSheet_->reject();
    renameSheet_ = nullptr;
}

// ---- Appearance

void ProfilesView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The icons and the button style hold finished colours and must be made again for a new
    // palette. restyle() changes the buttons and not the page's own palette, so it needs no guard
    // like the one in the labels.
    if (event->type() == QEvent::PaletteChange) restyle();
}

void ProfilesView::restyle() {
    const Appearance appearance = ViewTheme::appearanceOf(this);
    const QColor primary = ViewTheme::color(ColorRole::Primary, appearance);
    importFolder_->setIcon(SymbolIcon(qtext(texts_.importFolderSymbol), primary, 14).icon());
    import_->setIcon(SymbolIcon(qtext(texts_.importSymbol), primary, 14).icon());
    const QColor accent = ViewTheme::color(ColorRole::Accent, appearance);
    // Picks an icon colour that stands out from the accent fill. An accent of RGB 255, 204, 204
    // has the lightness (1.0 + 0.8) / 2 = 0.9 and gets black; pure blue has 0.5 and gets white.
    const QColor onAccent = accent.lightnessF() > 0.7f ? QColor(Qt::black) : QColor(Qt::white);
    saveCurrent_->setIcon(SymbolIcon(qtext(texts_.saveCurrentSymbol), onAccent, 14).icon());
    saveCurrent_->setStyleSheet(prominentButtonStyle(accent));
}

}  // namespace veltro
