// The loader of libcurl: a library that cannot be opened, or that lacks an entry point, is refused
// with the dynamic loader's own reason behind "cannot load libcurl: ".
#include <gtest/gtest.h>

#include <string>

#include "rpc/curl_library.hpp"

namespace vorq {
namespace {

TEST(CurlLibrary, LoadFailuresGiveTheLoadersReason) {
    const auto absent = http::open_curl_library("libvorq-absent-for-test.so.4");
    ASSERT_FALSE(absent.ok());
    EXPECT_EQ(absent.error().message(),
              "cannot load libcurl: libvorq-absent-for-test.so.4: cannot open shared object file: No such file or "
              "directory");
    EXPECT_TRUE(absent.error().causes().empty());

    // A real library, but not libcurl: the first entry point asked for is missing.
    const auto not_curl = http::open_curl_library("libc.so.6");
    ASSERT_FALSE(not_curl.ok());
    const std::string& message = not_curl.error().message();
    EXPECT_TRUE(message.starts_with("cannot load libcurl: ")) << message;
    EXPECT_NE(message.find("undefined symbol: curl_global_init"), std::string::npos) << message;
}

}  // namespace
}  // namespace vorq
