#pragma once
// Where the player's journal goes when it is exported, and where a journal
// to import comes from. The game builds both files itself; a platform only
// moves them: the desktop keeps them in the documents folder and opens the
// page in the browser, a browser offers them as downloads and takes an
// upload for the import.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "engine/platform/async.hpp"

namespace eng {

// A small JPEG of at most maxSide pixels on its longer side made from the
// bytes of a photo; nothing when they are no picture it can read. Safe to
// call beside the game: it touches nothing but its arguments.
using PhotoThumbnailer = std::function<std::optional<std::string>(const std::string& jpeg, int maxSide)>;

struct JournalHandOver {
    bool ok = false;
    std::string where;  // for the player: where the files went ("Documents/…")
    std::string error;  // for the log, when not ok
};

enum class JournalPickOutcome { Chosen, NoneFound, Failed };
struct JournalPick {
    JournalPickOutcome outcome = JournalPickOutcome::NoneFound;
    std::filesystem::path file;  // readable by the game until the next choice
    std::string message;         // for the player when nothing was chosen
};
using JournalPickCallback = std::function<void(const JournalPick&)>;
using JournalPickAnswer = Answer<const JournalPick&>;

class JournalFiles {
public:
    virtual ~JournalFiles() = default;

    // The names the files carry wherever they go.
    static constexpr const char* archiveName = "plumora-journal.sqlite";
    static constexpr const char* pageName = "plumora-journal.html";

    // Takes a finished export: the archive and its printable page, both
    // files of the game's temporary directory, whole and synced. It may
    // move them; the game removes whatever is left once this returns.
    // Nothing of an earlier export is lost when it fails.
    virtual JournalHandOver handOver(const std::filesystem::path& archive, const std::filesystem::path& page) = 0;

    // Asks for a journal to import; answered later, on the game's thread,
    // while the returned Request lives.
    [[nodiscard]] Request chooseImport(JournalPickCallback done) {
        auto [request, answer] = makeRequest<const JournalPick&>(std::move(done));
        startChoice(std::move(answer));
        return std::move(request);
    }

    // Copied into the export's task, which makes the page's thumbnails.
    virtual PhotoThumbnailer thumbnailer() const = 0;

protected:
    virtual void startChoice(JournalPickAnswer done) = 0;
};

}  // namespace eng
