/*
 * Puts the update notice on screen and keeps it in step with the checker's published fields.
 * presentUpdateNoticeWhileAvailable() hangs a NoticePresenter on the parent; it opens a sheet
 * around a new UpdateNotificationView when updateAvailable is true and closes it when that turns
 * false. The view builds its widgets once, and refresh() then fills, colours, shows or hides them
 * from the checker. Closing works both ways through updateAvailable: the buttons clear it by
 * dismiss(), and a sheet closed by other means clears it in its callback.
 */
#include "Views/OperatorWindow/UpdateNotificationView.hpp"

#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "Network/UpdateChecker.hpp"
#include "Views/Widgets/Kit/RoleShapes.hpp"
#include "Views/Widgets/Kit/Sheet.hpp"
#include "Views/Widgets/Kit/SymbolIcon.hpp"
#include "Views/Widgets/Kit/WidgetMapping.hpp"
#include "Views/Settings/Core/UpdateTexts.hpp"
#include "Views/Support/KeyboardFocus.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Support/ShellActions.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Support/Watch.hpp"
#include "Views/Support/WrappedLabel.hpp"

namespace veltro {

namespace {

// The content is 402 wide: 450 less the padding of 24 on both sides.
constexpr int kWidth = 450;
constexpr int kNoticePadding = 24;
constexpr int kPartSpacing = 20;
constexpr int kColumnSpacing = 8;
constexpr int kButtonSpacing = 12;
constexpr int kNoticeSymbolSize = 48;
constexpr int kNotesHeight = 150;

// The format is set to plain text because a QLabel otherwise guesses it from the text, and release
// notes that look like markup would be rendered as such.
QLabel* label(QWidget* parent, const char* name, TextStyle style, FontWeight weight = FontWeight::Regular,
             Wrap wrap = Wrap::none) {
    auto* l = new WrappedLabel(wrap, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setFont(ViewTheme::font(style, weight));
    l->setTextFormat(Qt::PlainText);
    return l;
}

QPushButton* noticeButton(QWidget* parent, const char* name, const char* text) {
    auto* b = new QPushButton(qtext(text), parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

// Changes two roles on a copy of the widget's palette and leaves the others. A colour set this way
// no longer follows the inherited palette, so refresh() has to set it again after a theme change.
void setNoticeForeground(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

// Keeps the sheet a parent shows while the checker offers an update.
class NoticePresenter final : public QObject {
public:
    NoticePresenter(QWidget* parent, UpdateChecker& checker, const settings::UpdateTexts& texts)
        : QObject(parent), parent_(parent), checker_(checker), texts_(texts) {
        watch(this, [this] { follow(); }, checker_.updateAvailable.changed);
        follow();
    }

private:
    // Compares what is wanted with what is up, so a repeated notification does nothing: wanted
    // with a sheet up, or unwanted without one, falls through both branches.
    void follow() {
        const bool wanted = checker_.updateAvailable.get();
        if (wanted && !sheet_) {
            const bool mandatory = checker_.requiresMandatoryUpdate.get();
            SheetOptions options;
            options.escapeDismisses = !mandatory;
            options.closeButtonDismisses = !mandatory;
            // The callback captures the checker and not this object, so closing the sheet needs
            // nothing of the presenter; the checker has to outlive the sheet.
            UpdateChecker* checker = &checker_;
            sheet_ = presentSheet(parent_, new UpdateNotificationView(checker_, texts_), options, [checker](int) {
                // The sheet's binding: closed means no longer offered.
                if (checker->updateAvailable.get()) checker->dismissUpdateNotice();
            });
            sheet_->setObjectName(QStringLiteral("updateNoticeSheet"));
        } else if (!wanted && sheet_) {
            // updateAvailable is false here, so the sheet's callback skips dismissUpdateNotice().
            sheet_->done(QDialog::Rejected);
        }
    }

    QWidget* parent_;
    UpdateChecker& checker_;
    const settings::UpdateTexts& texts_;
    // Turns null when the sheet is destroyed, which lets follow() present a new one for a later
    // update.
    QPointer<Sheet> sheet_;
};

}  // namespace

UpdateNotificationView::UpdateNotificationView(UpdateChecker& checker, const settings::UpdateTexts& texts, QWidget* parent)
    : QWidget(parent), texts_(texts), checker_(checker) {
    setObjectName(QStringLiteral("updateNotice"));
    setFixedWidth(kWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kNoticePadding, kNoticePadding, kNoticePadding, kNoticePadding);
    column->setSpacing(kPartSpacing);

    auto* header = new QVBoxLayout;
    header->setSpacing(kColumnSpacing);
    symbol_ = label(this, "updateSymbol", TextStyle::Body);
    symbol_->setAlignment(Qt::AlignCenter);
    auto* title = label(this, "updateTitle", TextStyle::Title2, FontWeight::Bold);
    title->setText(qtext(texts_.noticeTitle));
    title->setAlignment(Qt::AlignCenter);
    mandatoryLine_ = label(this, "updateMandatoryLine", TextStyle::Caption, FontWeight::Regular, Wrap::words);
    mandatoryLine_->setText(qtext(texts_.mandatoryLine));
    mandatoryLine_->setAlignment(Qt::AlignCenter);
    versionLine_ = label(this, "updateVersionLine", TextStyle::Subheadline);
    versionLine_->setAlignment(Qt::AlignCenter);
    header->addWidget(symbol_);
    header->addWidget(title);
    header->addWidget(mandatoryLine_);
    header->addWidget(versionLine_);
    column->addLayout(header);
    column->addWidget(new DividerLine(this));

    notes_ = new QWidget(this);
    notes_->setObjectName(QStringLiteral("updateNotes"));
    auto* notesColumn = new QVBoxLayout(notes_);
    notesColumn->setContentsMargins(0, 0, 0, 0);
    notesColumn->setSpacing(kColumnSpacing);
    auto* whatsNew = label(notes_, "updateWhatsNew", TextStyle::Headline, FontWeight::Semibold);
    whatsNew->setText(qtext(texts_.whatsNew));
    notesScroll_ = new QScrollArea(notes_);
    notesScroll_->setObjectName(QStringLiteral("updateNotesScroll"));
    notesScroll_->setFixedHeight(kNotesHeight);
    notesScroll_->setWidgetResizable(true);
    notesScroll_->setFrameShape(QFrame::NoFrame);
    notesScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    notesScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    notesText_ = label(notesScroll_, "updateNotesText", TextStyle::Body, FontWeight::Regular, Wrap::words);
    notesText_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    notesText_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    notesScroll_->setWidget(notesText_);
    notesScroll_->viewport()->setAutoFillBackground(false);
    // The arrow keys scroll long notes.
    markScrollingTabStop(notesScroll_, qtext(texts_.whatsNew));
    // Has to come after setWidget(), which turns the label's background filling on; set earlier,
    // it would be undone and the label would paint its own background over the sheet's.
    notesText_->setAutoFillBackground(false);
    notesColumn->addWidget(whatsNew);
    notesColumn->addWidget(notesScroll_);
    column->addWidget(notes_);
    column->addWidget(new DividerLine(this));

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(kButtonSpacing);
    quit_ = noticeButton(this, "updateQuit", texts_.quitApp);
    markWindowWideAction(quit_);
    skip_ = noticeButton(this, "updateSkip", texts_.skipVersion);
    remind_ = noticeButton(this, "updateRemind", texts_.remindLater);
    download_ = noticeButton(this, "updateDownload", texts_.downloadOptional);
    // The stretches on both sides keep the visible buttons centred, since hidden ones take no
    // room: skip, remind and download for an optional update, quit and download for a mandatory
    // one.
    buttons->addStretch(1);
    for (QPushButton* b : {quit_, skip_, remind_, download_}) buttons->addWidget(b);
    buttons->addStretch(1);
    column->addLayout(buttons);

    // The shell is looked up at the click; without one the button does nothing.
    connect(quit_, &QPushButton::clicked, this, [] {
        if (ShellActions* shell = ViewServices::current().shell) shell->quitApplication();
    });
    connect(skip_, &QPushButton::clicked, this, [this] {
        checker_.skipVersion();
        dismiss();
    });
    connect(remind_, &QPushButton::clicked, this, [this] { dismiss(); });
    connect(download_, &QPushButton::clicked, this, [this] {
        // Read before downloading: the notice stays only for a mandatory update.
        const bool mandatory = checker_.requiresMandatoryUpdate.get();
        checker_.downloadUpdate();
        if (!mandatory) dismiss();
    });

    watch(this, [this] { refresh(); }, checker_.updateAvailable.changed, checker_.latestVersion.changed,
          checker_.requiresMandatoryUpdate.changed);
    refresh();
}

// Sets everything anew from the checker instead of tracking what changed, so it may run at any
// time and any number of times. The symbol is redrawn too, since its colour is fixed in the
// pixmap.
void UpdateNotificationView::refresh() {
    const Appearance appearance = ViewTheme::appearanceOf(this);
    symbol_->setPixmap(SymbolIcon(qtext(texts_.noticeSymbol),
                                  ViewTheme::color(ColorRole::Blue, appearance), kNoticeSymbolSize)
                           .pixmap());
    setNoticeForeground(mandatoryLine_, ViewTheme::color(ColorRole::Red, appearance));
    setNoticeForeground(versionLine_, ViewTheme::color(ColorRole::Secondary, appearance));
    setNoticeForeground(notesText_, ViewTheme::color(ColorRole::Secondary, appearance));
    download_->setStyleSheet(prominentButtonStyle(ViewTheme::color(ColorRole::Accent, appearance)));

    const bool mandatory = checker_.requiresMandatoryUpdate.get();
    const auto& record = checker_.latestVersion.get();
    mandatoryLine_->setVisible(mandatory);
    versionLine_->setVisible(record.has_value());
    notes_->setVisible(record.has_value());
    // Without a record the version line and the notes are hidden, so the texts they still hold are
    // not seen.
    if (record) {
        setPlainLabel(versionLine_, qtext(settings::versionLine(record->version)));
        setPlainLabel(notesText_, qtext(record->releaseNotes));
    }
    quit_->setVisible(mandatory);
    skip_->setVisible(!mandatory);
    remind_->setVisible(!mandatory);
    download_->setText(qtext(mandatory ? texts_.downloadRequired : texts_.downloadOptional));
}

void UpdateNotificationView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The palettes refresh() sets on the child labels send their change events to those labels,
    // not to this widget, so this does not call itself again.
    if (event->type() == QEvent::PaletteChange) refresh();
}

// Clears the offer before closing, so the sheet's callback finds updateAvailable false and does
// not dismiss a second time. In a window that is no dialog, just the checker is told. The result
// code does not matter, as the callback ignores it.
void UpdateNotificationView::dismiss() {
    checker_.dismissUpdateNotice();
    if (auto* dialog = qobject_cast<QDialog*>(window())) dialog->done(QDialog::Accepted);
}

// The parent owns the presenter and deletes it, so nothing is returned. Call it once per parent: a
// second call would add a presenter with a sheet of its own. The checker and the texts are held by
// reference and must outlive the parent.
void presentUpdateNoticeWhileAvailable(QWidget* parent, UpdateChecker& checker, const settings::UpdateTexts& texts) {
    new NoticePresenter(parent, checker, texts);
}

}  // namespace veltro
