/*
 * Turns bytes from outside into text fit for a page, a log line or a terminal, and checks or
 * parses short values. utf8Length() is the base: htmlEscape(), isValidUtf8() and forTerminal()
 * step through their input by the length it returns, and each decides for itself what a 0 means.
 * forTerminal() also decodes with codePoint() and hands ASCII, control characters and bad bytes to
 * forLog(), so both write \xNN the same way. The functions share no mutable state and need no
 * order of calls.
 */
#include "service/text.hpp"

#include <cstdio>
#include <ctime>

namespace svc {
namespace {

// Returns -1 for a character that is no hex digit, so percentDecode() can test and convert with
// the same function.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Length of the valid UTF-8 sequence at `i`, or 0.
std::size_t utf8Length(std::string_view s, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    if (c < 0x80) return 1;
    std::size_t n = 0;
    std::uint32_t cp = 0;
    if ((c & 0xe0) == 0xc0) {
        n = 2;
        cp = c & 0x1f;
    } else if ((c & 0xf0) == 0xe0) {
        n = 3;
        cp = c & 0x0f;
    } else if ((c & 0xf8) == 0xf0) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as invalid, and this check must come before
    // the loop reads the following bytes.
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xc0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3f);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000)) return 0;
    if (cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
    return n;
}

// The code point of one valid sequence of utf8Length().
std::uint32_t codePoint(std::string_view seq) {
    const auto b = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(seq[k])); };
    if (seq.size() == 1) return b(0);
    // The shift leaves the payload bits of the lead byte: 0x1f for two bytes, 0x0f for three, 0x07
    // for four. C3 A9 gives 3, then 3 * 64 + 0x29 = 0xe9. The sequence must already be valid,
    // since nothing is checked here.
    std::uint32_t cp = b(0) & (0xffu >> (seq.size() + 1));
    for (std::size_t k = 1; k < seq.size(); ++k) cp = (cp << 6) | (b(k) & 0x3f);
    return cp;
}

// Characters a terminal draws as nothing while they reorder, join or break
// the line around them: a suggestion holding U+202E would show the operator
// other words than it holds, right where the decision is taken.
bool isInvisibleFormat(std::uint32_t cp) {
    return cp == 0x00ad || cp == 0x061c || cp == 0x180e || (cp >= 0x200b && cp <= 0x200f) ||
           (cp >= 0x2028 && cp <= 0x202e) || (cp >= 0x2060 && cp <= 0x206f) || cp == 0xfeff ||
           (cp >= 0xfff9 && cp <= 0xfffb) || (cp >= 0xe0000 && cp <= 0xe007f);
}

std::string escapedCodePoint(std::uint32_t cp) {
    char buf[16];
    // The longer form has ten characters and a terminating zero, which fits the buffer.
    std::snprintf(buf, sizeof buf, cp > 0xffff ? "\\U%08x" : "\\u%04x", static_cast<unsigned>(cp));
    return buf;
}

}  // namespace

std::string htmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = utf8Length(text, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            // Moves on by one byte, so each bad byte gets its own replacement and a valid
            // character right after it is still found.
            ++i;
            continue;
        }
        if (n > 1) {
            out.append(text.substr(i, n));
            i += n;
            continue;
        }
        switch (const char c = text[i++]) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The length test comes first, so a "%" among the last two bytes never reads past the end.
        // Decoding is a single pass: "%2541" becomes "%41", not "A".
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool isValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = utf8Length(text, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

bool hasControlBytes(std::string_view text) {
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative and count as below 0x20; the
        // cast lets UTF-8 letters pass.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) return true;
    }
    return false;
}

std::string forLog(std::string_view text, std::size_t limit) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    const std::size_t n = text.size() < limit ? text.size() : limit;
    for (std::size_t i = 0; i < n; ++i) {
        const auto u = static_cast<unsigned char>(text[i]);
        // The backslash is escaped too (as \x5c), so a typed "\x0a" can't be mistaken for an
        // escaped line break.
        if (u >= 0x20 && u < 0x7f && u != '\\') {
            out += static_cast<char>(u);
        } else {
            out += "\\x";
            out += hex[u >> 4];
            out += hex[u & 15];
        }
    }
    if (n < text.size()) out += "...";
    return out;
}

std::string forTerminal(std::string_view text, std::size_t limit) {
    std::string out;
    // The cut counts bytes and may split a character; the bytes left of it then fail utf8Length()
    // and show as \xNN.
    const std::string_view part = text.substr(0, limit);
    for (std::size_t i = 0; i < part.size();) {
        const std::size_t n = utf8Length(part, i);
        const auto u = static_cast<unsigned char>(part[i]);
        // U+0080 to U+009F are C2 80 to C2 9F.
        const bool c1 = n == 2 && u == 0xc2 && static_cast<unsigned char>(part[i + 1]) < 0xa0;
        if (n > 1 && !c1 && isInvisibleFormat(codePoint(part.substr(i, n)))) {
            out += escapedCodePoint(codePoint(part.substr(i, n)));
            i += n;
        } else if (n > 1 && !c1) {
            out.append(part.substr(i, n));
            i += n;
        } else {
            const std::size_t k = n == 0 ? 1 : n;
            // The limit equals the length of the piece, so forLog() adds no "..." in the middle of
            // the text. U+0085 goes through here whole and comes out as \xc2\x85.
            out += forLog(part.substr(i, k), k);
            i += k;
        }
    }
    if (part.size() < text.size()) out += "...";
    return out;
}

bool isDeviceId(std::string_view id) {
    if (id.empty() || id.size() > 64) return false;
    for (const char c : id) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
        if (!ok) return false;
    }
    return true;
}

std::optional<std::int64_t> parseInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    // The sign is already off, so it doesn't count towards the 18 digits, and a lone "-" is
    // refused as empty. Eighteen nines stay below the 64-bit maximum of about 9.2e18, so the loop
    // can't overflow.
    if (text.empty() || text.size() > 18) return std::nullopt;
    std::int64_t v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return negative ? -v : v;
}

std::string utcTime(std::int64_t unixSeconds) {
    const std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm tm{};
    // Fills the caller's struct rather than a shared static one, so threads may format times at
    // once. Seconds are dropped: 59 gives "1970-01-01 00:00 UTC".
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M UTC", &tm);
    return buf;
}

}  // namespace svc
