/*
 * Opens the mixer window on a test controller and checks it from the outside, through its widgets,
 * its keys and its pictures. A test presets controller values, opens the window, lets pending
 * events run with `pump` and then finds the parts by object name. Clicks and keys go the other
 * way, and their effect is read from the controller's state. Presets made before `open` test what
 * the window reads when it is built; those made after it test what it follows. Positions are
 * compared in the view's coordinates, so parts with different parents can be set against each
 * other.
 */
#include "MixerWindowTest.hpp"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Launch/LaunchSequence.hpp"
#include "Controller/Master/MasterControl.hpp"
#include "Controller/Operator/OperatorWindow.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Controller/ProfileImportChooser.hpp"
#include "Controller/Profiles/ProfileControl.hpp"
#include "Models/PlaybackState.hpp"
#include "Profiles/ProfileManager.hpp"
#include "Views/Widgets/Kit/ElidedLabel.hpp"
#include "Views/Widgets/Kit/SegmentedPicker.hpp"
#include "Views/Widgets/Kit/Sheet.hpp"
#include "Views/MixerPages/Common/VerticalFader.hpp"
#include "Views/MixerWindow/MixerContainerView.hpp"
#include "Views/MixerWindow/MixerToolbar.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "support/TestWrite.hpp"

namespace veltro::testing {
namespace {

using mixerwindow::MixerPage;

// Records each request and answers it as cancelled.
class RecordingChooser final : public ProfileImportChooser {
public:
    // The list is borrowed, not owned: it belongs to the test and must still exist whenever
    // `choose` is called.
    explicit RecordingChooser(std::vector<ProfileImportRequest>* seen) : seen_(seen) {}
    void choose(const ProfileImportRequest& request, Completion completion) override {
        seen_->push_back(request);
        // The answer is given inside the call, so a request is finished without waiting for a
        // later event.
        completion(std::nullopt);
    }

private:
    std::vector<ProfileImportRequest>* seen_;
};

// A missing value and an empty string are kept apart, because the status bar treats them
// differently: an empty artist still gets the separator, a missing one does not.
NowPlayingMetadata record(std::optional<std::string> artist, std::optional<std::string> title) {
    NowPlayingMetadata m;
    m.artist = std::move(artist);
    m.title = std::move(title);
    return m;
}

class MixerContainerViewTest : public MixerWindowTest {
protected:
    QWidget* part(const char* name) const { return byName(view, QString::fromLatin1(name)); }
    template <typename T = QLabel>
    T* child(const char* parent, const char* name) const {
        // Searches below the named parent, since names such as "dismiss" occur in more than one
        // banner.
        return byName<T>(part(parent), QString::fromLatin1(name));
    }
    // Mapped into the view, so that the tops of parts with different parents can be compared.
    int top(const char* name) const { return part(name)->mapTo(view, QPoint(0, 0)).y(); }
    // Each bus gets its own name and sink, numbered from 0; a count of 0 stores an empty list.
    void setBuses(int count) {
        std::vector<OutputBusConfig> buses;
        for (int i = 0; i < count; ++i)
            buses.push_back(ControllerFixture::bus("Bus " + std::to_string(i), "sink-" + std::to_string(i)));
        presetBuses(std::move(buses));
    }
};

// From Start/Stop, Tab reads the window: the toolbar, the page picker, then the current page.
TEST_F(MixerContainerViewTest, TabReadsTheWindowFromStartStop) {
    setBuses(2);
    open({1400, 1200});
    const auto visited = tabThrough(child<QPushButton>("mixerToolbar", "startStop"), 60);
    QWidget* const toolbar = part("mixerToolbar");
    auto* const picker = byName<SegmentedPicker>(view, QStringLiteral("pagePicker"));
    const auto inToolbar = [toolbar](QWidget* w) { return w != nullptr && toolbar->isAncestorOf(w); };
    const auto inPicker = [picker](QWidget* w) { return w != nullptr && picker->isAncestorOf(w); };
    // The visited widgets are cut by where they sit: up to `it` the toolbar's, from `it` to
    // `pickerEnd` the picker's, and then the page's first. The search begins at the second entry,
    // so the list must not be empty and its first entry counts as the toolbar's without being
    // tested.
    auto it = std::find_if_not(visited.begin() + 1, visited.end(), inToolbar);
    EXPECT_EQ(againstReadingOrder(toolbar, std::vector<QWidget*>(visited.begin(), it)), QStringList());
    EXPECT_GE(it - visited.begin(), 4) << "the toolbar's controls come first";
    const auto pickerEnd = std::find_if_not(it, visited.end(), inPicker);
    EXPECT_EQ(pickerEnd - it, picker->count()) << "then the page picker's segments";
    EXPECT_EQ(againstReadingOrder(picker, std::vector<QWidget*>(it, pickerEnd)), QStringList());
    // Guards the dereference below: the tabbing has to go on past the picker.
    ASSERT_NE(pickerEnd, visited.end());
    // The cast gives null for another kind of widget, and the message then names the class that
    // was found.
    auto* fader = qobject_cast<VerticalFader*>(*pickerEnd);
    EXPECT_NE(fader, nullptr) << "then the first strip's fader, not " << (*pickerEnd)->metaObject()->className();
}

TEST_F(MixerContainerViewTest, BannersAndPanicBarStackBetweenTheToolbarAndThePicker) {
    open();
    for (const char* name : {"launchSafetyBanner", "deviceBanner", "errorBanner", "panicBar"})
        EXPECT_FALSE(part(name)->isVisible()) << name;

    // Two hundred letters make the text too long for two lines, and the tags after them show
    // whether markup is taken literally.
    presetLaunchSafetyWarning(std::string(200, 'w') + " <b>stopped</b>");
    presetDeviceChangeBanner("Reconnected USB DAC \u2022 Waiting for <i>Desk</i>");
    state().status().report("Profile 'A&B' not found");
    state().master().triggerPanic();
    pump();

    const char* order[] = {"toolbar", "launchSafetyBanner", "deviceBanner", "errorBanner", "panicBar", "pagePickerRow",
                           "consoleContent", "statusBar"};
    // Each part must begin exactly where the one above ends; a gap or an overlap of one pixel
    // fails. Index 1 is the first banner under the toolbar and index 7 the status bar, and these
    // two stand one pixel lower because of the dividers.
    for (std::size_t i = 1; i < std::size(order); ++i) {
        ASSERT_TRUE(part(order[i])->isVisible()) << order[i];
        EXPECT_EQ(top(order[i]), top(order[i - 1]) + part(order[i - 1])->height() + (i == 1 || i == 7 ? 1 : 0))
            << order[i] << " follows " << order[i - 1] << " (a divider under the toolbar and above the status bar)";
    }
    auto* launch = child("launchSafetyBanner", "launchSafetyText");
    EXPECT_EQ(launch->textFormat(), Qt::PlainText);
    // The last 15 characters are the blank, the opening tag, the word and the closing tag: 1 + 3 +
    // 7 + 4.
    EXPECT_EQ(launch->text().right(15), QStringLiteral(" <b>stopped</b>"));
    EXPECT_GT(launch->height(), 2 * QFontMetrics(launch->font()).height()) << "a long warning wraps";
    EXPECT_EQ(child("deviceBanner", "deviceBannerText")->text(), QString::fromUtf8("Reconnected USB DAC \u2022 Waiting for <i>Desk</i>"));
    EXPECT_EQ(child("errorBanner", "errorText")->text(), QStringLiteral("Profile 'A&B' not found"));
    auto* dismissLaunch = child<QPushButton>("launchSafetyBanner", "dismiss");
    // The window keeps a margin of 12, so the button's left edge may be no further left than the
    // width less 12 less the button's own width.
    EXPECT_GT(dismissLaunch->mapTo(view, QPoint(0, 0)).x(), view->width() - 12 - dismissLaunch->width() - 1)
        << "Dismiss stands at the right edge";

    // A QPointer becomes null when its widget is destroyed. Comparing addresses alone could be
    // fooled by a new page at the same address, so the end of the test checks both.
    QPointer<QWidget> page = part("consolePage");
    click(dismissLaunch);
    // Read before any pump: the click itself clears the value in the controller.
    EXPECT_FALSE(state().launch().launchSafetyWarning.get());
    click(child<QPushButton>("deviceBanner", "dismiss"));
    EXPECT_FALSE(state().processing().deviceChangeBanner.get());
    click(child<QPushButton>("errorBanner", "dismiss"));
    EXPECT_FALSE(state().status().errorMessage.get());
    pump();
    for (const char* name : {"launchSafetyBanner", "deviceBanner", "errorBanner"}) EXPECT_FALSE(part(name)->isVisible()) << name;
    // Dismissed under the pointer, they keep their room until it leaves.
    QEvent leave(QEvent::Leave);
    // No real pointer moves here, so the Leave event is sent by hand to the widget that holds the
    // error banner.
    QApplication::sendEvent(part("errorBanner")->parentWidget(), &leave);
    pump();
    EXPECT_TRUE(part("panicBar")->isVisible());
    // With the three banners gone, the panic bar moves up to the divider under the toolbar, which
    // shows that their room was given back.
    EXPECT_EQ(top("panicBar"), top("toolbar") + part("toolbar")->height() + 1);

    // A new error after a dismissal has to bring the same banner back with the new text.
    state().status().report("Stop processing before loading a FIR filter");
    pump();
    EXPECT_TRUE(part("errorBanner")->isVisible());
    EXPECT_EQ(child("errorBanner", "errorText")->text(), QStringLiteral("Stop processing before loading a FIR filter"));
    EXPECT_EQ(part("consolePage"), page.data()) << "banners coming and going keep the page";
    EXPECT_FALSE(page.isNull());
}

// While processing is on but waits or an output stalled, a banner under the toolbar says so and why,
// from the one published state; it goes when the state does.
TEST_F(MixerContainerViewTest, WhileProcessingWaitsABannerSaysWhy) {
    open();
    EXPECT_FALSE(part("playbackBanner")->isVisible());
    presetProcessing(true);
    // The title checked below is the banner's own wording, while the second line is the reason
    // carried by this state, unchanged.
    TestWrite::set(state().status().playbackState,
                   PlaybackState{PlaybackState::Kind::waiting, "PipeWire, the audio server, is not running"});
    pump();
    ASSERT_TRUE(part("playbackBanner")->isVisible());
    EXPECT_EQ(child("playbackBanner", "playbackTitle")->text(), QStringLiteral("Processing is on, but nothing plays"));
    EXPECT_EQ(child("playbackBanner", "playbackText")->text(), QStringLiteral("PipeWire, the audio server, is not running"));
    TestWrite::set(state().status().playbackState, PlaybackState{PlaybackState::Kind::playing, ""});
    pump();
    EXPECT_FALSE(part("playbackBanner")->isVisible()) << "gone with the state";
}

// Follows the tab both ways: a click on a segment has to reach the controller, and a page set in
// the controller has to reach the picker and the shown page.
TEST_F(MixerContainerViewTest, PagePickerAndConsoleTabFollowEachOther) {
    open();
    SegmentedPicker* picker = byName<SegmentedPicker>(view, QStringLiteral("pagePicker"));
    EXPECT_EQ(picker->accessibleName(), QStringLiteral("Console view"));
    EXPECT_EQ(picker->width(), 560);
    ASSERT_EQ(picker->count(), 5);
    const QStringList titles{"Mixer", "EQ", "Crossover", "Timing", "Hardware"};
    // Segments are found by their title, so a renamed page fails here with its name in the
    // message.
    const auto segment = [&](const QString& title) {
        return byName<QToolButton>(picker, QStringLiteral("segment-") + title);
    };
    for (const QString& title : titles) ASSERT_NE(segment(title), nullptr) << title.toStdString();
    for (qsizetype i = 1; i < titles.size(); ++i)
        EXPECT_LT(segment(titles[i - 1])->x(), segment(titles[i])->x()) << titles[i].toStdString();
    EXPECT_EQ(picker->selectedTag(), QVariant(QStringLiteral("Mixer")));
    EXPECT_EQ(view->currentPage(), MixerPage::Mixer);
    // The colour of a segment that is not selected, taken while Mixer is; the loop over all pages
    // compares the others with it.
    const QColor plain = segment(QStringLiteral("EQ"))->palette().color(QPalette::Button);
    EXPECT_NE(segment(QStringLiteral("Mixer"))->palette().color(QPalette::Button), plain)
        << "the selected segment stands out";

    // Each page widget has the same object name, so the property with the title is what tells them
    // apart. The null check covers a view without a page.
    const auto showsPage = [&](const QString& title) {
        return part("consolePage") != nullptr && part("consolePage")->isVisible() &&
               part("consolePage")->property("consolePage").toString() == title;
    };
    EXPECT_TRUE(showsPage(QStringLiteral("Mixer")));

    QPointer<QWidget> mixer = part("consolePage");
    click(byName<QToolButton>(picker, QStringLiteral("segment-Crossover")));
    EXPECT_EQ(state().operatorWindow().mixerPage.get(), MixerPage::Crossover);
    // The new page must be showing before events are pumped; the old one has until the pump below
    // to be destroyed.
    EXPECT_TRUE(showsPage(QStringLiteral("Crossover")));
    pump();
    EXPECT_TRUE(mixer.isNull()) << "the replaced page is destroyed";

    // A page elsewhere sets the tab.
    QPointer<QWidget> crossover = part("consolePage");
    state().operatorWindow().showMixerPage(MixerPage::EQ);
    pump();
    EXPECT_EQ(picker->selectedTag(), QVariant(QStringLiteral("EQ")));
    EXPECT_TRUE(showsPage(QStringLiteral("EQ")));
    EXPECT_TRUE(crossover.isNull());

    // Each page named elsewhere checks its own segment alone.
    for (const auto& entry : mixerwindow::kPages) {
        state().operatorWindow().showMixerPage(entry.page);
        pump();
        const QString shown = qtext(entry.title);
        EXPECT_EQ(picker->selectedTag(), QVariant(shown));
        for (const QString& title : titles) {
            EXPECT_EQ(segment(title)->isChecked(), title == shown) << title.toStdString();
            // The selected segment is left out, since its colour is meant to differ from the plain
            // one.
            if (title != shown) {
                EXPECT_EQ(segment(title)->palette().color(QPalette::Button), plain) << title.toStdString();
            }
        }
        EXPECT_TRUE(showsPage(shown));
    }
    state().operatorWindow().showMixerPage(MixerPage::Mixer);
    pump();
    // Naming the page already shown must not rebuild it, which would lose whatever state its
    // widgets hold.
    QPointer<QWidget> same = part("consolePage");
    state().operatorWindow().showMixerPage(MixerPage::Mixer);
    pump();
    EXPECT_EQ(part("consolePage"), same.data()) << "the same page is kept when the tab names it";
    EXPECT_EQ(picker->selectedTag(), QVariant(QStringLiteral("Mixer")));
}

TEST_F(MixerContainerViewTest, ProfileImportOfferOpensWithTheFlagAndEachWayOutClearsIt) {
    std::vector<ProfileImportRequest> requests;
    // Set before the first click on Import, so that the request lands in `requests` and no folder
    // dialog opens.
    state().profiles().setProfileImportChooser(std::make_unique<RecordingChooser>(&requests));
    open();
    // Looks for the sheet each time it is called, because every offer below opens a new one and an
    // old pointer would be dead.
    const auto button = [&](const char* text) {
        Sheet* offer = byName<Sheet>(view, QStringLiteral("profileImportOffer"));
        return qobject_cast<QPushButton*>(byText(offer, QString::fromUtf8(text)));
    };
    // Raises the flag and returns the sheet that opened, or null if none did; the callers check
    // this before using it.
    const auto offer = [&]() -> Sheet* {
        presetShowProfileImportOffer(true);
        pump();
        Sheet* sheet = byName<Sheet>(view, QStringLiteral("profileImportOffer"));
        if (sheet != nullptr) activate(sheet);
        return sheet;
    };

    // Return presses none of the three; the flag cleared elsewhere closes the sheet.
    QPointer<Sheet> sheet = offer();
    ASSERT_TRUE(sheet && sheet->isVisible());
    EXPECT_NE(byText(sheet, QStringLiteral("Import Veltro DSP profiles")), nullptr);
    EXPECT_NE(byText(sheet, QStringLiteral("Profiles from an older build are available. Choose their folder to import "
                                           "them. Newer existing profiles will be kept.")),
              nullptr);
    EXPECT_EQ(byName(sheet, QStringLiteral("profileImportOfferContent"))->width(), 460);
    // Qt presses a focused auto-default button on Return, so both flags have to be off for the key
    // to choose nothing.
    for (const char* text : {"Import\u2026", "Not now", "Never ask again"}) {
        QPushButton* b = button(text);
        ASSERT_NE(b, nullptr) << text;
        EXPECT_FALSE(b->isDefault() || b->autoDefault()) << text;
        EXPECT_TRUE(b->shortcut().isEmpty()) << text;
    }
    // The focus is put on Import, where a stray Return would do the most: it would start a
    // request.
    button("Import\u2026")->setFocus();
    key(button("Import\u2026"), Qt::Key_Return);
    pump();
    EXPECT_TRUE(requests.empty());
    EXPECT_TRUE(state().profiles().showProfileImportOffer.get());
    EXPECT_TRUE(sheet && sheet->isVisible());
    capture(sheet, QStringLiteral("MixerContainerView-importOffer"));
    // Clears the flag from outside, with no button pressed, and the sheet has to follow.
    presetShowProfileImportOffer(false);
    pump();
    EXPECT_TRUE(sheet.isNull());

    // The request count is a running total and not one for each way: Import brings it to 1, and
    // "Never ask again" finds it still at 1. The stored refusal stays as well, so the way that
    // stores it must come last.
    const struct {
        const char* way;
        std::function<void(Sheet*)> close;
        bool storesNeverAsk;
        std::size_t requests;
    } ways[] = {
        {"Not now", [&](Sheet*) { click(button("Not now")); }, false, 0},
        {"Escape", [&](Sheet* s) { key(s, Qt::Key_Escape); }, false, 0},
        {"close button", [&](Sheet* s) { s->close(); }, false, 0},
        {"Import\u2026", [&](Sheet*) { click(button("Import\u2026")); }, false, 1},
        {"Never ask again", [&](Sheet*) { click(button("Never ask again")); }, true, 1},
    };
    for (const auto& way : ways) {
        sheet = offer();
        ASSERT_TRUE(sheet && sheet->isVisible()) << way.way;
        way.close(sheet);
        pump();
        EXPECT_FALSE(state().profiles().showProfileImportOffer.get()) << way.way;
        EXPECT_TRUE(sheet.isNull()) << way.way;
        // Looks for the key itself and not its value, so a way out that stored `false` would fail
        // too.
        EXPECT_EQ(machine().settings.contains(ProfileManager::kNeverAskImportKey), way.storesNeverAsk) << way.way;
        EXPECT_EQ(requests.size(), way.requests) << way.way;
    }
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].title, "Import Veltro DSP profiles");
    EXPECT_EQ(machine().settings.getBool(ProfileManager::kNeverAskImportKey), true);
}

TEST_F(MixerContainerViewTest, AnOfferPendingAtStartUpOpensWithTheWindow) {
    // Set before the window exists, so there is no change left for it to hear; it has to read the
    // flag while opening.
    presetShowProfileImportOffer(true);
    open();
    QPointer<Sheet> sheet = byName<Sheet>(view, QStringLiteral("profileImportOffer"));
    ASSERT_TRUE(sheet && sheet->isVisible());
    EXPECT_EQ(sheet->parentWidget(), view);
    activate(sheet);
    click(qobject_cast<QPushButton*>(byText(sheet, QStringLiteral("Not now"))));
    pump();
    EXPECT_TRUE(sheet.isNull());
    EXPECT_FALSE(state().profiles().showProfileImportOffer.get());
    // "Not now" leaves no trace in the settings, so the offer is not refused for good.
    EXPECT_FALSE(machine().settings.contains(ProfileManager::kNeverAskImportKey));
}

TEST_F(MixerContainerViewTest, StatusBarShowsNowPlayingProfileAndBusCount) {
    setBuses(0);
    open();
    auto* count = child("statusBar", "busCount");
    auto* nowPlaying = part("nowPlaying");
    auto* profile = child("statusBar", "activeProfile");
    auto* artist = child<ElidedLabel>("nowPlaying", "nowPlayingArtist");
    auto* separator = child("nowPlaying", "nowPlayingSeparator");
    auto* title = child<ElidedLabel>("nowPlaying", "nowPlayingTitle");

    EXPECT_EQ(count->text(), QStringLiteral("0 buses"));
    EXPECT_FALSE(nowPlaying->isVisible());
    EXPECT_FALSE(profile->isVisible());
    // Profile and song are hidden, and the count's right edge lies 12 from the window's: hidden
    // parts must take no room after it.
    EXPECT_EQ(count->mapTo(view, QPoint(count->width(), 0)).x(), view->width() - 12) << "the count alone, at the right edge";
    for (const auto& [buses, text] : {std::pair{1, "1 bus"}, std::pair{2, "2 buses"}}) {
        setBuses(buses);
        pump();
        EXPECT_EQ(count->text(), QString::fromLatin1(text));
    }

    // The separator depends on both values being there, not on their having text: an empty artist
    // keeps it, a missing artist or title drops it. The last case shows tags as typed and loads no
    // picture.
    const struct {
        NowPlayingMetadata record;
        QString artist;
        bool separator;
        QString title;
    } lines[] = {
        {record("Artist", "Title"), "Artist", true, "Title"},
        {record(std::nullopt, "Title"), "", false, "Title"},
        {record("", "Title"), "", true, "Title"},
        {record("Artist", std::nullopt), "Artist", false, ""},
        {record("Artist", "<b>x</b><img src=\"file:///x.png\">"), "Artist", true, "<b>x</b><img src=\"file:///x.png\">"},
    };
    for (const auto& line : lines) {
        presetNowPlaying(line.record);
        pump();
        EXPECT_TRUE(nowPlaying->isVisible()) << line.title.toStdString();
        EXPECT_EQ(artist->text(), line.artist);
        EXPECT_EQ(separator->isVisible(), line.separator) << line.artist.toStdString() << "|" << line.title.toStdString();
        EXPECT_EQ(title->text(), line.title);
        EXPECT_EQ(title->textFormat(), Qt::PlainText);
        EXPECT_EQ(artist->textFormat(), Qt::PlainText);
    }
    EXPECT_EQ(title->font().bold(), false);
    EXPECT_EQ(title->font().pixelSize(), artist->font().pixelSize());

    TestWrite::set(state().profiles().activeProfileName, "A&B");
    // Far wider than the window, so the title has to be cut while the texts beside it stay whole.
    const QString longTitle = QString(400, QLatin1Char('t'));
    presetNowPlaying(record("Artist", longTitle.toStdString()));
    pump();
    EXPECT_TRUE(profile->isVisible());
    EXPECT_EQ(profile->text(), QStringLiteral("A&B"));
    EXPECT_EQ(profile->textFormat(), Qt::PlainText);
    // The label keeps the full title and cuts just what it draws; the shown text ends in the
    // ellipsis, U+2026.
    EXPECT_EQ(title->fullText(), longTitle);
    EXPECT_TRUE(title->isElided());
    EXPECT_TRUE(title->text().endsWith(QChar(0x2026)));
    EXPECT_EQ(title->height(), QFontMetrics(title->font()).height()) << "one line";
    // Having the width of its size hint means that the long title took none of the profile name's
    // room.
    EXPECT_EQ(profile->width(), profile->sizeHint().width()) << "the profile name is not cut";
    EXPECT_EQ(count->width(), count->sizeHint().width());
    // The title's right edge may touch the profile's left edge but not pass it.
    EXPECT_LE(title->mapTo(view, QPoint(title->width(), 0)).x(), profile->mapTo(view, QPoint(0, 0)).x());

    // Short of room, the title is cut before the artist; an artist past the kept width is cut there.
    const QString longArtist = QStringLiteral("The Artist With Quite A Long Name");
    presetNowPlaying(record(longArtist.toStdString(), longTitle.toStdString()));
    pump();
    EXPECT_FALSE(artist->isElided()) << artist->text().toStdString();
    EXPECT_TRUE(title->isElided());
    const QString endlessArtist(300, QLatin1Char('a'));
    presetNowPlaying(record(endlessArtist.toStdString(), longTitle.toStdString()));
    pump();
    EXPECT_TRUE(artist->isElided());
    // The kept width is a lower bound: the artist may be wider when there is room, but a long
    // title cannot press it below this.
    EXPECT_GE(artist->width(), MixerContainerView::kArtistKeptWidth);

    // Taking the values away has to hide both parts again, not leave the last song standing.
    presetNowPlaying(std::nullopt);
    TestWrite::set(state().profiles().activeProfileName, std::nullopt);
    pump();
    EXPECT_FALSE(nowPlaying->isVisible());
    EXPECT_FALSE(profile->isVisible());
}

TEST_F(MixerContainerViewTest, UnmuteLiftsPanicAndTheMasterMute) {
    open();
    // Panic is tried over an unmuted and an already muted master. Both end unmuted, so the button
    // does not bring back an earlier mute. The second round also shows that the bar returns after
    // it was hidden.
    for (const bool mutedBefore : {false, true}) {
        TestWrite::set(state().master().isMasterMuted, mutedBefore);
        state().master().triggerPanic();
        pump();
        ASSERT_TRUE(part("panicBar")->isVisible());
        EXPECT_EQ(child("panicBar", "panicText")->text(), QString::fromUtf8("PANIC \u2014 Master muted"));
        click(child<QPushButton>("panicBar", "unmute"));
        // Both values are read before the pump, because the click changes the controller directly
        // and just the bar needs events to follow.
        EXPECT_FALSE(state().master().isPanicActive.get()) << mutedBefore;
        EXPECT_FALSE(state().master().isMasterMuted.get()) << mutedBefore;
        pump();
        EXPECT_FALSE(part("panicBar")->isVisible());
    }
}

// Smaller than its page needs, it keeps the bars and the page scrolls between them.
TEST_F(MixerContainerViewTest, ThePageScrollsBetweenTheBarsWhenTheWindowIsSmall) {
    open({600, 400});
    EXPECT_EQ(view->height(), 400);
    EXPECT_LE(view->width(), 700) << "the toolbar's need";
    auto* pageScroll = qobject_cast<QScrollArea*>(part("consoleContent"));
    ASSERT_NE(pageScroll, nullptr);
    QWidget* page = part("consolePage");
    // The page is never squeezed below its minimum size; what does not fit is left to scrolling.
    EXPECT_GE(page->width(), page->minimumSizeHint().width());
    EXPECT_GE(page->height(), page->minimumSizeHint().height());
    // The scroll bar shows exactly when the page is taller than the visible part, so the check
    // holds whatever height the page needs.
    EXPECT_EQ(pageScroll->verticalScrollBar()->isVisible(), page->height() > pageScroll->viewport()->height());
    EXPECT_TRUE(part("statusBar")->isVisible());
    // The status bar's lower edge meets the window's, so the small height was taken from the page
    // and not from the bar.
    EXPECT_EQ(top("statusBar") + part("statusBar")->height(), view->height());
    EXPECT_FALSE(view->showingProfilePopover());
    ASSERT_EQ(part("toolbar")->layout()->count(), 1) << "the row holds the toolbar alone";
    EXPECT_EQ(part("toolbar")->layout()->itemAt(0)->widget(), part("mixerToolbar"));
    // Grows the outer window, and the view has to follow it for the scroll bar to go.
    window.resize(1280, 900);
    pump();
    EXPECT_FALSE(pageScroll->verticalScrollBar()->isVisible()) << "room enough";
}

// The pictures show the window's texts and the chosen page; with the banners, each banner's tint
// over the window's background.
TEST_F(MixerContainerViewTest, Captures) {
    setBuses(3);
    TestWrite::set(state().profiles().activeProfileName, "Living room");
    open();
    view->resize(1280, 900);
    // Passed to `capture` to look at the picture it makes. The count of texts looked at guards
    // against an empty result that comes from finding no texts to check. More than a third of the
    // selected segment's pixels must also be near the accent colour.
    const auto shown = [this](const QImage& picture, Appearance appearance) {
        int looked = 0;
        EXPECT_EQ(textsNotShown(picture, view, &looked), QStringList());
        EXPECT_GE(looked, 30);
        auto* mixer = byName<QToolButton>(part("pagePicker"), QStringLiteral("segment-Mixer"));
        // Filled with the accent, lightened a little by the style.
        EXPECT_GT(pixelsNear(picture, areaOf(picture, view, mixer), ViewTheme::color(ColorRole::Accent, appearance), 110),
                  mixer->width() * mixer->height() / 3);
    };
    capture(view, QStringLiteral("MixerContainerView-plain"), shown);

    presetLaunchSafetyWarning(
        "Veltro DSP stopped unexpectedly last time (crash or force-quit). The system path may have played "
        "unprocessed \u2014 louder \u2014 while the app was down. Processing will resume with the previous profile "
        "and master volume.");
    presetDeviceChangeBanner("Reconnected USB Audio \u2022 Waiting for Desk Speakers");
    state().status().report("Profiles: imported 3, replaced 1 older, kept 0 newer, failed 0");
    state().master().triggerPanic();
    presetNowPlaying(record("The Artist", "A Song Title"));
    pump();
    // The opacity is the share of the tint mixed into the ground. The error banner is raised as
    // well, but its colour is not measured here.
    const struct {
        const char* name;
        ColorRole tint;
        double opacity;
    } tinted[] = {{"launchSafetyBanner", ColorRole::Red, 0.14}, {"deviceBanner", ColorRole::Orange, 0.12}, {"panicBar", ColorRole::Red, 0.12}};
    capture(view, QStringLiteral("MixerContainerView-banners"), [&](const QImage& picture, Appearance appearance) {
        shown(picture, appearance);
        // The window's ground, as the untinted status bar shows it.
        const QColor ground = pixelOf(picture, view, part("statusBar"), QPoint(1, part("statusBar")->height() / 2));
        for (const auto& banner : tinted) {
            const QColor tint = ViewTheme::color(banner.tint, appearance);
            // Mixes one colour channel and rounds it: a ground of 250 and a tint of 200 at 0.12
            // give 250 - 6 = 244.
            const auto over = [&](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * banner.opacity)); };
            const QColor expected(over(ground.red(), tint.red()), over(ground.green(), tint.green()), over(ground.blue(), tint.blue()));
            // The area is one pixel near the banner's top left corner, so a count of 1 means that
            // it matched within the tolerance and 0 that it did not.
            EXPECT_EQ(pixelsNear(picture, areaOf(picture, view, part(banner.name), QRect(1, 1, 1, 1)), expected, 9), 1)
                << banner.name << ": " << pixelOf(picture, view, part(banner.name), QPoint(1, 1)).name().toStdString() << " for "
                << expected.name().toStdString() << " (" << ground.name().toStdString() << ")";
        }
    });
}

}  // namespace
}  // namespace veltro::testing
