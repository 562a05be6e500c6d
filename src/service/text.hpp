#pragma once
// Small text helpers of the service: escaping for HTML and logs, decoding of
// the upload's report text, and the checks on names players send.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace svc {

// Escapes &, <, >, " and ' so that the text is safe in element content and in
// quoted attribute values; invalid UTF-8 becomes U+FFFD.
std::string htmlEscape(std::string_view text);

// Decodes "%xx" (either case); a "%" not followed by two hex digits stays as
// it is. "+" is kept: the upload's encoding never produces it for a blank.
std::string percentDecode(std::string_view text);

bool isValidUtf8(std::string_view text);

// True when the text holds a byte below 0x20 or 0x7f (line breaks included).
bool hasControlBytes(std::string_view text);

// For log lines: printable ASCII as it is, everything else as \xNN, cut to
// `limit` bytes of input.
std::string forLog(std::string_view text, std::size_t limit = 200);

// For the operator's terminal: UTF-8 letters of any language as they are;
// control characters (C0, DEL, C1, which a terminal may obey) and invalid
// bytes as \xNN; invisible format characters (bidirectional overrides and
// isolates, zero-width ones, line separators) as \uNNNN; cut to `limit`
// bytes of input.
std::string forTerminal(std::string_view text, std::size_t limit);

// The forms a phone's device id takes: hex digits, a UUID, letters and
// digits. At most 64 characters.
bool isDeviceId(std::string_view id);

// A decimal number of at most 18 digits with an optional leading "-".
std::optional<std::int64_t> parseInteger(std::string_view text);

// "2026-12-24 13:05 UTC".
std::string utcTime(std::int64_t unixSeconds);

}  // namespace svc
