// Report lines held back for later: a check that runs beside others words its lines here, and the
// report prints them in its own fixed order through the output helpers. Nothing is printed until
// `print` is called.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vorq {

class ReportLines {
public:
    void header(std::string title) { add(Kind::header, std::move(title)); }
    void ok(std::string message) { add(Kind::ok, std::move(message)); }
    void warn(std::string message) { add(Kind::warn, std::move(message)); }
    void error(std::string message) { add(Kind::error, std::move(message)); }
    void info(std::string message) { add(Kind::info, std::move(message)); }
    // Text written as it is (already cleaned for the terminal by the caller).
    void raw(std::string text) { add(Kind::raw, std::move(text)); }

    // Appends every line of `other`, in order.
    void append(const ReportLines& other) { m_lines.insert(m_lines.end(), other.m_lines.begin(), other.m_lines.end()); }

    // Writes every line in order: headers, ok, warning, error and info lines through the output
    // helpers, raw text unchanged.
    void print() const;

private:
    enum class Kind { header, ok, warn, error, info, raw };
    struct Line {
        Kind kind;
        std::string text;
    };
    void add(Kind kind, std::string text) { m_lines.push_back({kind, std::move(text)}); }
    std::vector<Line> m_lines;
};

}  // namespace vorq
