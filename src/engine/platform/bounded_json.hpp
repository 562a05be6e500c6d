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

// The parsed value, or a discarded one (is_discarded()) when the text is not
// JSON, is longer than `maxBytes` or nests deeper than `maxDepth`.
inline nlohmann::json parseBoundedJson(std::string_view text, std::size_t maxBytes = 16 * 1024 * 1024,
                                       int maxDepth = maxJsonDepth) {
    if (text.size() > maxBytes) return nlohmann::json(nlohmann::json::value_t::discarded);
    bool tooDeep = false;
    nlohmann::json::parser_callback_t refuseDeep = [&](int depth, nlohmann::json::parse_event_t event,
                                                       nlohmann::json&) {
        if (tooDeep) return false;
        if ((event == nlohmann::json::parse_event_t::object_start ||
             event == nlohmann::json::parse_event_t::array_start) &&
            depth >= maxDepth) {
            tooDeep = true;
            return false;
        }
        return true;
    };
    nlohmann::json j = nlohmann::json::parse(text.begin(), text.end(), refuseDeep, false);
    if (tooDeep) return nlohmann::json(nlohmann::json::value_t::discarded);
    return j;
}

}  // namespace eng
