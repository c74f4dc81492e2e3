#include "Views/DetailWindow/SettingsView.hpp"

#include <QVBoxLayout>

#include "Views/Components/UnavailableView.hpp"
#include "Views/Core/DetailWindow/OperatorWindowTexts.hpp"
#include "Views/Support/PlainText.hpp"

namespace veltro {

SettingsView::SettingsView(DspAppState&, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("SettingsView"));
    const auto tab = *operatorwindow::tabEntry(4);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new UnavailableView(qtext(tab.symbol), qtext(tab.title)));
}

}  // namespace veltro
