// The desktop's choice of the services a host makes per platform.
#include "engine/desktop/curl_http_client.hpp"
#include "engine/desktop/desktop_journal_files.hpp"
#include "engine/desktop/desktop_photo.hpp"
#include "engine/desktop/desktop_twitter.hpp"
#include "engine/desktop/host_services.hpp"

namespace eng {

std::unique_ptr<PolledHttpClient> makeHostHttpClient(Engine& engine, Logger& log) {
    return std::make_unique<CurlHttpClient>(engine, log);
}

// A headless run gets the same answer on every machine: anyProgram accepts even an empty scheme,
// which desktopHasProgramFor refuses.
ProgramLookup hostProgramLookup(HeadlessRun headless) {
    if (headless == HeadlessRun::Yes) return anyProgram;
    return desktopHasProgramFor;
}

std::unique_ptr<Clipboard> makeHostClipboard(HeadlessRun headless) {
    return std::make_unique<DesktopClipboard>(headless);
}

std::unique_ptr<ProcessControl> makeHostProcessControl(Logger& log) {
    return std::make_unique<DesktopProcessControl>(log);
}

// The run kind stays unnamed because the choice does not depend on it: a headless run gets the
// same library, on the picturesDir it was given.
std::unique_ptr<PhotoLibrary> makeHostPhotoLibrary(Logger& log, std::filesystem::path picturesDir, HeadlessRun) {
    return std::make_unique<DesktopPhotoLibrary>(log, std::move(picturesDir));
}

std::unique_ptr<JournalFiles> makeHostJournalFiles(Engine& engine, const FileSystem& files, UrlOpener& urls,
                                                   HeadlessRun) {
    return std::make_unique<DesktopJournalFiles>(engine, files, urls);
}

// The config is taken by value and moved on, so the client owns its settings; engine and http are
// held by reference and have to outlive it.
std::unique_ptr<TwitterClient> makeHostTwitterClient(Engine& engine, HttpClient& http, DesktopTwitterConfig config) {
    return std::make_unique<DesktopTwitterClient>(engine, http, std::move(config));
}

}  // namespace eng
