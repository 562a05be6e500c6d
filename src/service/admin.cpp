/*
 * Carries out one admin command against the store and turns the outcome into printed text and an
 * exit code. runAdmin picks a handler by the first word, and handlers that take arguments check
 * them before they call the store. Results go to io.out and complaints to io.err. Exit code 0
 * means done, 2 means the command was called wrongly, and 1 covers unknown ids, unusable mission
 * texts or files, and database failures.
 */
#include "service/admin.hpp"

#include <fstream>
#include <sstream>

#include "service/text.hpp"

namespace svc {
namespace {

std::optional<std::int64_t> idArg(const std::string& s) {
    const auto v = parseInteger(s);
    // Zero and negative numbers count as malformed, so "accept 0 50" ends with exit code 2 instead
    // of a lookup that ends with 1.
    if (!v || *v <= 0) return std::nullopt;
    return v;
}

std::optional<int> levelArg(const std::string& s) {
    const auto v = parseInteger(s);
    // The range is tested before the cast: narrowed first, 4294967297 would wrap to 1 and pass as
    // a level. The limits match the nine names in the LEVEL message below, so change both
    // together.
    if (!v || *v < 1 || *v > 9) return std::nullopt;
    return static_cast<int>(*v);
}

// One line per row; texts are cut so a long one stays on its line, and
// control bytes are shown escaped.
std::string shown(const std::string& text, std::size_t limit = 120) { return forTerminal(text, limit); }

int listWaiting(Store& store, AdminIo io) {
    const auto rows = store.waitingSuggestions(1000);
    if (rows.empty()) {
        io.out << "No suggestions are waiting.\n";
        return 0;
    }
    for (const Suggestion& s : rows)
        io.out << "#" << s.id << "  " << utcTime(s.created) << "  uid " << s.uid << "  [" << shown(s.extra, 60)
               << "]\n    " << shown(s.text, 2000) << "\n";
    // The count is of the rows this call returned, not a separate total from the store.
    io.out << rows.size() << " waiting. Accept with: admin accept ID XP   Reject with: admin reject ID\n";
    return 0;
}

int decide(Store& store, const std::vector<std::string>& args, bool accept, AdminIo io, std::int64_t now) {
    // The command word is counted too: "accept 12 50" is three arguments and "reject 12" is two.
    if (args.size() != (accept ? 3u : 2u)) {
        io.err << (accept ? "usage: admin accept ID XP\n" : "usage: admin reject ID\n");
        return 2;
    }
    const auto id = idArg(args[1]);
    if (!id) {
        io.err << "not a suggestion id: " << shown(args[1]) << "\n";
        return 2;
    }
    // Zero is how a rejection is stored. Accepting demands at least 1, so the two decisions cannot
    // be confused.
    int xp = 0;
    if (accept) {
        const auto v = parseInteger(args[2]);
        if (!v || *v < 1 || *v > maxAwardXP) {
            io.err << "XP must be a whole number from 1 to " << maxAwardXP << " (reject gives 0)\n";
            return 2;
        }
        xp = static_cast<int>(*v);
    }
    // Read before the update, because the earlier award is needed for the "decided before" message
    // and the update replaces it.
    const auto before = store.suggestion(*id);
    if (!before) {
        io.err << "no suggestion #" << *id << "\n";
        return 1;
    }
    // Checked even though the lookup succeeded, since the row may be gone by the time of the
    // update.
    if (!store.decideSuggestion(*id, xp, now)) {
        io.err << "no suggestion #" << *id << "\n";
        return 1;
    }
    // This tests whether a decision exists, not whether it is above zero: a suggestion rejected
    // earlier holds 0 and is still reported as changed.
    if (before->xp) io.out << "Suggestion #" << *id << " was decided before (" << *before->xp << " XP); changed.\n";
    io.out << "Suggestion #" << *id << (xp > 0 ? " accepted with " + std::to_string(xp) + " XP" : " rejected (0 XP)")
           << ". The player's game picks it up at its next menu visit.\n";
    return 0;
}

int addMissions(Store& store, const std::vector<std::string>& args, AdminIo io, std::int64_t now) {
    const bool fromFile = args[0] == "add-missions";
    // A mission text with spaces must arrive as one quoted argument; "add-mission 3 Call a friend"
    // unquoted is five arguments and gets the usage line.
    if (args.size() != 3) {
        io.err << (fromFile ? "usage: admin add-missions LEVEL FILE   (FILE - reads standard input)\n"
                            : "usage: admin add-mission LEVEL TEXT\n");
        return 2;
    }
    const auto level = levelArg(args[1]);
    if (!level) {
        io.err << "LEVEL must be 1 to 9 (1 Self, 2 Family, 3 Friends, 4 The City, 5 Nature, 6 Strangers, 7 Animals, "
                  "8 Adventure, 9 Mastery)\n";
        return 2;
    }
    std::vector<std::string> texts;
    if (fromFile) {
        // Declared outside the branch because the stream reference below may bind to it and is
        // used until the loop ends. For "-" it stays unopened and io.in is read instead.
        std::ifstream file;
        if (args[2] != "-") {
            file.open(args[2]);
            if (!file) {
                io.err << "cannot read " << args[2] << "\n";
                return 1;
            }
        }
        std::istream& in = args[2] == "-" ? io.in : file;
        std::string line;
        int number = 0;
        while (std::getline(in, line)) {
            // Counted before blank lines are skipped, so the number in an error message matches
            // the line in the file.
            ++number;
            // getline removes only the line feed, so files with Windows line ends keep a carriage
            // return. It has to go before the blank test, which would otherwise take a lone "\r"
            // for text.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.find_first_not_of(" \t") == std::string::npos) continue;
            if (!isMissionText(line)) {
                io.err << "line " << number << " is not a mission text (1 to 500 bytes of UTF-8, no control "
                       << "characters); nothing added\n";
                return 1;
            }
            texts.push_back(line);
        }
        if (texts.empty()) {
            io.err << "no mission texts found; nothing added\n";
            return 1;
        }
    } else {
        if (!isMissionText(args[2])) {
            io.err << "not a mission text (1 to 500 bytes of UTF-8, no line breaks or control characters)\n";
            return 1;
        }
        texts.push_back(args[2]);
    }
    const auto ids = store.addMissions(*level, texts, now);
    io.out << "Added " << ids.size() << (ids.size() == 1 ? " mission" : " missions") << " to level " << *level;
    // Shows only the first and last id: 41, 42, 43 print as "#41-#43", and a single one as "#41".
    if (!ids.empty())
        io.out << " (#" << ids.front() << (ids.size() > 1 ? "-#" + std::to_string(ids.back()) : "") << ")";
    io.out << ". Players receive them at their next weekly check.\n";
    return 0;
}

int listMissions(Store& store, AdminIo io) {
    const auto rows = store.missionsSince(-1);
    for (const CatalogueMission& m : rows)
        io.out << "#" << m.id << "  level " << m.level << "  " << utcTime(m.added) << "  " << shown(m.text, 500)
               << "\n";
    io.out << rows.size() << (rows.size() == 1 ? " mission" : " missions") << " in the shared catalogue.\n";
    return 0;
}

int listReports(Store& store, const std::vector<std::string>& args, AdminIo io) {
    const bool featured = args.size() > 1 && args[1] == "--featured";
    // An unknown second word is refused rather than ignored, so a mistyped option does not list
    // everything.
    if (args.size() > 2 || (args.size() == 2 && !featured)) {
        io.err << "usage: admin reports [--featured]\n";
        return 2;
    }
    const auto rows = store.reports(featured ? ReportFilter::Featured : ReportFilter::All, 1000);
    for (const Report& r : rows)
        io.out << "#" << r.id << (r.featured ? "  * featured" : "            ") << "  " << utcTime(r.uploaded) << "  "
               << r.filename << "  " << r.bytes << " bytes\n    " << shown(r.text, 300) << "\n";
    io.out << rows.size() << (featured ? " featured" : " uploaded") << (rows.size() == 1 ? " report" : " reports")
           << ". Choose with: admin feature ID   Remove with: admin unfeature ID\n";
    return 0;
}

// Serves both commands; args[0] puts the word that was typed into the usage line.
int feature(Store& store, const std::vector<std::string>& args, bool on, AdminIo io, std::int64_t now) {
    if (args.size() != 2) {
        io.err << "usage: admin " << args[0] << " ID\n";
        return 2;
    }
    const auto id = idArg(args[1]);
    if (!id) {
        io.err << "not a report id: " << shown(args[1]) << "\n";
        return 2;
    }
    if (!store.setFeatured(*id, on, now)) {
        io.err << "no report #" << *id << "\n";
        return 1;
    }
    io.out << "Report #" << *id << (on ? " is on the best reports page.\n" : " is off the best reports page.\n");
    return 0;
}

}  // namespace

bool isMissionText(const std::string& text) {
    // The limit counts bytes, not characters: 250 two-byte letters fit, 251 do not.
    if (text.empty() || text.size() > 500) return false;
    if (text.find_first_not_of(' ') == std::string::npos) return false;
    return isValidUtf8(text) && !hasControlBytes(text);
}

std::string adminUsage() {
    // The XP and level ranges are written out as plain text here, so a change to maxAwardXP or
    // levelArg() needs this text changed too.
    return "admin commands (plumora-service admin --data-dir DIR COMMAND ...):\n"
           "  suggestions                 list the suggestions waiting for a decision\n"
           "  accept ID XP                take suggestion ID into the game, awarding XP (1-10000)\n"
           "  reject ID                   do not take it (the player sees 0 XP)\n"
           "  add-mission LEVEL TEXT      add one mission to the shared catalogue (LEVEL 1-9)\n"
           "  add-missions LEVEL FILE     add one mission per line of FILE (- = standard input), all or none\n"
           "  missions                    list the shared catalogue\n"
           "  reports [--featured]        list uploaded reports (or only the featured ones)\n"
           "  feature ID                  show report ID on the best reports page\n"
           "  unfeature ID                take it off again\n";
}

int runAdmin(Store& store, const std::vector<std::string>& args, AdminIo io, std::int64_t now) {
    if (args.empty()) {
        io.err << adminUsage();
        return 2;
    }
    const std::string& cmd = args[0];
    try {
        // Commands without arguments match only when they stand alone; "suggestions all" falls
        // through to the unknown command message and exit code 2.
        if (cmd == "suggestions" && args.size() == 1) return listWaiting(store, io);
        if (cmd == "accept") return decide(store, args, true, io, now);
        if (cmd == "reject") return decide(store, args, false, io, now);
        if (cmd == "add-mission" || cmd == "add-missions") return addMissions(store, args, io, now);
        if (cmd == "missions" && args.size() == 1) return listMissions(store, io);
        if (cmd == "reports") return listReports(store, args, io);
        if (cmd == "feature") return feature(store, args, true, io, now);
        if (cmd == "unfeature") return feature(store, args, false, io, now);
    } catch (const StoreError& e) {
        io.err << "the database failed: " << e.what() << "\n";
        return 1;
    }
    io.err << "unknown admin command: " << shown(cmd) << "\n" << adminUsage();
    return 2;
}

}  // namespace svc
