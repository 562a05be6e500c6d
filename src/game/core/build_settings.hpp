#pragma once
#include <filesystem>
#include <string>

#include "engine/platform/logger.hpp"

namespace game {

// Settings of the build: never in code, never logged. Read from a JSON
// settings file (the resource root's settings.json, then --settings FILE)
// and overridden by PLUMORA_* environment variables.
struct BuildSettings {
    std::string webServiceHost;         // PLUMORA_WEB_SERVICE_HOST
    std::string twitterConsumerKey;     // PLUMORA_TWITTER_CONSUMER_KEY
    std::string twitterConsumerSecret;  // PLUMORA_TWITTER_CONSUMER_SECRET
    // Where the Twitter API answers; tests and local runs point these at a
    // server of their own.
    std::string twitterApiBase = "https://api.twitter.com";        // PLUMORA_TWITTER_API_BASE
    std::string twitterUploadBase = "https://upload.twitter.com";  // PLUMORA_TWITTER_UPLOAD_BASE
    std::string adAppKeyAndroid;                                   // PLUMORA_AD_APP_KEY_ANDROID
    std::string adAppKeyIos;                                       // PLUMORA_AD_APP_KEY_IOS
    std::string facebookPageUrl;                                   // PLUMORA_FACEBOOK_PAGE_URL
    std::string storeId;                                           // PLUMORA_STORE_ID
};

// Missing files are fine (defaults stay empty); a malformed one is logged
// by name only, never with its contents.
BuildSettings loadBuildSettings(const std::filesystem::path& resourceSettings,
                                const std::filesystem::path& extraSettings, eng::Logger& log);

}  // namespace game
