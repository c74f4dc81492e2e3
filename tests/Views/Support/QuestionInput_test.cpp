#include "Views/Support/QuestionInput.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>
#include <string>
#include <vector>

#include "Views/Support/QtDialogService.hpp"
#include "Views/Support/ViewHarness.hpp"
#include "Views/Widgets/Controls/QuestionPanel.hpp"
#include "Views/Widgets/Kit/Sheet.hpp"

namespace veltro::testing {
namespace {

// A question asked in place, as the profile questions are: its answer is the default and has the
// focus when it shows.
class AskedInPlace final : public QuestionPanel {
public:
    explicit AskedInPlace(std::function<void()> answered) : answer_(answerButton(QStringLiteral("answer"), "Save")) {
        setObjectName(QStringLiteral("askedInPlace"));
        column()->addWidget(answer_);
        connect(answer_, &QPushButton::clicked, this, [this, answered = std::move(answered)] {
            hide();
            answered();
        });
        hide();
    }
    void ask() {
        show();
        answer_->setDefault(true);
        answer_->setFocus(Qt::OtherFocusReason);
    }

private:
    QPushButton* answer_;
};

enum class Kind { InPlace, Confirmation, Sheet };
// How the opener is used: the list's Return or Enter after Alt+Down and Down, the button's Return,
// Enter or Space, a click; `held` keeps the key down past the question's showing, repeating.
enum class Way { ListReturn, ListEnter, ButtonReturn, ButtonEnter, ButtonSpace, Click };

struct WayCase {
    const char* name;
    Way way;
    bool held;
};

constexpr WayCase kWays[] = {
    {"Alt+Down, Down, Return in a list", Way::ListReturn, false},
    {"Alt+Down, Down, Enter in a list", Way::ListEnter, false},
    {"Alt+Down, Down, Return held in a list", Way::ListReturn, true},
    {"Return on a button", Way::ButtonReturn, false},
    {"Return held on a button", Way::ButtonReturn, true},
    {"Enter on a button", Way::ButtonEnter, false},
    {"Space on a button", Way::ButtonSpace, false},
    {"a click", Way::Click, false},
};

constexpr struct {
    const char* name;
    Kind kind;
} kKinds[] = {
    {"asked in place", Kind::InPlace},
    {"a confirmation", Kind::Confirmation},
    {"a sheet", Kind::Sheet},
};

class QuestionInputTest : public ViewTest {
protected:
    QuestionInputTest() : list(new QComboBox), button(new QPushButton(QStringLiteral("Open"))) {
        auto* column = new QVBoxLayout(&window);
        list->addItems({QStringLiteral("Alpha"), QStringLiteral("Bravo")});
        // As the profile lists: choosing opens the question.
        QObject::connect(list, &QComboBox::activated, &window, [this](int) { ask(); });
        button->setAutoDefault(true);
        QObject::connect(button, &QPushButton::clicked, &window, [this] { ask(); });
        inPlace = new AskedInPlace([this] { ++answers; });
        column->addWidget(list);
        column->addWidget(button);
        column->addWidget(inPlace);
        window.resize(400, 300);
        window.show();
        activate(&window);
    }

    void ask() {
        ++asked;
        switch (kind) {
        case Kind::InPlace:
            inPlace->ask();
            break;
        case Kind::Confirmation:
            dialogs.confirm(&window, {"Remove it?", "It goes.", "Remove", "Cancel", {}}, [this](bool) { ++answers; });
            break;
        case Kind::Sheet: {
            auto* content = new QWidget;
            auto* row = new QHBoxLayout(content);
            auto* save = new QPushButton(QStringLiteral("Save"));
            save->setObjectName(QStringLiteral("answer"));
            row->addWidget(save);
            QObject::connect(save, &QPushButton::clicked, content, [content] { static_cast<QDialog*>(content->window())->accept(); });
            sheet = presentSheet(&window, content, SheetOptions{.defaultButton = save}, [this](int) { ++answers; });
            break;
        }
        }
    }

    // The question as shown, or null.
    QWidget* shown() {
        pump();
        switch (kind) {
        case Kind::InPlace:
            return inPlace->isVisible() ? inPlace : nullptr;
        case Kind::Confirmation:
            for (auto* box : allByName<QMessageBox>(&window, QStringLiteral("confirmDialog")))
                if (box->isVisible()) return box;
            return nullptr;
        case Kind::Sheet:
            return sheet != nullptr && sheet->isVisible() ? sheet.data() : nullptr;
        }
        return nullptr;
    }

    // Opens the question the way `c` says, the key down until after it showed where `c.held`.
    void open(const WayCase& c) {
        const bool inList = c.way == Way::ListReturn || c.way == Way::ListEnter;
        const Qt::Key choose = c.way == Way::ListEnter || c.way == Way::ButtonEnter ? Qt::Key_Enter
                               : c.way == Way::ButtonSpace                         ? Qt::Key_Space
                                                                                   : Qt::Key_Return;
        if (c.way == Way::Click) {
            click(button);
            return;
        }
        QWidget* opener = inList ? static_cast<QWidget*>(list) : button;
        opener->setFocus(Qt::TabFocusReason);
        pump();
        if (inList) {
            list->setCurrentIndex(0);
            systemKey(list, Qt::Key_Down, Qt::AltModifier);
            ASSERT_TRUE(list->view()->isVisible()) << "the list is open";
            systemKey(list, Qt::Key_Down);
        }
        if (!c.held) {
            systemKey(opener, choose);
            return;
        }
        systemKeyPress(opener, choose);
        for (int repeat = 0; repeat < 3; ++repeat) systemKeyPress(opener, choose, true);
        systemKeyRelease(opener, choose);
    }

    QWidget window;
    QComboBox* list;
    QPushButton* button;
    AskedInPlace* inPlace;
    QtDialogService dialogs;
    QPointer<Sheet> sheet;
    Kind kind = Kind::InPlace;
    int asked = 0;
    int answers = 0;
};

// Whatever opens a question, by whichever way, the input that opened it answers nothing: not the
// press still under way when it showed (a list chooses on the key's shortcut check and the press
// comes after), not its repeats, not its release. A new press of the same key then answers.
TEST_F(QuestionInputTest, TheInputThatOpensAQuestionNeverAnswersItAndANewPressDoes) {
    for (const auto& k : kKinds) {
        for (const WayCase& c : kWays) {
            SCOPED_TRACE(std::string(k.name) + ", opened by " + c.name);
            kind = k.kind;
            asked = 0;
            answers = 0;
            open(c);
            ASSERT_EQ(asked, 1) << "the opener asked once";
            EXPECT_EQ(answers, 0) << "the opening input answered the question";
            QWidget* question = shown();
            if (question == nullptr) {
                ADD_FAILURE() << "the question does not show";
                continue;
            }
            EXPECT_TRUE(QuestionInput::guards(question));
            activate(question->window());
            QWidget* focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr);
            systemKey(focus, Qt::Key_Return);
            EXPECT_EQ(answers, 1) << "a new Return answers";
            EXPECT_EQ(shown(), nullptr);
        }
    }
}

// A field of a sheet asks over the sheet when Return is pressed in it (a save under a taken name): the
// field lets the key pass up to the sheet, whose Return presses the default answer of every dialog it
// holds. The question that showed meanwhile is not answered by it.
TEST_F(QuestionInputTest, AKeyPassedUpFromAFieldOfASheetAnswersNoQuestionAskedOverTheSheet) {
    auto* content = new QWidget;
    auto* field = new QLineEdit(content);
    field->setText(QStringLiteral("Taken"));
    QPointer<Sheet> over = presentSheet(&window, content, SheetOptions{});
    QObject::connect(field, &QLineEdit::returnPressed, content, [this, over] {
        ++asked;
        dialogs.confirm(over, {"Replace it?", "It is written over.", "Replace", "Cancel", {}}, [this](bool) { ++answers; });
    });
    activate(over);
    field->setFocus(Qt::TabFocusReason);
    pump();
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(key == Qt::Key_Return ? "Return" : "Enter");
        asked = 0;
        answers = 0;
        activate(over);
        field->setFocus(Qt::TabFocusReason);
        systemKey(field, key);
        ASSERT_EQ(asked, 1);
        EXPECT_EQ(answers, 0) << "the key that asked answered the question";
        QMessageBox* box = nullptr;
        for (auto* shown : allByName<QMessageBox>(over, QStringLiteral("confirmDialog")))
            if (shown->isVisible()) box = shown;
        ASSERT_NE(box, nullptr) << "the question shows";
        activate(box);
        systemKey(QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : box, Qt::Key_Return);
        EXPECT_EQ(answers, 1) << "a new Return answers";
    }
}

}  // namespace
}  // namespace veltro::testing
