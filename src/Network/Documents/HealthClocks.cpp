/*
 * Works out when the process started and which version of the program it is. The start time comes
 * from two procfs texts, which one overload reads and the other parses as plain text, so the
 * parsing does not depend on the files. When a text does not read, the clock's wall time takes its
 * place. The version texts are fixed when the program is built.
 */
#include "Network/Documents/HealthClocks.hpp"

#include <unistd.h>

#include <charconv>
#include <fstream>
#include <sstream>

#include "Platform/Async/Clock.hpp"

namespace veltro::HealthClocks {

namespace {

std::optional<long long> readWhole(std::string_view text) {
    // The whole text must be a number from 0 up: an empty text, "12x", "-1" or an overflow gives
    // nothing.
    long long value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

std::string readFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    // A file that does not open gives an empty text, which processStartTime() turns into nothing.
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace

std::optional<double> processStartTime(std::string_view selfStat, std::string_view systemStat, long ticksPerSecond) {
    if (ticksPerSecond <= 0) return std::nullopt;
    // The command name (field 2) is in parentheses and may hold spaces or ")".
    const auto close = selfStat.rfind(')');
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view rest = selfStat.substr(close + 1);
    // Fields from 3 on, separated by single spaces; the start time is field 22.
    std::optional<long long> startTicks;
    // Counting starts at 2 because the text begins after the command name, so the first token is
    // field 3.
    int field = 2;
    std::size_t pos = 0;
    while (pos < rest.size()) {
        while (pos < rest.size() && rest[pos] == ' ') ++pos;
        // A newline ends a token as well; on the next pass it makes an empty token, which ends the
        // loop.
        const auto end = rest.find_first_of(" \n", pos);
        const std::string_view token = rest.substr(pos, end == std::string_view::npos ? rest.size() - pos : end - pos);
        if (token.empty()) break;
        if (++field == 22) {
            startTicks = readWhole(token);
            break;
        }
        if (end == std::string_view::npos) break;
        pos = end;
    }
    if (!startTicks) return std::nullopt;

    std::optional<long long> bootTime;
    std::size_t lineStart = 0;
    while (lineStart < systemStat.size()) {
        auto lineEnd = systemStat.find('\n', lineStart);
        if (lineEnd == std::string_view::npos) lineEnd = systemStat.size();
        const std::string_view line = systemStat.substr(lineStart, lineEnd - lineStart);
        if (line.substr(0, 6) == "btime ") {
            bootTime = readWhole(line.substr(6));
            break;
        }
        lineStart = lineEnd + 1;
    }
    if (!bootTime) return std::nullopt;
    // With btime 1000, 250 start ticks and 100 ticks per second the result is 1002.5.
    return static_cast<double>(*bootTime) + static_cast<double>(*startTicks) / static_cast<double>(ticksPerSecond);
}

double processStartTime(const Clock& clock) {
    const auto fromProc =
        processStartTime(readFile("/proc/self/stat"), readFile("/proc/stat"), sysconf(_SC_CLK_TCK));
    return fromProc ? *fromProc : clock.wallSeconds();
}

std::string appVersion() {
#ifdef VELTRO_APP_VERSION
    return VELTRO_APP_VERSION;
#else
    return "0.0.0";
#endif
}

std::string buildNumber() {
#ifdef VELTRO_BUILD_NUMBER
    return VELTRO_BUILD_NUMBER;
#else
    return {};
#endif
}

std::string repositoryAddress() {
#ifdef VELTRO_REPOSITORY_ADDRESS
    return VELTRO_REPOSITORY_ADDRESS;
#else
    return {};
#endif
}

}  // namespace veltro::HealthClocks
