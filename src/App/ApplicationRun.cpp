#include "App/ApplicationRun.hpp"

#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "App/AfterFirstFrame.hpp"
#include "App/AppIcon.hpp"
#include "App/AppShell.hpp"
#include "App/ProgramEnd.hpp"
#include "App/ProgramSetup.hpp"
#include "App/TrayHost.hpp"
#include "Controller/Operator/OperatorWindowFactory.hpp"
#include "Controller/DspAppState.hpp"
#include "Controller/Launch/LaunchSequence.hpp"
#include "Controller/Operator/OperatorWindow.hpp"
#include "Controller/ProfileImportChooser.hpp"
#include "Controller/Profiles/ProfileControl.hpp"
#include "Controller/SharedUpdateChecker.hpp"
#include "Models/FontScale.hpp"
#include "Platform/Async/Clock.hpp"
#include "Platform/Core/TerminalLine.hpp"
#include "Platform/Desktop/StartupNotification.hpp"
#include "Platform/Process/ApplicationLaunch.hpp"
#include "Platform/Process/InstanceHandover.hpp"
#include "Platform/Process/TerminationSignals.hpp"
#include "Views/Support/ApplicationAccessible.hpp"
#include "Views/Support/DesktopUrlOpener.hpp"
#include "Views/Support/QtDialogService.hpp"
#include "Views/Support/QtExecutor.hpp"
#include "Views/Support/ViewServices.hpp"
#include "Views/Support/ViewStyle.hpp"
#include "Views/Support/ViewTheme.hpp"

namespace veltro {

namespace {

long long monotonicNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

// With VELTRO_FIRST_FRAME_REPORT set, the first paint of the first window is reported on standard
// error as "first-frame <ns>", and each window's first paint as "window-frame <object name> <ns>"
// (the monotonic clock): how benchmarks time the launch and the opening of a window. Set to
// "frames", every frame of a window (its paints in one pass) is reported too, as
// "frame <object name> <ns>": how benchmarks count a window's frames a second.
class FrameReport final : public QObject {
public:
    static void installIfAsked(QApplication& app) {
        const char* asked = std::getenv("VELTRO_FIRST_FRAME_REPORT");
        if (asked != nullptr && asked[0] != '\0')
            app.installEventFilter(new FrameReport(app, std::strcmp(asked, "frames") == 0));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || !watched->isWidgetType()) return false;
        const QWidget* window = static_cast<QWidget*>(watched)->window();
        if (everyFrame_ && !inPass_.contains(window)) {
            // The paints of one pass are delivered together: the pass ends when the loop turns.
            inPass_.insert(window);
            QTimer::singleShot(0, this, [this, window] { inPass_.remove(window); });
            std::fprintf(stderr, "frame %s %lld\n", qPrintable(window->objectName()), monotonicNow());
            std::fflush(stderr);
        }
        if (seen_.contains(window)) return false;
        seen_.insert(window);
        const long long now = monotonicNow();
        if (seen_.size() == 1) std::fprintf(stderr, "first-frame %lld\n", now);
        std::fprintf(stderr, "window-frame %s %lld\n", qPrintable(window->objectName()), now);
        std::fflush(stderr);
        return false;
    }

private:
    FrameReport(QApplication& app, bool everyFrame) : QObject(&app), everyFrame_(everyFrame) {}
    bool everyFrame_;
    QSet<const QWidget*> seen_;
    QSet<const QWidget*> inPass_;
};

}  // namespace

int runApplication(ApplicationLaunch& launch, std::uint16_t apiPort, int argc, char** argv) {
    // The toolkit takes the launch's startup id from the environment as it starts.
    const char* launchStartupId = std::getenv("DESKTOP_STARTUP_ID");
    const std::string startupId = launchStartupId ? launchStartupId : "";
    // Launch feedback, or the menu entry's --mixer, means a user started it, not the login: a
    // launcher without feedback (gio launch, some docks) still shows the window.
    const char* activationToken = std::getenv("XDG_ACTIVATION_TOKEN");
    const bool launchedForWindow =
        launch.options().mixer || !startupId.empty() || (activationToken && activationToken[0] != '\0');
    TurnCountingApplication app(argc, argv);
    installApplicationAccessible();
    FrameReport::installIfAsked(app);
    // The window icon is looked up in the icon theme once the first window shows.
    auto* afterFirstFrame = new AfterFirstFrame(&app, [] {
        QApplication::setWindowIcon(appicon::icon());
        // What the start read, parsed and probed was freed: its pages go back to the system rather
        // than stay with a program that may idle in the tray for days.
        malloc_trim(0);
    });
    // The desktop's palette says light or dark before our style replaces it.
    const Appearance appearance = ViewTheme::appearanceOf(QGuiApplication::palette());
    QApplication::setApplicationName(QStringLiteral("Veltro DSP"));
    QGuiApplication::setDesktopFileName(QStringLiteral("veltro-dsp"));
    // The desktop's text size, from the platform theme's font before ours replaces it.
    const QScreen* screen = QGuiApplication::primaryScreen();
    ViewTheme::setDesktopTextFactor(
        ViewTheme::desktopTextFactor(QGuiApplication::font(), screen != nullptr ? screen->logicalDotsPerInchY() : 96.0));
    QApplication::setStyle(new ViewStyle);
    QApplication::setPalette(ViewTheme::palette(appearance));

    QtExecutor executor(Clock::shared());
    auto setup = prepareProgram(executor, apiPort, argc, argv);
    if (!setup) return 1;
    // The chosen font size on top of the desktop's.
    ViewTheme::setFontScale(currentFontScale(*setup->settings));
    QApplication::setFont(ViewTheme::systemFont());
    QtDialogService dialogs;
    QtDialogService::makeHistoryPrivate();
    DesktopUrlOpener urlOpener;
    // The process's update checker, made from these; it goes before them.
    UpdateCheckerInstallation updates({setup->settings.get(), &executor, &Clock::shared(), &urlOpener,
                                       UpdateChecker::configuredBaseURL()});

    auto state = std::make_unique<DspAppState>(std::move(setup->environment));
    auto shell = std::make_unique<AppShell>(*state, makeSystemTrayHost());
    ViewServices::install({&executor, setup->settings.get(), &dialogs, &urlOpener, shell.get()});
    state->operatorWindow().setOperatorWindowFactory(shell->makeOperatorWindowFactory());
    state->profiles().setProfileImportChooser(shell->makeProfileImportChooser());
    shell->start(launchedForWindow);
    if (shell->mixerWindow() == nullptr) afterFirstFrame->noWindow();
    // A launch with feedback opened the mixer window, whose mapping ends the feedback.
    const bool x11 = QGuiApplication::platformName() == QStringLiteral("xcb");

    // Later launches hand over here: the mixer window comes forward and their launch feedback ends.
    // The socket listens since the launch took the lock; those that came meanwhile are served now.
    HandoverListener* handover = launch.handover();
    if (!handover)
        writeTerminalLine(stderr, "a later launch cannot show this instance's window: " + launch.handoverError());
    std::unique_ptr<QSocketNotifier> handoverNotifier;
    if (handover) {
        handoverNotifier = std::make_unique<QSocketNotifier>(handover->descriptor(), QSocketNotifier::Read);
        QObject::connect(handoverNotifier.get(), &QSocketNotifier::activated, &app, [handover, &shell, x11] {
            handover->serve([&](const HandoverListener::Request& request) {
                // A Wayland compositor lets the window take focus with the launch's token.
                if (!request.activationToken.empty())
                    qputenv("XDG_ACTIVATION_TOKEN", QByteArray::fromStdString(request.activationToken));
                shell->showMixerWindow();
                if (x11) startupnotification::complete(request.startupId);
                return true;
            });
        });
    }

    QObject::connect(&app, &QGuiApplication::applicationStateChanged, &app, [&state](Qt::ApplicationState active) {
        if (active == Qt::ApplicationActive && state) state->launch().handleAppActivation();
    });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [&state] {
        if (state) state->handleWillTerminate();
    });

    // Ending signals: the handler only wakes the descriptor; the loop drains it and ends, whatever
    // window, sheet or dialog is open.
    const int wake = terminationsignals::wakeDescriptor();
    QSocketNotifier endSignals(wake, QSocketNotifier::Read);
    QObject::connect(&endSignals, &QSocketNotifier::activated, &app, [wake] {
        char drain[16];
        while (::read(wake, drain, sizeof drain) > 0) {
        }
        endWithoutAsking();
    });
    if (ApplicationLaunch::endRequested()) QTimer::singleShot(0, &app, &endWithoutAsking);
    if (const double seconds = launch.options().seconds; seconds > 0)
        QTimer::singleShot(std::chrono::milliseconds(std::llround(seconds * 1000.0)), &app, &endWithoutAsking);

    QApplication::exec();

    handoverNotifier.reset();
    launch.stopHandover();
    shell.reset();
    ViewServices::uninstall();
    state.reset();
    setup->settings->flush();
    return 0;
}

}  // namespace veltro
