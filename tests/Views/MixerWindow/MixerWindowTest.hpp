#pragma once

// The mixer window's frame in a plain top-level window over the view fixture, with the toolbar and
// profile files written straight into the fixture's profiles folder.
#include <QLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "App/MixerWindowFaces.hpp"
#include "Profiles/Profile.hpp"
#include "Views/Widgets/Kit/PopoverFrame.hpp"
#include "Views/Widgets/Kit/Sheet.hpp"
#include "Views/MixerWindow/MixerContainerView.hpp"
#include "Views/MixerWindow/MixerToolbar.hpp"
#include "Views/MixerWindow/ProfilePopoverView.hpp"
#include "Views/Support/ControllerViewTest.hpp"
#include "Views/Support/PlainText.hpp"

namespace veltro::testing {

class MixerWindowTest : public ControllerViewTest {
protected:
    void open(QSize size = {1280, 900}) {
        view = MixerWindowFaces::makeContainer(state());
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
        window.resize(size);
        window.show();
        activate(&window);
        pump();
    }
    // The window's widgets by name.
    template <typename T = QWidget>
    static T* on(QWidget* root, const char* name) { return byName<T>(root, QString::fromLatin1(name)); }
    MixerToolbar* toolbar() const { return on<MixerToolbar>(view, "mixerToolbar"); }
    // The toolbar's open profile popover, or null.
    PopoverFrame* popoverFrame() const { return on<PopoverFrame>(toolbar(), "profilePopover"); }

    // A popover's rows top to bottom: those in its list's layout, in the layout's order.
    static std::vector<ProfilePopoverRow*> popoverRowsOf(QWidget* popover) {
        std::vector<std::pair<int, ProfilePopoverRow*>> placed;
        for (ProfilePopoverRow* row : allByName<ProfilePopoverRow>(popover, QStringLiteral("profileRow"))) {
            const int index = row->parentWidget()->layout()->indexOf(row);
            if (index >= 0) placed.emplace_back(index, row);
        }
        std::sort(placed.begin(), placed.end());
        std::vector<ProfilePopoverRow*> rows;
        for (const auto& entry : placed) rows.push_back(entry.second);
        return rows;
    }
    // The popover's row of a profile, or null.
    static ProfilePopoverRow* popoverRow(QWidget* popover, const std::string& name) {
        for (ProfilePopoverRow* row : popoverRowsOf(popover))
            if (row->name() == name) return row;
        return nullptr;
    }

    // A bus on a simulated device, so that Start runs it.
    void addRunnableBus(const std::string& name = "Desk", const std::string& uid = "sim:desk") {
        machine().addDevice(uid);
        presetBuses({ControllerFixture::bus(name, uid)});
    }

    // Writes <file>.json holding a profile whose stored name is `stored`.
    void writeProfile(const std::string& file, const std::string& stored, float masterDb = 0.0f,
                      std::vector<OutputBusConfig> buses = {}) {
        std::filesystem::create_directories(machine().profilesDirectory());
        Profile profile(stored);
        profile.masterVolumeDb = masterDb;
        profile.outputBuses = std::move(buses);
        const auto text = encodeProfile(profile);
        ASSERT_TRUE(text.ok()) << text.error();
        std::ofstream(machine().profilesDirectory() / (file + ".json"), std::ios::binary) << text.value();
    }
    void writeProfile(const std::string& name) { writeProfile(name, name); }
    std::filesystem::path profileFile(const std::string& name) const {
        return controllerFixture.profilesDirectory() / (name + ".json");
    }

    // Opens the profile popover with the toolbar's button; its content, or null.
    ProfilePopoverView* openPopover() {
        click(on(toolbar(), "profileButton"));
        PopoverFrame* frame = popoverFrame();
        if (frame == nullptr) return nullptr;
        return on<ProfilePopoverView>(frame, "ProfilePopoverView");
    }

    QWidget window;
    MixerContainerView* view = nullptr;
};

}  // namespace veltro::testing
