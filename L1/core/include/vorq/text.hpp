// Text helpers shared by every layer.
#pragma once

#include <string_view>

namespace vorq {

// `text` without leading and trailing Unicode white space (the White_Space property). Bytes that
// are not valid UTF-8 count as no white space.
std::string_view trim_white_space(std::string_view text);

// True when `text` is well-formed UTF-8.
bool utf8_valid(std::string_view text);

}  // namespace vorq
