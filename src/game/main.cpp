// The desktop entry point: read the command line, open the window (or the
// offscreen surface), start the game and run it.
#include <iostream>
#include <variant>

#include "engine/desktop/desktop_twitter.hpp"
#include "engine/desktop/sdl_host.hpp"
#include "game/community/rules/community_texts.hpp"
#include "game/core/app.hpp"
#include "game/core/build_settings.hpp"

namespace {

class Hosted final : public eng::HostedGame {
public:
    explicit Hosted(game::App& app) : app_(app) {}
    nlohmann::json appValues() override { return app_.dumpValues(); }
    nlohmann::json storedFacts() override { return app_.storedFacts(); }

private:
    game::App& app_;
};

// The player signs in on Twitter's page in the browser; the page it sends
// them back to is our web service's, which shows the code to paste. With no
// service set, Twitter shows the code itself ("oob").
eng::DesktopTwitterConfig twitterConfig(eng::SdlHost& host, const game::BuildSettings& s) {
    eng::DesktopTwitterConfig c;
    c.endpoints = {s.twitterApiBase, s.twitterUploadBase};
    c.consumerKey = s.twitterConsumerKey;
    c.consumerSecret = s.twitterConsumerSecret;
    c.callbackUrl = s.webServiceHost.empty() ? "oob" : game::webServiceUrl(s.webServiceHost, "/api/tweetcallback.php");
    c.tokenFile = host.dataDir() / "twitter_login.json";
    c.imageDirs = {host.files().resourceDir(), host.files().documentsDir(), host.files().temporaryDir()};
    c.openUrl = [&host](const std::string& url) { return host.urls().openUrl(url); };
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    auto parsed = eng::parseHostOptions(argc, argv);
    if (auto* err = std::get_if<std::string>(&parsed)) {
        std::cerr << "plumora: " << *err << "\n" << eng::hostUsage();
        return 2;
    }
    const auto& opts = std::get<eng::HostOptions>(parsed);
    if (opts.help) {
        std::cout << eng::hostUsage();
        return 0;
    }
    if (opts.listDevices) {
        for (const auto& p : eng::devicePresets()) std::cout << p.name << "\t" << p.description << "\n";
        return 0;
    }
    auto created = eng::SdlHost::create(opts);
    if (auto* err = std::get_if<std::string>(&created)) {
        std::cerr << "plumora: " << *err << "\n";
        return 1;
    }
    // The program's parts live on the heap: in a browser, run() returns while
    // the page goes on calling the frames, and they must live as long as it.
    struct Program {
        std::unique_ptr<eng::SdlHost> host;
        std::unique_ptr<game::App> app;
        std::unique_ptr<Hosted> hosted;
    };
    auto program = std::make_unique<Program>();
    program->host = std::move(std::get<std::unique_ptr<eng::SdlHost>>(created));
    auto& host = *program->host;
    auto settings = game::loadBuildSettings(host.files().resource("settings.json"), host.settingsFile(), host.log());
    host.setUpTwitter(twitterConfig(host, settings));
    program->app = std::make_unique<game::App>(game::AppServices{host.engine(),
                                                                 host.files(),
                                                                 host.prefs(),
                                                                 host.device(),
                                                                 host.audio(),
                                                                 host.alerts(),
                                                                 host.notifications(),
                                                                 host.ads(),
                                                                 host.http(),
                                                                 host.facebook(),
                                                                 host.compose(),
                                                                 host.webView(),
                                                                 host.urls(),
                                                                 host.clipboard(),
                                                                 host.process(),
                                                                 host.camera(),
                                                                 host.photoPicker(),
                                                                 host.photoLibrary(),
                                                                 host.permissions(),
                                                                 host.storeReview(),
                                                                 host.twitter(),
                                                                 settings,
                                                                 host.launchNotification()});
    program->app->launch();
    program->hosted = std::make_unique<Hosted>(*program->app);
    const int code = host.run(*program->hosted);
    if (code == eng::SdlHost::keepsRunning) {
        // Handed to the page for the rest of its life.
        static_cast<void>(program.release());
        return 0;
    }
    // The game goes before the host whose services it uses.
    program->hosted.reset();
    program->app.reset();
    return code;
}
