#pragma once

#include <array>
#include <cstddef>

namespace veltro {

namespace detail {
// The two texts one after the other, as a constant.
template <std::size_t N, std::size_t M>
constexpr std::array<char, N + M - 1> joinedText(const char (&first)[N], const char (&second)[M]) {
    std::array<char, N + M - 1> out{};
    for (std::size_t i = 0; i + 1 < N; ++i) out[i] = first[i];
    for (std::size_t i = 0; i < M; ++i) out[N - 1 + i] = second[i];
    return out;
}
}  // namespace detail

// The program's name as users and other programs see it: the audio server's
// client list, the data folder, the log.
inline constexpr char kApplicationName[] = "Veltro DSP";

// The icon's name in the desktop's icon theme: the desktop entry, the metadata, the windows and the
// audio server's streams use it.
inline constexpr char kApplicationIconName[] = "veltro-dsp";

// The program's reverse-domain identifier: the log's subsystem and the stem of
// the UIDs of the devices the program makes, by which it knows them as its own.
inline constexpr char kApplicationIdentifier[] = "ai.brindlecrest.veltro.dsp";

// The UID prefix of every capture device (virtual sink) the program makes.
inline constexpr auto kOwnCaptureDeviceUIDPrefix = detail::joinedText(kApplicationIdentifier, ".aggregate.");

}  // namespace veltro
