#pragma once

#include <clocale>
#include <locale>
#include <string>

namespace veltro::test {

// Makes de_DE.UTF-8 (decimal comma) the process locale, as Qt does with the user's locale,
// and restores the previous one when it goes. The install script generates the locale;
// check active() before relying on it.
class DecimalCommaLocale {
public:
    DecimalCommaLocale() {
        if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) return;
        std::locale::global(std::locale("de_DE.UTF-8"));
        active_ = std::localeconv()->decimal_point == std::string(",");
    }
    ~DecimalCommaLocale() {
        std::locale::global(global_);
        std::setlocale(LC_ALL, c_.c_str());
    }
    DecimalCommaLocale(const DecimalCommaLocale&) = delete;
    DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;

    bool active() const { return active_; }

private:
    std::locale global_ = std::locale();
    std::string c_ = std::setlocale(LC_ALL, nullptr);
    bool active_ = false;
};

}  // namespace veltro::test
