// Every bar that goes by itself or by a click (an undo offer at its end, a dismissed banner) keeps
// its room while the pointer is over its view, so the button below does not move under the pointer;
// once the pointer leaves, the room goes. Away from the pointer a bar goes at once.
#include <QCursor>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Async/Observable.hpp"
#include "Views/Support/ViewHarness.hpp"
#include "Views/Widgets/Controls/Core/UndoShelf.hpp"
#include "Views/Widgets/Controls/ErrorBanner.hpp"
#include "Views/Widgets/Controls/UndoBar.hpp"
#include "Views/Widgets/Controls/UnreadableWorkingSetBanner.hpp"

namespace veltro::testing {
namespace {

class TransientBarsTest : public ViewTest {
public:
    Observable<std::optional<std::string>> error;
    Observable<std::optional<std::string>> notice;
    UndoShelf shelf{executor};
};

// A bar, how it comes and how it goes.
struct Bar {
    const char* name;
    std::function<QWidget*(TransientBarsTest&)> make;
    std::function<void(TransientBarsTest&)> come;
    std::function<void(TransientBarsTest&)> go;
};

TEST_F(TransientBarsTest, ABarGoingUnderThePointerKeepsItsRoomUntilThePointerLeaves) {
    const std::vector<Bar> bars{
        {"undo bar at the end of its offer", [](TransientBarsTest& t) { return new UndoBar(t.shelf); },
         [](TransientBarsTest& t) { t.shelf.offer("Deleted 'Desk'", [] { return true; }); },
         [](TransientBarsTest& t) { t.advance(UndoShelf::kOffered); }},
        {"error banner dismissed",
         [](TransientBarsTest& t) { return new ErrorBanner({t.error, t.notice, [&t] { t.error.set(std::nullopt); }}); },
         [](TransientBarsTest& t) { t.error.set(std::string("The output stalled")); },
         [](TransientBarsTest& t) { t.error.set(std::nullopt); }},
        {"unreadable file banner dismissed",
         [](TransientBarsTest& t) { return new UnreadableWorkingSetBanner({t.error, [&t] { t.error.set(std::nullopt); }}); },
         [](TransientBarsTest& t) { t.error.set(std::string("buses.json: not JSON")); },
         [](TransientBarsTest& t) { t.error.set(std::nullopt); }},
    };
    for (const Bar& row : bars) {
        SCOPED_TRACE(row.name);
        // The bar's view beside another place the pointer can go.
        auto window = std::make_unique<QWidget>();
        auto* sides = new QHBoxLayout(window.get());
        auto* area = new QWidget;
        auto* aside = new QWidget;
        aside->setFixedWidth(100);
        sides->addWidget(area, 1);
        sides->addWidget(aside);
        auto* column = new QVBoxLayout(area);
        QWidget* bar = row.make(*this);
        auto* below = new QPushButton(QStringLiteral("Load"));
        column->addWidget(bar);
        column->addWidget(below);
        column->addStretch(1);
        window->resize(500, 300);
        window->show();
        activate(window.get());
        pump();

        row.come(*this);
        pump();
        ASSERT_TRUE(bar->isVisible());
        const QRect placed = below->geometry();
        // The pointer on the bar, for the window system as for the widgets.
        const QPoint onBar = bar->mapTo(window.get(), bar->rect().center());
        QCursor::setPos(window->mapToGlobal(onBar));
        QTest::mouseMove(window.get(), onBar);
        pump();
        ASSERT_TRUE(area->underMouse());
        row.go(*this);
        pump();
        EXPECT_FALSE(bar->isVisible());
        EXPECT_EQ(below->geometry(), placed) << "moved under the pointer";

        const QPoint onAside = aside->mapTo(window.get(), aside->rect().center());
        QCursor::setPos(window->mapToGlobal(onAside));
        QTest::mouseMove(window.get(), onAside);
        pump();
        EXPECT_LT(below->y(), placed.y()) << "the room goes once the pointer is away";

        // Away from the pointer it goes at once.
        row.come(*this);
        pump();
        const QRect again = below->geometry();
        row.go(*this);
        pump();
        EXPECT_LT(below->y(), again.y());
    }
}

}  // namespace
}  // namespace veltro::testing
