// The strict JSON record reader's own helpers. Its messages are checked through the records read
// over it: the wallet files (tests/wallet) and the downloads index (tests/update).
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "strict_json.hpp"

namespace vorq {
namespace {

TEST(FloatText, ShortestFormWithPoint) {
    const std::vector<std::pair<double, std::string>> cases = {
        {1.0, "1.0"}, {0.5, "0.5"}, {-2.25, "-2.25"}, {1e15, "1000000000000000.0"},
        {1e16, "1e16"}, {1.5e300, "1.5e300"}, {0.0001, "0.0001"}, {1e-5, "0.00001"}, {1e-6, "1e-6"}, {123.456, "123.456"},
        {-0.0, "-0.0"}, {0.1 + 0.2, "0.30000000000000004"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(strict_json::format_float(value), text);
}

}  // namespace
}  // namespace vorq
