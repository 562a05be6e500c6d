/*
 * Collects the build's settings in layers, each overriding the one before: built-in defaults, the
 * resource file, the extra file, then the environment. One table of fields drives both the JSON
 * and the environment lookups, so a new setting needs its member and one row there.
 */
#include "game/core/build_settings.hpp"

#include "engine/platform/bounded_json.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace game {

namespace {
struct Field {
    const char* key;
    const char* env;
    std::string BuildSettings::*member;
};
const Field fields[] = {
    {"webServiceHost", "PLUMORA_WEB_SERVICE_HOST", &BuildSettings::webServiceHost},
    {"twitterConsumerKey", "PLUMORA_TWITTER_CONSUMER_KEY", &BuildSettings::twitterConsumerKey},
    {"twitterConsumerSecret", "PLUMORA_TWITTER_CONSUMER_SECRET", &BuildSettings::twitterConsumerSecret},
    {"twitterApiBase", "PLUMORA_TWITTER_API_BASE", &BuildSettings::twitterApiBase},
    {"twitterUploadBase", "PLUMORA_TWITTER_UPLOAD_BASE", &BuildSettings::twitterUploadBase},
    {"adAppKeyAndroid", "PLUMORA_AD_APP_KEY_ANDROID", &BuildSettings::adAppKeyAndroid},
    {"adAppKeyIos", "PLUMORA_AD_APP_KEY_IOS", &BuildSettings::adAppKeyIos},
    {"facebookPageUrl", "PLUMORA_FACEBOOK_PAGE_URL", &BuildSettings::facebookPageUrl},
    {"storeId", "PLUMORA_STORE_ID", &BuildSettings::storeId},
};

// An empty path or a file that cannot be opened leaves the settings as they are, without a log
// line.
void readFile(BuildSettings& s, const std::filesystem::path& p, eng::Logger& log) {
    if (p.empty()) return;
    std::ifstream in(p);
    if (!in) return;
    std::stringstream ss;
    ss << in.rdbuf();
    auto j = eng::parseBoundedJson(ss.str(), 1024 * 1024);
    if (j.is_discarded() || !j.is_object()) {
        log.line("Settings: " + p.string() + " is not a JSON object; ignored");
        return;
    }
    // A key that is absent or not a string keeps the value from the earlier layer; unknown keys
    // are ignored.
    for (const auto& f : fields)
        if (j.contains(f.key) && j[f.key].is_string()) s.*(f.member) = j[f.key].get<std::string>();
}
}  // namespace

BuildSettings loadBuildSettings(const std::filesystem::path& resourceSettings,
                                const std::filesystem::path& extraSettings, eng::Logger& log) {
    BuildSettings s;
    readFile(s, resourceSettings, log);
    readFile(s, extraSettings, log);
    // An environment variable set to nothing counts as unset, whereas an empty string in a JSON
    // file does replace the earlier value.
    for (const auto& f : fields)
        if (const char* v = std::getenv(f.env); v && *v) s.*(f.member) = v;
    return s;
}

}  // namespace game
