// Shared pieces of the wallet command tests: a temporary HOME with loopback settings and a working
// folder beside it, a run of the real binary there, and the plain (colourless) report lines.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.hpp"
#include "helpers.hpp"
#include "process.hpp"

namespace vorq::test {

// Published vectors, checked with python3-mnemonic and python3-nacl: BIP-39 "abandon x11 about"
// with passphrase "TREZOR" (secret = first half of the seed) and RFC 8032 test 1.
inline const std::string k_phrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
inline const std::string k_phrase_secret = "c55257c360c07c72029aebc1b53c05ed0362ada38ead3e3e9efa3708e5349553";
inline const std::string k_phrase_public = "51425909c1e61287d378cf7af24fed87fa767e19a3462f7a01c93f95d73c465b";
inline const std::string k_rfc_secret = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
inline const std::string k_rfc_public = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";

// A HOME holding ~/.vorq/vorq.toml written from `config`, and a working folder HOME/work.
class WalletEnv {
public:
    WalletEnv() {
        config = Config::defaults();
        config.cli.auto_update_check = false;
        config.node.rpc_host = "127.0.0.1";
        config.node.rpc_port = 1;
        write_config();
        std::filesystem::create_directories(work());
    }

    void write_config() {
        auto toml = config_to_toml(config);
        ASSERT_TRUE(toml.ok());
        home.write(".vorq/vorq.toml", *toml);
    }

    [[nodiscard]] std::filesystem::path work() const { return home.path() / "work"; }
    [[nodiscard]] std::filesystem::path file(const std::string& relative) const { return work() / relative; }

    RunResult run(std::vector<std::string> args, std::map<std::string, std::string> env = {}) const {
        RunOptions options;
        options.args = std::move(args);
        options.env = std::move(env);
        options.cwd = work().string();
        return run_vorq_home(home, std::move(options));
    }

    TempDir home;
    Config config;
};

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::filesystem::path& path, std::string_view content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

inline bool owner_only(const std::filesystem::path& path) {
    using std::filesystem::perms;
    return (std::filesystem::status(path).permissions() & perms::all) == (perms::owner_read | perms::owner_write);
}


}  // namespace vorq::test
