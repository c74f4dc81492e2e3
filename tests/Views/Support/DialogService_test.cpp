/*
 * Drives the Qt dialog service through real widgets: a test asks for a dialog, finds it among the
 * window's children, types or presses keys as a user would, and checks the answer that comes back
 * through a callback. Dialogs open without blocking, so pump() has to run the event loop between
 * the request, the input and the check. File dialogs answer with a list of paths or nullopt when
 * cancelled, and questions with a bool. Further tests cover the history file's mode, title width,
 * placement and withdrawal, and the last one checks the scripted fakes that the view tests use
 * instead.
 */
#include "Views/Support/QtDialogService.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QSettings>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <fstream>

#include "Platform/Async/Signal.hpp"
#include "Platform/Files/Paths.hpp"
#include "Views/Support/DialogPlacement.hpp"
#include "Views/Support/TitleWidth.hpp"
#include "Views/Widgets/Kit/Sheet.hpp"
#include "Views/Support/ViewHarness.hpp"

namespace veltro::testing {
namespace {

namespace fs = std::filesystem;

// Holds a shown window, a folder with known entries, the service under test and the answers
// received so far. The answers pile up over a test, so a second dialog's result is found at index
// 1.
class DialogServiceTest : public ViewTest {
protected:
    DialogServiceTest() {
        window.resize(640, 480);
        window.show();
        activate(&window);
        // The entries differ in kind on purpose: "notes.txt" is the one the profile import must
        // refuse, and the folder below is there to be picked as an existing one.
        for (const char* name : {"a.json", "b.json", "notes.txt", "ir.wav"}) std::ofstream(folder.path() / name) << "{}";
        fs::create_directory(folder.path() / "Old Profiles");
    }

    // The open file dialog of the window; checks what every operation's dialog has in common.
    QFileDialog* openedFileDialog(const QString& title) {
        // The dialog is looked up only after the event loop has run. A dialog left over from an
        // earlier request would make the count 2, so this also checks that the previous one has
        // gone.
        pump();
        auto dialogs = allByName<QFileDialog>(&window, QStringLiteral("fileDialog"));
        EXPECT_EQ(dialogs.size(), 1);
        // A fatal gtest assertion needs a void function, so this helper returns null instead and
        // each caller asserts on the pointer.
        if (dialogs.size() != 1) return nullptr;
        QFileDialog* dialog = dialogs.front();
        EXPECT_TRUE(dialog->isVisible());
        // The helpers below reach into the dialog's own child widgets by name, which a native
        // dialog would not offer.
        EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
        EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
        EXPECT_EQ(dialog->windowTitle(), title);
        return dialog;
    }

    // Types into the dialog's file-name field and accepts with Return, or rejects with Escape.
    void answer(QFileDialog* dialog, const QString& typed, bool accept = true) {
        QPointer<QFileDialog> guard(dialog);
        auto* name = byName<QLineEdit>(dialog, QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        // Null and empty differ here: a null QString leaves the field as it is, so the name the
        // dialog proposes is accepted, while an empty but non-null one would clear it.
        if (!typed.isNull()) {
            name->clear();
            keys(name, typed);
        }
        key(name, accept ? Qt::Key_Return : Qt::Key_Escape);
    }

    // Gives a null string when the dialog has no message label, which is how a request with an
    // empty message looks.
    static QString message(QFileDialog* dialog) {
        auto* label = byName<QLabel>(dialog, QStringLiteral("dialogMessage"));
        return label == nullptr ? QString() : label->text();
    }

    QWidget window;
    TemporaryDirectory folder;
    QtDialogService service;
    std::vector<DialogService::Paths> answers;
    // Passed to each file request of the service. It captures the fixture, so the dialogs must not
    // answer after the fixture has gone.
    DialogService::PathsCallback record = [this](DialogService::Paths paths) { answers.push_back(std::move(paths)); };
    using PathList = std::vector<fs::path>;
};

// The file dialogs' history is written by the toolkit when a dialog goes, with the umask's mode or
// the mode the file has: made private first, it stays private through the dialog's write.
TEST_F(DialogServiceTest, TheFileDialogsHistoryStaysPrivate) {
    // QFileDialog keeps its history in the user's QtProject settings, so the path is asked of
    // QSettings rather than spelled out.
    const fs::path history =
        QFile::encodeName(QSettings(QSettings::UserScope, QStringLiteral("QtProject")).fileName()).toStdString();
    // A missing file reads as mode 0, so the comparisons with 0600 also fail when the file was not
    // created.
    const auto modeOf = [&] {
        struct stat st {};
        return ::stat(history.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
    };
    // With this umask a newly written file would normally end up as 0644. Mode 0600 therefore has
    // to come from makeHistoryPrivate() and not from the environment of the run.
    const auto umaskBefore = ::umask(022);
    // The file has to be gone first, so that the call below must create it and not just narrow an
    // existing one.
    fs::remove(history);
    QtDialogService::makeHistoryPrivate();
    EXPECT_EQ(modeOf(), 0600u);
    service.openFile(&window, {"Import Impulse Response", "", {}, folder.path()}, record);
    QFileDialog* dialog = openedFileDialog(QStringLiteral("Import Impulse Response"));
    ASSERT_NE(dialog, nullptr);
    // Cancelling is enough, since the dialog saves its state when it closes, whatever the answer.
    answer(dialog, {}, false);
    pump();
    std::ifstream in(history);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(written.find("FileDialog"), std::string::npos) << "the dialog wrote its history";
    EXPECT_EQ(modeOf(), 0600u);

    // One left readable by an earlier run is narrowed, its contents kept.
    ::chmod(history.c_str(), 0644);
    QtDialogService::makeHistoryPrivate();
    EXPECT_EQ(modeOf(), 0600u);
    std::ifstream again(history);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>()), written);
    ::umask(umaskBefore);
}

TEST_F(DialogServiceTest, OpenFile) {
    service.openFile(&window, {"Import Impulse Response", "Choose a WAV file.", {"Audio files (*.wav)"}, folder.path()}, record);
    QFileDialog* dialog = openedFileDialog(QStringLiteral("Import Impulse Response"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(dialog->directory().absolutePath().toStdString(), folder.path().string());
    EXPECT_EQ(message(dialog), QStringLiteral("Choose a WAV file."));
    EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("Audio files (*.wav)")});
    // Nothing may be reported while the dialog is still open.
    EXPECT_TRUE(answers.empty());
    answer(dialog, QStringLiteral("ir.wav"));
    pump();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], DialogService::Paths(PathList{folder.path() / "ir.wav"}));

    // With an empty start folder the dialog opens in the home folder, and with an empty message it
    // gets no label at all, not an empty one.
    service.openFile(&window, {"Import Impulse Response", "", {}, {}}, record);
    dialog = openedFileDialog(QStringLiteral("Import Impulse Response"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->directory().absolutePath().toStdString(), paths::home().string());
    EXPECT_EQ(byName<QLabel>(dialog, QStringLiteral("dialogMessage")), nullptr);
    answer(dialog, {}, false);
    pump();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1], std::nullopt);
}

TEST_F(DialogServiceTest, OpenFilesAndFoldersTakesFoldersAndJsonFilesOnly) {
    service.openFilesAndFolders(&window, {"Import Profiles", "Choose the Profiles folder.", folder.path()}, record);
    QFileDialog* dialog = openedFileDialog(QStringLiteral("Import Profiles"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(message(dialog), QStringLiteral("Choose the Profiles folder."));
    EXPECT_EQ(dialog->directory().absolutePath().toStdString(), folder.path().string());
    // QFileDialog reads several quoted names as a selection of several entries. One unfit entry
    // refuses the whole selection: "a.json" alone would do, but together with "notes.txt" nothing
    // is answered and the dialog stays open for another try.
    answer(dialog, QStringLiteral("\"notes.txt\" \"a.json\""));
    pump();
    EXPECT_TRUE(answers.empty());
    EXPECT_TRUE(dialog->isVisible());
    // The same dialog is answered again. Folders and files may be mixed, and the paths come back
    // in the order typed.
    answer(dialog, QStringLiteral("\"Old Profiles\" \"a.json\""));
    pump();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], DialogService::Paths(PathList{folder.path() / "Old Profiles", folder.path() / "a.json"}));
}

TEST_F(DialogServiceTest, OpenFolder) {
    // The last field says whether new folders may be made; false shows up below as the dialog's
    // ReadOnly option.
    service.openFolder(&window, {"Choose Export Folder", "Measurements are saved here.", folder.path(), false}, record);
    QFileDialog* dialog = openedFileDialog(QStringLiteral("Choose Export Folder"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(dialog->testOption(QFileDialog::ReadOnly));  // no new folders
    EXPECT_EQ(message(dialog), QStringLiteral("Measurements are saved here."));
    answer(dialog, QStringLiteral("Old Profiles"));
    pump();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], DialogService::Paths(PathList{folder.path() / "Old Profiles"}));
}

TEST_F(DialogServiceTest, SaveFileProposesTheName) {
    service.saveFile(&window, {"Export Profile", "Living Room.json", {"Profiles (*.json)"}, folder.path()}, record);
    QFileDialog* dialog = openedFileDialog(QStringLiteral("Export Profile"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(byName<QLineEdit>(dialog, QStringLiteral("fileNameEdit"))->text(), QStringLiteral("Living Room.json"));
    // The null string keeps the proposed name, so Return alone must give a path that joins the
    // start folder and "Living Room.json", though no such file is there.
    answer(dialog, QString());
    pump();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], DialogService::Paths(PathList{folder.path() / "Living Room.json"}));
}

TEST_F(DialogServiceTest, SaveFolderTakesANewOrAnExistingFolder) {
    service.saveFolder(&window, {"Save IRs", "IRs 2027", folder.path()}, record);
    QFileDialog* dialog = openedFileDialog(QStringLiteral("Save IRs"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(byName<QLineEdit>(dialog, QStringLiteral("fileNameEdit"))->text(), QStringLiteral("IRs 2027"));
    answer(dialog, QString());
    pump();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], DialogService::Paths(PathList{folder.path() / "IRs 2027"}));

    // The second round types over the proposal and names a folder that already exists, which must
    // be taken as readily as a new one.
    service.saveFolder(&window, {"Save IRs", "IRs 2027", folder.path()}, record);
    dialog = openedFileDialog(QStringLiteral("Save IRs"));
    ASSERT_NE(dialog, nullptr);
    answer(dialog, QStringLiteral("Old Profiles"));
    pump();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1], DialogService::Paths(PathList{folder.path() / "Old Profiles"}));
}

TEST_F(DialogServiceTest, ConfirmAnswersOnceWhicheverWay) {
    std::vector<bool> confirmed;
    // One round presses the button and the other Escape. Each must leave no box behind, or the
    // next count of boxes would be 2.
    for (bool destroy : {true, false}) {
        service.confirm(&window, {"Reset All?", "Every bus is removed.", "Reset", "Cancel", {}},
                        [&](bool yes) { confirmed.push_back(yes); });
        pump();
        auto boxes = allByName<QMessageBox>(&window, QStringLiteral("confirmDialog"));
        ASSERT_EQ(boxes.size(), 1);
        QMessageBox* box = boxes.front();
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Reset All?"));
        EXPECT_EQ(box->informativeText(), QStringLiteral("Every bus is removed."));
        if (destroy)
            click(byText(box, QStringLiteral("Reset")));
        else
            key(box, Qt::Key_Escape);
        pump();
    }
    // Comparing the whole vector also catches a second answer from either question, which checking
    // single entries would miss.
    EXPECT_EQ(confirmed, (std::vector<bool>{true, false}));
}

// A question is as wide as its title needs for the frame to show it whole, up to the screen.
TEST_F(DialogServiceTest, AQuestionIsAsWideAsItsTitleUpToTheScreen) {
    // The titles run from a short question to 400 letters without a space, so that both sides of
    // the screen limit are met.
    const std::string titles[] = {"Delete 'Left Speaker'?", "Remove the correction filter of 'Left Speaker'?",
                                  "Reset all measurements and corrections?",
                                  "Remove the correction filter of 'Living Room by the North Window, the Long Wall' and every "
                                  "measurement of its positions?",
                                  std::string(400, 'w')};
    // The title is measured in bold, and room for the frame's buttons is added below, since the
    // buttons take space from the title.
    QFont bold = QApplication::font();
    bold.setBold(true);
    const int screenWidth = window.screen()->availableGeometry().width();
    for (const std::string& title : titles) {
        SCOPED_TRACE(title);
        service.confirm(&window, {title, "This cannot be undone.", "Delete", "Cancel", {}}, [](bool) {});
        pump();
        auto boxes = allByName<QMessageBox>(&window, QStringLiteral("confirmDialog"));
        ASSERT_EQ(boxes.size(), 1);
        QMessageBox* box = boxes.front();
        const int titleWidth = QFontMetrics(bold).horizontalAdvance(QString::fromStdString(title)) + TitleWidth::kFrameButtons;
        // The required width is the smaller of the title's need and the screen less a margin on
        // both sides. A title too long for the screen thus asks for that reduced width only.
        EXPECT_GE(box->width(), std::min(titleWidth, screenWidth - 2 * TitleWidth::kScreenMargin));
        EXPECT_LE(box->width(), screenWidth);
        // The title again as the box's text: whole, on more lines where the screen is too narrow.
        const QLabel* text = nullptr;
        for (QLabel* label : box->findChildren<QLabel*>())
            if (label->text() == QString::fromStdString(title)) text = label;
        ASSERT_NE(text, nullptr);
        // A label needing more height at its present width than it has would cut off lines, so
        // this proves that the wrapped title is shown whole.
        EXPECT_LE(text->heightForWidth(text->width()), text->height());
        // Where the title fits the screen, wrapping is not accepted either: the label must be wide
        // enough for its preferred width.
        if (titleWidth <= screenWidth - 2 * TitleWidth::kScreenMargin) {
            EXPECT_LE(text->sizeHint().width(), text->width()) << "on one line";
        }
        // The box has to close before the next title, because each round expects exactly one box.
        key(box, Qt::Key_Escape);
        pump();
    }
}

// The same on a screen of a laptop's width and on a wide one, where the toolkit's own box stops at 1000 px.
TEST(DialogServiceOnOtherScreens, AQuestionIsAsWideAsItsTitleUpToTheScreen) {
    // The variable marks a child run. Without the skip, a child that reached this test would start
    // further processes.
    if (qEnvironmentVariableIsSet("VELTRO_TEST_SCREEN")) GTEST_SKIP() << "this is the run on another screen";
    for (const char* screen : {"1600x1000", "2560x1600"}) {
        // Each screen size gets a process of its own, which learns the size from the environment
        // and runs only the fixture's test of the same name.
        QProcess run;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VELTRO_TEST_SCREEN"), QString::fromLatin1(screen));
        run.setProcessEnvironment(environment);
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--gtest_filter=DialogServiceTest.AQuestionIsAsWideAsItsTitleUpToTheScreen")});
        // The limit is in milliseconds, so each child has five minutes. A child that cannot be
        // started makes this false as well.
        ASSERT_TRUE(run.waitForFinished(300'000)) << screen;
        const QString output = QString::fromUtf8(run.readAll());
        EXPECT_EQ(run.exitCode(), 0) << screen << ":\n" << output.toStdString();
        // A filter that matches no test also exits with 0, so the summary line is needed to show
        // that the one test really ran and passed and was not skipped.
        EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << screen << ":\n" << output.toStdString();
    }
}

// Ctrl+W closes a dialog as Escape does: the question is answered no, the file dialog cancelled.
TEST_F(DialogServiceTest, CtrlWClosesEveryDialogAsEscapeDoes) {
    std::vector<bool> confirmed;
    service.confirm(&window, {"Reset All?", "", "Reset", "Cancel", {}}, [&](bool yes) { confirmed.push_back(yes); });
    pump();
    auto boxes = allByName<QMessageBox>(&window, QStringLiteral("confirmDialog"));
    ASSERT_EQ(boxes.size(), 1);
    // The shortcut belongs to the dialog's window, so that window is made active first.
    activate(boxes.front());
    shortcut(boxes.front(), QKeySequence(QStringLiteral("Ctrl+W")));
    EXPECT_EQ(confirmed, std::vector<bool>{false});

    service.openFile(&window, {"Import Impulse Response", "", {}, {}}, record);
    QFileDialog* dialog = openedFileDialog(QStringLiteral("Import Impulse Response"));
    ASSERT_NE(dialog, nullptr);
    activate(dialog);
    shortcut(dialog, QKeySequence(QStringLiteral("Ctrl+W")));
    // The question above reported to its own vector, so this count covers the file dialog alone.
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], std::nullopt);
}

// A question withdrawn (what it asked about went meanwhile) closes as turned down, once; a withdrawal
// after it was answered changes nothing.
TEST_F(DialogServiceTest, AWithdrawnQuestionClosesAsTurnedDown) {
    Signal<> moot;
    std::vector<bool> confirmed;
    DialogService::Confirm question{"Delete 'Left'?", "", "Delete", "Cancel", {}};
    // The service hands over a function that withdraws the question, and the test ties it to the
    // signal. The returned connection lets the service end the subscription, which the last check
    // of this test relies on.
    question.withdrawWhen = [&moot](std::function<void()> withdraw) { return moot.connect(std::move(withdraw)); };
    service.confirm(&window, question, [&](bool yes) { confirmed.push_back(yes); });
    pump();
    // The box may be deleted once it closes, and a QPointer then turns null instead of dangling.
    // value(0) likewise gives null on an empty list.
    QPointer<QMessageBox> box = allByName<QMessageBox>(&window, QStringLiteral("confirmDialog")).value(0);
    ASSERT_TRUE(box);
    activate(box);
    moot.emit();
    pump();
    EXPECT_TRUE(box.isNull() || !box->isVisible());
    EXPECT_EQ(confirmed, std::vector<bool>{false});
    moot.emit();
    pump();
    EXPECT_EQ(confirmed, std::vector<bool>{false});
    EXPECT_EQ(moot.size(), 0u) << "the subscription goes with the question";
}

// Every kind of dialog opens with its frame centred over its window's frame, at every showing and
// wherever the window stands; near the screen's edge it stays inside the screen's free area.
TEST_F(DialogServiceTest, EveryDialogOpensCentredOverItsWindowAtEachShowing) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // One entry for each way to open a dialog, so that the placement is checked on message boxes,
    // file dialogs and sheets alike.
    const struct Kind {
        const char* name;
        std::function<void()> open;
    } kinds[] = {
        {"question", [this] { service.confirm(&window, {"Delete 'Sub'?", "", "Delete", "Cancel", {}}, [](bool) {}); }},
        {"open file", [this] { service.openFile(&window, {"Import Impulse Response", "", {}, {}}, record); }},
        {"open files and folders", [this] { service.openFilesAndFolders(&window, {"Import Profiles", "", {}}, record); }},
        {"open folder", [this] { service.openFolder(&window, {"Choose Folder", "", {}, true}, record); }},
        {"save file", [this] { service.saveFile(&window, {"Export Profile", "Desk.json", {}, {}}, record); }},
        {"save folder", [this] { service.saveFolder(&window, {"Save Measurements", "Measurement", {}}, record); }},
        {"sheet", [this] { presentSheet(&window, new QLabel(QStringLiteral("Rename 'Desk'")), SheetOptions{}, {}); }},
    };
    // The 640 by 480 window stands near the top left corner first, then near the bottom right one,
    // with about 60 pixels left beside it and 40 below.
    for (const QPoint at : {QPoint(area.left() + 40, area.top() + 30), QPoint(area.right() - 700, area.bottom() - 520)}) {
        window.move(at);
        pump();
        for (const Kind& kind : kinds) {
            // The second showing catches a dialog that is placed right only the first time it
            // opens.
            for (int showing = 1; showing <= 2; ++showing) {
                SCOPED_TRACE(QStringLiteral("%1, showing %2, window at %3,%4").arg(QString::fromLatin1(kind.name)).arg(showing).arg(at.x()).arg(at.y()).toStdString());
                kind.open();
                pump();
                // Asking for the active modal widget finds each kind the same way, whatever its
                // class or object name.
                QPointer<QWidget> dialog = QApplication::activeModalWidget();
                ASSERT_TRUE(dialog);
                const QRect frame = dialog->frameGeometry();
                // Up to two pixels are allowed, horizontal and vertical offsets added, because
                // halving odd sizes rounds the centres.
                EXPECT_LE((frame.center() - window.frameGeometry().center()).manhattanLength(), 2)
                    << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
                EXPECT_TRUE(area.contains(frame));
                dialog->close();
                pump();
            }
        }
    }
    const QRect screen(0, 0, 1000, 800);
    // The margins make the frame 202 by 121. The window's middle is (400, 300), and half the frame
    // is 101 by 60 in whole pixels, which leaves (299, 240).
    EXPECT_EQ(centredFrameOrigin({200, 100}, {1, 20, 1, 1}, {100, 100, 600, 400}, screen), QPoint(299, 240));
    EXPECT_EQ(centredFrameOrigin({200, 100}, {1, 20, 1, 1}, {-300, -200, 400, 300}, screen), QPoint(0, 0));
    // Centring would pass the right and bottom edges, so the frame is pushed back to 1000 - 202 =
    // 798 and 800 - 121 = 679.
    EXPECT_EQ(centredFrameOrigin({200, 100}, {1, 20, 1, 1}, {900, 700, 400, 300}, screen), QPoint(798, 679));
    // A frame larger than the screen cannot fit, so its top left corner wins and the title bar
    // stays in view.
    EXPECT_EQ(centredFrameOrigin({1200, 900}, {1, 20, 1, 1}, {100, 100, 600, 400}, screen), QPoint(0, 0));
}

TEST_F(DialogServiceTest, FakesAnswerFromTheirScriptAndRecord) {
    // Scripted answers are used up in the order they were added: the first request gets the two
    // paths, the second is cancelled.
    dialogs.scriptedPaths.push_back(PathList{"/a.json", "/b"});
    dialogs.scriptedPaths.push_back(std::nullopt);
    dialogs.openFilesAndFolders(&window, {"Import", "msg", "/start"}, record);
    dialogs.openFile(&window, {"Open", "", {}, {}}, record);
    EXPECT_TRUE(answers.empty());  // answered on the next turn
    pump();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0], DialogService::Paths(PathList{"/a.json", "/b"}));
    EXPECT_EQ(answers[1], std::nullopt);
    ASSERT_EQ(dialogs.requests.size(), 2u);
    EXPECT_EQ(dialogs.requests[0].kind, FakeDialogService::Kind::OpenFilesAndFolders);
    EXPECT_EQ(dialogs.requests[0].startFolder, "/start");

    // Questions are not scripted. They wait until answerConfirm() is called, so a test can look at
    // the state while one is open.
    dialogs.confirm(&window, {"Reset All?", "", "Reset", "Cancel", {}}, [](bool) {});
    EXPECT_EQ(dialogs.waiting(), 1u);
    dialogs.answerConfirm(true);
    EXPECT_EQ(dialogs.waiting(), 0u);

    EXPECT_EQ(ViewServices::current().urlOpener, &urls);
    ViewServices::current().urlOpener->open("https://example.org/help");
    EXPECT_EQ(urls.opened, std::vector<std::string>{"https://example.org/help"});
}

}  // namespace
}  // namespace veltro::testing
