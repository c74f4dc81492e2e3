#pragma once

#include <QWidget>

#include <optional>

class QLabel;

namespace veltro {

class DspAppState;

// The Operator window's content. For now it names the tab the controller has selected; the tab
// bar and the tabs' views take its place.
class DetailWindowView final : public QWidget {
public:
    // `initialTab`, when given, is selected first; otherwise the controller's selected tab shows.
    DetailWindowView(DspAppState& state, std::optional<int> initialTab, QWidget* parent = nullptr);

    QLabel* tabName() const { return tabName_; }
    static const char* nameOfTab(int tab);

private:
    void refresh();

    DspAppState& state_;
    QLabel* tabName_ = nullptr;
};

}  // namespace veltro
