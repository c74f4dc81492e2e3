#include "Views/Support/PlainText.hpp"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>
#include <QTextDocument>
#include <QVariant>

#include "Views/Support/Core/NumberFormat.hpp"

namespace veltro {

QString qtext(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QString escapeMnemonic(const QString& text) {
    QString out = text;
    out.replace(QLatin1Char('&'), QLatin1String("&&"));
    return out;
}

QString plainToolTip(const QString& text) {
    // The conversion would make an empty paragraph of no text, and an empty tooltip would show.
    return text.isEmpty() ? QString() : Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

void setPlainLabel(QLabel* label, const QString& text) {
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
}

void setPlainLabelIfChanged(QLabel* label, const QString& text) {
    if (label->text() != text) setPlainLabel(label, text);
}

void setPlainButtonText(QAbstractButton* button, const QString& text) { button->setText(escapeMnemonic(text)); }
void setPlainActionText(QAction* action, const QString& text) { action->setText(escapeMnemonic(text)); }
void setPlainMenuTitle(QMenu* menu, const QString& text) { menu->setTitle(escapeMnemonic(text)); }
void setPlainTabText(QTabWidget* tabs, int index, const QString& text) { tabs->setTabText(index, escapeMnemonic(text)); }
void setPlainGroupTitle(QGroupBox* box, const QString& text) { box->setTitle(escapeMnemonic(text)); }
void setPlainToolTip(QWidget* widget, const QString& text) {
    static const char* const kShownHelp = "plainToolTip";
    widget->setToolTip(plainToolTip(text));
    // Assistive technology reads a tooltip as the description, markup and all: it gets the plain text,
    // unless the widget has a description of its own.
    const QString description = widget->accessibleDescription();
    if (description.isEmpty() || description == widget->property(kShownHelp).toString()) widget->setAccessibleDescription(text);
    widget->setProperty(kShownHelp, text);
}
void setPlainToolTip(QAction* action, const QString& text) { action->setToolTip(plainToolTip(text)); }

QString numberText(double value, int decimals) { return qtext(shownFixed(value, decimals)); }

}  // namespace veltro
