#pragma once

#include <QString>

#include <string>
#include <string_view>

class QAbstractButton;
class QAction;
class QGroupBox;
class QLabel;
class QMenu;
class QTabWidget;
class QWidget;

namespace veltro {

// Outside text (bus, device and profile names, now-playing fields, error texts, file contents) reaches
// the screen only through these: never as markup Qt would interpret, never as a mnemonic.

QString qtext(std::string_view utf8);

// "&" doubled, for texts Qt reads mnemonics from (buttons, actions, menus, tab and group titles).
QString escapeMnemonic(const QString& text);
// Rich text that shows `text` literally, for tooltips; empty (no tooltip) for an empty text.
QString plainToolTip(const QString& text);

void setPlainLabel(QLabel* label, const QString& text);
// setPlainLabel, skipped when the label already shows `text`.
void setPlainLabelIfChanged(QLabel* label, const QString& text);
void setPlainButtonText(QAbstractButton* button, const QString& text);
void setPlainActionText(QAction* action, const QString& text);
void setPlainMenuTitle(QMenu* menu, const QString& text);
void setPlainTabText(QTabWidget* tabs, int index, const QString& text);
void setPlainGroupTitle(QGroupBox* box, const QString& text);
// The tooltip shows `text` literally (wrapped as rich text), or goes for an empty text; the accessible
// description is `text` itself.
void setPlainToolTip(QWidget* widget, const QString& text);
void setPlainToolTip(QAction* action, const QString& text);

// A number with a fixed number of decimals, independent of the process locale.
QString numberText(double value, int decimals);

}  // namespace veltro
