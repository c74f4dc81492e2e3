/*
 * Draws a console card as a plan computed from the widget's size and appearance, around one
 * replaceable content widget. The style colours follow the same appearance lookup, so panels and
 * backgrounds match the theme of the widget passed in.
 */
#include "Views/Widgets/ConsoleCard.hpp"

#include <QPainter>
#include <QVBoxLayout>

#include "Views/Support/ViewServices.hpp"
#include "Views/Support/ViewTheme.hpp"

namespace veltro {

namespace {

QColor toQColor(const ColorComponents& c) {
    return QColor::fromRgbF(static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b),
                            static_cast<float>(c.a));
}

}  // namespace

QColor ConsoleStyle::panelColor(const QWidget* widget) { return toQColor(panel(ViewTheme::appearanceOf(widget))); }

QColor ConsoleStyle::backgroundColor(const QWidget* widget) {
    return toQColor(background(ViewTheme::appearanceOf(widget)));
}

// Looks up the current view services' executor at each call and hands it to the overload that
// takes one.
std::shared_ptr<ConsoleSchedule> ConsoleClock::schedule(double interval) {
    return schedule(*ViewServices::current().executor, interval);
}

ConsolePanel::ConsolePanel(QWidget* content, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    const int padding = static_cast<int>(ConsoleCard::kPadding);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(0);
    if (content != nullptr) setContent(content);
}

// The panel owns its content: the old widget is deleted, which also takes it out of the layout, so
// callers must not keep using it. Null leaves the panel empty.
void ConsolePanel::setContent(QWidget* content) {
    if (content == content_) return;
    delete content_;
    content_ = content;
    if (content_ != nullptr) layout()->addWidget(content_);
}

void ConsolePanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PlanPainter::paint(painter, ConsoleCard::plan(width(), height(), ViewTheme::appearanceOf(this)),
                       ViewTheme::appearanceOf(this));
}

// The panel has no parent yet, so the caller owns it until it is put in a layout or given one.
ConsolePanel* consolePanel(QWidget* content) { return new ConsolePanel(content); }

}  // namespace veltro
