// Every control, menu item and shortcut that mutes, solos, stops, removes, resets or quits carries the
// mark that keeps the program's own focus moves off it. The table lists them by object name; the
// source and every built window are read against it.
#include "EveryWindowTest.hpp"

#include <QAbstractButton>
#include <QAction>
#include <QRegularExpression>
#include <QShortcut>

#include <map>
#include <set>
#include <string>

#include "support/SourceTree.hpp"
#include "Views/Support/KeyboardFocus.hpp"

using namespace veltro;
using namespace veltro::testing;

namespace {

// Holds one table, kRows, against both the source text and the built windows. The first test looks
// in the windows' .cpp files for quoted names that match kindsOfName() and wants a row for each,
// and a call to the row's marking function in the same file. The second walks the live windows and
// asks hasMark() about each control whose object name has a row; a control without a row is judged
// by its wording in readsAsUserOnly(). Mark says which mark a row demands, and None records that a
// matching name needs none.
enum class Mark { Silencing, Removing, WindowWide, None };

// The name is compared whole and with its case, both to literals in the code and to object names
// at run time, so "mute" and "busMute" need separate rows.
struct Row {
    const char* name;
    Mark mark;
    const char* what;  // what it does; for an unmarked one, why it needs none
};

// Every object name in the windows' code that reads as muting, soloing, stopping, removing,
// resetting or quitting.
const Row kRows[] = {
    {"masterMute", Mark::Silencing, "mutes the master (tray panel, mixer and Operator toolbars)"},
    {"busMute", Mark::Silencing, "mutes a bus (tray panel)"},
    {"mute", Mark::Silencing, "mutes a bus or the master (channel and master strips)"},
    {"muteButton", Mark::Silencing, "mutes a bus or the master (console mixer)"},
    {"muteShortcut", Mark::Silencing, "mutes the master (Operator window's key)"},
    {"mutedToggle", Mark::Silencing, "mutes a bus (Routing)"},
    {"solo", Mark::Silencing, "solos a bus (channel strips)"},
    {"soloButton", Mark::Silencing, "solos a bus (console mixer)"},
    {"soloToggle", Mark::Silencing, "solos a bus (Routing)"},
    {"cancelMeasurementButton", Mark::Silencing, "cancels a sweep and mutes the test bus"},
    {"cancelTestBus", Mark::Silencing, "cancels a tone and mutes the test bus"},
    {"panic", Mark::WindowWide, "mutes all outputs (mixer toolbar)"},
    {"panicButton", Mark::WindowWide, "mutes all outputs (console mixer)"},
    {"panicAction", Mark::WindowWide, "mutes all outputs (mixer menu and key)"},
    {"startStop", Mark::WindowWide, "starts or stops processing"},
    {"startStopShortcut", Mark::WindowWide, "starts or stops processing (key)"},
    {"toggleProcessingAction", Mark::WindowWide, "starts or stops processing (mixer menu and key)"},
    {"processingButton", Mark::WindowWide, "starts or stops processing (Hardware page)"},
    {"quit", Mark::WindowWide, "quits (tray panel)"},
    {"quitShortcut", Mark::WindowWide, "quits (tray panel key)"},
    {"quitAction", Mark::WindowWide, "quits (windows' key)"},
    {"updateQuit", Mark::WindowWide, "quits to update"},
    {"removeBus", Mark::Removing, "asks to delete a bus"},
    {"removeAction", Mark::Removing, "asks to delete a bus (bus list menu)"},
    {"removeButton", Mark::Removing, "removes an EQ band"},
    {"removeCorrectionFilter", Mark::Removing, "asks to remove a correction filter"},
    {"removePosition", Mark::Removing, "removes a measured position"},
    {"deleteProfile", Mark::Removing, "deletes a profile (Profiles menu)"},
    {"resetAllButton", Mark::Removing, "asks to reset all measurements and corrections"},
    {"positionsResetAllButton", Mark::Removing, "asks to reset all measurements"},
    {"clearExportFolder", Mark::Removing, "clears the export folder setting"},
    {"removeAnswer", Mark::Removing, "a question's Delete, Remove or Reset"},
    {"cancel", Mark::None, "turns a question down"},
    {"cancelLoad", Mark::None, "turns the unsaved-changes question down"},
    {"cancelSave", Mark::None, "turns a save down"},
    {"unmute", Mark::None, "gives the sound back (the panic bars' clear)"},
    {"unmuteSignalMutedBus", Mark::None, "gives the sound back"},
    {"muteIcon", Mark::None, "a symbol, not a control"},
    {"muteSolo", Mark::None, "the row holding Mute and Solo"},
    {"panicBar", Mark::None, "the bar saying the master was muted"},
    {"panicText", Mark::None, "the bar's text"},
    {"signalMutedNotice", Mark::None, "a notice"},
    {"signalMutedNotices", Mark::None, "the notices"},
    {"signalMutedText", Mark::None, "a notice's text"},
    {"programMuteNote", Mark::None, "a note beside a bus the program muted"},
    {"programMuteText", Mark::None, "the note's text"},
    {"programMuteUnmute", Mark::None, "gives the sound back"},
    {"eqPresets", Mark::None, "chooses an EQ preset"},
    {"eqPresetsMenu", Mark::None, "the presets' menu"},
    {"measureSettings", Mark::None, "the sweep's settings"},
};

// Matches anywhere in a name and ignores case, so it also catches accidental hits: "eqPresets"
// holds "reset" inside "Presets", and "measureSettings" holds it across "reSet". Such names still
// need a row, with Mark::None.
const QRegularExpression& kindsOfName() {
    static const QRegularExpression kinds(
        QStringLiteral("mute|solo|panic|quit|remove|delete|reset|startstop|processing|cancel|clear"),
        QRegularExpression::CaseInsensitiveOption);
    return kinds;
}

// Asks for the row's own kind of mark, so a control marked as removing does not satisfy a
// silencing row.
bool hasMark(const QObject* object, Mark mark) {
    switch (mark) {
    case Mark::WindowWide:
        return isWindowWideAction(object);
    case Mark::Removing:
        // A property that was never set gives an invalid QVariant, which toBool() turns into
        // false, so an unmarked object fails here.
        return object->property("removingAction").toBool();
    case Mark::Silencing:
        return object->property("silencingAction").toBool();
    case Mark::None:
        // The test is turned round for these rows: a control listed as needing no mark fails if it
        // takes focus only from the user.
        return !takesFocusOnlyFromUser(object);
    }
    return false;
}

// Keyed by QString so that captured literals and object names can be looked up directly. emplace
// keeps the first of two rows with the same name, so a repeated name with another mark would have
// no effect.
std::map<QString, Mark> table() {
    std::map<QString, Mark> rows;
    for (const Row& row : kRows) rows.emplace(QString::fromLatin1(row.name), row.mark);
    return rows;
}

// Each such name in the code has its row, and the file naming a marked one calls its mark.
TEST(UserOnlyActions, EveryMutingStoppingRemovingOrQuittingNameInTheCodeHasItsRow) {
    const auto rows = table();
    // Captures a quoted string only if it starts with a lower-case letter and holds nothing but
    // letters and digits: "busMute" is taken, "Master mute" is not. It sees every such literal,
    // whether or not it is used as an object name.
    const QRegularExpression literal(QStringLiteral(R"re("([a-z][A-Za-z0-9]*)")re"));
    const std::map<Mark, QString> calls = {{Mark::Silencing, QStringLiteral("markSilencingAction(")},
                                           {Mark::Removing, QStringLiteral("markRemovingAction(")},
                                           {Mark::WindowWide, QStringLiteral("markWindowWideAction(")}};
    std::set<QString> seen;
    const int scanned = test::forEachSourceFile([&](const std::string& relative, const std::string& source) {
        const bool windows = relative.starts_with("src/Views/") || relative.starts_with("src/App/");
        // Leaves out headers, files outside the two window folders and anything under a Core
        // folder, so a name that occurs only there does not count as seen.
        if (!windows || relative.find("/Core/") != std::string::npos || !relative.ends_with(".cpp")) return;
        const QString text = QString::fromStdString(source);
        for (auto it = literal.globalMatch(text); it.hasNext();) {
            const QString name = it.next().captured(1);
            if (!kindsOfName().match(name).hasMatch()) continue;
            const auto row = rows.find(name);
            EXPECT_NE(row, rows.end()) << relative << " names \"" << name.toStdString()
                                       << "\": give it its row here, with its mark (or why it needs none)";
            // The expectation above does not end the scan, so this keeps the end iterator from
            // being dereferenced below.
            if (row == rows.end()) continue;
            seen.insert(name);
            // Must come before the lookup in calls, which has no entry for None; at() would throw.
            if (row->second == Mark::None) continue;
            // A check on the text only: one call anywhere in the file satisfies every name of that
            // kind in it. Whether each object really carries its mark is settled by the test on
            // the built windows.
            EXPECT_TRUE(text.contains(calls.at(row->second)))
                << relative << " names \"" << name.toStdString() << "\" without marking it";
        }
    });
    // If no files were read, the loop below would report every row as gone from the code; this
    // gives the real cause.
    EXPECT_GT(scanned, 300) << "the source tree was not found";
    // Works the other way round, so a row whose name was renamed or dropped in the code has to go
    // from the table too.
    for (const Row& row : kRows) EXPECT_TRUE(seen.contains(QString::fromLatin1(row.name))) << "no longer in the code: " << row.name;
}

// Which controls a button's own words make user-only: Mute, Solo, their one-letter strip forms,
// Panic, Start, Stop, Quit, Remove, Delete, Reset and a cancel that mutes.
bool readsAsUserOnly(const QObject* object) {
    // Anchored at both ends, so "M" or "Start" counts only as the whole text, while "Remove" and
    // "Quit" may be followed by more. The word boundaries let "Mute all" match but not "Unmute".
    static const QRegularExpression words(
        QStringLiteral("^(M|S|Mute|Solo|Master mute|.*\\bmute\\b.*|PANIC|Panic.*|Start|Stop|Start processing|"
                       "Stop processing|Quit.*|Remove.*|Delete.*|Reset.*|Cancel & Mute.*)$"),
        QRegularExpression::CaseInsensitiveOption);
    // Both strings stay empty for anything that is neither a button nor an action, so a shortcut
    // never reads as user-only here and is checked only through its row.
    QString text;
    QString name;
    if (const auto* button = qobject_cast<const QAbstractButton*>(object)) {
        text = button->text();
        name = button->accessibleName();
    } else if (const auto* action = qobject_cast<const QAction*>(object)) {
        text = action->text();
    }
    // Takes out the mnemonic sign, so that "&Mute" is compared as "Mute".
    text.remove(QLatin1Char('&'));
    // Either the text or the accessible name is enough, which covers a button that shows only a
    // symbol. Each is tested for "Unmute" separately, so that word in one does not excuse the
    // other.
    return (!text.trimmed().isEmpty() && words.match(text.trimmed()).hasMatch() && !text.contains(QStringLiteral("Unmute"))) ||
           (!name.isEmpty() && words.match(name.trimmed()).hasMatch() && !name.contains(QStringLiteral("Unmute")));
}

class UserOnlyActionsTest : public EveryWindowTest {};

// In every window as built: each control, menu item and shortcut of a marked row carries its mark,
// and each button or item whose words say it mutes, stops, removes or quits is marked.
TEST_F(UserOnlyActionsTest, EveryBuiltControlOfTheKindIsMarked) {
    const auto rows = table();
    // Collects the rows met on live controls, for the check at the end that the walk really
    // reached them.
    std::set<QString> found;
    QStringList unmarked;
    visitEveryWindow([&](const Visited& visited) {
        for (QObject* object : visited.window->findChildren<QObject*>()) {
            // Rows can also name labels, bars and layout holders; only buttons, actions and
            // shortcuts are checked for marks.
            const bool control = qobject_cast<QAbstractButton*>(object) != nullptr || qobject_cast<QAction*>(object) != nullptr ||
                                 qobject_cast<QShortcut*>(object) != nullptr;
            if (!control) continue;
            const auto row = rows.find(object->objectName());
            if (row != rows.end()) {
                found.insert(row->first);
                if (!hasMark(object, row->second)) unmarked << visited.where + QStringLiteral(": ") + row->first;
            } else if (readsAsUserOnly(object) && !takesFocusOnlyFromUser(object)) {
                const auto* widget = qobject_cast<QWidget*>(object);
                // Actions and shortcuts are not widgets and are reported by object name, which may
                // be empty.
                unmarked << visited.where + QStringLiteral(": ") + (widget != nullptr ? nameOf(widget) : object->objectName());
            }
        }
    });
    // One window can hold the same control many times, such as one per bus, and each would add the
    // same message.
    unmarked.removeDuplicates();
    EXPECT_TRUE(unmarked.isEmpty()) << unmarked.join(QLatin1Char('\n')).toStdString();
    // The windows hold the marked kinds the table lists, apart from menus and questions made when used.
    for (const char* name : {"masterMute", "busMute", "muteButton", "muteShortcut", "mutedToggle",
                             "soloButton", "soloToggle", "cancelMeasurementButton", "cancelTestBus", "panic", "panicButton",
                             "panicAction", "startStop", "startStopShortcut", "toggleProcessingAction", "processingButton",
                             "quit", "quitShortcut", "quitAction", "removeBus", "resetAllButton"})
        EXPECT_TRUE(found.contains(QString::fromLatin1(name))) << "not found in any window: " << name;
}

}  // namespace
