#pragma once

// The program's request to end (an ending signal) as every long piece of work sees it: reads and
// parses of stored files check it and give up, so that the program ends in time whatever it is
// reading. Any thread; request() is async-signal-safe.
namespace veltro::stoprequest {

void request();
bool requested();
// Forgets the request (tests).
void reset();

// What a piece of work that gave up says.
inline constexpr const char* kStoppedText = "reading was stopped because the program is ending";

}  // namespace veltro::stoprequest
