// Where the focus goes after a keyboard undo on an undo bar: on what came back, else on the nearest
// control after the bar on which Space changes nothing; never on the bar's button, which then may
// offer the Redo that takes the same thing away again.
#include "Views/Widgets/Controls/UndoBar.hpp"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "Views/Support/KeyboardFocus.hpp"
#include "Views/Support/ViewHarness.hpp"
#include "Views/Widgets/Controls/Core/UndoShelf.hpp"
#include "support/SourceTree.hpp"

namespace veltro::testing {
namespace {

class UndoBarFocusTest : public ViewTest {
protected:
    // The bar over a page: a Remove only the user may focus, then a field and a list.
    void build(bool withBroughtBack) {
        window = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(window.get());
        bar = new UndoBar(shelf);
        if (withBroughtBack) bar->setBroughtBack([this] { return restored; });
        remove = new QPushButton(QStringLiteral("Remove"));
        remove->setObjectName(QStringLiteral("remove"));
        markRemovingAction(remove);
        field = new QLineEdit;
        field->setObjectName(QStringLiteral("field"));
        restored = new QComboBox;
        restored->setObjectName(QStringLiteral("restored"));
        restored->addItem(QStringLiteral("Band 2"));
        restored->setFocusPolicy(Qt::StrongFocus);
        column->addWidget(bar);
        column->addWidget(remove);
        column->addWidget(field);
        column->addWidget(restored);
        chainTabOrder({byName<QPushButton>(bar, QStringLiteral("undo")), remove, field, restored});
        window->show();
        activate(window.get());
    }
    // An offer whose undo offers the Redo, as the EQ page's steps do, or goes with its undo.
    void offer(bool offersRedo) {
        shelf.offer("Removed band 2.", [this, offersRedo] {
            if (offersRedo) shelf.offer("Undone: Removed band 2.", [] { return true; }, UndoShelf::kRedo);
            return true;
        });
        pump();
    }
    QPushButton* undoButton() const { return byName<QPushButton>(bar, QStringLiteral("undo")); }

    UndoShelf shelf{executor};
    std::unique_ptr<QWidget> window;
    UndoBar* bar = nullptr;
    QPushButton* remove = nullptr;
    QLineEdit* field = nullptr;
    QComboBox* restored = nullptr;
};

TEST_F(UndoBarFocusTest, AKeyboardUndoPutsTheFocusOnWhatCameBackNeverOnTheRedo) {
    enum class Undo { ButtonSpace, KeyOnTheButton, KeyElsewhere };
    const struct {
        const char* name;
        bool broughtBack;
        bool offersRedo;
        Undo undo;
        const char* focus;  // where the focus is after the undo
    } cases[] = {
        {"Space on Undo, something came back", true, true, Undo::ButtonSpace, "restored"},
        {"Space on Undo, the offer goes with it", true, false, Undo::ButtonSpace, "restored"},
        {"the view's undo key on the bar's button", true, true, Undo::KeyOnTheButton, "restored"},
        {"Space on Undo, nothing to show came back", false, true, Undo::ButtonSpace, "field"},
        {"the undo key, nothing to show came back", false, true, Undo::KeyOnTheButton, "field"},
        {"the undo key with the focus in the page", true, true, Undo::KeyElsewhere, "field"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        build(c.broughtBack);
        offer(c.offersRedo);
        ASSERT_TRUE(undoButton()->isVisible());
        switch (c.undo) {
            case Undo::ButtonSpace:
                undoButton()->setFocus(Qt::TabFocusReason);
                key(undoButton(), Qt::Key_Space);
                break;
            case Undo::KeyOnTheButton:
                undoButton()->setFocus(Qt::TabFocusReason);
                ASSERT_TRUE(shelf.undo());
                break;
            case Undo::KeyElsewhere:
                field->setFocus(Qt::TabFocusReason);
                ASSERT_TRUE(shelf.undo());
                break;
        }
        pump();
        QWidget* now = QApplication::focusWidget();
        ASSERT_NE(now, nullptr);
        EXPECT_EQ(now->objectName(), QString::fromLatin1(c.focus));
        EXPECT_FALSE(bar->isAncestorOf(now)) << "the focus stayed on the bar: " << undoButton()->text().toStdString();
        shelf.withdraw();
        window.reset();
        pump();
    }
}

// Every undo bar of the windows, and what its keyboard Undo gives the focus to: what came back
// (setBroughtBack), or, where nothing it shows came back, the bar's own rule. A new bar lacks its
// row here.
TEST(UndoBars, EveryBarSaysWhereItsKeyboardUndoPutsTheFocus) {
    const std::map<std::string, const char*> rows = {
        {"src/Views/EQEditor/ParametricEQView.cpp", "the row of the band that came back"},
        {"src/Views/Profiles/ProfilesView.cpp", "the row of the profile that came back"},
        {"src/Views/Widgets/Controls/BusOutputPicker.cpp", "the list showing the output put back"},
        {"src/Views/Settings/SettingsView.cpp", nullptr},              // imported profiles go: nothing here came back
        {"src/Views/MixerWindow/MixerContainerView.cpp", nullptr},     // the same import, and adaptive EQ's bands
        {"src/Views/OperatorWindow/OperatorWindowView.cpp", nullptr},  // adaptive EQ's bands, not shown on the frame
        {"src/Views/RoomWizard/RoomWizardCorrectionSteps.cpp", nullptr},  // the bus's own bands, not shown on the step
    };
    const QRegularExpression makesBar(QStringLiteral(R"(new UndoBar\()"));
    std::set<std::string> seen;
    const int scanned = test::forEachSourceFile([&](const std::string& path, const std::string& source) {
        const QString text = QString::fromStdString(source);
        if (!path.starts_with("src/Views/") || !makesBar.match(text).hasMatch()) return;
        seen.insert(path);
        const auto row = rows.find(path);
        if (row == rows.end()) {
            ADD_FAILURE() << path << " makes an undo bar: give it its row here, with what its keyboard Undo focuses";
            return;
        }
        EXPECT_EQ(text.contains(QStringLiteral("setBroughtBack(")), row->second != nullptr)
            << path << (row->second != nullptr ? ": says nothing of " : ": names what came back, its row says nothing")
            << (row->second != nullptr ? row->second : "");
    });
    EXPECT_GT(scanned, 300) << "the source tree was not found";
    for (const auto& [path, what] : rows) EXPECT_TRUE(seen.contains(path)) << "makes no undo bar any more: " << path;
}

}  // namespace
}  // namespace veltro::testing
