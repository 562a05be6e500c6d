#pragma once
// The service's HTML pages. Every value that came from outside is escaped;
// the pages load nothing from other hosts and run no script.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/store.hpp"

namespace svc {

// The policy sent with every page: no script, no outside resource.
inline constexpr const char* pageSecurityPolicy =
    "default-src 'none'; img-src 'self'; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'";

std::string homePage();
std::string bestReportsPage(const std::vector<Report>& featured);

struct LoginCallback {
    std::optional<std::string> token;
    std::optional<std::string> verifier;
    bool denied = false;
};
std::string loginCallbackPage(const LoginCallback& callback);

std::string notFoundPage();

}  // namespace svc
