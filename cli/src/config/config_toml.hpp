// The string writer of the settings document, reached directly by tests.
#pragma once

#include <string>
#include <string_view>

namespace vorq {

// A TOML string for `text`, in the first of five forms that fits it: "basic", 'literal',
// """multi-line basic""", '''multi-line literal''', or fully escaped basic (three quotes when
// the text holds a line feed).
std::string toml_string(std::string_view text);

}  // namespace vorq
