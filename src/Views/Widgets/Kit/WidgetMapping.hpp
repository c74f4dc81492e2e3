#pragma once

// How the views' controls become widgets; every view follows this table.
//
//   plain or borderless button   flat QToolButton (setAutoRaise(true))
//   bordered button              QPushButton
//   bordered prominent button    QPushButton filled with the accent or the given tint (prominentButtonStyle)
//   toggle                       QCheckBox
//   menu picker                  QComboBox
//   segmented picker             SegmentedPicker
//   sheet                        presentSheet()
//   popover                      PopoverFrame
//   content-unavailable view     UnavailableView
//   help text                    tooltip through setPlainToolTip()
//   accessibility label          QWidget::setAccessibleName()
//   selectable text              Qt::TextSelectableByMouse on a QLabel
//   small / large control size   ControlSize: fixed font and padding steps (applyControlSize)
//   slider with a step           SteppedSlider (float values from step indices)
//   level fader                  VerticalFader
//   click-to-edit number         NumericField
//   number texts and formats     support::level, support::wholeNumber (Views/Support/Core/ViewTexts.hpp),
//                                NumberFormat (Views/Support/Core/NumberFormat.hpp)
//   typed number                 readTypedNumber (Views/Support/TypedNumber.hpp)

#include <QColor>
#include <QString>

#include "Views/Support/Core/Theme.hpp"

class QAbstractButton;
class QWidget;

namespace veltro {

// A style sheet that fills a push button with `fill` (the accent unless a tint is given).
QString prominentButtonStyle(const QColor& fill);
// A style sheet for a bordered push button tinted with `tint`: its translucent fill and edge, the
// text in the tint.
QString tintedButtonStyle(const QColor& tint);
// Gives a control the font and padding of a control size.
void applyControlSize(QAbstractButton* button, ControlSize size);
// Shows a symbol of the icon set in a colour on a button, in a square box; a button that already
// shows it is left alone (icons are costly to make again). The button's "symbol" and "symbolColor"
// properties name what it shows.
void setButtonSymbol(QAbstractButton* button, const QString& symbol, const QColor& color, int box);
// Sets the text colour of a label or button; a widget that already has it is left alone.
void setTextColor(QWidget* widget, const QColor& color);

}  // namespace veltro
