#pragma once

#include <string>
#include <string_view>

namespace veltro {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no
// truncated sequence at the end.
bool isValidUtf8(std::string_view bytes) noexcept;

// Text that another account or a file chose, made safe to show on a terminal, in
// a log, a window or a JSON document: every control character written out
// (U+0000 to U+001F and U+007F as "\xNN", U+0080 to U+009F as "\u00NN") and every
// byte that is not part of valid UTF-8 as "\xNN"; everything else is kept.
std::string printableText(std::string_view text);

}  // namespace veltro
