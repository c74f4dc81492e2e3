/*
 * Keeps one heading for the life of the block and swaps the rows under it whenever a record is
 * handed in. Each row is entered in two lists, one used to delete it and one used to colour its
 * texts, and both are emptied together so that colouring never touches a deleted label. The text
 * colours are set label by label, so new rows and a changed palette both end in the same restyling
 * step.
 */
#include "Views/Settings/SettingsMetadataBlock.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "Views/Widgets/Kit/ElidedLabel.hpp"
#include "Views/Settings/Core/SettingsTexts.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Support/ViewTheme.hpp"

namespace veltro {

namespace {

// The owner's appearance: its children hear of a palette change only after it.
void tintMetadataText(QLabel* label, ColorRole role, Appearance appearance) {
    // Starts from the label's own palette so that only the text colour changes and its other roles
    // stay.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ViewTheme::color(role, appearance));
    label->setPalette(palette);
}

}  // namespace

SettingsMetadataBlock::SettingsMetadataBlock(const settings::SettingsTexts& texts, QWidget* parent)
    : QWidget(parent), texts_(texts) {
    setObjectName(QStringLiteral("metadataBlock"));
    setFont(ViewTheme::font(TextStyle::Caption));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(settings::kMetadataLineSpacing);
    heading_ = new QLabel(this);
    heading_->setObjectName(QStringLiteral("metadataHeading"));
    setPlainLabel(heading_, qtext(texts_.lastMetadata));
    heading_->setFont(ViewTheme::font(TextStyle::Caption, FontWeight::Semibold));
    layout_->addWidget(heading_);
    hide();
    restyle();
}

void SettingsMetadataBlock::showRecord(const std::optional<NowPlayingMetadata>& record) {
    // Deleting a row also deletes its label and value and takes it out of layout_. Until both
    // lists are cleared they hold dangling pointers, so nothing may restyle in between.
    for (QWidget* row : rows_) delete row;
    rows_.clear();
    lines_.clear();
    setVisible(record.has_value());
    if (!record) return;
    for (const settings::MetadataLine& line : settings::metadataLines(*record)) {
        auto* row = new QWidget(this);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto* label = new QLabel(row);
        label->setObjectName(QStringLiteral("metadataLabel"));
        setPlainLabel(label, qtext(line.label));
        label->setFixedWidth(settings::kMetadataLabelWidth);
        auto* value = new ElidedLabel(row);
        value->setObjectName(QStringLiteral("metadataValue"));
        value->setFullText(QString::fromStdString(line.value));
        layout->addWidget(label);
        layout->addWidget(value, 1);
        layout_->addWidget(row);
        rows_.push_back(row);
        lines_.push_back({label, value});
    }
    restyle();
}

void SettingsMetadataBlock::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // restyle sets palettes on the labels, not on the block, so it does not bring this event back.
    if (event->type() == QEvent::PaletteChange) restyle();
}

void SettingsMetadataBlock::restyle() {
    const Appearance appearance = ViewTheme::appearanceOf(this);
    tintMetadataText(heading_, ColorRole::Secondary, appearance);
    for (const Line& line : lines_) {
        tintMetadataText(line.label, ColorRole::Tertiary, appearance);
        tintMetadataText(line.value, ColorRole::Primary, appearance);
    }
}

}  // namespace veltro
