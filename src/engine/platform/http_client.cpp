/*
 * Decides whether a request address is acceptable, by text alone and without any name lookup.
 * httpUrlRefusal cuts a URL into scheme and host and passes them to httpRefusal, which asks
 * isLoopbackHost only for plain http. An empty string means accepted, so callers must test for
 * emptiness.
 */
#include "engine/platform/http_client.hpp"

#include <algorithm>
#include <cctype>

namespace eng {

namespace {
std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}
}  // namespace

bool isLoopbackHost(std::string_view hostIn) {
    std::string host = lower(hostIn);
    // A URL writes an IPv6 host in brackets, so "[::1]" becomes "::1" before the comparison.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host == "localhost" || host == "::1") return true;
    // 127.0.0.0/8, written as four decimal parts.
    if (host.rfind("127.", 0) != 0) return false;
    int parts = 0;
    std::size_t i = 0;
    while (i <= host.size()) {
        const std::size_t dot = std::min(host.find('.', i), host.size());
        const std::string_view part(host.data() + i, dot - i);
        if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), ::isdigit)) return false;
        if (std::stoi(std::string(part)) > 255) return false;
        ++parts;
        i = dot + 1;
    }
    return parts == 4;
}

std::string httpRefusal(std::string_view schemeIn, std::string_view host) {
    const std::string scheme = lower(schemeIn);
    if (host.empty()) return "no host in the address";
    if (scheme == "https") return {};
    if (scheme == "http") {
        if (isLoopbackHost(host)) return {};
        return "plain http is only for this machine; use https for " + std::string(host);
    }
    return "unsupported scheme '" + scheme + "'";
}

std::string httpUrlRefusal(std::string_view url) {
    const auto sep = url.find("://");
    if (sep == std::string_view::npos) return "not an absolute address";
    const std::string_view scheme = url.substr(0, sep);
    std::string_view authority = url.substr(sep + 3);
    authority = authority.substr(0, std::min(authority.find_first_of("/?#"), authority.size()));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
    std::string_view host;
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return "malformed host";
        // The brackets stay on, because the colons inside them are not a port separator.
        host = authority.substr(0, close + 1);
    } else {
        host = authority.substr(0, std::min(authority.find(':'), authority.size()));
    }
    return httpRefusal(scheme, host);
}

}  // namespace eng
