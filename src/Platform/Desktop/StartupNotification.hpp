#pragma once

#include <string>

namespace veltro::startupnotification {

// The X11 desktop's launch feedback ends when the launched program sends "remove" for its
// startup id. A toolkit sends it when its first window maps; a launch that maps no window (the
// tray only), or that hands over to a running instance, sends it here. False without an X11
// display, without a usable id, or in a build without xcb.
bool complete(const std::string& startupId);

// The message's text: "remove: ID=<id>", the id quoted with backslashes where it must be.
std::string removeMessage(const std::string& startupId);

}  // namespace veltro::startupnotification
