// Wallet file text: the exact pretty layout, round trips, and the strict reader's messages for
// malformed and hostile files.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "process.hpp"
#include "wallet/wallet_file.hpp"

namespace vorq {
namespace {

// A fully populated encrypted wallet. The "abcd" ciphertext is not a real block; these tests check
// only text layout and parsing, never decryption.
WalletFile sample_wallet() {
    WalletFile w;
    w.format = "vorq_wallet_ed25519";
    w.format_version = 1;
    w.public_key_hex = "3b6a27bcceb6a42d62a3a8d02a6f0d73653215771de243a63ac048a18b59da29";
    w.address = "vorq1s6w6j6z44453n6c2j633j397c4g4d5p4m7xx292";
    w.mnemonic_present = true;
    w.created_at_utc = "2024-02-29T23:05:09.120+00:00";
    w.encryption = WalletEncryption{"aes-256-gcm+pbkdf2-sha256", "00112233445566778899aabbccddeeff",
                                    "000102030405060708090a0b", "abcd", 210000};
    return w;
}

// Pins the whole output: two-space indent, `": "` between key and value, a fixed member order with
// encryption nested between mnemonic_present and created_at_utc, the iteration count as a bare
// number, and no trailing newline.
TEST(WalletFileText, EncryptedLayoutIsExact) {
    const std::string expected =
        "{\n"
        "  \"format\": \"vorq_wallet_ed25519\",\n"
        "  \"format_version\": 1,\n"
        "  \"public_key_hex\": \"3b6a27bcceb6a42d62a3a8d02a6f0d73653215771de243a63ac048a18b59da29\",\n"
        "  \"address\": \"vorq1s6w6j6z44453n6c2j633j397c4g4d5p4m7xx292\",\n"
        "  \"mnemonic_present\": true,\n"
        "  \"encryption\": {\n"
        "    \"algorithm\": \"aes-256-gcm+pbkdf2-sha256\",\n"
        "    \"salt_hex\": \"00112233445566778899aabbccddeeff\",\n"
        "    \"nonce_hex\": \"000102030405060708090a0b\",\n"
        "    \"ciphertext_hex\": \"abcd\",\n"
        "    \"pbkdf2_iterations\": 210000\n"
        "  },\n"
        "  \"created_at_utc\": \"2024-02-29T23:05:09.120+00:00\"\n"
        "}";
    EXPECT_EQ(wallet_to_json(sample_wallet()).view(), expected);
}

TEST(WalletFileText, PlaintextLayoutEscapesAndOptionalMembers) {
    WalletFile w = sample_wallet();
    w.encryption.reset();
    w.mnemonic_present = false;
    w.secret_key_hex = SecretString(std::string_view("ab"));
    const std::string text(wallet_to_json(w).view());
    // One newline after "{" and one after each of the seven members, with none after the closing
    // brace. The unset mnemonic is not written at all.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 8);  // seven members
    // The closing quote in the search keeps mnemonic_present from matching.
    EXPECT_EQ(text.find("mnemonic\""), std::string::npos);
    EXPECT_EQ(text.back(), '}');

    // An empty mnemonic is still written as a member, unlike an absent one.
    w.mnemonic = SecretString(std::string_view(""));
    w.format = std::string("q\"b\\ \b\t\n\f\r\x01\x1f\x7f \xc3\xa9", 16);
    const std::string escaped(wallet_to_json(w).view());
    EXPECT_NE(escaped.find("  \"mnemonic\": \"\",\n"), std::string::npos);
    EXPECT_NE(escaped.find(R"("format": "q\"b\\ \b\t\n\f\r\u0001\u001f)" "\x7f \xc3\xa9\","), std::string::npos);
    // Parsing undoes every escape, so the parsed wallet equals the original field by field.
    auto back = parse_wallet_file(escaped);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, w);
}

// In both the encrypted and the plaintext form, write then parse then write gives identical text,
// so the reader keeps everything the writer emits.
TEST(WalletFileText, RoundTripIsByteExact) {
    for (bool encrypted : {true, false}) {
        WalletFile w = sample_wallet();
        if (!encrypted) {
            w.encryption.reset();
            w.secret_key_hex = SecretString(std::string_view("00ff"));
            w.mnemonic = SecretString(std::string_view("legal winner"));
        }
        const std::string text(wallet_to_json(w).view());
        auto loaded = parse_wallet_file(text);
        ASSERT_TRUE(loaded) << loaded.error().message();
        EXPECT_EQ(*loaded, w);
        EXPECT_EQ(wallet_to_json(*loaded).view(), text);
    }
}

TEST(WalletFileText, RevealedWalletLayout) {
    // Fields are given positionally: format, version, public key, address, secret key, mnemonic,
    // created time. The mnemonic member is left out while absent; once set, it follows
    // secret_key_hex.
    RevealedWallet r{"vorq_wallet_ed25519", 1, "aa", "vorq1x", SecretString(std::string_view("ff")), std::nullopt,
                     "t"};
    EXPECT_EQ(revealed_wallet_to_json(r).view(),
              "{\n  \"format\": \"vorq_wallet_ed25519\",\n  \"format_version\": 1,\n  \"public_key_hex\": \"aa\",\n"
              "  \"address\": \"vorq1x\",\n  \"secret_key_hex\": \"ff\",\n  \"created_at_utc\": \"t\"\n}");
    r.mnemonic = SecretString(std::string_view("w1 w2"));
    EXPECT_NE(std::string(revealed_wallet_to_json(r).view()).find("  \"secret_key_hex\": \"ff\",\n  \"mnemonic\": \"w1 w2\",\n"),
              std::string::npos);
}

// A compact wallet document with replaceable member values.
std::string doc(const std::string& version = "1", const std::string& present = "false",
                const std::string& extra = "") {
    // Compact text with created_at_utc last and `extra` spliced in right after mnemonic_present.
    // The columns in Messages depend on this exact text: doc() is 138 characters long, with the
    // version value starting at column 50 and the boolean at column 112.
    return R"({"format":"vorq_wallet_ed25519","format_version":)" + version +
           R"(,"public_key_hex":"aa","address":"vorq1x","mnemonic_present":)" + present + extra +
           R"(,"created_at_utc":"t"})";
}

TEST(WalletFileReader, AcceptedForms) {
    // Null optional members load as absent; unknown keys are skipped at both levels; other format
    // texts and versions load as they are; the positional form loads like the object form.
    const std::string block = R"({"algorithm":"a","salt_hex":"","nonce_hex":"n","ciphertext_hex":"c","pbkdf2_iterations":4294967295,"x":{"y":[1,2.5e3,null,true,"s"]}})";
    // The fourth and fifth texts are the positional form: nine values in the writer's member
    // order, with the block as a five-element array.
    const std::vector<std::string> texts = {
        doc("1", "false", R"(,"secret_key_hex":null,"mnemonic":null,"encryption":null)"),
        " \t\r\n" + doc() + " \n",
        doc("7", "true", R"(,"Format":"x","unknown":[{"a":{}}],"encryption":)" + block),
        R"(["vorq_wallet_ed25519",1,"aa","vorq1x",false,null,null,null,"t"])",
        R"(["other",7,"aa","vorq1x",true,"ff","m",["a","","n","c",4294967295],"t"])",
    };
    for (const auto& text : texts) {
        auto w = parse_wallet_file(text);
        ASSERT_TRUE(w) << text << "\n" << w.error().message();
        EXPECT_EQ(w->address, "vorq1x");
    }
    // Keys are case sensitive, so "Format" in this text is skipped as an unknown member, and the
    // real "format" still loads.
    auto with_block = parse_wallet_file(texts[2]);
    EXPECT_EQ(with_block->format_version, 7u);
    EXPECT_TRUE(with_block->mnemonic_present);
    ASSERT_TRUE(with_block->encryption);
    EXPECT_EQ(with_block->encryption->pbkdf2_iterations, 4294967295u);
    EXPECT_EQ(with_block->encryption->salt_hex, "");
    auto positional = parse_wallet_file(texts[4]);
    EXPECT_EQ(positional->format, "other");
    EXPECT_EQ(positional->secret_key_hex->view(), "ff");
    EXPECT_EQ(positional->mnemonic->view(), "m");
    EXPECT_EQ(positional->encryption->nonce_hex, "n");
    auto nulls = parse_wallet_file(texts[0]);
    EXPECT_FALSE(nulls->secret_key_hex || nulls->mnemonic || nulls->encryption);
}

struct BadCase {
    std::string text;
    std::string message;  // the whole message, position included
};

// Columns are 1-based and point at the last character consumed. doc("-1") ends its number at
// column 51, and doc() + " x" hits the stray x at 140. A leading byte-order mark is not skipped.
// Integers beyond u64, and -0, are read as floating point, and "1e400" is out of range entirely.
TEST(WalletFileReader, Messages) {
    const std::string bom = "\xEF\xBB\xBF";
    const std::vector<BadCase> cases = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"  \n ", "EOF while parsing a value at line 2 column 1"},
        {bom + doc(), "expected value at line 1 column 1"},
        {R"({"format":"x",})", "trailing comma at line 1 column 15"},
        {doc() + " x", "trailing characters at line 1 column 140"},
        {doc() + "{}", "trailing characters at line 1 column 139"},
        {R"({"Format":"vorq_wallet_ed25519"})", "missing field `format` at line 1 column 32"},
        {R"({"format":"f"})", "missing field `format_version` at line 1 column 14"},
        {R"({"address":"a","address":"a"})", "duplicate field `address` at line 1 column 24"},
        {R"({"mnemonic":null,"mnemonic":null})", "duplicate field `mnemonic` at line 1 column 27"},
        {doc("-1"), "invalid value: integer `-1`, expected u32 at line 1 column 51"},
        {doc("4294967296"), "invalid value: integer `4294967296`, expected u32 at line 1 column 59"},
        {doc("1.0"), "invalid type: floating point `1.0`, expected u32 at line 1 column 52"},
        {doc("-0"), "invalid type: floating point `-0.0`, expected u32 at line 1 column 51"},
        {doc("18446744073709551616"),
         "invalid type: floating point `1.8446744073709552e19`, expected u32 at line 1 column 69"},
        {doc("2.5e-7"), "invalid type: floating point `2.5e-7`, expected u32 at line 1 column 55"},
        {doc("\"1\""), "invalid type: string \"1\", expected u32 at line 1 column 52"},
        {doc("null"), "invalid type: null, expected u32 at line 1 column 53"},
        {doc("[1]"), "invalid type: sequence, expected u32 at line 1 column 49"},
        {doc("1e400"), "number out of range at line 1 column 54"},
        {doc("01"), "invalid number at line 1 column 51"},
        {doc("1."), "invalid number at line 1 column 52"},
        {doc("1e+"), "invalid number at line 1 column 53"},
        {doc("-x"), "invalid number at line 1 column 51"},
        {doc("1", "1"), "invalid type: integer `1`, expected a boolean at line 1 column 112"},
        {doc("1", "\"yes\\n\""), "invalid type: string \"yes\\n\", expected a boolean at line 1 column 118"},
        {doc("1", "tru"), "expected ident at line 1 column 115"},
        {doc("1", "false", R"(,"encryption":"x")"),
         "invalid type: string \"x\", expected struct WalletEncryption at line 1 column 133"},
        {doc("1", "false", R"(,"encryption":["a","b","c","d"])"),
         "invalid length 4, expected struct WalletEncryption with 5 elements at line 1 column 147"},
        {doc("1", "false", R"(,"encryption":{"algorithm":"a"})"),
         "missing field `salt_hex` at line 1 column 147"},
        {doc("1", "false", R"(,"secret_key_hex":{})"),
         "invalid type: map, expected a string at line 1 column 134"},
        {doc("1", "false", R"(,"zzz":[1,})"), "expected value at line 1 column 127"},
        {R"("abc")", "invalid type: string \"abc\", expected struct WalletFile at line 1 column 5"},
        {"null", "invalid type: null, expected struct WalletFile at line 1 column 4"},
        {"true", "invalid type: boolean `true`, expected struct WalletFile at line 1 column 4"},
        {"-12", "invalid type: integer `-12`, expected struct WalletFile at line 1 column 3"},
        {"x", "expected value at line 1 column 1"},
        {R"(["vorq_wallet_ed25519",1,"aa","vorq1x",false,null,null,null])",
         "invalid length 8, expected struct WalletFile with 9 elements at line 1 column 60"},
        {R"(["vorq_wallet_ed25519",1,"aa","vorq1x",false,null,null,null,"t",1])",
         "trailing characters at line 1 column 65"},
        {R"(["vorq_wallet_ed25519",1,"aa","vorq1x",false,null,null,null,"t",])",
         "trailing comma at line 1 column 65"},
        {R"(["f" "g"])", "expected `,` or `]` at line 1 column 6"},
        {R"(["f",])", "trailing comma at line 1 column 6"},
        {"[", "EOF while parsing a list at line 1 column 1"},
        {R"(["f",)", "EOF while parsing a value at line 1 column 5"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {R"({"format" 1})", "expected `:` at line 1 column 11"},
        {R"({"format":"x" "y"})", "expected `,` or `}` at line 1 column 15"},
        {R"({"format":"x")", "EOF while parsing an object at line 1 column 13"},
        {R"({"format":)", "EOF while parsing a value at line 1 column 10"},
        {R"({"format":"abc)", "EOF while parsing a string at line 1 column 14"},
        {"{\"format\":\"a\tb\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 13"},
        {R"({"format":"\x"})", "invalid escape at line 1 column 13"},
        {R"({"format":"\u12zz"})", "invalid escape at line 1 column 16"},
        {R"({"format":"\u12)", "EOF while parsing a string at line 1 column 15"},
        {R"({"format":"\udc00"})", "lone leading surrogate in hex escape at line 1 column 17"},
        {R"({"format":"\ud800x"})", "unexpected end of hex escape at line 1 column 18"},
        {R"({"format":"\ud800\u0041"})", "lone leading surrogate in hex escape at line 1 column 23"},
        {"{\n  \"format\": \"x\",\n  \"format\": \"y\"\n}", "duplicate field `format` at line 3 column 10"},
    };
    // Only the message text is compared, and it must include the position.
    for (const auto& c : cases) {
        auto result = parse_wallet_file(c.text);
        ASSERT_FALSE(result) << c.text;
        EXPECT_EQ(result.error().message(), c.message) << c.text;
    }
}

// 5000 nested openings exceed the reader's nesting limit and must end in an error rather than a
// crash. The prefix check ignores the exact column where the limit is hit.
TEST(WalletFileReader, HostileNestingEndsInAnError) {
    for (const std::string open : {"[", "{\"a\":"}) {
        std::string text = R"({"x":)";
        for (int i = 0; i < 5000; ++i) text += open;
        auto result = parse_wallet_file(text);
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().message().starts_with("recursion limit exceeded at line 1")) << result.error().message();
    }
    // A large file of many members and strings reads in one pass.
    std::string wide = R"(,"many":[)";
    for (int i = 0; i < 200000; ++i) wide += R"("\u0041bc",)";
    wide += "1]";
    EXPECT_TRUE(parse_wallet_file(doc("1", "false", wide)));
    // Nesting within the limit is skipped as an unknown member.
    std::string ok = doc("1", "false", R"(,"deep":)" + std::string(100, '[') + std::string(100, ']'));
    EXPECT_TRUE(parse_wallet_file(ok));
}

TEST(WalletFileReader, SurrogatePairsAndUnicode) {
    auto w = parse_wallet_file(doc("1", "false", R"(,"mnemonic":"\ud83d\ude00 \u00e9 \u0000")"));
    ASSERT_TRUE(w) << w.error().message();
    EXPECT_EQ(w->mnemonic->view(), std::string_view("\xf0\x9f\x98\x80 \xc3\xa9 \0", 9));
}

// Read failures put the path in the message and the OS or validation text in the cause. Parse
// failures use a fixed message with the parser's text as the cause.
TEST(WalletLoad, FileErrors) {
    test::TempDir dir;
    const auto missing = dir.path() / "none.json";
    auto result = wallet_load(missing);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "read " + missing.string());
    EXPECT_EQ(result.error().causes(), std::vector<std::string>{"No such file or directory"});

    // A directory is rejected as not a regular file, with its path repeated in the cause.
    auto folder = wallet_load(dir.path());
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().message(), "read " + dir.str());
    EXPECT_EQ(folder.error().causes(), std::vector<std::string>{dir.str() + " is not a regular file"});

    // A lone 0xe9 byte is not valid UTF-8, so the file fails while being read, before any JSON
    // parsing.
    const auto latin1 = dir.write("latin1.json", doc("1", "false", ",\"mnemonic\":\"caf\xe9\""));
    auto bad = wallet_load(latin1);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "read " + latin1.string());
    EXPECT_EQ(bad.error().causes(), std::vector<std::string>{"stream did not contain valid UTF-8"});

    const auto empty = dir.write("empty.json", "");
    auto parse = wallet_load(empty);
    ASSERT_FALSE(parse);
    EXPECT_EQ(parse.error().message(), "parse wallet JSON");
    EXPECT_EQ(parse.error().causes(), std::vector<std::string>{"EOF while parsing a value at line 1 column 0"});

    const auto good = dir.write("good.json", doc());
    auto loaded = wallet_load(good);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->created_at_utc, "t");
}

// The payload writer is compact and leaves out the mnemonic while it is absent. The reader also
// accepts a two-element array with a null mnemonic.
TEST(WalletSecretPayload, TextAndReader) {
    WalletSecretPayload p{SecretString(std::string_view("ab")), std::nullopt};
    EXPECT_EQ(wallet_secret_payload_to_json(p).view(), R"({"secret_key_hex":"ab"})");
    p.mnemonic = SecretString(std::string_view("a \"b\""));
    EXPECT_EQ(wallet_secret_payload_to_json(p).view(), R"({"secret_key_hex":"ab","mnemonic":"a \"b\""})");
    auto back = parse_wallet_secret_payload(wallet_secret_payload_to_json(p).view());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, p);
    EXPECT_TRUE(parse_wallet_secret_payload(R"(["ab",null])"));

    const std::vector<BadCase> cases = {
        {R"({"mnemonic":"m"})", "missing field `secret_key_hex` at line 1 column 16"},
        {R"(["ab"])", "invalid length 1, expected struct WalletSecretPayload with 2 elements at line 1 column 6"},
        {"{\"secret_key_hex\":\"a\xff\"}", "invalid unicode code point at line 1 column 22"},
        {"{\"k\xff\":1}", "invalid unicode code point at line 1 column 5"},
        // Found texts are withheld: the payload is secret.
        {R"("the secret phrase")", "invalid type: string (not shown), expected struct WalletSecretPayload at line 1 column 19"},
    };
    // Only the message is compared. In the final case the string found in the payload is replaced
    // by "(not shown)".
    for (const auto& c : cases) {
        auto result = parse_wallet_secret_payload(c.text);
        ASSERT_FALSE(result) << c.text;
        EXPECT_EQ(result.error().message(), c.message);
    }
}

}  // namespace
}  // namespace vorq
