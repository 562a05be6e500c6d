#pragma once
// A request as the handlers see it and the answer they give back. The server
// turns sockets into these, so the handlers can be called without one.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace svc {

struct Request {
    std::string method;  // "GET", "PUT", ...
    std::string path;    // without the query
    // Decoded query values in the order sent.
    std::vector<std::pair<std::string, std::string>> query;
    // Header names in lower case.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The first value of `key`, if sent.
    std::optional<std::string_view> param(std::string_view key) const {
        for (const auto& [k, v] : query)
            if (k == key) return std::string_view(v);
        return std::nullopt;
    }
    // `name` in lower case.
    std::optional<std::string_view> header(std::string_view name) const {
        for (const auto& [k, v] : headers)
            if (k == name) return std::string_view(v);
        return std::nullopt;
    }
};

struct Answer {
    int status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

}  // namespace svc
