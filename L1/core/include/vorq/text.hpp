// Text helpers shared by every layer.
#pragma once

#include <string_view>
#include <vector>

namespace vorq {

// `text` without leading and trailing Unicode white space (the White_Space property). Bytes that
// are not valid UTF-8 count as no white space.
std::string_view trim_white_space(std::string_view text);

// The pieces of `text` between runs of Unicode white space, in order, none of them empty. Bytes
// that are not valid UTF-8 count as no white space (they stay inside their piece).
std::vector<std::string_view> split_white_space(std::string_view text);

// True when `text` is well-formed UTF-8.
bool utf8_valid(std::string_view text);

}  // namespace vorq
