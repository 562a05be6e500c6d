#pragma once
// The services a host makes differently for each place the game runs: the
// desktop build links desktop_services.cpp, the browser build
// web/web_services.cpp. Everything else of the host is shared.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/desktop/desktop_system.hpp"
#include "engine/facade/engine.hpp"
#include "engine/platform/clipboard.hpp"
#include "engine/platform/file_system.hpp"
#include "engine/platform/http_client.hpp"
#include "engine/platform/journal_files.hpp"
#include "engine/platform/logger.hpp"
#include "engine/platform/photo_services.hpp"
#include "engine/platform/process_control.hpp"
#include "engine/platform/social.hpp"

namespace eng {

struct DesktopTwitterConfig;

// What the host needs of its transport beyond HttpClient: answers are moved
// on before each frame, and a script's wait knows whether the network is busy.
class PolledHttpClient : public HttpClient {
public:
    virtual void poll() = 0;
    virtual std::size_t inFlight() const = 0;

protected:
    explicit PolledHttpClient(Engine& engine) : engine_(engine) {}
    // The answer reaches its asker as a loop event of the next frame, unless
    // the asker is gone by then.
    void post(const std::shared_ptr<detail::HttpPending>& p, HttpResponse r);
    // A request that never left: its failure comes the same way.
    HttpRequestHandle failed(std::shared_ptr<detail::HttpPending> p, std::string why);
    Engine& engine_;
};

std::unique_ptr<PolledHttpClient> makeHostHttpClient(Engine& engine, Logger& log);
// Whether an address has a program to open it: a headless run assumes one
// for every scheme, so its course does not depend on the machine.
ProgramLookup hostProgramLookup(HeadlessRun headless);
std::unique_ptr<Clipboard> makeHostClipboard(HeadlessRun headless);
std::unique_ptr<ProcessControl> makeHostProcessControl(Logger& log);
std::unique_ptr<PhotoLibrary> makeHostPhotoLibrary(Logger& log, std::filesystem::path picturesDir,
                                                   HeadlessRun headless);
// Where an exported journal goes and an imported one comes from.
std::unique_ptr<JournalFiles> makeHostJournalFiles(Engine& engine, const FileSystem& files, UrlOpener& urls,
                                                   HeadlessRun headless);
#ifdef __EMSCRIPTEN__
// The page's answer to a journal chooser (web_services.cpp).
void answerJournalChoice(JournalFiles& files, const std::string& path);
#endif
// The Twitter client: `config` holds the build's keys, which only a client
// that signs its own requests uses.
std::unique_ptr<TwitterClient> makeHostTwitterClient(Engine& engine, HttpClient& http, DesktopTwitterConfig config);

}  // namespace eng
