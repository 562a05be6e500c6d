/*
 * Turns the web service's two kinds of answer into database rows, log lines and a result for the
 * caller. Both handlers take the same path: a network error ends the call, otherwise the body is
 * logged and decoded into a JSON list, and each member is checked and either skipped with a logged
 * reason or applied inside one transaction. The URL helpers build the addresses that such answers
 * come from. XP is only totalled here; adding it to the player's score is left to the caller.
 */
#include "game/hub/rules/server_sync.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "game/core/rules/text_rules.hpp"

namespace game {

namespace {

using nlohmann::json;

constexpr const char* insertMission =
    "INSERT INTO missions (text, level, status, report_text, report_image, report_xp) VALUES (?, ?, ?, '', '', 0)";
// Finds the rows a result would change. Once a row holds the reported xp it no longer matches,
// which is what keeps a repeated answer from being awarded twice.
constexpr const char* changedSuggestions = "SELECT id FROM suggestions WHERE msid = ? AND xp != ?";
constexpr const char* recordSuggestionXp =
    "UPDATE suggestions SET xp = ?, datetime = strftime('%s','now') WHERE msid = ?";

// Decodes a list; on failure logs "<prefix> at <position>: <message>".
std::optional<json> decodeList(const std::string& body, const char* prefix, eng::Logger& log) {
    json j;
    try {
        // An empty or cut-off body ends up in the catch below. Valid JSON such as null or an
        // object parses, so it needs the separate list check.
        j = json::parse(body);
    } catch (const json::parse_error& e) {
        log.line(fmt::format("{} at {}: {}", prefix, e.byte, e.what()));
        return std::nullopt;
    }
    if (!j.is_array()) {
        log.line(fmt::format("{} at 0: the answer is a JSON {}, not a list", prefix, j.type_name()));
        return std::nullopt;
    }
    return j;
}

// An integer member, or nothing when it is absent or of another type (a
// fraction, a text, a boolean).
std::optional<std::int64_t> integerField(const json& member, const char* key) {
    auto it = member.find(key);
    if (it == member.end()) return std::nullopt;
    // The parser stores non-negative numbers as unsigned, and is_number_integer() is true for
    // those too, so this case must come first. 9223372036854775808, one above INT64_MAX, gives
    // nothing instead of wrapping to a negative number.
    if (it->is_number_unsigned()) {
        const auto u = it->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (it->is_number_integer()) return it->get<std::int64_t>();
    return std::nullopt;
}

// Binds a text msid as text and a numeric one as an integer. The caller must already have checked
// that it is one of the two and fits 64 bits.
void bindMsid(Statement& st, int index, const json& msid) {
    if (msid.is_string())
        st.bind(index, msid.get_ref<const std::string&>());
    else
        st.bind(index, msid.get<std::int64_t>());
}

}  // namespace

bool isNetworkError(const ServiceAnswer& answer) { return answer.failed || answer.body == "ERROR"; }

std::string bodyForLog(std::string_view body) {
    // A body of exactly 500 bytes is logged whole; one of 501 becomes its first 500 bytes followed
    // by "... (501 bytes)".
    if (body.size() <= maxLoggedBodyBytes) return std::string(body);
    return fmt::format("{}... ({} bytes)", body.substr(0, maxLoggedBodyBytes), body.size());
}

std::string serviceBaseUrl(std::string_view host) {
    while (!host.empty() && (host.back() == '/' || host.back() == ' ')) host.remove_suffix(1);
    while (!host.empty() && host.front() == ' ') host.remove_prefix(1);
    // Trailing slashes are gone by now, so the paths appended later, which start with a slash, do
    // not double it. A setting of spaces or slashes alone counts as no host.
    if (host.empty()) return {};
    if (host.find("://") != std::string_view::npos) return std::string(host);
    return "https://" + std::string(host);
}

std::string newMissionsUrl(std::string_view baseUrl, std::int64_t sincedate, std::string_view uid) {
    return fmt::format("{}/api/export.php?sincedate={}&uid={}", baseUrl, sincedate, urlEncode(uid));
}

std::string suggestionResultsUrl(std::string_view baseUrl, std::string_view uid) {
    return fmt::format("{}/api/suggest_xpcheck.php?uid={}", baseUrl, urlEncode(uid));
}

NewMissionsResult handleNewMissionsAnswer(const ServiceAnswer& answer, SyncContext& context) {
    auto& log = context.log();
    NewMissionsResult result;
    if (isNetworkError(answer)) {
        // Returns before the check is marked as done, so a failed request leaves the date where it
        // was.
        log.line("New Missions Check Network error: " + bodyForLog(answer.body));
        return result;
    }
    log.line("New Missions Check NETWORK RESPONSE: " + bodyForLog(answer.body));
    // Before decoding: an answer that cannot be read still counts as a check.
    context.markNewMissionsChecked();

    auto list = decodeList(answer.body, "NewMissions Decode failed", log);
    if (!list) {
        result.outcome = SyncOutcome::DecodeFailed;
        return result;
    }
    result.outcome = SyncOutcome::Handled;
    auto db = context.openDatabase();
    // Without a database the outcome is still Handled, with both counts at 0.
    if (!db) return result;
    Transaction tx(*db);
    Statement insert = db->prepare(insertMission);
    std::size_t index = 0;
    for (const auto& member : *list) {
        ++index;
        // The limit counts stored missions, not members read, so skipped ones do not use it up.
        // With 1200 good members the loop stops at index 1001 and adds 1200 - 1001 + 1 = 200 to
        // skipped.
        if (result.inserted >= maxMembersPerAnswer) {
            result.skipped += list->size() - index + 1;
            log.line(fmt::format("NewMissions: only the first {} missions of an answer are taken; {} skipped",
                                 maxMembersPerAnswer, list->size() - index + 1));
            break;
        }
        const auto level = member.is_object() ? integerField(member, "level") : std::nullopt;
        const auto text = member.is_object() ? member.find("text") : json::const_iterator{};
        // The order of the tests matters: each one relies on those before it, and the text
        // iterator is a mere placeholder when the member is not an object.
        std::string why;
        if (!member.is_object())
            why = "not an object";
        else if (!level)
            why = "no whole-number level";
        else if (*level < 1 || *level > 9)
            why = fmt::format("level {} is not 1 to 9", *level);
        else if (text == member.end() || !text->is_string())
            why = "no text";
        else if (text->get_ref<const std::string&>().empty())
            why = "an empty text";
        else if (text->get_ref<const std::string&>().size() > maxMissionTextBytes)
            why = fmt::format("a text of {} bytes", text->get_ref<const std::string&>().size());
        if (!why.empty()) {
            ++result.skipped;
            log.line(fmt::format("NewMissions: member {} skipped: {}", index, why));
            continue;
        }
        const auto& missionText = text->get_ref<const std::string&>();
        log.line(fmt::format("NEW MISSION: level:{}, text:{}", *level, missionText));
        // One prepared statement serves all members, so it is reset before it takes new values.
        insert.reset();
        insert.bind(1, missionText);
        insert.bind(2, *level);
        insert.bind(3, toInt(MissionStatus::Locked));
        if (insert.step() == StepResult::Error) {
            log.line(fmt::format("NewMissions: insert failed: {}", insert.errorMessage()));
            continue;
        }
        ++result.inserted;
    }
    if (tx.active() && !tx.commit()) {
        log.line("NewMissions: the new missions could not be stored");
        // A failed commit stores none of the rows, so the count must not report them.
        result.inserted = 0;
    }
    return result;
}

SuggestionResults handleSuggestionResultsAnswer(const ServiceAnswer& answer, SyncContext& context) {
    auto& log = context.log();
    SuggestionResults result;
    if (isNetworkError(answer)) {
        log.line("SuggestXPCheck Network error: " + bodyForLog(answer.body));
        return result;
    }
    log.line("SuggestXPCheck NETWORK RESPONSE: " + bodyForLog(answer.body));
    auto list = decodeList(answer.body, "SuggestXPCheck Decode failed", log);
    if (!list) {
        result.outcome = SyncOutcome::DecodeFailed;
        return result;
    }
    result.outcome = SyncOutcome::Handled;
    auto db = context.openDatabase();
    if (!db) return result;
    Transaction tx(*db);
    Statement find = db->prepare(changedSuggestions);
    Statement record = db->prepare(recordSuggestionXp);
    std::size_t index = 0;
    for (const auto& member : *list) {
        ++index;
        if (index > maxMembersPerAnswer) {
            result.skipped += list->size() - index + 1;
            log.line(fmt::format("SuggestXPCheck: only the first {} results are read", maxMembersPerAnswer));
            break;
        }
        const json* msid = nullptr;
        if (member.is_object())
            if (auto it = member.find("msid"); it != member.end()) msid = &*it;
        const auto xp = member.is_object() ? integerField(member, "xp") : std::nullopt;
        std::string why;
        // As above, the order protects the later tests. A numeric msid must also pass
        // integerField, or bindMsid could read a value too large for 64 bits.
        if (!member.is_object())
            why = "not an object";
        else if (!msid || !((msid->is_string() && !msid->get_ref<const std::string&>().empty()) ||
                            (msid->is_number_integer() && integerField(member, "msid"))))
            why = "no msid";
        else if (!xp)
            why = "no whole-number xp";
        else if (*xp < 0 || *xp > maxSuggestionXp)
            why = fmt::format("xp {} is out of range", *xp);
        if (!why.empty()) {
            ++result.skipped;
            log.line(fmt::format("SuggestXPCheck: result {} skipped: {}", index, why));
            continue;
        }
        find.reset();
        bindMsid(find, 1, *msid);
        find.bind(2, *xp);
        int found = 0;
        // Runs inside the transaction, so it sees updates made for earlier members. If msid 7 is
        // listed twice with xp 50 and its row holds 20, the first result awards 50 and the second
        // finds nothing.
        while (find.step() == StepResult::Row) {
            log.line("--> newXP");
            ++found;
        }
        if (found == 0) continue;
        log.line("--> awarding now");
        // The award is per result, not per row: two changed rows with the same msid and xp 50 add
        // 50, not 100.
        result.xpAward += *xp;
        result.xpRows += 1;
        record.reset();
        record.bind(1, *xp);
        bindMsid(record, 2, *msid);
        if (record.step() == StepResult::Error)
            log.line(fmt::format("SuggestXPCheck: recording failed: {}", record.errorMessage()));
    }
    if (tx.active() && !tx.commit()) {
        log.line("SuggestXPCheck: the results could not be stored");
        // Nothing was recorded, so the same results will count as changed at the next check;
        // awarding them now as well would pay them twice.
        result.xpAward = 0;
        result.xpRows = 0;
    }
    return result;
}

}  // namespace game
