// Every window at every text size and at twice the scale: a text is cut only where its row is
// really full, and then with "…"; no two controls touch or overlap.
#include "EveryWindowTest.hpp"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QSpacerItem>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QTabBar>
#include <QTextDocument>

#include <algorithm>

#include "Controller/Processing/Meters.hpp"
#include "Models/UserPreferences.hpp"
#include "Views/Support/QtDialogService.hpp"
#include "Views/Support/ViewStyle.hpp"
#include "Views/Widgets/Kit/ElidedLabel.hpp"
#include "Views/Widgets/Kit/SegmentedPicker.hpp"
#include "Views/Widgets/Kit/SteppedSlider.hpp"
#include "support/TestWrite.hpp"

using namespace veltro;
using namespace veltro::testing;

namespace {

constexpr QChar kEllipsis(0x2026);

QString describe(const QWidget* widget) {
    const QString text = [widget] {
        if (const auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
        if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text();
        if (const auto* box = qobject_cast<const QComboBox*>(widget)) return box->currentText();
        return QString();
    }();
    return QStringLiteral("%1#%2 \"%3\"").arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName(), text.left(60));
}

// The layout that places `widget`, and the item it is in there.
QLayout* layoutOf(QWidget* widget) {
    QWidget* parent = widget->parentWidget();
    if (parent == nullptr || parent->layout() == nullptr) return nullptr;
    QList<QLayout*> open{parent->layout()};
    while (!open.isEmpty()) {
        QLayout* layout = open.takeFirst();
        if (layout->indexOf(widget) >= 0) return layout;
        for (int i = 0; i < layout->count(); ++i)
            if (QLayout* inner = layout->itemAt(i)->layout()) open.append(inner);
    }
    return nullptr;
}

// Whether the layout that places `widget` had room to give it its whole text: every item of the
// row fits at its preferred size, or a stretch beside it is left open.
bool rowHadRoom(QWidget* widget) {
    QLayout* layout = layoutOf(widget);
    if (layout == nullptr) return false;
    const bool horizontal = [layout] {
        const auto* box = qobject_cast<QBoxLayout*>(layout);
        return box == nullptr || box->direction() == QBoxLayout::LeftToRight || box->direction() == QBoxLayout::RightToLeft;
    }();
    if (!horizontal) return false;
    // A readout that steps aside for names takes no room from them, nor a slider that gives way
    // above its least width.
    int optional = 0;
    for (int i = 0; i < layout->count(); ++i) {
        QWidget* item = layout->itemAt(i)->widget();
        if (item == nullptr || !item->isVisible()) continue;
        if (item->objectName() == QStringLiteral("loudnessSlot")) optional += item->width() + layout->spacing();
        QList<SteppedSlider*> sliders = item->findChildren<SteppedSlider*>();
        if (auto* slider = qobject_cast<SteppedSlider*>(item)) sliders.append(slider);
        for (SteppedSlider* slider : sliders)
            if (slider->isVisible() && slider->leastWidth() > 0)
                optional += std::min(slider->sizeHint().width(), slider->maximumWidth()) - slider->leastWidth();
    }
    if (layout->sizeHint().width() - optional <= layout->geometry().width()) return true;
    for (int i = 0; i < layout->count(); ++i)
        if (QSpacerItem* spacer = layout->itemAt(i)->spacerItem();
            spacer != nullptr && spacer->expandingDirections() & Qt::Horizontal && spacer->geometry().width() > 2)
            return true;
    return false;
}

// Drawn where the user sees it: shown, not scrolled out of its view.
bool onScreen(QWidget* widget) { return widget->isVisible() && !widget->visibleRegion().isEmpty() && widget->width() > 0; }

class LayoutWalkTest : public EveryWindowTest {
protected:
    // A text cut where there is room for it, or cut without "…".
    void checkTexts(QWidget* window, const QString& where) {
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            if (!onScreen(widget) || widget->window() != window) continue;
            const QString at = where + QStringLiteral(": ") + describe(widget);
            if (auto* elided = dynamic_cast<ElidedLabel*>(widget)) {
                if (elided->isElided() && elided->maximumWidth() >= elided->sizeHint().width() && rowHadRoom(elided))
                    failures << at + QStringLiteral(" is cut although its row has room");
            } else if (auto* label = qobject_cast<QLabel*>(widget)) {
                checkLabel(label, at);
            } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
                if (button->text().isEmpty() || qobject_cast<QTabBar*>(button->parentWidget()) != nullptr) continue;
                const int needed = textNeed(button);
                if (button->width() + 1 < needed && !button->text().endsWith(kEllipsis))
                    failures << at + QStringLiteral(" is cut without \"…\": %1 of %2 px").arg(button->width()).arg(needed);
            } else if (auto* field = qobject_cast<QLineEdit*>(widget); field != nullptr && field->text().isEmpty() && !field->placeholderText().isEmpty()) {
                // An example in an empty field shows whole where its row has room.
                QStyleOptionFrame option;
                option.initFrom(field);
                const QMargins margins = field->textMargins();
                const int text = field->fontMetrics().horizontalAdvance(field->placeholderText()) + 4 + margins.left() + margins.right();
                const int needed = field->style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(text, field->fontMetrics().height()), field).width();
                if (field->width() + 1 < needed && rowHadRoom(field))
                    failures << at + QStringLiteral(" cuts its example \"%1\" although its row has room: %2 of %3 px").arg(field->placeholderText()).arg(field->width()).arg(needed);
            } else if (auto* box = qobject_cast<QComboBox*>(widget); box != nullptr && !box->isEditable()) {
                QStyleOptionComboBox option;
                option.initFrom(box);
                option.currentText = box->currentText();
                option.currentIcon = box->itemIcon(box->currentIndex());
                option.iconSize = box->iconSize();
                option.frame = true;
                const auto* style = dynamic_cast<const ViewStyle*>(QApplication::style());
                if (style == nullptr || style->comboText(option, box) == box->currentText()) continue;
                if (box->maximumWidth() >= box->sizeHint().width() && rowHadRoom(box))
                    failures << at + QStringLiteral(" is cut although its row has room");
            }
        }
    }

    // The width a button's text and icon take with the style's margins; a push button's size hint
    // also holds the style's least width for any push button, which is no part of its text.
    static int textNeed(QAbstractButton* button) {
        auto* push = qobject_cast<QPushButton*>(button);
        if (push == nullptr) return button->sizeHint().width();
        QStyleOptionButton option;
        option.initFrom(push);
        option.features = push->isFlat() ? QStyleOptionButton::Flat : QStyleOptionButton::None;
        if (push->menu() != nullptr) option.features |= QStyleOptionButton::HasMenu;
        int width = push->fontMetrics().size(Qt::TextShowMnemonic, push->text()).width();
        if (!push->icon().isNull()) width += push->iconSize().width() + 4;
        // Without text the style adds its margins and frame but not its least width.
        option.text.clear();
        return push->style()->sizeFromContents(QStyle::CT_PushButton, &option, QSize(width, push->fontMetrics().height()), push).width();
    }

    void checkLabel(QLabel* label, const QString& at) {
        if (label->text().isEmpty() || !label->pixmap().isNull()) return;
        const QRect room = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
        if (label->wordWrap()) {
            if (label->heightForWidth(label->width()) > label->height() + 1)
                failures << at + QStringLiteral(" wraps to more lines than it has room for");
            // A word longer than the line is cut, not wrapped.
            for (const QString& word : label->text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
                if (label->fontMetrics().horizontalAdvance(word) > room.width() + 1) {
                    failures << at + QStringLiteral(" cuts the word \"%1\"").arg(word);
                    break;
                }
            return;
        }
        QString text = label->text();
        if (label->textFormat() == Qt::RichText || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text))) {
            QTextDocument document;
            document.setDefaultFont(label->font());
            document.setHtml(text);
            text = document.toPlainText();
        }
        int needed = 0;
        for (const QString& line : text.split(QLatin1Char('\n'))) needed = std::max(needed, label->fontMetrics().horizontalAdvance(line));
        if (needed > room.width() + 1 && !text.endsWith(kEllipsis))
            failures << at + QStringLiteral(" is cut without \"…\": %1 of %2 px").arg(room.width()).arg(needed);
    }

    // Controls a user acts on or reads, as drawn in the window.
    static bool isControl(const QWidget* widget) {
        return qobject_cast<const QAbstractButton*>(widget) != nullptr || qobject_cast<const QComboBox*>(widget) != nullptr ||
               qobject_cast<const QAbstractSlider*>(widget) != nullptr || qobject_cast<const QLineEdit*>(widget) != nullptr ||
               qobject_cast<const QAbstractSpinBox*>(widget) != nullptr || (qobject_cast<const QLabel*>(widget) != nullptr && !static_cast<const QLabel*>(widget)->text().isEmpty());
    }

    // Two controls side by side in one window: apart, neither touching nor overlapping. Buttons of one
    // segmented row are one control; a control and what it holds are one.
    void checkSpacing(QWidget* window, const QString& where) {
        QList<QWidget*> controls;
        for (QWidget* widget : window->findChildren<QWidget*>())
            if (widget->window() == window && onScreen(widget) && isControl(widget)) controls.append(widget);
        for (qsizetype i = 0; i < controls.size(); ++i) {
            for (qsizetype j = i + 1; j < controls.size(); ++j) {
                QWidget* a = controls[i];
                QWidget* b = controls[j];
                if (a->isAncestorOf(b) || b->isAncestorOf(a)) continue;
                const bool labels = qobject_cast<QLabel*>(a) != nullptr || qobject_cast<QLabel*>(b) != nullptr;
                if (a->parentWidget() == b->parentWidget() && dynamic_cast<SegmentedPicker*>(a->parentWidget()) != nullptr) continue;
                const QRect ra = drawn(a, window);
                const QRect rb = drawn(b, window);
                // A label's box may touch its neighbour's; its text may not reach into it.
                if (ra.intersects(rb) && (!labels || inkOverlaps(a, b, window)))
                    failures << where + QStringLiteral(": ") + describe(a) + QStringLiteral(" overlaps ") + describe(b);
                else if (!labels && ra.adjusted(-1, -1, 1, 1).intersects(rb))
                    failures << where + QStringLiteral(": ") + describe(a) + QStringLiteral(" touches ") + describe(b);
            }
        }
    }

    // The part of the widget the window shows, in window coordinates.
    static QRect drawn(QWidget* widget, QWidget* window) {
        return widget->visibleRegion().boundingRect().translated(widget->mapTo(window, QPoint(0, 0)));
    }
    // Where a label's text actually lies, in window coordinates; a control's whole box otherwise.
    static QRect ink(QWidget* widget, QWidget* window) {
        auto* label = qobject_cast<QLabel*>(widget);
        if (label == nullptr || label->wordWrap()) return drawn(widget, window);
        const QRect text = QStyle::alignedRect(label->layoutDirection(), label->alignment(),
                                               label->fontMetrics().size(0, label->text()).boundedTo(label->contentsRect().size()),
                                               label->contentsRect());
        return text.intersected(widget->visibleRegion().boundingRect()).translated(widget->mapTo(window, QPoint(0, 0)));
    }
    static bool inkOverlaps(QWidget* a, QWidget* b, QWidget* window) { return ink(a, window).intersects(ink(b, window)); }

    void checkWindow(QWidget* window, const QString& where) {
        ++windows;
        checkTexts(window, where);
        checkSpacing(window, where);
    }

    // The questions the program asks, over the mixer window: as wide as their titles need.
    void visitQuestions(const Visit& visit) {
        shell->showMixerWindow();
        pump();
        QtDialogService service;
        for (const char* title : {"Delete 'Living Room Speaker'?", "Remove the correction filter of 'Left Speaker'?",
                                  "Reset all measurements and corrections?"}) {
            service.confirm(mixer(), {title, "This cannot be undone.", "Delete", "Cancel", {}}, [](bool) {});
            pump();
            auto* box = byName<QMessageBox>(mixer(), QStringLiteral("confirmDialog"));
            ASSERT_NE(box, nullptr);
            activate(box);
            visit({box, QStringLiteral("question %1").arg(QString::fromLatin1(title))});
            key(box, Qt::Key_Escape);
            pump();
        }
    }

    QStringList failures;
    int windows = 0;
};

TEST_F(LayoutWalkTest, TextsAreCutOnlyWhereTheirRowIsFullAndControlsNeverTouch) {
    struct NormalAgain {
        ~NormalAgain() { ViewServices::current().settings->setString(UserPreferences::Key::fontScale, "normal"); }
    } normalAgain;
    TestWrite::set(state().profiles().activeProfileName, "Living Room");
    state().processing().startProcessing();
    // Readings as wide as they come.
    Meters& meters = DspAppStateTestAccess::meters(state());
    meters.loudnessMomentary = meters.loudnessShortTerm = meters.loudnessIntegrated = -12.6f;
    meters.loudnessRange = 6.0f;
    meters.loudnessTruePeak = -12.0f;
    pump();
    const QStringList sizes{QStringLiteral("normal"), QStringLiteral("large")};
    for (const QString& name : sizes) {
        const std::string scale = name.toStdString();
        ViewServices::current().settings->setString(UserPreferences::Key::fontScale, scale);
        pump();
        const QString size = name;
        const Visit check = [&](const Visited& visited) { checkWindow(visited.window, visited.where + QStringLiteral(", ") + size); };
        visitEveryWindow(check);
        visitQuestions(check);
    }
    EXPECT_GT(windows, 15 * sizes.size());
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();
}

// The same walk with the toolkit scaling by two, as on a high-density screen: on a small one (the
// windows at their least) and a large one.
TEST(LayoutWalkAtTwiceTheScale, TextsAreCutOnlyWhereTheirRowIsFullAndControlsNeverTouch) {
    if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR")) GTEST_SKIP() << "this is the walk at twice the scale";
    // On the small screen the windows stand at their least width, 800 px, where the toolbars' master
    // sliders give way.
    for (const char* screen : {"1600x1000", "2560x1600"}) {
        QProcess walk;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
        environment.insert(QStringLiteral("VELTRO_TEST_SCREEN"), QString::fromLatin1(screen));
        walk.setProcessEnvironment(environment);
        walk.setProcessChannelMode(QProcess::MergedChannels);
        walk.start(QCoreApplication::applicationFilePath(),
                   {QStringLiteral("--gtest_filter=LayoutWalkTest.TextsAreCutOnlyWhereTheirRowIsFullAndControlsNeverTouch")});
        ASSERT_TRUE(walk.waitForFinished(600'000)) << screen;
        const QString output = QString::fromUtf8(walk.readAll());
        EXPECT_EQ(walk.exitCode(), 0) << screen << " at 2x:\n" << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << screen << " at 2x:\n" << output.toStdString();
    }
}

}  // namespace
