#pragma once
// The secret a game sends beside its device id. The device id is published in
// every shared photo's address, so it names a player but proves nothing; the
// secret never leaves the player's game but to this service, which keeps only
// its hash.

#include <string>
#include <string_view>

namespace svc {

// The header the game sends it in (lower case, as the request holds it).
inline constexpr std::string_view deviceSecretHeader = "x-device-secret";

// Exactly 64 hex digits (either case).
bool isDeviceSecret(std::string_view secret);

// What the store keeps: SHA-256 of the secret's lower-case form, in hex. The
// secret is 256 random bits, so no salt is needed to keep it from being
// guessed back from its hash.
std::string deviceSecretHash(std::string_view secret);

// Compares two hashes in a time that does not depend on where they differ.
bool sameHash(std::string_view a, std::string_view b);

}  // namespace svc
