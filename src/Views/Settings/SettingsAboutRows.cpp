/*
 * Builds the About rows once, in the constructor: a label and a value per fact, then a link button
 * if a repository address is known. The button shows the bare address while target_ keeps the one
 * with https in front. The link's colour depends on the theme, so changeEvent runs restyle again
 * when the palette changes.
 */
#include "Views/Settings/SettingsAboutRows.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Network/Documents/HealthClocks.hpp"
#include "Views/Settings/Core/SettingsTexts.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Support/ViewTheme.hpp"

namespace veltro {

SettingsAboutFacts SettingsAboutFacts::compiled() {
    // The values are matched to the fields by position, so this order must follow the struct's.
    return {HealthClocks::appVersion(), HealthClocks::buildNumber(), HealthClocks::repositoryAddress()};
}

SettingsAboutRows::SettingsAboutRows(const SettingsAboutFacts& facts, const settings::SettingsTexts& texts, QWidget* parent)
    : QWidget(parent), texts_(texts) {
    setObjectName(QStringLiteral("aboutRows"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const std::pair<const char*, std::string> rows[] = {
        {texts_.version, settings::versionText(facts.version)},
        {texts_.build, settings::buildText(facts.build)},
        {texts_.engine, texts_.engineName},
        {texts_.author, texts_.authorName},
    };
    for (const auto& [label, value] : rows) {
        auto* line = new QHBoxLayout;
        auto* title = new QLabel(this);
        setPlainLabel(title, qtext(label));
        auto* shown = new QLabel(this);
        // The name is made from the shown label, as in "aboutValue-Version", so rewording a label
        // also changes the name by which the widget is found.
        shown->setObjectName(QStringLiteral("aboutValue-") + qtext(label));
        setPlainLabel(shown, QString::fromStdString(value));
        line->addWidget(title);
        line->addStretch(1);
        line->addWidget(shown);
        layout->addLayout(line);
    }
    if (!facts.repository.empty()) {
        target_ = settings::repositoryLink(facts.repository);
        link_ = new QPushButton(this);
        link_->setObjectName(QStringLiteral("repositoryLink"));
        link_->setFlat(true);
        link_->setCursor(Qt::PointingHandCursor);
        link_->setFont(ViewTheme::font(TextStyle::Caption));
        setPlainButtonText(link_, QString::fromStdString(facts.repository));
        link_->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0px; text-align: left; }"));
        auto* line = new QHBoxLayout;
        line->addWidget(link_);
        line->addStretch(1);
        layout->addLayout(line);
    }
    // Gives the link its first colour; changeEvent covers only later palette changes.
    restyle();
}

void SettingsAboutRows::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) restyle();
}

void SettingsAboutRows::restyle() {
    // Without a repository address there is no button, yet palette changes still lead here.
    if (!link_) return;
    QPalette palette = link_->palette();
    palette.setColor(QPalette::ButtonText, ViewTheme::color(ColorRole::Accent, ViewTheme::appearanceOf(this)));
    // Only the button's palette is set. Setting this widget's own could send PaletteChange back to
    // changeEvent and run restyle again.
    link_->setPalette(palette);
}

}  // namespace veltro
