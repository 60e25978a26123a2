// Fuzz target of the wallet readers: any bytes as a wallet file's text and as the plaintext of an
// encryption block (the payload a password unlocks). A reader's error is a normal outcome. A
// record that reads must survive the writer: its text reads back to an equal record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "wallet/wallet_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (const auto wallet = vorq::parse_wallet_file(text)) {
        const vorq::SecretString written = vorq::wallet_to_json(*wallet);
        const auto again = vorq::parse_wallet_file(written.view());
        if (!again || !(*again == *wallet)) std::abort();
    }

    if (const auto payload = vorq::parse_wallet_secret_payload(text)) {
        const vorq::SecretString written = vorq::wallet_secret_payload_to_json(*payload);
        const auto again = vorq::parse_wallet_secret_payload(written.view());
        if (!again || !(*again == *payload)) std::abort();
    }
    return 0;
}
