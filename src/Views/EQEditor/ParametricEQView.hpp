#pragma once

#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "Models/Uuid.hpp"
#include "Platform/Async/ConnectionBag.hpp"
#include "Views/EQEditor/Core/ParametricEQPageTexts.hpp"

class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;
class QSplitter;
class QStackedWidget;
class QVBoxLayout;

namespace veltro {

class BusEditor;
class BusSidebar;
class EQBandRow;
class ElidedLabel;
class EQPresetLibrary;
class Executor;
class Meters;
class Settings;
struct ControllerStatus;
struct EditableBand;
class InteractiveEQCurve;
class ParametricEQEditor;
class UnavailableView;

// The parametric EQ page: the bus list beside the selected bus's editor (header, response graph,
// one row per band and a toolbar with band, preset and spectrum controls), or a placeholder while
// no bus is selected. Every edit goes through the page's ParametricEQEditor, which owns the band
// list, its debounced write and the stored "eqShowSpectrum" setting. Rows are kept one per
// position and updated in place; a reload only updates them and never counts as an edit. Each row in
// the list is named "eqBandRow".
class ParametricEQView final : public QWidget {
    // Its page's texts.
    const eqeditor::ParametricEQPageTexts& texts_;

public:
    // The controller's collaborators the page uses, and where its editor runs and keeps its setting.
    struct Faces {
        ControllerStatus& status;
        BusEditor& buses;
        Meters& meters;
        Executor& executor;
        Settings& settings;
        const EQPresetLibrary& presets;
    };
    explicit ParametricEQView(Faces faces,
                              const eqeditor::ParametricEQPageTexts& texts = eqeditor::kParametricEQPageTexts,
                              QWidget* parent = nullptr);
    // Writes a waiting edit.
    ~ParametricEQView() override;

    ParametricEQEditor& editor() const { return *editor_; }
    bool showsEditor() const;
    // The presets menu is filled each time it opens; this fills it now.
    void fillPresetsMenu();
    double legendOpacity() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    class GraphBands;

    QWidget* makeHeader();
    QWidget* makeGraph();
    QWidget* makeBandList();
    QWidget* makeToolbar();
    void refreshPane();
    void bandsChanged();
    void syncRows();
    // A row's Remove: the focus it held goes to a control that removes nothing.
    void removeBand(std::size_t index);
    void rowChanged(const EditableBand& band);
    void showSpectrumChanged(bool show);
    void updateColors();

    Faces faces_;
    std::unique_ptr<ParametricEQEditor> editor_;
    std::unique_ptr<GraphBands> graphBands_;
    ConnectionBag editorConnections_;
    std::optional<std::pair<std::optional<Uuid>, std::size_t>> sidebarShows_;  // the selection and count it was told

    BusSidebar* sidebar_ = nullptr;
    QStackedWidget* pane_ = nullptr;
    UnavailableView* placeholder_ = nullptr;
    QWidget* editorPane_ = nullptr;
    QScrollArea* editorScroll_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* hint_ = nullptr;
    InteractiveEQCurve* graph_ = nullptr;
    QScrollArea* bandList_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    std::vector<EQBandRow*> rows_;
    QPushButton* addBand_ = nullptr;
    QPushButton* flat_ = nullptr;
    QPushButton* presets_ = nullptr;
    QMenu* presetsMenu_ = nullptr;
    QPushButton* spectrum_ = nullptr;
    QWidget* legend_ = nullptr;
    ElidedLabel* count_ = nullptr;
    // Everything shown, declared last so that it goes first: the widgets that read and edit the
    // editor's list go while it is whole (a focused field commits as it loses the focus), then the
    // editor writes what waits.
    std::unique_ptr<QSplitter> content_;
};

}  // namespace veltro
