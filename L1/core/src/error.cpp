#include "vorq/error.hpp"

#include <cstdio>
#include <system_error>

#include <fmt/format.h>

namespace vorq {

namespace {

// Writes `text`, putting `indent` after every line break so continuation lines line up.
void append_indented(std::string& out, const std::string& text, const char* indent) {
    for (char c : text) {
        out += c;
        if (c == '\n') out += indent;
    }
}

}  // namespace

std::string Error::report() const {
    std::string out = "Error: " + m_message;
    if (!m_causes.empty()) {
        out += "\n\nCaused by:";
        const bool one = m_causes.size() == 1;
        for (std::size_t i = 0; i < m_causes.size(); ++i) {
            out += '\n';
            if (one) {
                out += "    ";
                append_indented(out, m_causes[i], "    ");
            } else {
                char number[32];
                std::snprintf(number, sizeof number, "%5zu: ", i);
                out += number;
                append_indented(out, m_causes[i], "       ");
            }
        }
    }
    out += '\n';
    return out;
}

std::string os_error_text(int errnum) {
    return fmt::format("{} (os error {})", std::generic_category().message(errnum), errnum);
}

}  // namespace vorq
