/*
 * Builds the review step's panel, plus the two functions that place it and the positions list in
 * the wizard. Two watches drive the panel: a change of the averaged response runs refresh(), which
 * swaps the statistics group against the placeholder and fills in the figures, and a change of the
 * load progress runs showLoadProgress(), which shows the status line and locks the file buttons.
 * Clicks go the other way, to the presenter, for saving and loading by way of a folder dialog.
 * buildStatistics() has to run before the first refresh(), because it creates the labels that
 * refresh() writes to.
 */
#include "Views/RoomWizard/RoomWizardReviewStep.hpp"

#include <QApplication>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "Measurement/Analysis/FrequencyResponse.hpp"
#include "Views/Widgets/Kit/RoleShapes.hpp"
#include "Views/Widgets/Kit/SymbolIcon.hpp"
#include "Views/Widgets/Kit/UnavailableView.hpp"
#include "Views/Widgets/Kit/WidgetMapping.hpp"
#include "Views/RoomWizard/Core/RoomWizardPresenter.hpp"
#include "Views/RoomWizard/Core/RoomWizardReadings.hpp"
#include "Views/RoomWizard/Core/RoomWizardReviewTexts.hpp"
#include "Views/RoomWizard/Core/RoomWizardRules.hpp"
#include "Views/RoomWizard/MeasureRowLayout.hpp"
#include "Views/RoomWizard/MeasurementPositionsList.hpp"
#include "Views/RoomWizard/RoomCorrectionView.hpp"
#include "Views/RoomWizard/RoomWizardSteps.hpp"
#include "Views/RoomWizard/RoomWizardWidgets.hpp"
#include "Views/Support/DialogService.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Support/ViewServices.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Support/Watch.hpp"

namespace veltro {

namespace {

// The button starts without a parent. The layout it is added to gives it one, and with that an
// owner, so each button made here has to end up in a layout.
QPushButton* makeReviewButton(const char* text, const char* name, ControlSize size) {
    auto* button = new QPushButton;
    button->setObjectName(QString::fromLatin1(name));
    setPlainButtonText(button, qtext(text));
    applyControlSize(button, size);
    return button;
}

// The wait cursor for as long as a synchronous file operation blocks the main thread.
class BusyCursor {
public:
    // Qt keeps override cursors on a stack, so each one set needs exactly one restore. Leaving the
    // restore to the destructor covers an early return or an exception as well.
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    // A copy would restore the cursor a second time for a single override.
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace

// The texts and the presenter are kept by reference and have to outlive the panel. texts_ is
// declared first in the class, so it is already bound when the placeholder and the buttons read
// their words from it.
ResponseReviewPanel::ResponseReviewPanel(RoomWizardPresenter& wizard, const roomwizard::RoomWizardReviewTexts& texts,
                                         QWidget* parent)
    : QWidget(parent),
      texts_(texts),
      wizard_(wizard),
      group_(new QGroupBox),
      placeholder_(new UnavailableView(QString::fromLatin1(texts_.emptySymbol),
                                       qtext(texts_.emptyTitle),
                                       qtext(texts_.emptyDescription))),
      add_(makeReviewButton(texts_.addPosition, "addAnotherPosition", ControlSize::Regular)),
      save_(makeReviewButton(texts_.save, "saveImpulseResponses", ControlSize::Small)),
      load_(makeReviewButton(texts_.load, "loadImpulseResponses", ControlSize::Small)),
      loadStatus_(new RoleLabel(QString(), TextStyle::Caption, ColorRole::Secondary, nullptr, Wrap::words)) {
    setObjectName(QStringLiteral("responseReview"));
    group_->setObjectName(QStringLiteral("responseReviewGroup"));
    placeholder_->setObjectName(QStringLiteral("responseReviewEmpty"));

    // Save and Load stay together at the right; in a narrow pane they wrap below Add instead of
    // widening the page.
    auto* files = new QWidget;
    files->setObjectName(QStringLiteral("reviewFileButtons"));
    files->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* filesLayout = new QHBoxLayout(files);
    filesLayout->setContentsMargins(0, 0, 0, 0);
    filesLayout->setSpacing(roomwizard::kReviewGroupSpacing);
    // The stretch takes the width left over beside the two buttons, which puts them at the right
    // edge of their host.
    filesLayout->addStretch(1);
    filesLayout->addWidget(save_);
    filesLayout->addWidget(load_);
    auto* buttons = new QWidget;
    buttons->setObjectName(QStringLiteral("reviewButtons"));
    auto* buttonsLayout = new MeasureRowLayout(buttons, roomwizard::kReviewGroupSpacing);
    buttonsLayout->addWidget(add_);
    buttonsLayout->addWidget(files);

    // The buttons and the load status lie inside the group, so hiding the group hides them with it
    // and leaves the placeholder alone on the page.
    auto* groupLayout = new QVBoxLayout(group_);
    groupLayout->setSpacing(roomwizard::kReviewGroupSpacing);
    groupLayout->addWidget(buildStatistics());
    groupLayout->addWidget(new DividerLine);
    groupLayout->addWidget(buttons);
    loadStatus_->setObjectName(QStringLiteral("impulseResponseLoadStatus"));
    groupLayout->addWidget(loadStatus_);

    // refresh() shows one of these two and hides the other. A hidden widget takes no room in the
    // layout, so both can stay in it for good.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(group_);
    layout->addWidget(placeholder_);

    QObject::connect(add_, &QPushButton::clicked, this, [this] { wizard_.measureAnotherPosition(); });
    QObject::connect(save_, &QPushButton::clicked, this, [this] { chooseSaveFolder(); });
    QObject::connect(load_, &QPushButton::clicked, this, [this] { chooseLoadFolder(); });

    updateIcons();
    watch(this, [this] { refresh(); }, wizard_.readings().averagedSmoothedResponse.changed);
    watch(this, [this] { showLoadProgress(); }, wizard_.readings().loadProgress.changed);
    // The direct calls give the panel its first state from what the readings already hold, without
    // waiting for a change.
    refresh();
    showLoadProgress();
}

// A progress with a value means a load is under way. With 2 of 5 positions done the status line
// shows the text for 2 and 5 and both file buttons are off; once the value is gone the line
// disappears and the buttons come back. Add Another Position is not touched here.
void ResponseReviewPanel::showLoadProgress() {
    const auto& progress = wizard_.readings().loadProgress.get();
    loadStatus_->setVisible(progress.has_value());
    if (progress) setPlainLabel(loadStatus_, qtext(roomwizard::loadProgressText(progress->done, progress->total)));
    // One folder at a time, and nothing saved while positions are still coming in.
    load_->setEnabled(!progress);
    save_->setEnabled(!progress);
}

// Creates the statistics block with empty figures and stores the labels refresh() fills later: the
// four in values_, the verdict's symbol and its text.
QWidget* ResponseReviewPanel::buildStatistics() {
    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("responseStatistics"));
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(roomwizard::kStatisticsSpacing);

    auto* title = new RoleLabel(qtext(texts_.statisticsTitle), TextStyle::Subheadline, ColorRole::Primary);
    title->setObjectName(QStringLiteral("responseStatisticsTitle"));
    title->setFont(ViewTheme::font(TextStyle::Subheadline, FontWeight::Medium));
    layout->addWidget(title);

    // The figures wrap onto a second line in a pane too narrow for four side by side.
    auto* figures = new QWidget;
    figures->setObjectName(QStringLiteral("responseStatisticsFigures"));
    auto* row = new MeasureRowLayout(figures, roomwizard::kStatItemSpacing);
    // The order has to match the Stat enum: the loop fills values_ by position, while refresh()
    // picks from it by name. Index 2 is "statValley" here and Valley there, so moving an entry in
    // only one of them would put figures above the wrong captions.
    const std::array<std::pair<const char*, const char*>, 4> items = {{
        {texts_.average, "statAverage"},
        {texts_.peak, "statPeak"},
        {texts_.valley, "statValley"},
        {texts_.variance, "statVariance"},
    }};
    for (std::size_t i = 0; i < items.size(); ++i) {
        auto* itemHost = new QWidget;
        auto* item = new QVBoxLayout(itemHost);
        item->setContentsMargins(0, 0, 0, 0);
        item->setSpacing(roomwizard::kStatItemInnerSpacing);
        auto* value = new RoleLabel(QString(), TextStyle::Caption, ColorRole::Primary);
        // The suffix tells the two labels of an item apart: "statPeak" becomes "statPeakValue" for
        // the figure and "statPeakLabel" for its caption.
        value->setObjectName(QString::fromLatin1(items[i].second) + QStringLiteral("Value"));
        value->setFont(ViewTheme::font(TextStyle::Caption, FontWeight::Medium));
        auto* caption = new RoleLabel(qtext(items[i].first), TextStyle::Caption2, ColorRole::Tertiary);
        caption->setObjectName(QString::fromLatin1(items[i].second) + QStringLiteral("Label"));
        item->addWidget(value, 0, Qt::AlignHCenter);
        item->addWidget(caption, 0, Qt::AlignHCenter);
        row->addWidget(itemHost);
        values_[i] = value;
    }
    layout->addWidget(figures);

    auto* verdict = new QHBoxLayout;
    verdict->setContentsMargins(0, 0, 0, 0);
    verdict->setSpacing(roomwizard::kLabelIconSpacing);
    // Symbol and green are only starting values. The group stays hidden until there is an average,
    // and refresh() then sets both from the verdict.
    verdictSymbol_ = new RoleSymbol(QString::fromLatin1("checkmark.circle"), ColorRole::Green, roomwizard::kVerdictIconSize);
    verdictText_ = new RoleLabel(QString(), TextStyle::Caption, ColorRole::Green, nullptr, Wrap::words);
    verdictText_->setObjectName(QStringLiteral("responseVerdict"));
    // A long verdict wraps in a narrow pane rather than widening the page.
    verdict->addWidget(verdictSymbol_, 0, Qt::AlignTop);
    // The stretch gives the text the rest of the row, so it has a width to wrap in while the
    // symbol stays level with its first line.
    verdict->addWidget(verdictText_, 1);
    layout->addLayout(verdict);
    return block;
}

// Without an average the labels keep their last figures, unseen because the group is hidden, and
// the update counter stands still.
void ResponseReviewPanel::refresh() {
    const std::optional<FrequencyResponse>& average = wizard_.readings().averagedSmoothedResponse.get();
    group_->setVisible(average.has_value());
    placeholder_->setVisible(!average.has_value());
    if (!average) return;
    ++statisticsUpdates_;
    // One summary supplies the four figures and the verdict, so they describe the same response.
    const roomwizard::ResponseSummary summary = roomwizard::summarizeResponse(*average);
    setPlainLabel(values_[Average], qtext(summary.average));
    setPlainLabel(values_[Peak], qtext(summary.peak));
    setPlainLabel(values_[Valley], qtext(summary.valley));
    setPlainLabel(values_[Variance], qtext(summary.variance));
    verdictSymbol_->set(qtext(summary.verdict.symbol), summary.verdict.color);
    setPlainLabel(verdictText_, qtext(summary.verdict.text));
    verdictText_->setRole(summary.verdict.color);
}

// The button symbols are made in a fixed color, so a switch between light and dark needs new ones.
void ResponseReviewPanel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) updateIcons();
}

void ResponseReviewPanel::updateIcons() {
    const QColor color = ViewTheme::color(ColorRole::Primary, ViewTheme::appearanceOf(this));
    setButtonSymbol(save_, QString::fromLatin1(texts_.saveSymbol), color, roomwizard::kButtonIconSize);
    setButtonSymbol(load_, QString::fromLatin1(texts_.loadSymbol), color, roomwizard::kButtonIconSize);
}

// The answer arrives in a callback, and the panel may be gone by then. The QPointer turns null
// when that happens, which a captured this would not show.
void ResponseReviewPanel::chooseSaveFolder() {
    DialogService::SaveFolder request;
    request.title = texts_.saveTitle;
    request.proposedName = texts_.saveProposedName;
    QPointer<ResponseReviewPanel> self(this);
    ViewServices::current().dialogs->saveFolder(window(), request, [self](DialogService::Paths paths) {
        // The order of the tests matters: the panel first, then whether there is an answer at all,
        // and only then whether it holds a path. Nothing is saved if one of them fails.
        if (!self || !paths || paths->empty()) return;
        // Set after the tests, so a dismissed dialog leaves the cursor alone. It lasts until the
        // callback returns, that is, until the save call is over.
        const BusyCursor busy;
        self->wizard_.saveImpulseResponses(paths->front());
    });
}

// Guards the panel's lifetime as the save dialog does, but sets no wait cursor: a load shows
// itself through the progress that showLoadProgress() follows.
void ResponseReviewPanel::chooseLoadFolder() {
    DialogService::OpenFolder request;
    request.title = texts_.loadTitle;
    QPointer<ResponseReviewPanel> self(this);
    ViewServices::current().dialogs->openFolder(window(), request, [self](DialogService::Paths paths) {
        if (!self || !paths || paths->empty()) return;
        self->loadFolder(paths->front());
    });
}

// The dialog's answer and callers that already know the folder both start a load here.
void ResponseReviewPanel::loadFolder(const std::filesystem::path& folder) {
    wizard_.loadImpulseResponses(folder);
}

// Adding the panel to the page's layout hands its ownership to the page's widget.
void stepViewResponse(RoomCorrectionView& wizard, QVBoxLayout& page) {
    page.addWidget(new ResponseReviewPanel(wizard.presenter(), wizard.texts().review));
}

// The slot must already have a layout, which is used without a check. The reset callback holds the
// wizard by reference, so the list must not outlive it.
void measurementPositionsList(RoomCorrectionView& wizard, QWidget& slot) {
    slot.layout()->addWidget(
        new MeasurementPositionsList(wizard.presenter(), [&wizard] { wizard.confirmReset(); },
                                     wizard.texts()));
}

}  // namespace veltro
