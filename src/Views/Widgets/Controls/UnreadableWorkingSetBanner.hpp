#pragma once

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

#include "Platform/Async/ReadOnlyObservable.hpp"
#include "Views/Widgets/Kit/TintedPanel.hpp"

class QLabel;

namespace veltro {

class RoleSymbol;

// The report of a stored file that could not be read at start on an orange tint: a working set
// (what, where its copy is, what was loaded instead) or the settings (each with its reason). The
// warning symbol, the title, the report as plain wrapping text and "Dismiss", which clears it in
// every window. Hidden while there is none. Main thread only.
class UnreadableWorkingSetBanner final : public TintedPanel {
public:
    static constexpr const char* kTitle = "The last session's buses were not restored";
    static constexpr const char* kSettingsTitle = "Some settings were not taken as stored";
    static constexpr const char* kDismiss = "Dismiss";

    // The report shown, and its dismissal in every window.
    struct Report {
        ReadOnlyObservable<std::optional<std::string>>& text;
        std::function<void()> dismiss;
        const char* title = kTitle;
        // The object names: this + "Banner", "Title", "Text"; "dismiss" + this with a capital first.
        const char* name = "unreadableWorkingSet";
    };
    explicit UnreadableWorkingSetBanner(Report report, QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;

private:
    void sync();
    void restyle();

    Report report_;
    RoleSymbol* symbol_;
    QLabel* title_;
    QLabel* text_;
};

}  // namespace veltro
