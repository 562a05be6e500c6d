#pragma once
// The player's journal as it leaves the game and comes back: what an entry
// holds, how an imported journal merges into a game, and the printable page
// made beside the archive.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace game {

// One accomplished mission.
struct JournalEntry {
    std::int64_t sourceId = 0;  // its row where it was read from (the game's mission id, or the archive's row)
    std::string text;
    std::int64_t level = 0;
    std::optional<std::int64_t> date_assigned;
    std::int64_t date_complete = 0;
    std::string report_text;
    std::int64_t report_xp = 0;
    std::string report_twitter, report_facebook, report_instagram;
    bool hasPhoto = false;
    friend bool operator==(const JournalEntry&, const JournalEntry&) = default;
};

// A level as the journal keeps it: its name and whether it was unlocked.
struct JournalLevel {
    std::int64_t id = 0;
    std::string text;
    bool unlocked = false;
    friend bool operator==(const JournalLevel&, const JournalLevel&) = default;
};

// The player's level, XP and records, as the preferences keep them.
struct JournalProgress {
    std::optional<std::int64_t> qv_lvl, qv_lvl_xp, qv_xp;
    std::optional<std::int64_t> qv_mostDayCount, qv_mostDayDate;
    std::optional<std::int64_t> qv_mostWeekCount, qv_mostWeekDate;
    friend bool operator==(const JournalProgress&, const JournalProgress&) = default;
};

// An import never lowers anything: each level and the XP become the higher
// of the two; a record is taken with its date only when it is higher (a tie
// keeps the game's own date). Absent on both sides stays absent.
JournalProgress mergeProgress(const JournalProgress& here, const JournalProgress& incoming);

// Two entries are one accomplishment when their mission text and completion
// time agree.
struct JournalKey {
    std::string text;
    std::int64_t date_complete = 0;
    // Spelled out: not every standard library this game is built with
    // compares strings with <=>.
    friend bool operator==(const JournalKey&, const JournalKey&) = default;
    friend bool operator<(const JournalKey& a, const JournalKey& b) {
        return std::tie(a.text, a.date_complete) < std::tie(b.text, b.date_complete);
    }
};
inline JournalKey keyOf(const JournalEntry& e) { return {e.text, e.date_complete}; }

// A mission of the game not taken on yet (Locked or Available).
struct OpenMission {
    std::int64_t id = 0;
    std::string text;
    std::int64_t level = 0;
};

enum class MergeKind {
    AlreadyThere,  // the game (or an earlier entry of the same file) holds it
    TakeOver,      // the game's own row of that mission becomes the accomplishment
    Insert,        // a row of its own (a mission this game's catalogue lacks)
};
struct MergeStep {
    std::size_t entry = 0;  // index into the incoming entries
    MergeKind kind = MergeKind::Insert;
    std::int64_t missionId = 0;  // TakeOver: the row taken over
    friend bool operator==(const MergeStep&, const MergeStep&) = default;
};

// One step per incoming entry, in their order. An accomplishment the game
// does not hold takes over the lowest-numbered open row of the same text
// and level, so the mission is not drawn again after the move; each open
// row is taken once. The rest are inserted.
std::vector<MergeStep> planJournalMerge(const std::vector<JournalKey>& accomplished,
                                        const std::vector<OpenMission>& open,
                                        const std::vector<JournalEntry>& incoming);

// The ids of the game's locked levels the journal had unlocked, lowest
// first. A level the game does not have is left out.
std::vector<std::int64_t> levelsToUnlock(const std::vector<JournalLevel>& here,
                                         const std::vector<JournalLevel>& incoming);

// --- The printable page ---------------------------------------------------------

// Text safe inside an HTML element or a quoted attribute.
std::string htmlEscape(std::string_view text);
std::string base64(std::string_view bytes);

// Thumbnails are made at most this many pixels on their longer side.
inline constexpr int journalThumbnailSide = 160;

struct JournalPage {
    std::vector<JournalEntry> entries;  // shown in this order
    std::vector<JournalLevel> levels;
    JournalProgress progress;
    std::int64_t exportedAt = 0;
    // JPEG bytes by entry index; an entry without one shows no picture.
    std::map<std::size_t, std::string> thumbnails;
};

// One self-contained HTML document: no script, nothing fetched from
// anywhere (thumbnails are data: addresses), every text escaped, laid out
// for printing. Dates are local.
std::string journalPageHtml(const JournalPage& page);

}  // namespace game
