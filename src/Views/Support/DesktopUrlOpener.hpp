#pragma once

#include "Platform/Desktop/UrlOpener.hpp"

namespace veltro {

// Opens addresses and folders through the desktop's handlers.
class DesktopUrlOpener final : public UrlOpener {
public:
    bool open(const std::string& url) override;
};

}  // namespace veltro
