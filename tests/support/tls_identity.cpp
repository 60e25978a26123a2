/*
 * Makes a throw-away P-256 key and a self-signed certificate with OpenSSL, then writes both as PEM
 * files into the object's temporary folder. The deleter structs let each unique_ptr free its
 * OpenSSL object or close its file on every way out, including the exceptions thrown by require.
 * The constructor makes the key first, fills in and signs the certificate, and only then writes
 * the two files, whose paths come from certificate_file and private_key_file.
 */
#include "tls_identity.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>

namespace vorq::test {
namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct X509Free {
    void operator()(X509* p) const { X509_free(p); }
};
struct ExtensionFree {
    void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
};
struct FileClose {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Turns each failed OpenSSL step into a runtime_error that names the step, so a failing test shows
// which step broke.
void require(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test TLS identity: ") + what);
}

void add_extension(X509* certificate, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The certificate is passed as both issuer and subject, which matches its self-signing.
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    const std::unique_ptr<X509_EXTENSION, ExtensionFree> extension(
        X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    // The unique_ptr frees the extension it made, whether X509_add_ext succeeded or not.
    require(extension != nullptr && X509_add_ext(certificate, extension.get(), -1) == 1, "extension");
}

void write_pem(const std::string& path, const std::function<int(std::FILE*)>& write) {
    const std::unique_ptr<std::FILE, FileClose> file(std::fopen(path.c_str(), "wb"));
    require(file != nullptr && write(file.get()) == 1, "write PEM");
}

}  // namespace

TlsIdentity::TlsIdentity() {
    const std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_EC_gen("P-256"));
    require(key != nullptr, "key");

    const std::unique_ptr<X509, X509Free> certificate(X509_new());
    require(certificate != nullptr, "certificate");
    X509* cert = certificate.get();
    // The version field counts from zero, so 2 is X.509 v3, the version that extensions need.
    require(X509_set_version(cert, 2) == 1, "version");
    require(ASN1_INTEGER_set(X509_get_serialNumber(cert), 1) == 1, "serial");
    // The validity starts one hour back and ends one day ahead, so a clock a little behind still
    // accepts the certificate.
    require(X509_gmtime_adj(X509_getm_notBefore(cert), -3600) != nullptr, "not before");
    require(X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600) != nullptr, "not after");
    require(X509_set_pubkey(cert, key.get()) == 1, "public key");
    X509_NAME* name = X509_get_subject_name(cert);
    require(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                                       -1, -1, 0) == 1,
            "subject");
    // The issuer is the subject itself, which makes the certificate self-signed.
    require(X509_set_issuer_name(cert, name) == 1, "issuer");
    // CA:TRUE together with keyCertSign lets the certificate serve as its own authority for a
    // client that loads it as its CA file.
    add_extension(cert, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert, NID_key_usage, "critical,digitalSignature,keyCertSign");
    add_extension(cert, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    add_extension(cert, NID_subject_key_identifier, "hash");
    // Signing comes last because the signature covers every field and extension set above.
    require(X509_sign(cert, key.get(), EVP_sha256()) > 0, "signature");

    write_pem(certificate_file(), [&](std::FILE* f) { return PEM_write_X509(f, cert); });
    write_pem(private_key_file(), [&](std::FILE* f) {
        return PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
}

std::string TlsIdentity::certificate_file() const { return (m_dir.path() / "certificate.pem").string(); }

std::string TlsIdentity::private_key_file() const { return (m_dir.path() / "private-key.pem").string(); }

}  // namespace vorq::test
