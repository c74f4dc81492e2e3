#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veltro {

class Clock;

// Clocks and version reported by the health document.
namespace HealthClocks {

// Seconds since 1970 at which the process started: the system's boot time
// ("btime" of /proc/stat) plus the process's start ticks (field 22 of
// /proc/self/stat) over the clock tick rate. Nothing when a text does not read.
std::optional<double> processStartTime(std::string_view selfStat, std::string_view systemStat, long ticksPerSecond);
// The same from procfs, else the clock's wall time.
double processStartTime(const Clock& clock);

// The program's version, "0.0.0" when the build did not say.
std::string appVersion();
// The build number the build was given, empty when it gave none.
std::string buildNumber();
// The source repository's address without its scheme, empty when the build gave none.
std::string repositoryAddress();

}  // namespace HealthClocks

}  // namespace veltro
