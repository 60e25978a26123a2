/*
 * Prints the held lines in the order they were added, each kind through its own output helper and
 * raw text as it is.
 */
#include "ops/report_lines.hpp"

#include "output.hpp"

namespace vorq {

void ReportLines::print() const {
    for (const Line& line : m_lines) {
        switch (line.kind) {
            case Kind::header: print_header(line.text); break;
            case Kind::ok: print_ok(line.text); break;
            case Kind::warn: print_warn(line.text); break;
            case Kind::error: print_error(line.text); break;
            case Kind::info: print_info(line.text); break;
            case Kind::raw: write_stdout(line.text); break;
        }
    }
}

}  // namespace vorq
