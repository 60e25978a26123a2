// Known-answer tests of the primitives: published digests, RFC 7914 PBKDF2 vectors, the Ed25519
// vectors and the NIST AES-GCM vectors from Debian's python3-cryptography-vectors, and a PBKDF2
// oracle run through Debian's /usr/bin/python3.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "process.hpp"
#include "vorq/crypto.hpp"
#include "vorq/hex.hpp"

namespace vorq {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Root of the installed test-vector package; the Ed25519 test stops with an assertion if a file
// under it cannot be opened, and read_cavs records a failure and yields no entries.
const std::string k_vectors = "/usr/lib/python3/dist-packages/cryptography_vectors";

// Views the characters of `text` as bytes without copying, so the view must not outlive the string
// it borrows from.
ByteView bytes_of(std::string_view text) { return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}; }

// A bad hex string records a failure that names it, and then yields an empty vector so the rest of
// the test still runs.
Bytes unhex(std::string_view text) {
    auto bytes = hex_decode(text);
    EXPECT_TRUE(bytes.has_value()) << text;
    return bytes.value_or(Bytes{});
}

// Strips trailing CR and spaces, which covers CRLF line ends, and leading spaces only; tabs stay.
std::string trim(std::string text) {
    while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) text.pop_back();
    while (!text.empty() && text.front() == ' ') text.erase(text.begin());
    return text;
}

TEST(Digests, PublishedVectors) {
    // One million bytes is 15625 blocks of 64 bytes, so the last RIPEMD-160 case below runs the
    // compression loop many times.
    const std::string million_a(1000000, 'a');
    EXPECT_EQ(hex_encode(sha256(bytes_of("abc"))), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // With empty input, the only block hashed is the padding.
    EXPECT_EQ(hex_encode(sha256(bytes_of(""))), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hex_encode(sha512(bytes_of("abc"))),
              "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
              "454d4423643ce80e2a9ac94fa54ca49f");
    // RIPEMD-160 test vectors of its authors.
    EXPECT_EQ(hex_encode(ripemd160(bytes_of(""))), "9c1185a5c5e9fc54612808977ee8f548b2258d31");
    EXPECT_EQ(hex_encode(ripemd160(bytes_of("abc"))), "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc");
    EXPECT_EQ(hex_encode(ripemd160(bytes_of("message digest"))), "5d0689ef49d2fae572b881b123a85ffa21595f36");
    EXPECT_EQ(hex_encode(ripemd160(bytes_of(million_a))), "52783243c1697bdbe16d37f97f68f08325dc1528");
}

TEST(Pbkdf2, Rfc7914Sha256Vectors) {
    // A 64-byte output is two 32-byte SHA-256 blocks, so the block counter must reach 2 to produce
    // it.
    auto one = pbkdf2_hmac_sha256(bytes_of("passwd"), bytes_of("salt"), 1, 64);
    ASSERT_TRUE(one);
    EXPECT_EQ(hex_encode(one->span()),
              "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
              "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
    // 80000 rounds exercise the iteration loop far past the first round.
    auto many = pbkdf2_hmac_sha256(bytes_of("Password"), bytes_of("NaCl"), 80000, 64);
    ASSERT_TRUE(many);
    EXPECT_EQ(hex_encode(many->span()),
              "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
              "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d");
}

TEST(Pbkdf2, EmptyInputsAndZeroCountAgainstPython) {
    // Empty salt and empty password are taken; a count of 0 derives what a count of 1 does.
    test::RunOptions python;
    // The four print lines come out in the same order in which the stream reads them below;
    // reordering one side mismatches every comparison.
    python.args = {"-c",
                  "import hashlib\n"
                  "print(hashlib.pbkdf2_hmac('sha256', b'pw', b'', 1000, 32).hex())\n"
                  "print(hashlib.pbkdf2_hmac('sha256', b'', b'salt', 3, 32).hex())\n"
                  "print(hashlib.pbkdf2_hmac('sha256', b'pw', b'salt', 1, 32).hex())\n"
                  "print(hashlib.pbkdf2_hmac('sha512', 'p\\u00e4ss'.encode(), b'mnemonic', 2048, 64).hex())\n"};
    const auto run = test::run_program("/usr/bin/python3", python);
    // A missing interpreter or a failing script fails here and shows its stderr.
    ASSERT_EQ(run.code, 0) << run.err;
    std::istringstream lines(run.out);
    std::string empty_salt, empty_password, one_iteration, sha512_line;
    // `>>` splits on whitespace, so each printed line becomes one token; a line that was never
    // printed leaves its string empty, and its comparison fails.
    lines >> empty_salt >> empty_password >> one_iteration >> sha512_line;

    // `{}` passes an empty byte view as the salt.
    EXPECT_EQ(hex_encode(pbkdf2_hmac_sha256(bytes_of("pw"), {}, 1000, 32)->span()), empty_salt);
    EXPECT_EQ(hex_encode(pbkdf2_hmac_sha256({}, bytes_of("salt"), 3, 32)->span()), empty_password);
    // A count of 0 is held to the output of count 1 from the next call.
    EXPECT_EQ(hex_encode(pbkdf2_hmac_sha256(bytes_of("pw"), bytes_of("salt"), 0, 32)->span()), one_iteration);
    EXPECT_EQ(hex_encode(pbkdf2_hmac_sha256(bytes_of("pw"), bytes_of("salt"), 1, 32)->span()), one_iteration);
    // The two bytes C3 A4 are the UTF-8 form of U+00E4, the same bytes Python's `encode()` yields
    // for the password.
    EXPECT_EQ(hex_encode(pbkdf2_hmac_sha512(bytes_of("p\xc3\xa4ss"), bytes_of("mnemonic"), 2048, 64)->span()),
              sha512_line);
}

TEST(Ed25519, PublicKeysOfTheRfc8032VectorSet) {
    std::ifstream file(k_vectors + "/asymmetric/Ed25519/sign.input");
    ASSERT_TRUE(file) << "python3-cryptography-vectors is not installed";
    std::string line;
    int checked = 0;
    while (std::getline(file, line)) {
        if (line.empty()) continue;
        // secret||public : public : message : signature||message :
        const auto first = line.find(':');
        const auto second = line.find(':', first + 1);
        // The first 64 hex characters are the 32-byte secret; the public half that follows it in
        // the same field is not used.
        const Bytes secret = unhex(line.substr(0, 64));
        const std::string public_hex = line.substr(first + 1, second - first - 1);
        auto key = ed25519_public_key(secret);
        ASSERT_TRUE(key);
        // The message gives the zero-based index of the failing non-empty line.
        ASSERT_EQ(hex_encode(*key), public_hex) << "line " << checked;
        ++checked;
    }
    // An exact count catches a truncated file or a line split that skipped entries.
    EXPECT_EQ(checked, 1024);
    // A 31-byte secret, one short of 32, is refused.
    EXPECT_FALSE(ed25519_public_key(Bytes(31, 1)));
}

// Entries of a NIST CAVS response file with the section settings they stand under.
struct CavsEntry {
    // Holds the section settings copied in when the entry began, then the entry's own fields,
    // which overwrite any setting of the same name.
    std::map<std::string, std::string> fields;  // section settings and entry fields
    // Set by a bare FAIL line after the entry, which marks input that must be refused.
    bool fail = false;
};

// A bracketed line updates the running section settings, a Count line starts a new entry holding a
// copy of them, and later key=value lines fill that entry, so every entry's fields must follow its
// Count line.
std::vector<CavsEntry> read_cavs(const std::string& path) {
    std::ifstream file(path);
    EXPECT_TRUE(file) << path;
    std::map<std::string, std::string> section;
    std::vector<CavsEntry> entries;
    std::string line;
    while (std::getline(file, line)) {
        line = trim(line);
        if (line.empty() || line[0] == '#') continue;
        if (line.front() == '[' && line.back() == ']') {
            const auto eq = line.find('=');
            // For "[Keylen = 256]", '=' sits at index 8: substr(1, 7) trims to "Keylen", and
            // substr(9, 4) trims to "256".
            section[trim(line.substr(1, eq - 1))] = trim(line.substr(eq + 1, line.size() - eq - 2));
            continue;
        }
        if (line == "FAIL") {
            entries.back().fail = true;
            continue;
        }
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = trim(line.substr(0, eq));
        // Copying the section here keeps a later bracketed line from changing entries already
        // read.
        if (key == "Count") entries.push_back(CavsEntry{section, false});
        entries.back().fields[key] = trim(line.substr(eq + 1));
    }
    return entries;
}

// Keeps only entries with a 96-bit IV, no AAD and a 128-bit tag, compared as the file's decimal
// text, since the calls below pass only a nonce and data; a missing setting makes at() throw,
// which the test reports as a failure.
bool plain_gcm(const CavsEntry& e) {
    return e.fields.at("IVlen") == "96" && e.fields.at("AADlen") == "0" && e.fields.at("Taglen") == "128";
}

TEST(AesGcm, NistEncryptVectors) {
    int checked = 0;
    for (const auto& e : read_cavs(k_vectors + "/ciphers/AES/GCM/gcmEncryptExtIV256.rsp")) {
        if (!plain_gcm(e)) continue;
        auto cipher = Aes256Gcm::create(unhex(e.fields.at("Key")));
        ASSERT_TRUE(cipher);
        const Bytes nonce = unhex(e.fields.at("IV"));
        const Bytes plaintext = unhex(e.fields.at("PT"));
        // The sealed output must equal the ciphertext followed by the tag.
        auto sealed = cipher->seal(nonce, plaintext);
        ASSERT_TRUE(sealed);
        EXPECT_EQ(hex_encode(*sealed), e.fields.at("CT") + e.fields.at("Tag"));
        auto opened = cipher->open(nonce, *sealed);
        ASSERT_TRUE(opened);
        EXPECT_EQ(Bytes(opened->data(), opened->data() + opened->size()), plaintext);
        ++checked;
    }
    // A floor against the filter or the parser silently dropping every entry.
    EXPECT_GE(checked, 75);
}

TEST(AesGcm, NistDecryptVectorsIncludingForgeries) {
    int passed = 0, refused = 0;
    for (const auto& e : read_cavs(k_vectors + "/ciphers/AES/GCM/gcmDecrypt256.rsp")) {
        if (!plain_gcm(e)) continue;
        auto cipher = Aes256Gcm::create(unhex(e.fields.at("Key")));
        ASSERT_TRUE(cipher);
        // The hex texts are joined before decoding, giving the same ciphertext-then-tag layout
        // that seal writes.
        const Bytes sealed = unhex(e.fields.at("CT") + e.fields.at("Tag"));
        auto opened = cipher->open(unhex(e.fields.at("IV")), sealed);
        // FAIL entries carry no PT, so PT is read only in the passing branch.
        if (e.fail) {
            EXPECT_FALSE(opened) << e.fields.at("Count");
            ++refused;
        } else {
            ASSERT_TRUE(opened) << e.fields.at("Count");
            EXPECT_EQ(hex_encode(opened->span()), e.fields.at("PT"));
            ++passed;
        }
    }
    // Both kinds must occur, proving that the filter kept forgeries as well as valid entries.
    EXPECT_GT(passed, 0);
    EXPECT_GT(refused, 0);
}

TEST(AesGcm, RefusesShortInputAndOtherNonceSizes) {
    auto cipher = Aes256Gcm::create(Bytes(32, 7));
    ASSERT_TRUE(cipher);
    const Bytes nonce(12, 1);
    // Each size is under 16 bytes, shorter than a tag alone.
    for (std::size_t size : {0, 1, 15}) EXPECT_FALSE(cipher->open(nonce, Bytes(size, 0))) << size;
    auto sealed = cipher->seal(nonce, bytes_of("payload"));
    ASSERT_TRUE(sealed);
    // Only a 12-byte nonce is taken; both 11 and 13 bytes are refused, for open and for seal.
    EXPECT_FALSE(cipher->open(Bytes(11, 1), *sealed));
    EXPECT_FALSE(cipher->open(Bytes(13, 1), *sealed));
    EXPECT_FALSE(cipher->seal(Bytes(13, 1), bytes_of("payload")));
    // A 16-byte key is refused; create takes 32 bytes only.
    EXPECT_FALSE(Aes256Gcm::create(Bytes(16, 0)));
}

TEST(RandomFill, DrawsFreshBytes) {
    std::array<std::uint8_t, 32> a{}, b{};
    ASSERT_TRUE(random_fill(a));
    ASSERT_TRUE(random_fill(b));
    // Both buffers start zeroed, so a fill that reported success but wrote nothing would leave
    // them equal.
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace vorq
