// A wrapped label keeps its heights for a width; they are always what a plain label of the same text,
// font and margins answers, whatever changed in between. Every label that wraps is one.
#include <QFont>
#include <QLabel>
#include <QMargins>

#include <random>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Views/Support/WrappedLabel.hpp"
#include "support/SourceTree.hpp"

namespace veltro::testing {
namespace {

// The empty text, the rich text and the word too long to break are the edge cases; the others wrap
// at some widths and not at others.
const std::vector<QString> kTexts = {
    QString(),
    QStringLiteral("One"),
    QStringLiteral("Measure all buses"),
    QStringLiteral("Delay aligns speakers. Latency lock tracks the transport; LOCKED means rendering and measured "
                   "latency within 0.25 ms of target."),
    QStringLiteral("Ünïcödé wörds wräp tøø — a second line, and a third when narrow enough to need it"),
    QStringLiteral("<b>Bold</b> words in rich text that wrap like the others do"),
    QStringLiteral("Averyveryverylongwordwithoutanyspacethatcannotwrapatall and then some"),
};

// The same change made to the label under test and to a plain label beside it.
void change(std::mt19937& random, QLabel& a, QLabel& b) {
    // Gives 0 to n - 1. Each value is picked once and then set on both labels; picking separately
    // for each would let them drift apart.
    const auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    switch (pick(7)) {
        case 0: {
            const QString& text = kTexts[static_cast<std::size_t>(pick(static_cast<int>(kTexts.size())))];
            a.setText(text);
            b.setText(text);
            break;
        }
        case 1: {
            QFont font = a.font();
            // Sizes run from 8 to 19 points.
            font.setPointSize(8 + pick(12));
            font.setBold(pick(2) == 1);
            a.setFont(font);
            b.setFont(font);
            break;
        }
        case 2: {
            // Built once for both labels, so the order in which the four picks are evaluated does
            // not matter.
            const QMargins margins(pick(12), pick(12), pick(12), pick(12));
            a.setContentsMargins(margins);
            b.setContentsMargins(margins);
            break;
        }
        case 3: {
            // About one time in three the indent is -1, which lets QLabel work it out itself;
            // otherwise it is 0 to 19.
            const int indent = pick(3) == 0 ? -1 : pick(20);
            a.setIndent(indent);
            b.setIndent(indent);
            break;
        }
        case 4: {
            const int margin = pick(10);
            a.setMargin(margin);
            b.setMargin(margin);
            break;
        }
        case 5: {
            // The text with tags is measured as literal characters in plain format and as bold
            // words in auto format, so the same string can need another height.
            const Qt::TextFormat format = pick(2) == 0 ? Qt::PlainText : Qt::AutoText;
            a.setTextFormat(format);
            b.setTextFormat(format);
            break;
        }
        default: {
            const bool wraps = pick(4) != 0;
            a.setWordWrap(wraps);
            b.setWordWrap(wraps);
            break;
        }
    }
}

TEST(WrappedLabel, EveryHeightForAWidthIsAPlainLabelsWhateverChangedBefore) {
    for (unsigned seed = 1; seed <= 3; ++seed) {
        std::mt19937 random(seed);
        WrappedLabel wrapped;
        QLabel plain;
        // Only the plain label is told to wrap; the label under test has to do so from its
        // construction.
        plain.setWordWrap(true);
        // Covers no width, nothing, a single pixel and widths where all fits on one line. 150 and
        // 151 are neighbours, so a height kept for one must not be given for the other when they
        // differ.
        const std::vector<int> widths = {-1, 0, 1, 40, 90, 150, 151, 300, 600, 2000};
        for (int step = 0; step < 400; ++step) {
            // A change at every third step leaves six questions between changes, enough for some
            // widths to come up again and be answered from a kept height.
            if (step % 3 == 0) change(random, wrapped, plain);
            // The same widths again and again, as layouts ask them.
            for (int repeat = 0; repeat < 2; ++repeat) {
                const int width = widths[random() % widths.size()];
                ASSERT_EQ(wrapped.heightForWidth(width), plain.heightForWidth(width))
                    << "seed " << seed << ", step " << step << ", width " << width << ", text \""
                    << wrapped.text().toStdString() << "\"";
            }
        }
    }
}

TEST(WrappedLabel, EveryLabelThatWrapsIsOne) {
    // The lookahead passes over setWordWrap(false) and matches other arguments, so a call with a
    // variable counts as wrapping too.
    const std::regex wraps(R"(setWordWrap\s*\(\s*(?!false\s*\)))");
    std::vector<std::string> failures;
    const int scanned = test::forEachSourceFile([&](const std::string& path, const std::string& text) {
        // The trailing dot exempts the class's own header and source, but not a file whose name
        // merely begins the same way.
        if (path.starts_with("src/Views/Support/WrappedLabel.")) return;
        if (std::regex_search(text, wraps)) failures.push_back(path);
    });
    // Without this floor a scan that found no files would report no failures and pass.
    ASSERT_GT(scanned, 300) << "the source tree was not found";
    for (const std::string& path : failures)
        ADD_FAILURE() << path << " wraps a label's text itself: make the label a WrappedLabel";
}

}  // namespace
}  // namespace veltro::testing
