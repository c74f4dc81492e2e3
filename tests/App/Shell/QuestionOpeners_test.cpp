// Every control that opens a question, driven in the shell's windows by every way that activates it,
// each key through the window system as a user's arrives (a list chooses on a key's shortcut check and
// the press itself follows). In every row the question shows, nothing stored or set changes until it is
// answered, and Escape closes it changing nothing. The table is read against the source: a place in
// the windows' code that asks without a row fails.
#include "EveryWindowTest.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTabWidget>

#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Controller/Buses/BusEditor.hpp"
#include "Profiles/ProfileManager.hpp"
#include "Views/MixerWindow/ProfilePopoverView.hpp"
#include "Views/Profiles/ProfilesView.hpp"
#include "Views/Support/QtDialogService.hpp"
#include "Views/Support/QuestionInput.hpp"
#include "Views/Support/ViewServices.hpp"
#include "Views/TrayPanel/ProfilePicker.hpp"
#include "support/SourceTree.hpp"
#include "support/TestWrite.hpp"

using namespace veltro;
using namespace veltro::testing;

namespace {

// How a control is used: a list opened with Alt+Down, moved with Down and chosen with Return or Enter;
// a list's selection moved with Down and chosen; the focused control's Return, Enter or Space; its
// context menu by the Menu key, its first item chosen with Return; a click (in a list: on the item).
// `Held`: Return held down past the question's showing, repeating, then let go.
enum class Way { ListReturn, HeldListReturn, ListEnter, DownReturn, DownEnter, Return, HeldReturn, Enter, Space, MenuReturn, Click };

const char* wayName(Way way) {
    switch (way) {
    case Way::ListReturn: return "Alt+Down, Down, Return";
    case Way::HeldListReturn: return "Alt+Down, Down, Return held";
    case Way::HeldReturn: return "Return held";
    case Way::ListEnter: return "Alt+Down, Down, Enter";
    case Way::DownReturn: return "Down, Return";
    case Way::DownEnter: return "Down, Enter";
    case Way::Return: return "Return";
    case Way::Enter: return "Enter";
    case Way::Space: return "Space";
    case Way::MenuReturn: return "the Menu key, Down, Return";
    case Way::Click: return "a click";
    }
    return "";
}

class QuestionOpenersTest;

struct Opener {
    // Where the windows' code asks: the file under src/ and what it calls there.
    const char* file;
    const char* call;
    const char* control;
    // The name of its question's picture, as the first way leaves it.
    const char* picture;
    // Every way that activates the control; none where no user's input opens the question (why: `control`).
    std::vector<Way> ways;
    // Shows the control and gives it the focus, as the user's Tab does; the control.
    QWidget* (*reach)(QuestionOpenersTest&) = nullptr;
};

class QuestionOpenersTest : public EveryWindowTest {
protected:
    void SetUp() override {
        // The confirmations as the program shows them, not as the fake records them.
        ViewServices services = ViewServices::current();
        services.dialogs = &shownDialogs;
        realServices.emplace(services);
        EveryWindowTest::SetUp();
        // The setup changed since "Desk" was stored: a load would replace what no file holds.
        state().buses().updateBusName(state().buses().outputBusConfigs.get().at(0).id, "Edited");
        pump();
    }

    void TearDown() override {
        closeAll();
        EveryWindowTest::TearDown();
    }

    QtDialogService shownDialogs;
    std::optional<ScopedViewServices> realServices;

    struct Kept {
        std::map<std::string, std::string> files;
        std::optional<std::string> active;
        bool modified = false;
        std::vector<std::string> buses;
        bool operator==(const Kept&) const = default;
    };

    Kept kept() {
        Kept k;
        for (const auto& entry : std::filesystem::directory_iterator(state().profileManager().profilesDirectoryURL())) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            k.files[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
        }
        k.active = state().profiles().activeProfileName.get();
        k.modified = state().profiles().activeProfileModified.get();
        for (const auto& bus : state().buses().outputBusConfigs.get()) k.buses.push_back(bus.name);
        return k;
    }

    // The questions that show, with what each asks.
    static std::map<QWidget*, QString> shownQuestions() {
        std::map<QWidget*, QString> shown;
        for (QWidget* widget : QApplication::allWidgets())
            if (QuestionInput::guards(widget) && widget->isVisible()) shown[widget] = widget->accessibleName();
        return shown;
    }
    // A question shown that `before` did not hold, or that asks anew in its place; or null.
    static QWidget* newQuestion(const std::map<QWidget*, QString>& before) {
        for (const auto& [widget, asks] : shownQuestions()) {
            const auto was = before.find(widget);
            if (was == before.end() || was->second != asks) return widget;
        }
        return nullptr;
    }

    void focus(QWidget* control) {
        activate(control->window());
        control->setFocus(Qt::TabFocusReason);
        pump();
    }

    void use(QWidget* control, Way way) {
        switch (way) {
        case Way::ListReturn:
        case Way::ListEnter:
            systemKey(control, Qt::Key_Down, Qt::AltModifier);
            systemKey(control, Qt::Key_Down);
            systemKey(control, way == Way::ListReturn ? Qt::Key_Return : Qt::Key_Enter);
            return;
        case Way::HeldListReturn:
            systemKey(control, Qt::Key_Down, Qt::AltModifier);
            systemKey(control, Qt::Key_Down);
            hold(control, Qt::Key_Return);
            return;
        case Way::HeldReturn: hold(control, Qt::Key_Return); return;
        case Way::DownReturn:
        case Way::DownEnter:
            systemKey(control, Qt::Key_Down);
            systemKey(control, way == Way::DownReturn ? Qt::Key_Return : Qt::Key_Enter);
            return;
        case Way::Return: systemKey(control, Qt::Key_Return); return;
        case Way::Enter: systemKey(control, Qt::Key_Enter); return;
        case Way::Space: systemKey(control, Qt::Key_Space); return;
        case Way::MenuReturn: {
            // What the window system's Menu key sends to the focused control.
            QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, control->rect().center(), control->mapToGlobal(control->rect().center()));
            QApplication::sendEvent(control, &menuKey);
            pump();
            if (QWidget* menu = QApplication::activePopupWidget()) {
                systemKey(menu, Qt::Key_Down);
                systemKey(menu, Qt::Key_Return);
            }
            return;
        }
        case Way::Click:
            if (auto* list = qobject_cast<QComboBox*>(control)) {
                list->showPopup();
                pump();
                QAbstractItemView* view = list->view();
                click(view->viewport(), view->visualRect(view->model()->index(list->currentIndex() + 1, 0)).center());
                return;
            }
            click(control);
            return;
        }
    }

    // The key pressed, repeating where the focus went meanwhile (a dialog that opened), let go.
    void hold(QWidget* control, Qt::Key key) {
        systemKeyPress(control, key);
        for (int repeat = 0; repeat < 3; ++repeat) {
            QWidget* at = QApplication::focusWidget();
            systemKeyPress(at != nullptr ? at : control, key, true);
        }
        QWidget* at = QApplication::focusWidget();
        systemKeyRelease(at != nullptr ? at : control, key);
    }

    // Closes what a row left open.
    void closeAll() {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->isVisible() && (qobject_cast<QDialog*>(widget) != nullptr || qobject_cast<QMenu*>(widget) != nullptr))
                widget->close();
        if (QWidget* panel = shell->panelPopup()) panel->hide();
        if (mixer() != nullptr)
            if (auto* popover = mixer()->findChild<QWidget*>(QStringLiteral("profilePopover"))) popover->close();
        pump();
    }

public:
    QWidget* trayPicker() {
        clickTray();
        QWidget* panel = shell->panelPopup();
        return panel != nullptr ? byName<ProfilePicker>(panel, QStringLiteral("profilePicker")) : nullptr;
    }
    QWidget* popover() {
        shell->showMixerWindow();
        pump();
        activate(mixer());
        return openProfilePopover(mixer());
    }
    QWidget* popoverRow() {
        QWidget* shown = popover();
        if (shown == nullptr) return nullptr;
        for (auto* row : shown->findChildren<ProfilePopoverRow*>())
            if (row->name() == "Living Room") return row;
        return nullptr;
    }
    QWidget* popoverSaveWithoutActive() {
        TestWrite::set(state().profiles().activeProfileName, std::nullopt);
        QWidget* shown = popover();
        return shown != nullptr ? byName<QWidget>(shown, QStringLiteral("saveCurrent")) : nullptr;
    }
    // After a click on `save`, the name field it asks with (in place, or in the sheet it opens, made
    // active) holding a stored profile's name.
    QWidget* takenNameAfter(QWidget* save) {
        if (save == nullptr) return nullptr;
        click(save);
        if (auto* sheet = byName<QWidget>(save->window(), QStringLiteral("saveSheet"))) activate(sheet);
        auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        if (field != nullptr) field->setText(QStringLiteral("Living Room"));
        return field;
    }
    // The Operator window, active, on the tab that is or holds the page named `name`; the page, or null.
    template <typename Page>
    Page* operatorPage(const char* name) {
        QWidget* window = openOperatorWindow();
        auto* tabs = window != nullptr ? window->findChild<QTabWidget*>(QStringLiteral("operatorTabs")) : nullptr;
        if (tabs == nullptr) return nullptr;
        Page* page = nullptr;
        for (int tab = 0; tab < tabs->count() && page == nullptr; ++tab) {
            QWidget* shown = tabs->widget(tab);
            page = shown->objectName() == QString::fromLatin1(name) ? dynamic_cast<Page*>(shown)
                                                                     : byName<Page>(shown, QString::fromLatin1(name));
            if (page != nullptr) tabs->setCurrentIndex(tab);
        }
        pump();
        activate(window);
        return page;
    }
    ProfilesView* profilesPage() { return operatorPage<ProfilesView>("ProfilesView"); }
    QWidget* profilesRowButton(const char* name) {
        ProfilesView* page = profilesPage();
        if (page == nullptr) return nullptr;
        for (QWidget* row : allByName<QWidget>(page, QStringLiteral("profileRow"))) {
            auto* label = byName<QLabel>(row, QStringLiteral("profileName"));
            if (label != nullptr && label->text() == QStringLiteral("Living Room")) return byName<QWidget>(row, QString::fromLatin1(name));
        }
        return nullptr;
    }
    QWidget* profilesSaveCurrent() {
        ProfilesView* page = profilesPage();
        return page != nullptr ? byName<QWidget>(page, QStringLiteral("saveCurrent")) : nullptr;
    }
    // The wizard's positions list once two positions are measured: its Reset All.
    QWidget* wizardResetAll() {
        RoomCorrectionView* wizard = operatorPage<RoomCorrectionView>("roomCorrectionView");
        if (wizard == nullptr) return nullptr;
        QWidget* window = wizard->window();
        const auto shown = [window]() -> QWidget* {
            for (QWidget* button : allByName<QWidget>(window, QStringLiteral("positionsResetAllButton")))
                if (button->isVisible()) return button;
            return nullptr;
        };
        // Measured once: a Reset All turned down keeps them.
        if (shown() == nullptr && !loadTwoPositions(*wizard)) return nullptr;
        return shown();
    }
    // The Routing page's editor of a bus with a correction filter (applied while processing runs):
    // its Remove.
    QWidget* routingRemoveCorrection() {
        if (!state().status().isProcessing.get()) state().processing().startProcessing();
        pump();
        const OutputBusConfig& bus = state().buses().outputBusConfigs.get().at(0);
        if (!bus.correctionFIR) {
            std::vector<float> taps(64, 0.0f);
            taps[0] = 1.0f;
            if (!state().buses().applyCorrectionFIR(bus.id, "Room correction wizard", taps, 48000.0)) return nullptr;
            pump();
        }
        (void)state().buses().selectBus(bus.id);
        QWidget* page = operatorPage<QWidget>("outputRoutingView");
        if (page == nullptr) return nullptr;
        for (QWidget* remove : allByName<QWidget>(page, QStringLiteral("removeCorrectionFilter"))) {
            if (!remove->isVisible()) continue;
            // In view, where a click finds it.
            for (QWidget* up = remove->parentWidget(); up != nullptr; up = up->parentWidget())
                if (auto* scroll = qobject_cast<QScrollArea*>(up)) scroll->ensureWidgetVisible(remove);
            pump();
            return remove;
        }
        return nullptr;
    }
    QWidget* hardwareRemoveBus() {
        shell->showMixerWindow();
        state().operatorWindow().showMixerPage(MixerPage::Hardware);
        pump();
        activate(mixer());
        return byName<QWidget>(mixer(), QStringLiteral("removeBus"));
    }
};

const std::vector<Opener>& openers() {
    static const std::vector<Opener> rows{
        {"src/Views/TrayPanel/TrayPanelView.cpp", "question_->refresh()", "the tray panel's Profile box", "tray-panel-profile-box",
         {Way::ListReturn, Way::HeldListReturn, Way::ListEnter, Way::DownReturn, Way::DownEnter, Way::Click},
         [](QuestionOpenersTest& t) { return t.trayPicker(); }},
        {"src/Views/MixerWindow/ProfilePopoverView.cpp", "question_->refresh()", "a profile of the mixer's popover", "popover-profile",
         {Way::Return, Way::HeldReturn, Way::Enter, Way::Space, Way::Click},
         [](QuestionOpenersTest& t) { return t.popoverRow(); }},
        {"src/Views/MixerWindow/ProfilePopoverView.cpp", "saveQuestion_->askName()",
         "the popover's Save Current without an active profile", "popover-save-current", {Way::Space, Way::Click},
         [](QuestionOpenersTest& t) { return t.popoverSaveWithoutActive(); }},
        {"src/Views/MixerWindow/ProfileSaveQuestion.cpp", "asker()", "the popover's name of another profile",
         "popover-taken-name", {Way::Return, Way::HeldReturn, Way::Enter},
         [](QuestionOpenersTest& t) { return t.takenNameAfter(t.popoverSaveWithoutActive()); }},
        {"src/Views/Profiles/ProfilesView.cpp", "question_->refresh()", "a Profiles page row's Load, and its menu's Load", "profiles-page-load",
         {Way::Space, Way::MenuReturn, Way::Click},
         [](QuestionOpenersTest& t) { return t.profilesRowButton("load"); }},
        {"src/Views/Profiles/ProfilesView.cpp", "presentSheet(", "the Profiles page's Save Current", "profiles-page-save-current",
         {Way::Space, Way::Click}, [](QuestionOpenersTest& t) { return t.profilesSaveCurrent(); }},
        {"src/Views/Profiles/ProfilesView.cpp", "presentSheet(", "a Profiles page row's Rename", "profiles-page-rename",
         {Way::Space, Way::Click}, [](QuestionOpenersTest& t) { return t.profilesRowButton("rename"); }},
        {"src/Views/Profiles/ProfilesView.cpp", "askThroughDialogs(", "the save sheet's name of another profile", "save-sheet-taken-name",
         {Way::Return, Way::HeldReturn, Way::Enter},
         [](QuestionOpenersTest& t) { return t.takenNameAfter(t.profilesSaveCurrent()); }},
        {"src/Views/Widgets/Controls/BusRemoval.cpp", "guardReplacing(", "the Hardware page's bus delete", "hardware-bus-delete",
         {Way::Space, Way::Click}, [](QuestionOpenersTest& t) { return t.hardwareRemoveBus(); }},
        {"src/Views/RoomWizard/RoomCorrectionView.cpp", "guardReplacing(", "the wizard's Reset All beside its positions", "wizard-reset-all",
         {Way::Space, Way::Click}, [](QuestionOpenersTest& t) { return t.wizardResetAll(); }},
        // Last: it starts processing and gives a bus a correction filter.
        {"src/Views/Routing/BusRoutingSections.cpp", "guardReplacing(", "the Routing page's correction filter Remove",
         "routing-remove-correction", {Way::Space, Way::Click},
         [](QuestionOpenersTest& t) { return t.routingRemoveCorrection(); }},
    };
    return rows;
}

// The places that ask: an in-place question shown, a name asked, a confirmation through the dialogs,
// a sheet presented. Each with its file.
std::set<std::pair<std::string, std::string>> askingPlaces() {
    static const QRegularExpression asks(QStringLiteral(
        R"((question_->refresh\(\)|saveQuestion_->askName\(\)|asker\(\)|askThroughDialogs\(|guardReplacing\(|presentSheet\())"));
    std::set<std::pair<std::string, std::string>> places;
    veltro::test::forEachSourceFile([&](const std::string& path, const std::string& text) {
        if (path.rfind("src/Views/", 0) != 0 && path.rfind("src/App/", 0) != 0) return;
        if (path.ends_with(".hpp")) return;
        auto found = asks.globalMatch(QString::fromStdString(text));
        while (found.hasNext()) places.insert({path, found.next().captured(1).toStdString()});
    });
    return places;
}

// Places that ask nothing of what the user set, or that no key or click of the user opens: why.
const std::map<std::pair<std::string, std::string>, const char*> kNotAsking{
    {{"src/Views/Widgets/Controls/ReplacingGuard.cpp", "askThroughDialogs("}, "defines the confirmation itself"},
    {{"src/Views/Widgets/Controls/ReplacingGuard.cpp", "guardReplacing("}, "defines the guard itself"},
    {{"src/Views/Widgets/Kit/Sheet.cpp", "presentSheet("}, "defines the sheet itself"},
    {{"src/Views/MixerPages/BusDetail/BusDetailSheet.cpp", "presentSheet("}, "the bus editor: asks nothing"},
    {{"src/Views/OperatorWindow/UpdateNotificationView.cpp", "presentSheet("},
     "the update offer: opened by the update check, never by a key or click"},
    {{"src/Views/MixerWindow/MixerContainerView.cpp", "presentSheet("},
     "the older folder's offer: opened by the program at a start that finds it, never by a key or click"},
};

// Asked through the same confirmation as the bus delete's and Reset All's rows (one question for all
// of them), from controls this table does not reach yet.
const std::map<std::pair<std::string, std::string>, const char*> kSameQuestion{
    {{"src/Views/Widgets/Controls/BusOutputPicker.cpp", "guardReplacing("}, "a device change: offers Undo, asks nothing"},
    {{"src/Views/RoomWizard/RoomWizardCorrectionSteps.cpp", "guardReplacing("}, "the wizard's Apply over a bus's filter"},
};

TEST_F(QuestionOpenersTest, EveryPlaceThatAsksHasARow) {
    std::set<std::pair<std::string, std::string>> rows;
    for (const Opener& o : openers()) rows.insert({o.file, o.call});
    const auto places = askingPlaces();
    EXPECT_GE(places.size(), 12U) << "the scan reads the windows' code";
    for (const auto& place : places) {
        const bool listed = rows.contains(place) || kNotAsking.contains(place) || kSameQuestion.contains(place);
        EXPECT_TRUE(listed) << place.first << " asks with " << place.second << " and has no row";
    }
    for (const auto& row : rows) EXPECT_TRUE(places.contains(row)) << row.first << " " << row.second << " no longer asks";
}

TEST_F(QuestionOpenersTest, EveryOpenerByEveryWayShowsItsQuestionAndEscapeChangesNothing) {
    const Kept atStart = kept();
    for (const Opener& o : openers()) {
        for (const Way way : o.ways) {
            SCOPED_TRACE(std::string(o.control) + " by " + wayName(way));
            const Kept scene = kept();
            ASSERT_TRUE(shownQuestions().empty());
            QWidget* control = o.reach(*this);
            ASSERT_NE(control, nullptr) << "the control is reached";
            focus(control);
            // Reaching the save sheet's field asks its own question first.
            const std::map<QWidget*, QString> before = shownQuestions();
            const Kept reached = kept();
            use(control, way);
            QWidget* question = newQuestion(before);
            EXPECT_NE(question, nullptr) << "the question shows";
            EXPECT_TRUE(kept() == reached) << "something changed before the question was answered";
            // How the question looks as the keys left it, in the window it asks in.
            if (question != nullptr && way == o.ways.front())
                capture(question->window(), QStringLiteral("QuestionOpeners-%1").arg(QString::fromLatin1(o.picture)));
            if (question != nullptr) {
                QWidget* at = QApplication::focusWidget();
                systemKey(at != nullptr ? at : question, Qt::Key_Escape);
                EXPECT_EQ(newQuestion(before), nullptr) << "Escape closes the question";
                EXPECT_TRUE(kept() == reached) << "Escape changed something";
            }
            closeAll();
            // A row that set its scene up (no active profile) puts it back for the next.
            TestWrite::set(state().profiles().activeProfileName, scene.active);
            TestWrite::set(state().profiles().activeProfileModified, scene.modified);
            pump();
            ASSERT_TRUE(kept() == scene) << "the row left its scene changed";
        }
    }
    EXPECT_TRUE(kept() == atStart);
}

}  // namespace
