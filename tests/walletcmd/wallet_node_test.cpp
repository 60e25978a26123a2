// Black-box tests of the wallet subcommands that read the settings and talk to a node (address,
// balance, send), the tithe notice, and the grammar's rejections, with a fake node on 127.0.0.1.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>

#include "cli.hpp"
#include "fake_node.hpp"
#include "wallet_test_env.hpp"

namespace vorq::test {
namespace {

using nlohmann::json;

const std::string k_from = "vorq1s6w6j6z44453n6c2j633j397c4g4d5p4m7xx292";

// Settings with `wallet` as miner.wallet and the node on `port`.
void point_at(WalletEnv& env, std::uint16_t port, const std::string& wallet) {
    // Each call rewrites the whole settings file, so a later call in the same test replaces the
    // port and wallet set earlier. Tests reuse one env and rely on this to move from a live node
    // to a closed port, or to an empty wallet.
    env.config.node.rpc_port = port;
    env.config.miner.wallet = wallet;
    env.write_config();
}

// Parses one raw request line recorded by the fake node and keeps only its params object, so tests
// can compare params without caring about key order or the request id.
json params_of(const FakeNode::Request& request) { return json::parse(request.line).at("params"); }

TEST(WalletAddress, ShowsTheConfiguredTextOrAWarning) {
    WalletEnv env;
    // With fresh settings miner.wallet is empty, so the command prints a warning instead of an
    // address line but still exits 0.
    const RunResult none = env.run({"wallet", "address"});
    ASSERT_EQ(none.code, 0) << none.err;
    EXPECT_EQ(none.out, header("Wallet Address") +
                            warn("No wallet configured. Run: vorq config set miner.wallet <address>") + "\n");

    // The expected output here holds no node reply, so the port plays no part. The configured text
    // is echoed as-is even though it is not address-shaped.
    point_at(env, 1, "not an address");
    const RunResult set = env.run({"wallet", "address"});
    EXPECT_EQ(set.out, header("Wallet Address") + kv("Address", "not an address") + "\n");
}

TEST(WalletBalance, ShowsTessersAsVorq) {
    struct Case {
        json balance;
        std::string shown;
    };
    // Tessers are divided by 1,000,000 and printed with six decimals, so "1500000" becomes
    // 1.500000 and "1" becomes 0.000001. Only string values are parsed: a JSON number and an
    // unparsable string both show zero, "1e400" overflows to inf, and "-nan" prints as NaN.
    const std::vector<Case> cases = {
        {"1500000", "1.500000 VORQ"}, {"abc", "0.000000 VORQ"}, {1500000, "0.000000 VORQ"},
        {"1e400", "inf VORQ"},        {"-nan", "NaN VORQ"},     {"1", "0.000001 VORQ"},
    };
    FakeNode node;
    WalletEnv env;
    point_at(env, node.port(), k_from);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.balance.dump());
        // Swapping the reply on each pass keeps one node for all cases. The request log therefore
        // grows by one per run and is checked once after the loop.
        node.on("getBalance", json{{"balance_tessers", c.balance}});
        const RunResult r = env.run({"wallet", "balance"});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, header("Balance: " + k_from) + kv("Balance", c.shown) + "\n");
    }
    ASSERT_EQ(node.requests().size(), cases.size());
    // The first request carries id 1, its keys come out in sorted order, and the line ends with a
    // newline.
    EXPECT_EQ(node.requests()[0].line,
              "{\"id\":1,\"jsonrpc\":\"2.0\",\"method\":\"getBalance\",\"params\":{\"address\":\"" + k_from + "\"}}\n");
}

TEST(WalletBalance, AddressOptionWinsAndAnEmptyAddressSendsNothing) {
    FakeNode node;
    node.on("getBalance", json{{"balance_tessers", "2000000"}});
    WalletEnv env;
    point_at(env, node.port(), k_from);
    // --address overrides miner.wallet in both the printed header and the params sent to the node.
    const RunResult other = env.run({"wallet", "balance", "--address", "vorqOther"});
    EXPECT_EQ(other.out, header("Balance: vorqOther") + kv("Balance", "2.000000 VORQ") + "\n");
    ASSERT_EQ(node.requests().size(), 1u);
    EXPECT_EQ(params_of(node.requests()[0]), json({{"address", "vorqOther"}}));

    // An empty --address is treated like no address. The warning replaces the header and no
    // request is sent, which the unchanged count of one at the end confirms.
    const RunResult empty = env.run({"wallet", "balance", "--address", ""});
    ASSERT_EQ(empty.code, 0) << empty.err;
    EXPECT_EQ(empty.out, warn("No address. Use --address <addr> or set miner.wallet in config."));

    point_at(env, node.port(), "");
    const RunResult unset = env.run({"wallet", "balance"});
    EXPECT_EQ(unset.out, warn("No address. Use --address <addr> or set miner.wallet in config."));
    EXPECT_EQ(node.requests().size(), 1u);
}

TEST(WalletBalance, FailedCallIsAWarningAndTheCommandSucceeds) {
    FakeNode node;
    // A JSON-RPC error reply and a closed port give the same "Cannot reach node" text, so one
    // expected output serves both loop passes. The exit code stays 0 in each case.
    node.on("getBalance", FakeReply::error(json{{"code", -32000}, {"message", "boom"}}));
    WalletEnv env;
    const std::uint16_t closed = closed_port();
    for (const std::uint16_t port : {node.port(), closed}) {
        point_at(env, port, k_from);
        const RunResult r = env.run({"wallet", "balance"});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, header("Balance: " + k_from) +
                             warn("Cannot fetch balance: Cannot reach node at 127.0.0.1:" + std::to_string(port)) +
                             "\n");
    }
}

TEST(WalletSend, ShowsTheTransferAndSubmitsIt) {
    FakeNode node;
    node.on("submitTransaction", json{{"txid", "ab12"}});
    WalletEnv env;
    point_at(env, node.port(), k_from);
    // The amount is shown with eight decimals but sent as a plain JSON number. Without --memo the
    // params carry no memo key at all.
    const RunResult r = env.run({"wallet", "send", "--to", "X", "--amount", "2.5"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, header("Send VORQ") + kv("From", k_from) + kv("To", "X") + kv("Amount", "2.50000000 VORQ") +
                         ok("Submitted! txid: ab12") + "\n");
    ASSERT_EQ(node.requests().size(), 1u);
    EXPECT_EQ(node.requests()[0].line,
              "{\"id\":1,\"jsonrpc\":\"2.0\",\"method\":\"submitTransaction\",\"params\":{\"amount\":2.5,\"from\":\"" +
                  k_from + "\",\"to\":\"X\"}}\n");
}

TEST(WalletSend, AmountsMemosAndReplies) {
    struct Case {
        std::vector<std::string> extra;
        json reply;
        std::string amount_shown;
        std::string memo_line;
        std::string result_line;
        json params_amount;
        std::optional<std::string> memo;
    };
    // Case one shows 1e-6 as 0.00000100 and still sends the empty memo. Case two sends infinity as
    // null because JSON cannot hold it, and prints a non-string txid as "?". Case three prints a
    // missing txid as "?" too, rounding the display to eight places while params keep every digit.
    // Case four sends NaN as null and shows control characters in the returned txid as U+FFFD.
    const std::vector<Case> cases = {
        {{"--amount", "1e-6", "--memo", ""}, json{{"txid", "t1"}}, "0.00000100 VORQ", kv("Memo", ""),
         ok("Submitted! txid: t1"), 1e-6, ""},
        {{"--amount", "inf"}, json{{"txid", 7}}, "inf VORQ", "", ok("Submitted! txid: ?"), nullptr, std::nullopt},
        {{"--amount=-0.123456789"}, json::object(), "-0.12345679 VORQ", "", ok("Submitted! txid: ?"), -0.123456789,
         std::nullopt},
        {{"--amount", "NaN", "--memo", "rent"}, json{{"txid", "a\u001b]0;x\u0007b"}}, "NaN VORQ", kv("Memo", "rent"),
         ok("Submitted! txid: a\uFFFD]0;x\uFFFDb"), nullptr, "rent"},
    };
    FakeNode node;
    WalletEnv env;
    point_at(env, node.port(), k_from);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount_shown);
        node.on("submitTransaction", c.reply);
        std::vector<std::string> args = {"wallet", "send", "--to", "Y"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        // Counting from the size before the run ties exactly one new request to this case on the
        // shared node.
        const std::size_t before = node.requests().size();
        const RunResult r = env.run(args);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, header("Send VORQ") + kv("From", k_from) + kv("To", "Y") + kv("Amount", c.amount_shown) +
                             c.memo_line + c.result_line + "\n");
        ASSERT_EQ(node.requests().size(), before + 1);
        // Built as a json object, so the comparison ignores key order. The memo key is added only
        // when the case expects one to be present.
        json expected = {{"amount", c.params_amount}, {"from", k_from}, {"to", "Y"}};
        if (c.memo) expected["memo"] = *c.memo;
        EXPECT_EQ(params_of(node.requests().back()), expected);
    }
}

TEST(WalletSend, EmptyMemoWrittenWithEqualsIsAMemo) {
    FakeNode node;
    node.on("submitTransaction", json{{"txid", "m0"}});
    WalletEnv env;
    point_at(env, node.port(), k_from);
    // "--memo=" with nothing after the equals still sets the option. This gives an empty memo both
    // in the display and in the request line.
    const RunResult r = env.run({"wallet", "send", "--to", "X", "--amount", "2.5", "--memo="});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, header("Send VORQ") + kv("From", k_from) + kv("To", "X") + kv("Amount", "2.50000000 VORQ") +
                         kv("Memo", "") + ok("Submitted! txid: m0") + "\n");
    ASSERT_EQ(node.requests().size(), 1u);
    EXPECT_EQ(node.requests()[0].line,
              "{\"id\":1,\"jsonrpc\":\"2.0\",\"method\":\"submitTransaction\",\"params\":{\"amount\":2.5,\"from\":\"" +
                  k_from + "\",\"memo\":\"\",\"to\":\"X\"}}\n");
}

TEST(WalletSend, FailureIsAnErrorLineAndNoWalletSendsNothing) {
    WalletEnv env;
    const std::uint16_t closed = closed_port();
    // On send, a failure to reach the node is an error line rather than balance's warning, yet the
    // exit code is still 0.
    point_at(env, closed, k_from);
    const RunResult failed = env.run({"wallet", "send", "--to", "Y", "--amount", "1"});
    EXPECT_EQ(failed.code, 0) << failed.err;
    EXPECT_EQ(failed.out, header("Send VORQ") + kv("From", k_from) + kv("To", "Y") + kv("Amount", "1.00000000 VORQ") +
                              err("TX failed: Cannot reach node at 127.0.0.1:" + std::to_string(closed)) + "\n");

    FakeNode node;
    // With no wallet, the command stops before printing the header and never opens a connection,
    // as a connection count of zero shows.
    point_at(env, node.port(), "");
    const RunResult none = env.run({"wallet", "send", "--to", "Y", "--amount", "1"});
    EXPECT_EQ(none.code, 0);
    EXPECT_EQ(none.out, warn("No wallet configured. Set miner.wallet in config first."));
    EXPECT_EQ(node.connection_count(), 0u);
}

TEST(WalletTithe, PrintsTheNoticeAndTouchesNoFile) {
    WalletEnv env;
    const RunResult r = env.run({"wallet", "tithe"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, header("Tithe Wallets") + info("Tithe wallet distribution (from TITHE_WALLETS_BACKUP.txt).") +
                         info("See project root for the full list.") + "\n");
    // The notice names a file, but the command creates nothing in the working directory.
    EXPECT_TRUE(std::filesystem::is_empty(env.work()));
}

// The grammar is checked in-process through the same parser and reader the binary uses.
ParsedCommandLine parse_wallet(std::vector<std::string> words) {
    // Prepends the program name and group word so the words form a full argv as the binary would
    // receive it.
    words.insert(words.begin(), {"vorq", "wallet"});
    return parse_command_line(words);
}

template <class T>
T parsed_wallet(std::vector<std::string> words) {
    const ParsedCommandLine parsed = parse_wallet(std::move(words));
    const Cli* cli = std::get_if<Cli>(&parsed);
    // A failed parse is reported with ADD_FAILURE and a default T is returned. The test is marked
    // failed, but the remaining expectations still run against that default.
    if (cli == nullptr) {
        ADD_FAILURE() << std::get<ParserExit>(parsed).text;
        return T{};
    }
    // The parse must yield a wallet command and, within it, the alternative T. Any other shape
    // counts as a failure.
    const auto* command = std::get_if<WalletCommand>(&*cli->command);
    const T* variant = command == nullptr ? nullptr : std::get_if<T>(command);
    if (variant == nullptr) {
        ADD_FAILURE() << "another command";
        return T{};
    }
    return *variant;
}

TEST(WalletGrammar, DefaultsAndTypedValues) {
    // The defaults are the output file vorq-wallet.json, 24 words, every flag off, an empty
    // passphrase and no password variable.
    const auto fresh = parsed_wallet<wallet_command::New>({"new"});
    EXPECT_EQ(fresh.out, "vorq-wallet.json");
    EXPECT_FALSE(fresh.force || fresh.print || fresh.mnemonic || fresh.set_default);
    EXPECT_EQ(fresh.words, 24);
    EXPECT_EQ(fresh.passphrase.view(), "");
    EXPECT_FALSE(fresh.password_env.has_value());

    const auto typed = parsed_wallet<wallet_command::New>(
        {"new", "-o", "a.json", "--words", "13", "--passphrase", "p", "--password-env", "PW", "--set-default"});
    EXPECT_EQ(typed.out, "a.json");
    EXPECT_EQ(typed.words, 13);  // accepted here, refused when the phrase is made
    EXPECT_EQ(typed.passphrase.view(), "p");
    EXPECT_EQ(typed.password_env, "PW");
    EXPECT_TRUE(typed.set_default);

    const auto phrase = parsed_wallet<wallet_command::ImportMnemonic>({"import-mnemonic", "--mnemonic", "a b"});
    EXPECT_EQ(phrase.mnemonic.view(), "a b");
    const auto secret =
        parsed_wallet<wallet_command::ImportSecretKey>({"import-secret-key", "--secret-key-hex", "ab", "--out", "s"});
    EXPECT_EQ(secret.secret_key_hex.view(), "ab");
    EXPECT_EQ(secret.out, "s");
    EXPECT_EQ(parsed_wallet<wallet_command::Reveal>({"reveal"}).wallet, "vorq-wallet.json");
    EXPECT_EQ(parsed_wallet<wallet_command::Info>({"info", "-w", "x"}).wallet, "x");
    // A short option takes its value either as the next word or after an equals sign.
    EXPECT_EQ(parsed_wallet<wallet_command::Info>({"info", "-w=x"}).wallet, "x");
    // An equals with nothing after it sets the empty string instead of keeping the default. For
    // balance this differs from omitting --address, which leaves the optional unset.
    EXPECT_EQ(parsed_wallet<wallet_command::Export>({"export", "--wallet="}).wallet, "");
    EXPECT_EQ(parsed_wallet<wallet_command::New>({"new", "-o="}).out, "");
    EXPECT_EQ(parsed_wallet<wallet_command::Balance>({"balance", "--address="}).address, "");
    EXPECT_FALSE(parsed_wallet<wallet_command::Balance>({"balance"}).address.has_value());

    const auto send = parsed_wallet<wallet_command::Send>({"send", "--to", "t", "--amount", "1e-6"});
    EXPECT_EQ(send.amount, 0.000001);
    EXPECT_FALSE(send.memo.has_value());
    // Besides decimal and exponent forms, the amount reader accepts NaN and signed infinity
    // spellings.
    EXPECT_TRUE(std::isnan(parsed_wallet<wallet_command::Send>({"send", "--to", "t", "--amount", "NaN"}).amount));
    EXPECT_TRUE(std::isinf(parsed_wallet<wallet_command::Send>({"send", "--to", "t", "--amount", "-Infinity"}).amount));
    EXPECT_EQ(parsed_wallet<wallet_command::Send>({"send", "--to", "t", "--amount", "1", "--memo", ""}).memo, "");
}

TEST(WalletGrammar, RejectedCommandLines) {
    // Each line must fail in the parser. The list covers out-of-range or non-numeric --words,
    // options that belong to another subcommand, a missing required value, non-decimal amounts
    // such as hex, stray positional words, and switches given a value after an equals sign.
    const std::vector<std::vector<std::string>> rejected = {
        {"new", "--words", "256"},
        {"new", "--words", "-1"},
        {"new", "--words", "twelve"},
        {"new", "--mnemonic", "abandon"},
        {"import-mnemonic"},
        {"import-secret-key", "-o", "x.json"},
        {"send", "--to", "x"},
        {"send", "--amount", "1"},
        {"send", "--to", "x", "--amount", "ten"},
        {"send", "--to", "x", "--amount", "0x10"},
        {"address", "--wallet", "x"},
        {"tithe", "x"},
        {"info", "-o", "x"},
        {"new", "-w", "x"},
        {"new", "--password", "pw"},
        {"new", "--force=yes"},
        {"import-mnemonic", "--mnemonic", "a b", "--print="},
        {"import-secret-key", "--secret-key-hex", "ab", "--set-default=true"},
        {"reveal", "--help=x"},
        {"send", "--to", "x", "--amount="},
    };
    for (const auto& words : rejected) {
        // The trace label is the subcommand plus its first argument, which is enough to tell the
        // cases apart in a failure report.
        SCOPED_TRACE(words.front() + " " + (words.size() > 1 ? words[1] : ""));
        const ParsedCommandLine parsed = parse_wallet(words);
        const ParserExit* exit = std::get_if<ParserExit>(&parsed);
        ASSERT_NE(exit, nullptr);
        // Every rejection exits with code 2 on stderr, and its text starts with "error: ", which
        // rfind at position 0 checks.
        EXPECT_EQ(exit->code, 2);
        EXPECT_EQ(exit->stream, ParserExit::Stream::err);
        EXPECT_EQ(exit->text.rfind("error: ", 0), 0u) << exit->text;
    }
}

TEST(WalletGrammar, BareGroupShowsItsHelpAndRunsNothing) {
    WalletEnv env;
    const RunResult bare = env.run({"wallet"});
    // A bare group is an error with no action. Usage and subcommand help go to stderr with code 2,
    // stdout stays empty, and no file is created.
    EXPECT_EQ(bare.code, 2);
    EXPECT_EQ(bare.out, "");
    EXPECT_NE(bare.err.find("Usage: vorq wallet"), std::string::npos);
    EXPECT_NE(bare.err.find("Reveal decrypted secrets from a wallet file"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(env.work()));
}

}  // namespace
}  // namespace vorq::test
