/*
 * Decides what an import changes in a game and writes the printable page, without touching a
 * database or a file. The merge functions compare the game's state with the incoming journal and
 * return a result or a plan, which the caller has to carry out. The page is built up in one
 * string, with the player's texts passed through htmlEscape and the pictures through base64.
 * Nothing is kept between calls; apart from the local time zone, which the page's dates follow,
 * results depend on the arguments alone.
 */
#include "game/options/rules/journal_rules.hpp"

#include <algorithm>
#include <ctime>
#include <set>

#include <fmt/format.h>

namespace game {

namespace {

// When one side is absent the other is returned as it is, so only two present values are compared.
std::optional<std::int64_t> higher(const std::optional<std::int64_t>& a, const std::optional<std::int64_t>& b) {
    if (!a) return b;
    if (!b) return a;
    return std::max(*a, *b);
}

// The date goes with its count even when it is absent: an incoming 9 without a date beats a 5 and
// clears the old date, which belonged to the 5.
void mergeRecord(std::optional<std::int64_t>& count, std::optional<std::int64_t>& date,
                 const std::optional<std::int64_t>& inCount, const std::optional<std::int64_t>& inDate) {
    if (inCount && (!count || *inCount > *count)) {
        count = inCount;
        date = inDate;
    }
}

// Gives an empty string when the time cannot be converted or the result does not fit the buffer,
// as strftime then returns 0. localtime_r fills our own tm, so threads do not share one.
std::string localTime(std::int64_t t, const char* format) {
    const std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    if (!localtime_r(&tt, &tm)) return {};
    char buf[64];
    const std::size_t n = std::strftime(buf, sizeof buf, format, &tm);
    return std::string(buf, n);
}

// Only whether a value is empty counts, not what it says. With the first and third set the result
// is "Twitter, Instagram"; these are fixed names, so the page adds them unescaped.
std::string shareMarks(const JournalEntry& e) {
    std::string marks;
    auto add = [&](const std::string& value, const char* name) {
        if (value.empty()) return;
        if (!marks.empty()) marks += ", ";
        marks += name;
    };
    add(e.report_twitter, "Twitter");
    add(e.report_facebook, "Facebook");
    add(e.report_instagram, "Instagram");
    return marks;
}

}  // namespace

JournalProgress mergeProgress(const JournalProgress& here, const JournalProgress& incoming) {
    // Each field is merged on its own, so the result can mix both sides: qv_lvl 4 and qv_xp 900
    // here with 3 and 1200 incoming give 4 and 1200.
    JournalProgress r = here;
    r.qv_lvl = higher(here.qv_lvl, incoming.qv_lvl);
    r.qv_lvl_xp = higher(here.qv_lvl_xp, incoming.qv_lvl_xp);
    r.qv_xp = higher(here.qv_xp, incoming.qv_xp);
    mergeRecord(r.qv_mostDayCount, r.qv_mostDayDate, incoming.qv_mostDayCount, incoming.qv_mostDayDate);
    mergeRecord(r.qv_mostWeekCount, r.qv_mostWeekDate, incoming.qv_mostWeekCount, incoming.qv_mostWeekDate);
    return r;
}

std::vector<MergeStep> planJournalMerge(const std::vector<JournalKey>& accomplished,
                                        const std::vector<OpenMission>& open,
                                        const std::vector<JournalEntry>& incoming) {
    // Grows as the plan is made, which is how a repeated entry within the incoming file is caught
    // as well.
    std::set<JournalKey> held(accomplished.begin(), accomplished.end());
    // Open rows by text and level, lowest id first.
    std::map<std::pair<std::string, std::int64_t>, std::vector<std::int64_t>> rows;
    // A list for each key, because several open rows may have the same text and level.
    for (const OpenMission& m : open) rows[{m.text, m.level}].push_back(m.id);
    // Ids 3, 7, 5 become 7, 5, 3, and pop_back then gives out 3, 5 and 7 in turn without moving
    // the others.
    for (auto& [key, ids] : rows) std::sort(ids.rbegin(), ids.rend());  // the lowest at the back, taken first

    std::vector<MergeStep> steps;
    steps.reserve(incoming.size());
    for (std::size_t i = 0; i < incoming.size(); ++i) {
        const JournalEntry& e = incoming[i];
        // The insert both tests and records: it fails when the key is already held, and otherwise
        // holds it for the entries that follow.
        if (!held.insert(keyOf(e)).second) {
            steps.push_back({i, MergeKind::AlreadyThere, 0});
            continue;
        }
        auto it = rows.find({e.text, e.level});
        // The list is empty once its rows are used up. With one open row 12 and two entries of its
        // text and level but different dates, the first takes over 12 and the second is inserted.
        if (it != rows.end() && !it->second.empty()) {
            steps.push_back({i, MergeKind::TakeOver, it->second.back()});
            it->second.pop_back();
        } else {
            steps.push_back({i, MergeKind::Insert, 0});
        }
    }
    return steps;
}

std::vector<std::int64_t> levelsToUnlock(const std::vector<JournalLevel>& here,
                                         const std::vector<JournalLevel>& incoming) {
    std::set<std::int64_t> locked;
    for (const JournalLevel& l : here)
        if (!l.unlocked) locked.insert(l.id);
    // A set, so that an id listed twice comes out once and the result is in ascending order.
    std::set<std::int64_t> out;
    for (const JournalLevel& l : incoming)
        if (l.unlocked && locked.count(l.id)) out.insert(l.id);
    return {out.begin(), out.end()};
}

// Goes byte by byte, which leaves UTF-8 whole: the five characters are ASCII, and no byte of a
// longer sequence is.
std::string htmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Written here rather than taken from a library: the game's rules link
// nothing that has one, and it is a dozen lines.
std::string base64(std::string_view bytes) {
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four characters for every three bytes begun: 4 bytes give (4 + 2) / 3 * 4 = 8. The division
    // must come first, as it rounds.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        // The casts matter where char is signed: a byte above 127 would otherwise be sign-extended
        // over its neighbours' bits. "abc" packs into 24 bits and comes out as "YWJj".
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += digits[v >> 18 & 63];
        out += digits[v >> 12 & 63];
        out += digits[v >> 6 & 63];
        out += digits[v & 63];
    }
    if (i < bytes.size()) {
        // One or two bytes are left, and "=" fills the group up to four: "ab" gives "YWI=" and "a"
        // gives "YQ==".
        const bool two = i + 1 < bytes.size();
        const unsigned v =
            static_cast<unsigned char>(bytes[i]) << 16 | (two ? static_cast<unsigned char>(bytes[i + 1]) << 8 : 0u);
        out += digits[v >> 18 & 63];
        out += digits[v >> 12 & 63];
        out += two ? digits[v >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

std::string journalPageHtml(const JournalPage& page) {
    std::string h;
    h.reserve(1024 + page.entries.size() * 400);
    // The break-inside rules keep an entry from being split between printed pages, and pre-wrap
    // keeps the line breaks of a report.
    h += "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
         "<title>My Plumora journal</title>\n<style>\n"
         "body{font-family:Georgia,serif;margin:2em;color:#222}\n"
         "h1{font-size:1.8em;margin-bottom:.2em}\n"
         ".summary{color:#555;margin-bottom:1.5em}\n"
         ".entry{display:flex;gap:1em;border-top:1px solid #ccc;padding:.7em 0;break-inside:avoid;"
         "page-break-inside:avoid}\n"
         ".entry img{width:120px;height:auto;object-fit:contain;flex:none}\n"
         ".mission{font-weight:bold}\n.meta{color:#666;font-size:.85em}\n"
         ".report{white-space:pre-wrap;margin:.3em 0}\n"
         "@media print{body{margin:1cm}}\n"
         "</style></head><body>\n<h1>My Plumora journal</h1>\n";
    const JournalProgress& p = page.progress;
    // The player level shown is qv_lvl_xp, not qv_lvl. Absent values are shown as 0.
    h += fmt::format("<p class=\"summary\">{} {} accomplished &middot; player level {} &middot; {} XP",
                     page.entries.size(), page.entries.size() == 1 ? "mission" : "missions", p.qv_lvl_xp.value_or(0),
                     p.qv_xp.value_or(0));
    // An absent record and a zero one are both left out, so the dereference is reached only with a
    // value.
    if (p.qv_mostDayCount.value_or(0) > 0) h += fmt::format(" &middot; best day: {}", *p.qv_mostDayCount);
    if (p.qv_mostWeekCount.value_or(0) > 0) h += fmt::format(" &middot; best week: {}", *p.qv_mostWeekCount);
    std::string unlocked;
    for (const JournalLevel& l : page.levels)
        if (l.unlocked) unlocked += (unlocked.empty() ? "" : ", ") + htmlEscape(l.text);
    if (!unlocked.empty()) h += "<br>Levels unlocked: " + unlocked;
    h += "<br>Exported " + htmlEscape(localTime(page.exportedAt, "%Y-%m-%d %H:%M")) + "</p>\n";

    for (std::size_t i = 0; i < page.entries.size(); ++i) {
        const JournalEntry& e = page.entries[i];
        h += "<div class=\"entry\">";
        // Thumbnails are found by position, so the entries must be in the same order as when the
        // pictures were made.
        if (auto t = page.thumbnails.find(i); t != page.thumbnails.end())
            h += "<img alt=\"photo\" src=\"data:image/jpeg;base64," + base64(t->second) + "\">";
        h += "<div><div class=\"mission\">" + htmlEscape(e.text) + "</div>";
        if (!e.report_text.empty()) h += "<p class=\"report\">" + htmlEscape(e.report_text) + "</p>";
        h += "<div class=\"meta\">Accomplished " + htmlEscape(localTime(e.date_complete, "%Y-%m-%d %H:%M"));
        h += fmt::format(" &middot; {} XP", e.report_xp);
        if (const std::string marks = shareMarks(e); !marks.empty()) h += " &middot; shared on " + marks;
        h += "</div></div></div>\n";
    }
    h += "</body></html>\n";
    return h;
}

}  // namespace game
