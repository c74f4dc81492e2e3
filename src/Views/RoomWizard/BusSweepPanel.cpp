/*
 * Shows the results of a bus sweep as rows of bus name and SNR and, below them, an alignment
 * proposal with its gains, notes and buttons. The constructor builds the fixed widgets once; after
 * that refresh() brings them in line with the presenter's readings whenever a watched value
 * changes. Button clicks go to the presenter and alter nothing here directly, so the panel keeps
 * no copy of the proposal or trial. What is visible in the lower block depends on two separate
 * facts: whether there is a proposal and whether a trial is pending.
 */
#include "Views/RoomWizard/BusSweepPanel.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <vector>

#include "Views/Widgets/Kit/RoleShapes.hpp"
#include "Views/Widgets/Kit/WidgetMapping.hpp"
#include "Views/RoomWizard/Core/RoomWizardMeasureTexts.hpp"
#include "Views/RoomWizard/MeasureRowLayout.hpp"
#include "Views/RoomWizard/Core/RoomWizardPresenter.hpp"
#include "Views/RoomWizard/Core/RoomWizardReadings.hpp"
#include "Views/RoomWizard/RoomWizardWidgets.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Support/Watch.hpp"

namespace veltro {

namespace {


// The new layout installs itself on `host`, which then owns it, so `host` must not have a layout
// yet. Without margins, nested stacks share the same left edge.
QVBoxLayout* stackIn(QWidget* host) {
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(roomwizard::kMeasurePanelSpacing);
    return layout;
}

// The button has no parent here; it gets one when the constructor adds it to the button row.
QPushButton* makeProposalButton(const char* text, const char* name) {
    auto* button = new QPushButton(qtext(text));
    button->setObjectName(QString::fromLatin1(name));
    applyControlSize(button, ControlSize::Small);
    return button;
}

}  // namespace

// The reconcilers start with a null layout as placeholders, because their layouts are created in
// the body, where they are assigned again with their row factories.
BusSweepPanel::BusSweepPanel(RoomWizardPresenter& wizard, const roomwizard::RoomWizardMeasureTexts& texts,
                             QWidget* parent)
    : QWidget(parent),
      texts_(texts),
      wizard_(wizard),
      state_(wizard.readings()),
      resultsLayout_(nullptr),
      results_(nullptr, {}),
      proposal_(new QWidget),
      gainLayout_(nullptr),
      gainRows_(nullptr, {}),
      notesLayout_(nullptr),
      notes_(nullptr, {}),
      apply_(makeProposalButton(texts_.applyToCopy, "alignmentApply")),
      remeasure_(makeProposalButton(texts_.remeasure, "alignmentRemeasure")),
      keep_(makeProposalButton(texts_.keep, "alignmentKeep")),
      discard_(makeProposalButton(texts_.discard, "alignmentDiscard")),
      beforeAfter_(new RoleLabel(QString(), TextStyle::Caption, ColorRole::Primary)),
      trialNotice_(new RoleLabel(qtext(texts_.trialStays), TextStyle::Caption, ColorRole::Secondary, nullptr, Wrap::words)) {
    setObjectName(QStringLiteral("busSweepPanel"));
    auto* layout = stackIn(this);

    auto* results = new QWidget;
    results->setObjectName(QStringLiteral("busSweepResults"));
    resultsLayout_ = stackIn(results);
    // The factory ignores the id and leaves both labels empty; refresh() fills them. It finds them
    // by object name, so a name changed here must change there too.
    results_ = RowReconciler<Uuid>(resultsLayout_, [](const Uuid&) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("busSweepRow"));
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        // A long bus name takes more lines, the SNR keeps its column.
        auto* name = new RoleLabel(QString(), TextStyle::Caption, ColorRole::Primary, nullptr, Wrap::words);
        name->setObjectName(QStringLiteral("busSweepName"));
        auto* snr = new RoleLabel(QString(), TextStyle::Caption, ColorRole::Green);
        snr->setObjectName(QStringLiteral("busSweepSNR"));
        rowLayout->addWidget(name, 1);
        // Aligned to the top, the SNR stays beside the first line of a name that wraps.
        rowLayout->addWidget(snr, 0, Qt::AlignRight | Qt::AlignTop);
        return row;
    });
    layout->addWidget(results);

    proposal_->setObjectName(QStringLiteral("alignmentProposalBlock"));
    auto* block = stackIn(proposal_);
    block->addWidget(new DividerLine);
    auto* caption = new RoleLabel(qtext(texts_.proposalCaption), TextStyle::Caption, ColorRole::Primary, nullptr, Wrap::words);
    caption->setObjectName(QStringLiteral("alignmentProposalCaption"));
    // Holds what makes sense only with a proposal: caption, gains and notes. The trial notice and
    // the buttons stay outside it, in the block itself, so they can remain when these parts are
    // hidden.
    proposalParts_ = new QWidget;
    proposalParts_->setObjectName(QStringLiteral("alignmentProposalParts"));
    auto* parts = stackIn(proposalParts_);
    parts->addWidget(caption);
    block->addWidget(proposalParts_);
    trialNotice_->setObjectName(QStringLiteral("alignmentTrialNotice"));
    block->addWidget(trialNotice_);

    auto* gains = new QWidget;
    gains->setObjectName(QStringLiteral("alignmentGainRows"));
    gainLayout_ = stackIn(gains);
    gainRows_ = RowReconciler<Uuid>(gainLayout_, [](const Uuid&) {
        auto* row = new RoleLabel(QString(), TextStyle::Caption, ColorRole::Primary);
        row->setObjectName(QStringLiteral("alignmentGainRow"));
        return row;
    });
    parts->addWidget(gains);

    auto* notes = new QWidget;
    notes->setObjectName(QStringLiteral("alignmentNotes"));
    notesLayout_ = stackIn(notes);
    // A note's text is also its key, so the factory can set it at once and refresh() need not
    // write it again; an edited note counts as a different key.
    notes_ = RowReconciler<std::string>(notesLayout_, [](const std::string& text) {
        auto* note = new RoleLabel(qtext(text), TextStyle::Caption2, ColorRole::Secondary, nullptr, Wrap::words);
        note->setObjectName(QStringLiteral("alignmentNote"));
        return note;
    });
    parts->addWidget(notes);

    // Wraps in a narrow pane rather than widening it.
    auto* buttons = new QWidget;
    buttons->setObjectName(QStringLiteral("alignmentButtons"));
    auto* buttonLayout = new MeasureRowLayout(buttons, roomwizard::kProposalButtonSpacing);
    for (QPushButton* button : {apply_, remeasure_, keep_, discard_}) buttonLayout->addWidget(button);
    block->addWidget(buttons);

    beforeAfter_->setObjectName(QStringLiteral("alignmentBeforeAfter"));
    block->addWidget(beforeAfter_);
    layout->addWidget(proposal_);

    connect(apply_, &QPushButton::clicked, this, [this] { wizard_.applyProposal(); });
    connect(remeasure_, &QPushButton::clicked, this, [this] { wizard_.remeasureAlignment(); });
    connect(keep_, &QPushButton::clicked, this, [this] { wizard_.keepProposal(); });
    connect(discard_, &QPushButton::clicked, this, [this] { wizard_.discardProposal(); });

    watch(this, [this] { refresh(); }, state_.busSweepResults.changed, state_.alignmentProposal.changed,
          state_.proposalApplied.changed, state_.operationID.changed, state_.proposalBefore.changed,
          state_.proposalAfter.changed, state_.hasProposalBaseline.changed, state_.outputBusConfigs.changed,
          state_.busTrial.changed);
    // Called once by hand, as no palette change need arrive after construction.
    updateColors();
    // Must come after the widgets are in their layouts: setVisible(true) on a widget that still
    // has no parent would open it as a separate window.
    refresh();
}

void BusSweepPanel::refresh() {
    ++refreshes_;

    const std::vector<BusSweepResult>& results = state_.busSweepResults.get();
    std::vector<Uuid> ids;
    for (const BusSweepResult& r : results) ids.push_back(r.id());
    // Rows are matched to the results first and filled afterwards, so a new SNR for a known bus is
    // written too.
    results_.reconcile(ids);
    for (const BusSweepResult& r : results) {
        QWidget* row = results_.row(r.id());
        if (row == nullptr) continue;
        setPlainLabel(row->findChild<RoleLabel*>(QStringLiteral("busSweepName")), qtext(r.busName()));
        auto* snr = row->findChild<RoleLabel*>(QStringLiteral("busSweepSNR"));
        setPlainLabel(snr, qtext(roomwizard::busSweepSNRText(r.snrDb())));
        snr->setRole(roomwizard::busSweepSNRColor(r.snrDb()));
    }

    // A trial stays undoable without its proposal (a failed sweep of it removed the proposal).
    const std::optional<AlignmentProposal>& proposal = state_.alignmentProposal.get();
    const bool trial = roomwizard::alignmentTrialPending(state_);
    // With a proposal, the parts show and the notice is hidden, trial or not. With a trial alone,
    // the parts are hidden and the notice shows above the buttons. With neither, the whole block
    // is hidden.
    proposal_->setVisible(proposal.has_value() || trial);
    proposalParts_->setVisible(proposal.has_value());
    trialNotice_->setVisible(!proposal && trial);
    // The block is hidden now, so its labels and buttons may keep their old content until it shows
    // again.
    if (!proposal && !trial) return;

    if (proposal) {
        const std::vector<roomwizard::AlignmentGainRow> gains =
            roomwizard::alignmentGainRows(*proposal, state_.outputBusConfigs.get());
        std::vector<Uuid> gainIds;
        for (const roomwizard::AlignmentGainRow& row : gains) gainIds.push_back(row.busID);
        gainRows_.reconcile(gainIds);
        // The cast relies on the gain row factory, which creates a RoleLabel for every id.
        for (const roomwizard::AlignmentGainRow& row : gains)
            if (auto* label = static_cast<RoleLabel*>(gainRows_.row(row.busID))) setPlainLabel(label, qtext(row.text));
        notes_.reconcile(proposal->notes);
    }

    const roomwizard::AlignmentButtonStates states =
        roomwizard::alignmentButtonStates(state_.proposalApplied.get(), state_.operationActive(), trial);
    // Apply and remeasure are greyed out when unavailable, whereas keep and discard disappear.
    apply_->setEnabled(states.apply);
    remeasure_->setEnabled(states.remeasure);
    // The trial's buttons go with it.
    keep_->setEnabled(states.keep);
    keep_->setVisible(states.keep);
    discard_->setEnabled(states.discard);
    discard_->setVisible(states.discard);

    const auto& before = state_.proposalBefore.get();
    const auto& after = state_.proposalAfter.get();
    // The text compares two readings, so a "before" without an "after" shows nothing.
    beforeAfter_->setVisible(before && after);
    if (before && after) setPlainLabel(beforeAfter_, qtext(roomwizard::alignmentBeforeAfterText(*before, *after)));
}

// Recolouring sets the palette of the child button, so the resulting event goes to that button and
// does not lead back here.
void BusSweepPanel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) updateColors();
}

// Starts from the button's current palette so that its other colours survive. The red is a fixed
// colour picked for the panel's present appearance, which is why it has to be set again when the
// palette changes.
void BusSweepPanel::updateColors() {
    // Red while it can be pressed; disabled, it fades like the others.
    QPalette palette = discard_->palette();
    const QColor red = ViewTheme::color(ColorRole::Red, ViewTheme::appearanceOf(this));
    for (const auto group : {QPalette::Active, QPalette::Inactive}) palette.setColor(group, QPalette::ButtonText, red);
    discard_->setPalette(palette);
}

}  // namespace veltro
