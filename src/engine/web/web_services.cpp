// The browser's choice of the services a host makes per platform.
#include <emscripten.h>
#include <fmt/format.h>

#include <optional>

#include "engine/desktop/desktop_journal_files.hpp"
#include "engine/desktop/desktop_photo.hpp"
#include "engine/desktop/desktop_twitter.hpp"
#include "engine/desktop/host_services.hpp"
#include "engine/web/fetch_http_client.hpp"
#include "engine/web/web_page.hpp"

namespace eng {

namespace {

// COPY reaches the browser's clipboard; what the game reads back is what it
// last copied (a page may not read the clipboard without asking).
class WebClipboard final : public Clipboard {
public:
    explicit WebClipboard(HeadlessRun headless) : headless_(headless) {}
    void setText(const std::string& text) override {
        text_ = text;
        if (headless_ == HeadlessRun::No) web::writeClipboard(text);
    }
    std::optional<std::string> text() const override { return text_; }

private:
    HeadlessRun headless_;
    std::optional<std::string> text_;
};

// A page cannot close its tab: the request is only logged. Ending the
// process (after a full reset) is a reload into a new run, once the data
// folder's state is in the browser's storage.
class WebProcessControl final : public ProcessControl {
public:
    explicit WebProcessControl(Logger& log) : log_(log) {}
    void requestClose() override { log_.line("A page cannot close itself: the request is left to the player"); }
    [[noreturn]] void endProcess() override {
        log_.line("Ending the run: the page reloads");
        web::persistAndReload();
        emscripten_force_exit(0);
        __builtin_unreachable();
    }

private:
    Logger& log_;
};

// Saving to the photo library hands the photo over as a download.
class WebPhotoLibrary final : public PhotoLibrary {
public:
    explicit WebPhotoLibrary(Logger& log) : log_(log) {}
    bool save(const std::filesystem::path& file) override {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(file, ec)) {
            log_.line("Photo library (web): nothing to save at " + file.filename().string());
            return false;
        }
        web::offerDownload(file.string(), "Plumora " + file.filename().string(), "image/jpeg");
        return true;
    }

private:
    Logger& log_;
};

// The page never holds the signing keys: a tweet is the player's own, written
// on Twitter's page from an intent link that carries the text. A photo
// cannot travel in such a link; the log says so.
class WebTwitterClient final : public TwitterClient {
public:
    WebTwitterClient(Engine& engine, std::function<bool(const std::string&)> openUrl)
        : engine_(engine), openUrl_(std::move(openUrl)) {}

protected:
    void startLogin(TwitterLoginAnswer done) override {
        // Twitter's page signs the player in itself.
        engine_.post([done] { done(std::optional<std::string>("you")); });
    }
    void startTweet(const std::string& text, const std::string& image, TweetAnswer done) override {
        if (!image.empty()) engine_.log().line("Twitter (web): the photo stays in the game; the link carries the text");
        const bool opened = openUrl_ && openUrl_("https://twitter.com/intent/tweet?text=" + percentEncoded(text));
        TweetResult r;
        r.isError = !opened;
        r.notAvailable = !opened;
        engine_.post([done, r] { done(r); });
    }

private:
    static std::string percentEncoded(const std::string& s) {
        std::string out;
        for (unsigned char c : s) {
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
                c == '.' || c == '~')
                out += static_cast<char>(c);
            else
                out += fmt::format("%{:02X}", c);
        }
        return out;
    }
    Engine& engine_;
    std::function<bool(const std::string&)> openUrl_;
};

// A journal leaves as two downloads and comes back as a file the player
// picks (a file input); the thumbnails are made as on the desktop.
class WebJournalFiles final : public JournalFiles {
public:
    WebJournalFiles(Engine& engine, const FileSystem& files, UrlOpener& urls) : desktop_(engine, files, urls) {}

    JournalHandOver handOver(const std::filesystem::path& archive, const std::filesystem::path& page) override {
        // The page copies each file as it is offered, so the game may remove
        // them once this returns.
        web::offerDownload(archive.string(), archiveName, "application/vnd.sqlite3");
        web::offerDownload(page.string(), pageName, "text/html");
        return {true, "your downloads", {}};
    }
    PhotoThumbnailer thumbnailer() const override { return desktop_.thumbnailer(); }

    // The page's answer: the chosen file, copied into the in-memory file
    // system, or nothing when the player closed the chooser.
    void chosen(const std::string& path) {
        if (!pending_) return;
        JournalPick pick;
        if (path.empty()) {
            pick.outcome = JournalPickOutcome::NoneFound;
            pick.message = "No journal file was chosen.";
        } else {
            pick.outcome = JournalPickOutcome::Chosen;
            pick.file = path;
        }
        auto done = std::move(*pending_);
        pending_.reset();
        done(pick);
    }

protected:
    void startChoice(JournalPickAnswer done) override {
        pending_ = std::move(done);
        web::openJournalInput();
    }

private:
    DesktopJournalFiles desktop_;
    std::optional<JournalPickAnswer> pending_;
};

}  // namespace

void answerJournalChoice(JournalFiles& files, const std::string& path) {
    if (auto* web = dynamic_cast<WebJournalFiles*>(&files)) web->chosen(path);
}

std::unique_ptr<JournalFiles> makeHostJournalFiles(Engine& engine, const FileSystem& files, UrlOpener& urls,
                                                   HeadlessRun headless) {
    // A scripted run keeps the files in the documents folder, where a test
    // finds them.
    if (headless == HeadlessRun::Yes) return std::make_unique<DesktopJournalFiles>(engine, files, urls);
    return std::make_unique<WebJournalFiles>(engine, files, urls);
}

std::unique_ptr<PolledHttpClient> makeHostHttpClient(Engine& engine, Logger& log) {
    return std::make_unique<FetchHttpClient>(engine, log);
}

// A page opens every address in a new tab (or the program the browser
// hands it to).
ProgramLookup hostProgramLookup(HeadlessRun) { return anyProgram; }

std::unique_ptr<Clipboard> makeHostClipboard(HeadlessRun headless) { return std::make_unique<WebClipboard>(headless); }

std::unique_ptr<ProcessControl> makeHostProcessControl(Logger& log) { return std::make_unique<WebProcessControl>(log); }

std::unique_ptr<PhotoLibrary> makeHostPhotoLibrary(Logger& log, std::filesystem::path picturesDir,
                                                   HeadlessRun headless) {
    // A scripted run keeps the copies where a test can look at them.
    if (headless == HeadlessRun::Yes) return std::make_unique<DesktopPhotoLibrary>(log, std::move(picturesDir));
    return std::make_unique<WebPhotoLibrary>(log);
}

std::unique_ptr<TwitterClient> makeHostTwitterClient(Engine& engine, HttpClient&, DesktopTwitterConfig config) {
    return std::make_unique<WebTwitterClient>(engine, std::move(config.openUrl));
}

}  // namespace eng
