/*
 * Checks a secret's form, hashes it and compares hashes; handlers call the three in that order
 * before acting for a device id.
 */
#include "service/device_secret.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cctype>

#include "service/store.hpp"

namespace svc {

bool isDeviceSecret(std::string_view secret) {
    if (secret.size() != 64) return false;
    for (const char c : secret)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

std::string deviceSecretHash(std::string_view secret) {
    std::string lower(secret);
    // Either case passes isDeviceSecret, so without this "AB" and "ab" forms of one secret would
    // hash differently.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(lower.data(), lower.size(), digest, &size, EVP_sha256(), nullptr) != 1)
        throw StoreError("SHA-256 is not available");
    // This copy is the secret itself; a plain memset before its release could be optimised away.
    OPENSSL_cleanse(lower.data(), lower.size());
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < size; ++i) {
        // High four bits first: byte 0x3f gives "3f".
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

bool sameHash(std::string_view a, std::string_view b) {
    // The sizes must match first, as CRYPTO_memcmp reads a.size() bytes from both.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace svc
