/*
 * Opens Qt file dialogs and a warning question, each window-modal and without blocking, so the
 * answer reaches the caller later through its callback. A file request goes through prepare() for
 * the shared setup, gets its modes and filters, is tied to its callback by answerOnce() and is
 * then opened. RuledFileDialog serves the two requests whose accept rule differs from the
 * toolkit's. confirm() sets up a QuestionBox itself and reports whether the destructive button was
 * clicked. Every dialog deletes itself on close, so the raw pointers in the handlers are read only
 * while `finished` is being delivered.
 */
#include "Views/Support/QtDialogService.hpp"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>

#include <algorithm>
#include <memory>

#include "Platform/Async/Connection.hpp"
#include "Platform/Core/Logger.hpp"
#include "Platform/Files/Paths.hpp"
#include "Views/Support/DialogPlacement.hpp"
#include "Views/Support/KeyboardFocus.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Support/QuestionInput.hpp"
#include "Views/Support/TitleWidth.hpp"
#include "Views/Support/WrappedLabel.hpp"

namespace veltro {

namespace {

QString pathText(const std::filesystem::path& p) { return qtext(p.string()); }

// The folder a dialog opens in: the home folder stands in for one that is empty, gone or not a
// directory. The error_code overload turns a failed check into "not a directory" where the other
// would throw.
QString startFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    if (!folder.empty() && std::filesystem::is_directory(folder, ec)) return pathText(folder);
    return pathText(paths::home());
}

// A question as wide as its title needs, up to the screen's free width: the toolkit's message box
// sizes itself on its text and never grows past 1000 px, which cuts a long title on a wide screen.
// Its text, the title again, wraps where the screen is too narrow for it.
class QuestionBox final : public QMessageBox {
public:
    // Marked before the box is first shown, because QuestionInput records the keys and buttons
    // held down at the Show event of a marked widget. One still held from before then does not
    // answer the question.
    explicit QuestionBox(QWidget* parent) : QMessageBox(parent) { QuestionInput::guard(this); }

protected:
    // The base class goes first: it works out its own size on a layout request, and widening
    // before that would be undone.
    bool event(QEvent* event) override {
        const bool handled = QMessageBox::event(event);
        if (event->type() == QEvent::LayoutRequest) widen();
        return handled;
    }
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);
        widen();
    }
    // A new font or style can change the width the title needs, so it is measured again.
    void changeEvent(QEvent* event) override {
        QMessageBox::changeEvent(event);
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) widen();
    }

private:
    // The box has sized itself; widened after it when its title needs more.
    void widen() {
        // Nothing to do before the box is on screen; showEvent() calls this again once it is.
        if (!isVisible()) return;
        const int wanted = TitleWidth::needed(*this, windowTitle());
        // Widens only: a box 600 wide whose title needs 450 stays at 600, one whose title needs
        // 900 goes on to be resized.
        if (width() >= wanted) return;
        layout()->activate();
        // Wrapped text takes fewer lines in a wider box, so the height is asked for at the new
        // width. The larger of that and the present height is kept, so the box does not get
        // shorter.
        const int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(wanted) : layout()->totalMinimumSize().height();
        setFixedSize(wanted, std::max(height, this->height()));
    }
};

// A file dialog whose accept rule is ours: `take` answers the paths to accept for the current
// selection, or nothing to keep the dialog open.
class RuledFileDialog final : public QFileDialog {
public:
    using Rule = std::function<std::optional<QStringList>(const QStringList& selected)>;
    RuledFileDialog(QWidget* parent, Rule rule) : QFileDialog(parent), rule_(std::move(rule)) {}
    // The paths the rule took, empty until then. Callers read this and not selectedFiles(), which
    // could lack a typed name or hold an unresolved choice.
    QStringList accepted;

    // Goes straight to QDialog::accept(), past QFileDialog's own version with its checks and its
    // habit of entering a chosen folder. `accepted` has to be filled first, since `finished` is
    // emitted from within that call and its handler reads the paths.
    void accept() override {
        const auto taken = rule_(typedOrSelected());
        if (!taken) return;
        accepted = *taken;
        QDialog::accept();
    }

private:
    // The names typed into the file-name field ("a" or "a" "b"), else the selection of the list. The
    // list alone would drop typed names its filter hides.
    QStringList typedOrSelected() const {
        // The name the toolkit gives its own field, found only in a non-native dialog, which
        // prepare() asks for. Without the field the list's selection is used.
        const auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        const QString text = edit != nullptr ? edit->text().trimmed() : QString();
        if (text.isEmpty()) return selectedFiles();
        QStringList names;
        if (text.startsWith(QLatin1Char('"'))) {
            const QStringList parts = text.split(QLatin1Char('"'));
            // Splitting at the quotes leaves the names at the odd positions: "a" "b" gives an
            // empty part, a, a space, b and an empty part, so 1 and 3 are taken.
            for (qsizetype i = 1; i < parts.size(); i += 2) names << parts[i];
        } else {
            names << text;
        }
        QStringList out;
        // A relative name counts from the folder on show, an absolute one stays: ../x.json typed
        // in /home/u/p becomes /home/u/x.json. Empty quotes are dropped, and if nothing is left
        // both rules refuse the empty list.
        for (const QString& name : names)
            if (!name.isEmpty()) out << QDir::cleanPath(directory().absoluteFilePath(name));
        return out;
    }

    Rule rule_;
};

void addMessage(QFileDialog* dialog, const std::string& message) {
    if (message.empty()) return;
    auto* label = new WrappedLabel(dialog);
    label->setObjectName(QStringLiteral("dialogMessage"));
    setPlainLabel(label, qtext(message));
    // The non-native dialog lays its controls out in a grid; the message takes a new last row
    // across all its columns.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout()))
        grid->addWidget(label, grid->rowCount(), 0, 1, grid->columnCount());
    else if (dialog->layout() != nullptr)
        dialog->layout()->addWidget(label);
}

void prepare(QFileDialog* dialog, const std::string& title, const std::string& message, const std::filesystem::path& folder) {
    dialog->setObjectName(QStringLiteral("fileDialog"));
    openCentredOverItsWindow(dialog);
    // Comes before the other options and properties, as Qt asks. The grid addMessage() extends and
    // the name field RuledFileDialog reads exist only in the toolkit's own dialog.
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    closeOnCloseWindowKey(dialog);
    returnActivationOnClose(dialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(qtext(title));
    dialog->setDirectory(startFolder(folder));
    addMessage(dialog, message);
}

QStringList filters(const std::vector<std::string>& nameFilters) {
    QStringList out;
    for (const auto& f : nameFilters) out << qtext(f);
    return out;
}

DialogService::Paths toPaths(const QStringList& files) {
    std::vector<std::filesystem::path> out;
    for (const auto& f : files) out.emplace_back(f.toStdString());
    return out;
}

// Runs `done` once when the dialog finishes, with the paths `result` reads from an accepted dialog.
void answerOnce(QFileDialog* dialog, DialogService::PathsCallback done, std::function<QStringList()> result) {
    // Held through a pointer because the handler is a const lambda: it can't change a captured
    // bool, but it can change the one pointed to.
    auto answered = std::make_shared<bool>(false);
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [answered, done = std::move(done), result = std::move(result)](int code) {
                         if (*answered) return;
                         *answered = true;
                         // The paths are read here, while the dialog still exists, as
                         // delete-on-close takes effect later. Any other way of closing answers
                         // nullopt, which is distinct from a list of paths.
                         if (code == QDialog::Accepted)
                             done(toPaths(result()));
                         else
                             done(std::nullopt);
                     });
}

}  // namespace

void QtDialogService::openFile(QWidget* parent, OpenFile request, PathsCallback done) {
    auto* dialog = new QFileDialog(parent);
    prepare(dialog, request.title, request.message, request.startFolder);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // With no filters given, the dialog keeps its default and lists every file.
    if (!request.nameFilters.empty()) dialog->setNameFilters(filters(request.nameFilters));
    answerOnce(dialog, std::move(done), [dialog]() { return dialog->selectedFiles(); });
    dialog->open();
}

void QtDialogService::openFilesAndFolders(QWidget* parent, OpenFilesAndFolders request, PathsCallback done) {
    // One unfit path refuses the whole selection and leaves the dialog open. A folder with
    // SET.JSON is taken; a folder with notes.txt is not, nor is a .json name that does not exist.
    auto* dialog = new RuledFileDialog(parent, [](const QStringList& selected) -> std::optional<QStringList> {
        if (selected.isEmpty()) return std::nullopt;
        for (const auto& path : selected) {
            const QFileInfo info(path);
            const bool json = info.isFile() && info.suffix().compare(QLatin1String("json"), Qt::CaseInsensitive) == 0;
            if (!info.isDir() && !json) return std::nullopt;
        }
        return selected;
    });
    prepare(dialog, request.title, request.message, request.startFolder);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilters({QStringLiteral("Profiles and folders (*.json)")});
    // AllDirs exempts folders from the name filter, so they stay visible beside the *.json files.
    dialog->setFilter(QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot);
    answerOnce(dialog, std::move(done), [dialog]() { return dialog->accepted; });
    dialog->open();
}

void QtDialogService::openFolder(QWidget* parent, OpenFolder request, PathsCallback done) {
    auto* dialog = new QFileDialog(parent);
    prepare(dialog, request.title, request.message, request.startFolder);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    // ReadOnly removes more than the new-folder button: renaming and deleting in the list go with
    // it.
    dialog->setOption(QFileDialog::ReadOnly, !request.canCreateFolders);
    answerOnce(dialog, std::move(done), [dialog]() { return dialog->selectedFiles(); });
    dialog->open();
}

void QtDialogService::saveFile(QWidget* parent, SaveFile request, PathsCallback done) {
    auto* dialog = new QFileDialog(parent);
    prepare(dialog, request.title, {}, request.startFolder);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    if (!request.nameFilters.empty()) dialog->setNameFilters(filters(request.nameFilters));
    // Follows prepare(), which sets the folder, so that the proposed name is placed in the start
    // folder.
    dialog->selectFile(qtext(request.proposedName));
    answerOnce(dialog, std::move(done), [dialog]() { return dialog->selectedFiles(); });
    dialog->open();
}

void QtDialogService::saveFolder(QWidget* parent, SaveFolder request, PathsCallback done) {
    // An existing folder is taken as it is; a new name is taken when its parent folder exists.
    auto* dialog = new RuledFileDialog(parent, [](const QStringList& selected) -> std::optional<QStringList> {
        if (selected.size() != 1) return std::nullopt;
        const QFileInfo info(selected.front());
        // With /home/u present, /home/u/new is taken, but /home/u/a/b is refused while a is
        // missing. An existing plain file is refused too. The folder is not created here, so the
        // callback may get a path that does not exist yet.
        if (info.isDir() || (!info.exists() && QFileInfo(info.absolutePath()).isDir())) return selected;
        return std::nullopt;
    });
    prepare(dialog, request.title, {}, request.startFolder);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    dialog->selectFile(qtext(request.proposedName));
    answerOnce(dialog, std::move(done), [dialog]() { return dialog->accepted; });
    dialog->open();
}

void QtDialogService::confirm(QWidget* parent, Confirm request, ConfirmCallback done) {
    auto* box = new QuestionBox(parent);
    box->setObjectName(QStringLiteral("confirmDialog"));
    openCentredOverItsWindow(box);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(qtext(request.title));
    box->setTextFormat(Qt::PlainText);
    box->setText(qtext(request.title));
    box->setInformativeText(qtext(request.message));
    auto* destructive = box->addButton(escapeMnemonic(qtext(request.destructiveText)), QMessageBox::DestructiveRole);
    auto* cancel = box->addButton(escapeMnemonic(qtext(request.cancelText)), QMessageBox::RejectRole);
    destructive->setObjectName(QStringLiteral("removeAnswer"));
    markRemovingAction(destructive);
    // Enter and Escape both lead to cancel, so removing takes a deliberate choice of the other
    // button.
    box->setDefaultButton(qobject_cast<QPushButton*>(cancel));
    box->setEscapeButton(cancel);
    closeOnCloseWindowKey(box);
    returnActivationOnClose(box);
    auto answered = std::make_shared<bool>(false);
    // Kept while the box lives: a withdrawal turns the question down.
    std::shared_ptr<Connection> withdrawal;
    if (request.withdrawWhen)
        withdrawal = std::make_shared<Connection>(request.withdrawWhen([shown = QPointer<QuestionBox>(box)] {
            if (shown && shown->isVisible()) shown->reject();
        }));
    // Capturing `withdrawal` is what keeps that connection alive: it lasts as long as this
    // handler, which goes with the box.
    QObject::connect(box, &QDialog::finished, box, [box, destructive, answered, withdrawal, done = std::move(done)](int) {
        if (*answered) return;
        *answered = true;
        // True for the destructive button alone; cancel, Escape, closing the window and a
        // withdrawal all give false.
        done(box->clickedButton() == destructive);
    });
    box->open();
}

void QtDialogService::makeHistoryPrivate() {
    // The file the dialogs write through QSettings; naming it writes nothing.
    const QString file = QSettings(QSettings::UserScope, QStringLiteral("QtProject")).fileName();
    std::string error;
    // encodeName() gives the name in the bytes the file system uses. A failure is logged and the
    // dialogs remain usable.
    if (!makeOwnFilePrivate(std::filesystem::path(QFile::encodeName(file).toStdString()), &error))
        Logger("Dialogs").error("The file dialogs' history may be readable by other users: " + error);
}

}  // namespace veltro
