// The desktop entry point: read the command line, open the window (or the
// offscreen surface), start the game and run it.
#include <iostream>
#include <variant>

#include "engine/desktop/desktop_host.hpp"
#include "game/core/app.hpp"
#include "game/core/build_settings.hpp"

namespace {

class Hosted final : public eng::HostedGame {
public:
    explicit Hosted(game::App& app) : app_(app) {}
    nlohmann::json appValues() override { return app_.dumpValues(); }

private:
    game::App& app_;
};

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
    auto created = eng::DesktopHost::create(opts);
    if (auto* err = std::get_if<std::string>(&created)) {
        std::cerr << "plumora: " << *err << "\n";
        return 1;
    }
    auto& host = *std::get<std::unique_ptr<eng::DesktopHost>>(created);
    game::App app(game::AppServices{
        host.engine(),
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
        game::loadBuildSettings(host.files().resource("settings.json"), host.settingsFile(), host.log()),
        host.launchNotification()});
    app.launch();
    Hosted hosted(app);
    return host.run(hosted);
}
