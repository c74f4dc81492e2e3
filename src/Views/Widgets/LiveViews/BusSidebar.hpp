#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "Models/OutputBusConfig.hpp"
#include "Models/Uuid.hpp"
#include "Views/Widgets/Kit/PopoverFrame.hpp"
#include "Views/Widgets/LiveViews/Core/BusSidebarRowModel.hpp"
#include "Views/Widgets/LiveViews/Core/LiveMeterSources.hpp"
#include "Views/Support/RowReconciler.hpp"

class QLabel;
class QMenu;
class QSplitter;
class QToolButton;
class QVBoxLayout;

namespace veltro {

class BusMeterView;
class ElidedLabel;
class ProgramMuteNote;
class RoleDot;
class UnavailableView;

// Shows a bus's status on its dot by busStatusDotColor, and says on it when the bus waits for the
// next start; every view's bus dot is shown through it.
void showBusStatusDot(RoleDot& dot, const OutputBusConfig& bus, bool waiting);

// The embedder's selected bus: read at every refresh, written only when the user selects a row.
struct BusSelectionBinding {
    std::function<std::optional<Uuid>()> get;
    std::function<void(std::optional<Uuid>)> set;
};

// What the embedder chooses; every member has a default.
struct BusSidebarOptions {
    QString headerTitle = QStringLiteral("Output Buses");
    // The add button shows only with `addButtonPopover` or `onAdd`; the popover wins.
    bool showAddButton = false;
    std::function<void()> onAdd;
    // Content of the add popover; it gets the function that closes the popover.
    PopoverFrame::Content addButtonPopover;
    // Asked once per row and refresh; no answer falls back to the bands of the bus's EQ text.
    BandCountOverride bandCountOverride;
    bool showPeakMeters = true;
    QString emptyStateTitle = QStringLiteral("No Output Buses");
    QString emptyStateDescription = QStringLiteral("Click + to add an output device");
    QString emptyStateIcon = QStringLiteral("speaker.slash");
    // The row context menu's "Remove"; without it the menu has no items and is not shown.
    std::function<void(const Uuid&)> onRemove;
    // The Unmute of a mute the program set; with it each such row shows its note and Unmute.
    std::function<void(const Uuid&)> onUnmuteProgramMute;
};

// One bus of the sidebar: status dot, name, badges (crossover, EQ band count, delay, polarity), a
// mute icon and, optionally, a narrow live meter. Updated in place, so its meter keeps its
// ballistics and ticker registration across bus-list changes.
class BusSidebarRow final : public QAbstractButton {
public:
    static constexpr int kSpacing = 6;
    static constexpr int kDotSize = 8;
    static constexpr int kMeterWidth = 12;
    static constexpr double kMeterHeight = 20.0;

    BusSidebarRow(LiveMeterSources sources, const OutputBusConfig& bus, int bandCount, bool showPeakMeters,
                  std::function<void()> onUnmuteProgramMute = {}, QWidget* parent = nullptr);

    // Shows a new copy of the bus's configuration and band count, and whether the bus list has the
    // bus waiting; chooses the meter's help again.
    void setBus(const OutputBusConfig& bus, int bandCount);

    const BusSidebarRowModel& model() const { return model_; }
    const Uuid& busId() const { return model_.id; }
    // The badge texts shown, left to right.
    QStringList badgeTexts() const;
    // The note and Unmute of a mute the program set, or null when the sidebar offers none.
    ProgramMuteNote* programMuteNote() const { return programMute_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void display(const BusSidebarRowModel& model);
    void showProgramMute(const OutputBusConfig& bus);

    BusReadings& buses_;
    BusSidebarRowModel model_;
    RoleDot* dot_;
    ElidedLabel* name_;
    std::vector<QLabel*> badges_;  // crossover, EQ, delay, polarity
    QWidget* mute_;
    ProgramMuteNote* programMute_ = nullptr;
    BusMeterView* meter_ = nullptr;
};

// The controller's output buses as a selectable list under a header with an optional add button,
// or an empty state when there are none. It reads the bus list (refreshing on each change, rows
// kept and updated in place) and hands every action to its embedder; it calls no controller
// operation.
class BusSidebar final : public QWidget {
public:
    BusSidebar(LiveMeterSources sources, BusSelectionBinding selection, BusSidebarOptions options = {},
               QWidget* parent = nullptr);
    ~BusSidebar() override;

    // Reads the bus list, the band-count override and the selection again; for embedders whose
    // override or selection changed without a bus-list change. Also chooses each meter's help again.
    void refresh();

    // Row ids, top to bottom.
    std::vector<Uuid> rowOrder() const;
    bool isAddPopoverPresented() const { return addPopoverActive_; }
    // The context menu of a row, built now (owned by the caller), or nothing when it has no items.
    QMenu* contextMenu(const Uuid& id, QWidget* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    BusSidebarRow* row(const Uuid& id) const;
    void updateAddIcon();
    QWidget* makeRow(const Uuid& id);
    void select(const Uuid& id);
    // Selects the row `offset` rows away from the selected one (from an end when none is).
    void step(int offset);
    void applySelection();
    void toggleAddPopover();
    void showContextMenu(const Uuid& id, const QPoint& globalPos);

    LiveMeterSources sources_;
    BusSelectionBinding selection_;
    BusSidebarOptions options_;
    QLabel* header_;
    QToolButton* addButton_ = nullptr;
    bool addPopoverActive_ = false;
    QPointer<PopoverFrame> addPopover_;
    UnavailableView* empty_;
    QScrollArea* list_;
    QVBoxLayout* rowsLayout_;
    std::unique_ptr<RowReconciler<Uuid>> rows_;
    std::map<Uuid, int> bandCounts_;  // of the refresh in progress
};

// Fills `host` with a splitter of the bus list, kept at its own width, and `pane`, which takes the
// rest; neither collapses.
QSplitter* placeBesideBusList(QWidget& host, BusSidebar* sidebar, QWidget* pane);

}  // namespace veltro
