/*
 * Reads and writes wallet files and the compact secret payload. Reading goes through strict_json:
 * each record is described by a table of fields, each with a name, a required flag and a closure
 * that fills one member, and read_struct drives those closures. Writing builds pretty text in a
 * SecretString through PrettyObject, which tracks commas and indentation for one object level. A
 * nested block is a second PrettyObject over the same output, opened after the parent's key and
 * closed with the parent's indent. Payload texts are written compactly and read with their values
 * hidden from error messages.
 */
#include "wallet/wallet_file.hpp"


#include <array>

#include "file_read.hpp"
#include "platform.hpp"
#include "strict_json.hpp"

namespace vorq {

namespace {

using strict_json::JsonReader;

// The closure keeps a reference to `out`, so it is only called while the record being filled is
// alive, as in the readers below, which use their field tables within the same call.
std::function<void(JsonReader&)> text_into(std::string& out) {
    return [&out](JsonReader& r) { out = std::string(r.read_string().view()); };
}

// A JSON null leaves the member absent, the same as a missing key; any other value is read as a
// string.
std::function<void(JsonReader&)> optional_secret_into(std::optional<SecretString>& out) {
    return [&out](JsonReader& r) {
        if (r.take_null()) {
            out.reset();
        } else {
            out = r.read_string();
        }
    };
}

void read_encryption(JsonReader& reader, WalletEncryption& e) {
    // All five members are required.
    const std::array<JsonReader::Field, 5> fields{{
        {"algorithm", true, text_into(e.algorithm)},
        {"salt_hex", true, text_into(e.salt_hex)},
        {"nonce_hex", true, text_into(e.nonce_hex)},
        {"ciphertext_hex", true, text_into(e.ciphertext_hex)},
        {"pbkdf2_iterations", true, [&e](JsonReader& r) { e.pbkdf2_iterations = r.read_u32(); }},
    }};
    reader.read_struct("WalletEncryption", fields);
}

void read_wallet_file(JsonReader& reader, WalletFile& w) {
    // Only the two secrets and the encryption block may be missing; every other member must be
    // present.
    const std::array<JsonReader::Field, 9> fields{{
        {"format", true, text_into(w.format)},
        {"format_version", true, [&w](JsonReader& r) { w.format_version = r.read_u32(); }},
        {"public_key_hex", true, text_into(w.public_key_hex)},
        {"address", true, text_into(w.address)},
        {"mnemonic_present", true, [&w](JsonReader& r) { w.mnemonic_present = r.read_bool(); }},
        {"secret_key_hex", false, optional_secret_into(w.secret_key_hex)},
        {"mnemonic", false, optional_secret_into(w.mnemonic)},
        {"encryption", false,
         [&w](JsonReader& r) {
             // A null block leaves the record without encryption; otherwise a fresh
             // WalletEncryption is filled and then moved into the record.
             if (r.take_null()) {
                 w.encryption.reset();
                 return;
             }
             WalletEncryption e;
             read_encryption(r, e);
             w.encryption = std::move(e);
         }},
        {"created_at_utc", true, text_into(w.created_at_utc)},
    }};
    reader.read_struct("WalletFile", fields);
}

// Writes members of the pretty layout: `indent` before each key, commas between members.
class PrettyObject {
public:
    // The brace is written at once; for a nested object the caller writes the parent's key first.
    PrettyObject(SecretString& out, std::string_view indent) : m_out(out), m_indent(indent) { m_out.append("{\n"); }

    void key(std::string_view name) {
        // Every key after the first ends the previous member with a comma and a line break, so no
        // comma trails the last member.
        if (!m_first) m_out.append(",\n");
        m_first = false;
        m_out.append(m_indent);
        strict_json::append_quoted(m_out, name);
        m_out.append(": ");
    }
    void text(std::string_view name, std::string_view value) {
        key(name);
        strict_json::append_quoted(m_out, value);
    }
    void number(std::string_view name, std::uint32_t value) {
        key(name);
        m_out.append(std::to_string(value));
    }
    void boolean(std::string_view name, bool value) {
        key(name);
        m_out.append(value ? "true" : "false");
    }
    // Closes the object; `outer` is the indentation of the line it opened on.
    void close(std::string_view outer) {
        // Example: the encryption block, whose members are indented by four spaces, is closed with
        // the parent's two, so its brace lines up with its key.
        m_out.append("\n");
        m_out.append(outer);
        m_out.append("}");
    }

private:
    // The output is referenced, not owned, so it must outlive the object.
    SecretString& m_out;
    std::string_view m_indent;
    bool m_first = true;
};

// A capacity guess: 1024 bytes for the fixed keys and public members plus twice the secret-bearing
// lengths. A 64-character key and a 100-character mnemonic give 1024 + 2 × 164 = 1352.
std::size_t pretty_size_hint(std::size_t secret_size) { return 1024 + 2 * secret_size; }

}  // namespace

Result<WalletFile> parse_wallet_file(std::string_view text) {
    WalletFile wallet;
    // String values are shown in reader messages here, unlike for the payload; an error comes back
    // with its position and no added context.
    Status status = strict_json::read_document(text, strict_json::StringEcho::shown,
                                               [&wallet](JsonReader& r) { read_wallet_file(r, wallet); });
    if (!status) return std::move(status).error();
    return wallet;
}

Result<SecretString> wallet_read_text(const std::filesystem::path& path) {
    const std::string read_context = "read " + path.string();
    // Reads at most the cap, from a regular file only, into a SecretString, since the text may
    // hold plaintext secrets.
    auto content = read_secret_file_capped(path.string(), k_max_wallet_file_bytes, OsErrorForm::plain,
                                           FileKind::regular_only);
    if (!content) return content.error().context(read_context);
    // The UTF-8 check gets the same "read {path}" context as a failure to read.
    if (!utf8_valid(content->view())) return Error(read_context, {"stream did not contain valid UTF-8"});
    return content;
}

Result<WalletFile> wallet_load(const std::filesystem::path& path) {
    auto content = wallet_read_text(path);
    if (!content) return std::move(content).error();
    auto wallet = parse_wallet_file(content->view());
    // Read errors keep their own context; only parse errors get "parse wallet JSON".
    if (!wallet) return wallet.error().context("parse wallet JSON");
    return wallet;
}

SecretString wallet_to_json(const WalletFile& wallet) {
    SecretString out;
    // The ciphertext hex counts toward the hint as well, since it holds the sealed secrets.
    out.reserve(pretty_size_hint((wallet.secret_key_hex ? wallet.secret_key_hex->size() : 0) +
                                 (wallet.mnemonic ? wallet.mnemonic->size() : 0) +
                                 (wallet.encryption ? wallet.encryption->ciphertext_hex.size() : 0)));
    PrettyObject top(out, "  ");
    top.text("format", wallet.format);
    top.number("format_version", wallet.format_version);
    top.text("public_key_hex", wallet.public_key_hex);
    top.text("address", wallet.address);
    top.boolean("mnemonic_present", wallet.mnemonic_present);
    if (wallet.secret_key_hex) top.text("secret_key_hex", wallet.secret_key_hex->view());
    if (wallet.mnemonic) top.text("mnemonic", wallet.mnemonic->view());
    if (wallet.encryption) {
        // top.key leaves the output after ": ", so the nested object's brace opens on the key's
        // line.
        top.key("encryption");
        PrettyObject block(out, "    ");
        block.text("algorithm", wallet.encryption->algorithm);
        block.text("salt_hex", wallet.encryption->salt_hex);
        block.text("nonce_hex", wallet.encryption->nonce_hex);
        block.text("ciphertext_hex", wallet.encryption->ciphertext_hex);
        block.number("pbkdf2_iterations", wallet.encryption->pbkdf2_iterations);
        block.close("  ");
    }
    // Written last, after the optional members, as in the file order.
    top.text("created_at_utc", wallet.created_at_utc);
    top.close("");
    return out;
}

// Unlike wallet_to_json, the secret key is always written, and mnemonic_present and an encryption
// block never appear in this text.
SecretString revealed_wallet_to_json(const RevealedWallet& wallet) {
    SecretString out;
    out.reserve(pretty_size_hint(wallet.secret_key_hex.size() + (wallet.mnemonic ? wallet.mnemonic->size() : 0)));
    PrettyObject top(out, "  ");
    top.text("format", wallet.format);
    top.number("format_version", wallet.format_version);
    top.text("public_key_hex", wallet.public_key_hex);
    top.text("address", wallet.address);
    top.text("secret_key_hex", wallet.secret_key_hex.view());
    if (wallet.mnemonic) top.text("mnemonic", wallet.mnemonic->view());
    top.text("created_at_utc", wallet.created_at_utc);
    top.close("");
    return out;
}

SecretString wallet_secret_payload_to_json(const WalletSecretPayload& payload) {
    SecretString out;
    // 64 bytes for the keys and punctuation plus twice the secret lengths.
    out.reserve(64 + 2 * (payload.secret_key_hex.size() + (payload.mnemonic ? payload.mnemonic->size() : 0)));
    // The keys come in one fixed order with no whitespace between tokens, and the mnemonic is left
    // out when absent.
    out.append("{");
    strict_json::append_quoted(out, "secret_key_hex");
    out.append(":");
    strict_json::append_quoted(out, payload.secret_key_hex.view());
    if (payload.mnemonic) {
        out.append(",");
        strict_json::append_quoted(out, "mnemonic");
        out.append(":");
        strict_json::append_quoted(out, payload.mnemonic->view());
    }
    out.append("}");
    return out;
}

Result<WalletSecretPayload> parse_wallet_secret_payload(std::string_view text) {
    WalletSecretPayload payload;
    // Hidden echo keeps decrypted values out of error messages; secret_key_hex is required, and
    // mnemonic may be missing or null.
    Status status = strict_json::read_document(text, strict_json::StringEcho::hidden, [&payload](JsonReader& r) {
        const std::array<JsonReader::Field, 2> fields{{
            {"secret_key_hex", true, [&payload](JsonReader& rr) { payload.secret_key_hex = rr.read_string(); }},
            {"mnemonic", false, optional_secret_into(payload.mnemonic)},
        }};
        r.read_struct("WalletSecretPayload", fields);
    });
    if (!status) return std::move(status).error();
    return payload;
}

}  // namespace vorq
