/*
 * Fills the page with a single UnavailableView, titled from the operator window's tab entry.
 */
#include "Views/DetailWindow/ParametricEQView.hpp"

#include <QVBoxLayout>

#include "Views/Components/UnavailableView.hpp"
#include "Views/Core/DetailWindow/OperatorWindowTexts.hpp"
#include "Views/Support/PlainText.hpp"

namespace veltro {

ParametricEQView::ParametricEQView(DspAppState&, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ParametricEQView"));
    // The entry is dereferenced directly, so tabEntry(1) has to exist.
    const auto tab = *operatorwindow::tabEntry(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new UnavailableView(qtext(tab.symbol), qtext(tab.title)));
}

}  // namespace veltro
