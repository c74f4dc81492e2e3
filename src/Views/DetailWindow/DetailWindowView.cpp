/*
 * Shows the name of the controller's selected tab in a centred label and rewrites it whenever that
 * selection changes.
 */
#include "Views/DetailWindow/DetailWindowView.hpp"

#include <QLabel>
#include <QVBoxLayout>

#include "Controller/DspAppState.hpp"
#include "Views/Support/Watch.hpp"

namespace veltro {

const char* DetailWindowView::nameOfTab(int tab) {
    static constexpr const char* kNames[] = {"Routing", "Parametric EQ", "Measure", "Profiles", "Settings"};
    // An index outside 0 to 4, such as -1 or 5, falls back to "Routing" instead of reading past
    // the table.
    return tab >= 0 && tab < 5 ? kNames[tab] : kNames[0];
}

DetailWindowView::DetailWindowView(DspAppState& state, std::optional<int> initialTab, QWidget* parent)
    : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("detailWindow"));
    // Set before refresh() runs, so the label's first text already names this tab.
    if (initialTab) state_.selectedOperatorTab().set(*initialTab);
    tabName_ = new QLabel(this);
    tabName_->setObjectName(QStringLiteral("tabName"));
    tabName_->setTextFormat(Qt::PlainText);
    tabName_->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabName_);
    refresh();
    watch(this, [this] { refresh(); }, state_.selectedOperatorTab().changed);
}

void DetailWindowView::refresh() { tabName_->setText(QString::fromUtf8(nameOfTab(state_.selectedOperatorTab().get()))); }

}  // namespace veltro
