#pragma once

#include <string>

namespace veltro {

// Opens a web address or a folder for the user (browser, file manager). Main thread only.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // False when nothing could open it; callers that have nothing to say about it ignore the result.
    virtual bool open(const std::string& url) = 0;
};

}  // namespace veltro
