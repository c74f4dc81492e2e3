/*
 * Stacks the symbol, title and description between two equal stretches, which keeps the group
 * centred vertically. The constructor fills the texts through the public setters, and takes the
 * colours from one method that runs again on every palette change.
 */
#include "Views/Widgets/Kit/UnavailableView.hpp"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "Views/Widgets/Kit/SymbolIcon.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Support/WrappedLabel.hpp"

namespace veltro {

namespace {
constexpr int kSymbolSize = 40;
}

UnavailableView::UnavailableView(const QString& symbol, const QString& title, const QString& description, QWidget* parent)
    : QWidget(parent), symbol_(symbol), symbolLabel_(new QLabel(this)), title_(new WrappedLabel(this)), description_(new WrappedLabel(this)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    symbolLabel_->setObjectName(QStringLiteral("unavailableSymbol"));
    title_->setObjectName(QStringLiteral("unavailableTitle"));
    description_->setObjectName(QStringLiteral("unavailableDescription"));
    symbolLabel_->setAlignment(Qt::AlignCenter);
    title_->setAlignment(Qt::AlignCenter);
    title_->setFont(ViewTheme::font(TextStyle::Title3, FontWeight::Bold));
    description_->setAlignment(Qt::AlignCenter);
    description_->setFont(ViewTheme::font(TextStyle::Callout));

    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    layout->addWidget(symbolLabel_);
    layout->addWidget(title_);
    layout->addWidget(description_);
    layout->addStretch(1);
    setTitle(title);
    setDescription(description);
    updateSymbol();
}

void UnavailableView::setTitle(const QString& title) { setPlainLabel(title_, title); }

void UnavailableView::setDescription(const QString& description) {
    setPlainLabel(description_, description);
    // A hidden label takes no height or spacing in the layout, so without a description the symbol
    // and title alone are centred.
    description_->setVisible(!description.isEmpty());
}

void UnavailableView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The pixmap has its colour drawn in, so a light/dark switch needs a new one. The palette set
    // on the description sends its change event to that label, not to this widget, so this does
    // not call itself again.
    if (event->type() == QEvent::PaletteChange) updateSymbol();
}

void UnavailableView::updateSymbol() {
    const Appearance appearance = ViewTheme::appearanceOf(this);
    symbolLabel_->setPixmap(SymbolIcon(symbol_, ViewTheme::color(ColorRole::Secondary, appearance), kSymbolSize).pixmap());
    // Starts from the label's present palette so that only the text colour changes.
    QPalette secondary = description_->palette();
    secondary.setColor(QPalette::WindowText, ViewTheme::color(ColorRole::Secondary, appearance));
    description_->setPalette(secondary);
}

}  // namespace veltro
