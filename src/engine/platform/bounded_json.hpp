#pragma once
// JSON from outside the game (preference and schedule files, notification
// payloads, scripts, settings) is parsed with bounds: a document nested
// deeper than any the game writes is refused as a whole, because copying or
// walking such a value recursively would overflow the stack.
#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

namespace eng {

inline constexpr int maxJsonDepth = 32;

// At most `maxBytes` of a UTF-8 text, cut before a character rather than
// inside one.
inline std::string_view cutUtf8(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    std::size_t n = maxBytes;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return text.substr(0, n);
}

namespace detail {

// Walks the text without building anything and stops at the first value
// nested deeper than the bound (or the first syntax error).
struct DepthCheck : nlohmann::json_sax<nlohmann::json> {
    explicit DepthCheck(int maxDepth) : max(maxDepth) {}
    int max, depth = 0;
    bool open() { return ++depth <= max; }
    bool close() {
        --depth;
        return true;
    }
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return open(); }
    bool key(string_t&) override { return true; }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

}  // namespace detail

// Where a text first nests deeper than `maxDepth`: the offset of the bracket
// that opens one level too many (brackets inside strings do not count), or
// npos when it never does. For the log line of a document refused for its
// depth, which a reader that stops there cannot tell.
inline std::size_t depthLimitPosition(std::string_view text, int maxDepth) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth) return i;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return std::string_view::npos;
}

// The parsed value, or a discarded one (is_discarded()) when the text is not
// JSON, is longer than `maxBytes` or nests deeper than `maxDepth` (the
// outermost object or array is depth 1).
inline nlohmann::json parseBoundedJson(std::string_view text, std::size_t maxBytes = 16 * 1024 * 1024,
                                       int maxDepth = maxJsonDepth) {
    const nlohmann::json discarded(nlohmann::json::value_t::discarded);
    if (text.size() > maxBytes) return discarded;
    detail::DepthCheck check(maxDepth);
    if (!nlohmann::json::sax_parse(text.begin(), text.end(), &check)) return discarded;
    return nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
}

}  // namespace eng
