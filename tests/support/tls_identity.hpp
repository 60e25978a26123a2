// Test support: a throw-away TLS identity for HTTPS fakes on loopback. A fresh P-256 key and a
// self-signed certificate for 127.0.0.1 (also named "localhost"), valid for one day, written as PEM
// files into a temporary folder that goes with the object. The certificate is its own authority:
// a client trusts the fake by taking certificate_file() as its CA file, and nothing else does.
#pragma once

#include <string>

#include "fake_http.hpp"
#include "process.hpp"

namespace vorq::test {

class TlsIdentity {
public:
    // Throws std::runtime_error when the key or the certificate cannot be made.
    TlsIdentity();

    std::string certificate_file() const;
    std::string private_key_file() const;
    FakeHttpServer::TlsFiles files() const { return {certificate_file(), private_key_file()}; }

private:
    TempDir m_dir;
};

}  // namespace vorq::test
