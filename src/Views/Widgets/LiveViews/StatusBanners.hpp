#pragma once

#include "Controller/Core/ControllerStatus.hpp"
#include "Views/Widgets/Controls/ErrorBanner.hpp"
#include "Views/Widgets/Controls/UnreadableWorkingSetBanner.hpp"

// The controller's status as the plain banners show it, for every window that places them.
namespace veltro {

inline ErrorBanner::Texts errorBannerTexts(ControllerStatus& status) {
    return {status.errorMessage, status.noticeMessage, [&status] { status.dismiss(); }};
}

inline UnreadableWorkingSetBanner::Report unreadableWorkingSetReport(ControllerStatus& status) {
    return {status.unreadableWorkingSet, [&status] { status.dismissUnreadableWorkingSet(); }};
}

inline UnreadableWorkingSetBanner::Report unreadableSettingsReport(ControllerStatus& status) {
    return {status.unreadableSettings, [&status] { status.dismissUnreadableSettings(); },
            UnreadableWorkingSetBanner::kSettingsTitle, "unreadableSettings"};
}

}  // namespace veltro
