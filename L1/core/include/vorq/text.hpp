// Text helpers shared by every layer.
#pragma once

#include <cstddef>
#include <string>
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

// `bytes` as UTF-8 with each invalid sequence replaced by U+FFFD (the longest valid prefix of a
// sequence counts as one).
std::string decode_utf8_lossy(std::string_view bytes);

// The size of decode_utf8_lossy(bytes), found without making it.
std::size_t utf8_lossy_size(std::string_view bytes);

}  // namespace vorq
