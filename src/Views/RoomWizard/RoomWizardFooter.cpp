/*
 * Lays out the wizard's Back button, phase badge and Next button, and keeps the buttons in line
 * with the session. Clicks go to the presenter; the footer never sets the step itself, but
 * refreshes when the presenter's step or results change.
 */
#include "Views/RoomWizard/RoomWizardFooter.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>

#include "Views/Widgets/Kit/SymbolIcon.hpp"
#include "Views/Widgets/Kit/WidgetMapping.hpp"
#include "Views/RoomWizard/Core/RoomWizardPresenter.hpp"
#include "Views/RoomWizard/Core/RoomWizardRules.hpp"
#include "Views/RoomWizard/RoomWizardWidgets.hpp"
#include "Views/Support/KeyboardFocus.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Support/Watch.hpp"

namespace veltro {

namespace {

constexpr int kChevronSize = 10;

QPushButton* makeStepButton(const char* text, const char* name) {
    auto* button = new QPushButton(QString::fromLatin1(text));
    button->setObjectName(QString::fromLatin1(name));
    applyControlSize(button, ControlSize::Small);
    button->setIconSize(QSize(kChevronSize, kChevronSize));
    return button;
}

}  // namespace

RoomWizardFooter::RoomWizardFooter(RoomWizardPresenter& wizard, QWidget* parent)
    : QWidget(parent), wizard_(wizard),
      back_(makeStepButton(roomwizard::kBack, "wizardBack")), badge_(new PhaseBadge(wizard.readings().phase)),
      next_(makeStepButton(roomwizard::kNext, "wizardNext")) {
    setObjectName(QStringLiteral("wizardFooter"));
    // The chevron follows the text.
    next_->setLayoutDirection(Qt::RightToLeft);
    markMainAction(next_);
    updateIcons();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(back_);
    // Equal stretches on both sides centre the badge in the space that the visible buttons leave.
    layout->addStretch(1);
    layout->addWidget(badge_);
    layout->addStretch(1);
    layout->addWidget(next_);
    QObject::connect(back_, &QPushButton::clicked, this, [this] {
        // Read before the move, since the refresh it causes can hide Back, and a hidden button has
        // no focus. The step is compared afterwards, so a call to back() that changes nothing
        // leaves the flag false.
        const bool hadFocus = back_->hasFocus();
        const roomwizard::WizardStep before = wizard_.currentStep().get();
        wizard_.back();
        backWithFocus_ = hadFocus && wizard_.currentStep().get() != before;
    });
    QObject::connect(next_, &QPushButton::clicked, this, [this] { wizard_.next(); });
    watch(this, [this] { refresh(); }, wizard_.currentStep().changed, wizard_.results().changed);
    refresh();
}

void RoomWizardFooter::refresh() {
    ++refreshes_;
    const roomwizard::WizardStep step = wizard_.currentStep().get();
    back_->setVisible(step > roomwizard::WizardStep::devices);
    // With six steps, step 5 still shows Next (5 < 6) and step 6 hides it. Whether Next is enabled
    // depends on the results as well as the step, which is why both are watched.
    next_->setVisible(roomwizard::stepNumber(step) < roomwizard::kTotalSteps);
    next_->setEnabled(roomwizard::canAdvanceFromStep(step, wizard_.results().get()));
}

void RoomWizardFooter::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The icons are drawn in a fixed colour taken from the theme, so a new palette needs new
    // icons.
    if (event->type() == QEvent::PaletteChange) updateIcons();
}

void RoomWizardFooter::updateIcons() {
    const QColor color = ViewTheme::color(ColorRole::Primary, ViewTheme::appearanceOf(this));
    back_->setIcon(SymbolIcon(QString::fromLatin1(roomwizard::kBackSymbol), color, kChevronSize).icon());
    next_->setIcon(SymbolIcon(QString::fromLatin1(roomwizard::kNextSymbol), color, kChevronSize).icon());
}

}  // namespace veltro
