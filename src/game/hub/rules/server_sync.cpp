/*
 * Turns the web service's answers into database rows, log lines and a result for the caller, with
 * one path for new missions and one for suggestion results. Both paths log the body, decode it
 * with decodeList into a bounded list of members, check the kept members in turn and write the
 * accepted ones in a transaction. A bad member is skipped and counted, while an unreadable body
 * ends the whole answer. New missions go through the context's writeDatabase and report by
 * callback; suggestion results are stored before their handler returns.
 */
#include "game/hub/rules/server_sync.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/platform/bounded_json.hpp"
#include "game/core/rules/text_rules.hpp"
#include "game/hub/rules/sync_store.hpp"

namespace game {

namespace {

using nlohmann::json;

// One field of a member as the answer gave it. Fractions, numbers beyond 64
// bits, booleans, null, lists and objects are of no use to either check.
struct Field {
    // Absent is what a field stays when its key never came; Other means the key came with a value
    // of no use. Nothing is converted between kinds: the text "5" stays Text, and 5.0 becomes
    // Other.
    enum class Kind { Absent, Integer, Text, Other };
    Kind kind = Kind::Absent;
    std::int64_t integer = 0;
    std::string text;

    static Field other() { return make(Kind::Other, 0, {}); }
    static Field of(std::int64_t v) { return make(Kind::Integer, v, {}); }
    static Field of(std::string v) { return make(Kind::Text, 0, std::move(v)); }
    std::optional<std::int64_t> asInteger() const {
        return kind == Kind::Integer ? std::optional<std::int64_t>(integer) : std::nullopt;
    }

private:
    static Field make(Kind k, std::int64_t i, std::string t) {
        Field f;
        f.kind = k;
        f.integer = i;
        f.text = std::move(t);
        return f;
    }
};

template <std::size_t N>
struct Member {
    bool object = false;
    std::array<Field, N> fields;
};

template <std::size_t N>
struct MemberList {
    // An answer of 1200 members read with a limit of 1000 gives count 1200 and 1000 kept, so the
    // difference is the number left unread.
    std::size_t count = 0;  // members in the answer, kept or not
    std::vector<Member<N>> kept;
};

// Reads an answer that must be a list of objects straight into the fields
// asked for, without building the document. A megabyte of small members
// costs one reading of the text; nesting deeper than any answer the service
// gives stops the reading where it starts, before anything deep is built
// (or later destroyed) on the event thread.
template <std::size_t N>
class MemberReader final : public nlohmann::json_sax<json> {
public:
    // Only the views are copied, so the text behind the names must outlive the reader; the callers
    // pass literals.
    MemberReader(const std::array<std::string_view, N>& names, std::size_t keep) : names_(names), keep_(keep) {}

    bool null() override { return value(Field::other()); }
    bool boolean(bool) override { return value(Field::other()); }
    bool number_integer(number_integer_t v) override { return value(Field::of(static_cast<std::int64_t>(v))); }
    bool number_unsigned(number_unsigned_t v) override {
        // The parser sends whole numbers without a minus sign here. One above 9223372036854775807
        // would turn negative in the cast, so it becomes Other and fails the integer checks like
        // any wrong type.
        if (v > static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max())) return value(Field::other());
        return value(Field::of(static_cast<std::int64_t>(v)));
    }
    bool number_float(number_float_t, const string_t&) override { return value(Field::other()); }
    bool string(string_t& v) override { return value(Field::of(std::move(v))); }
    bool binary(binary_t&) override { return value(Field::other()); }
    bool start_object(std::size_t) override { return open(true); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_array() override { return close(); }
    bool key(string_t& k) override {
        // Depth 1 is inside the list and depth 2 inside one of its members, so keys nested further
        // down are passed over. The index is cleared first, or the value of an unknown key would
        // land in a field. When a key is repeated, its last value stands.
        if (depth_ == 2) {
            field_ = -1;
            for (std::size_t i = 0; i < N; ++i)
                if (k == names_[i]) field_ = static_cast<int>(i);
        }
        return true;
    }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) override {
        fail(position, e.what());
        return false;
    }

    void fail(std::size_t position, std::string why) {
        failedAt = position;
        failure = std::move(why);
    }
    // The reader stopped without the parser's word: the answer is no list, or
    // nests too deep.
    bool stoppedItself() const { return !failure.empty(); }
    bool tooDeep() const { return tooDeep_; }

    MemberList<N> list;
    std::size_t failedAt = 0;
    std::string failure;

private:
    bool notAList(const char* kind) {
        fail(0, fmt::format("the answer is a JSON {}, not a list", kind));
        return false;
    }
    // A member past the limit is counted but gets no entry. keeping_ remembers that until the next
    // member, since its fields would otherwise overwrite those of the last one kept.
    void member(bool object) {
        ++list.count;
        keeping_ = list.kept.size() < keep_;
        if (keeping_) list.kept.push_back(Member<N>{object, {}});
    }
    bool value(Field v) {
        if (depth_ == 0) return notAList(v.kind == Field::Kind::Text ? "string" : "value");
        if (depth_ == 1) {
            member(false);
        } else if (depth_ == 2 && field_ >= 0) {
            if (keeping_) list.kept.back().fields[static_cast<std::size_t>(field_)] = std::move(v);
            field_ = -1;
        }
        return true;
    }
    bool open(bool object) {
        if (depth_ == 0 && object) return notAList("object");
        if (depth_ == 1) {
            member(object);
        } else if (depth_ == 2 && field_ >= 0) {
            // A list or object given for a wanted field marks it Other at once; what is inside
            // arrives at depth 3 or more, where value() ignores it.
            if (keeping_) list.kept.back().fields[static_cast<std::size_t>(field_)] = Field::other();
            field_ = -1;
        }
        if (++depth_ > eng::maxJsonDepth) {
            // The parser's start events carry no text position, so only a flag is set here and
            // decodeList works out the position afterwards.
            tooDeep_ = true;
            return false;
        }
        return true;
    }
    bool close() {
        --depth_;
        return true;
    }

    std::array<std::string_view, N> names_;
    std::size_t keep_;
    int depth_ = 0;
    int field_ = -1;
    bool keeping_ = false;
    bool tooDeep_ = false;
};

// Decodes a list; on failure logs "<prefix> at <position>: <message>". No
// exception of the JSON library leaves here: whatever it throws (a number
// beyond the range of a double, say) is an answer that could not be decoded.
template <std::size_t N>
std::optional<MemberList<N>> decodeList(const std::string& body, const std::array<std::string_view, N>& names,
                                        const char* prefix, eng::Logger& log) {
    MemberReader<N> reader(names, maxMembersPerAnswer);
    bool read = false;
    try {
        read = json::sax_parse(body, &reader);
    } catch (const json::exception& e) {
        reader.fail(0, e.what());
    }
    if (!read) {
        // A stop for depth leaves the failure text empty, so it has to be told apart before the
        // general message is chosen. A parse error or a root that is no list has already filled in
        // its own text.
        if (reader.tooDeep())
            reader.fail(eng::depthLimitPosition(body, eng::maxJsonDepth),
                        fmt::format("nested deeper than {} levels", eng::maxJsonDepth));
        else if (!reader.stoppedItself())
            reader.fail(0, "the answer could not be read");
        log.line(fmt::format("{} at {}: {}", prefix, reader.failedAt, reader.failure));
        return std::nullopt;
    }
    return std::move(reader.list);
}

// Why a mission text cannot be taken, or nothing. A text is shown on one
// line of a slot and in notifications; a NUL would cut it short wherever it
// goes next.
std::string textRefusal(const Field& text) {
    // An empty return value means the text is accepted. The kind is tested first because the other
    // kinds also hold an empty string, which would be reported as an empty text.
    if (text.kind != Field::Kind::Text) return "no text";
    const std::string& t = text.text;
    if (t.empty()) return "an empty text";
    if (t.size() > maxMissionTextBytes) return fmt::format("a text of {} bytes", t.size());
    if (t.find('\0') != std::string::npos) return "a text with a NUL";
    // U+2028 and U+2029 are the line and paragraph separators.
    if (t.find_first_of("\n\r") != std::string::npos || t.find("\xE2\x80\xA8") != std::string::npos ||
        t.find("\xE2\x80\xA9") != std::string::npos)
        return "a text with a line break";
    return {};
}

// For text the result is a view into the field, so the field must outlive it. Any kind but Text
// gives the integer, which is 0 for Absent and Other; callers check the kind first.
Msid msidOf(const Field& msid) {
    if (msid.kind == Field::Kind::Text) return std::string_view(msid.text);
    return msid.integer;
}

}  // namespace

bool isNetworkError(const ServiceAnswer& answer) { return answer.failed || answer.body == "ERROR"; }

std::string bodyForLog(std::string_view body) {
    if (body.size() <= maxLoggedBodyBytes) return std::string(body);
    return fmt::format("{}... ({} bytes)", eng::cutUtf8(body, maxLoggedBodyBytes), body.size());
}

// Slashes at the end go because the paths added later begin with one: " host/ " becomes "host" and
// then gets the scheme. A setting of only spaces and slashes ends up empty, the same as none.
std::string serviceBaseUrl(std::string_view host) {
    while (!host.empty() && (host.back() == '/' || host.back() == ' ')) host.remove_suffix(1);
    while (!host.empty() && host.front() == ' ') host.remove_prefix(1);
    if (host.empty()) return {};
    if (host.find("://") != std::string_view::npos) return std::string(host);
    return "https://" + std::string(host);
}

std::string newMissionsUrl(std::string_view baseUrl, std::int64_t sincedate, std::string_view uid,
                           std::optional<std::int64_t> after) {
    std::string url = fmt::format("{}/api/export.php?sincedate={}&uid={}", baseUrl, sincedate, urlEncode(uid));
    if (after) url += fmt::format("&after={}", *after);
    return url;
}

std::optional<std::int64_t> knownServiceMissionId(Database& db, std::optional<std::int64_t> preference) {
    std::optional<std::int64_t> known;
    // A preference out of range is ignored, not clamped: one far too high would make
    // storeNewMissions take later missions for old ones. With a preference of 35 and a stored id
    // of 40 the result is 40.
    if (preference && *preference >= 0 && *preference <= maxServiceMissionId) known = preference;
    if (const auto stored = ServiceMissionStore(db).highestServiceId()) known = std::max(known.value_or(0), *stored);
    return known;
}

std::string suggestionResultsUrl(std::string_view baseUrl, std::string_view uid) {
    return fmt::format("{}/api/suggest_xpcheck.php?uid={}", baseUrl, urlEncode(uid));
}

namespace {

// What storing a page of new missions did.
struct StoredPage {
    bool committed = false;
    std::size_t inserted = 0, skipped = 0;
    // known is the highest id before the page and highest the one after it; the caller compares
    // the two to see whether the page brought anything further on.
    std::optional<std::int64_t> known, highest;
};

// The page's missions in one transaction, on a connection of the write's own.
StoredPage storeNewMissions(Database& db, const MemberList<3>& list, std::optional<std::int64_t> preference,
                            eng::Logger& log) {
    // These index the fields in the order of the names given to decodeList, "level", "text", "id";
    // the two must change together.
    enum { Level, Text, Id };
    StoredPage out;
    const std::optional<std::int64_t> known = knownServiceMissionId(db, preference);
    out.known = known;
    // Kept apart from known, which stays fixed for the whole page. With known at 10 and ids
    // arriving as 12, 11, both are taken; comparing with the running highest would refuse 11.
    std::optional<std::int64_t> highest = known;
    Transaction tx(db);
    if (!tx.active()) {
        log.line("NewMissions: the new missions could not be stored");
        return out;
    }
    ServiceMissionStore missions(db);
    // This has to come before the first insert, whose statement names the service_id column and is
    // prepared at that point.
    if (!missions.ensureServiceIds()) {
        log.line("NewMissions: the missions table cannot take the service's ids; nothing stored");
        return out;
    }
    // A mission added to a level the player has already opened must be
    // drawable: only unlocking a level opens its Locked missions.
    const std::set<std::int64_t> unlocked = missions.unlockedLevels();
    std::set<std::int64_t> seen;
    std::size_t index = 0;
    for (const auto& member : list.kept) {
        ++index;
        // An id the service gives is only taken as one when it can be.
        std::optional<std::int64_t> id = member.fields[Id].asInteger();
        // A mission whose id is out of range is not refused for it: it can still be stored,
        // without an id, and does not move highest.
        if (id && (*id < 1 || *id > maxServiceMissionId)) id.reset();
        const auto level = member.fields[Level].asInteger();
        std::string why;
        // The first reason that fits is the one logged, and the order matters: level is only
        // dereferenced once it is known to be there. A member that is no object has no fields to
        // look at.
        if (!member.object)
            why = "not an object";
        else if (id && ((known && *id <= *known) || seen.contains(*id)))
            why = fmt::format("mission {} came before", *id);
        else if (!level)
            why = "no whole-number level";
        else if (*level < 1 || *level > 9)
            why = fmt::format("level {} is not 1 to 9", *level);
        else
            why = textRefusal(member.fields[Text]);
        // Added after the test above, or each id would match itself. Refused ids go in too, so a
        // second member with the same id is skipped.
        if (id) seen.insert(*id);
        if (!why.empty()) {
            ++out.skipped;
            log.line(fmt::format("NewMissions: member {} skipped: {}", index, why));
            // A mission the game refuses is refused for good: asking for it
            // again would bring the same.
            if (id) highest = std::max(highest.value_or(0), *id);
            continue;
        }
        const std::string& missionText = member.fields[Text].text;
        log.line(fmt::format("NEW MISSION: level:{}, text:{}", *level, missionText));
        const MissionStatus status = unlocked.contains(*level) ? MissionStatus::Available : MissionStatus::Locked;
        if (missions.insert(missionText, *level, status, id) == StepResult::Error) {
            log.line(fmt::format("NewMissions: insert failed: {}", missions.errorMessage()));
            if (classifySqlFailure(missions.errorCode()) == SqlFailure::OfTheDatabase) {
                // The page comes again whole at the next check, rather than
                // with a hole in it.
                log.line("NewMissions: the new missions could not be stored");
                out.inserted = 0;
                return out;
            }
            // Here only this row was refused, so the page goes on and its id counts as dealt with,
            // like that of a mission refused by the checks.
            ++out.skipped;
            if (id) highest = std::max(highest.value_or(0), *id);
            continue;
        }
        if (id) highest = std::max(highest.value_or(0), *id);
        ++out.inserted;
    }
    // The ids of these members were never kept, so highest does not cover them and a later request
    // by id can still bring them.
    if (list.count > list.kept.size()) {
        out.skipped += list.count - list.kept.size();
        log.line(fmt::format("NewMissions: only the first {} missions of an answer are taken; {} skipped",
                             maxMembersPerAnswer, list.count - list.kept.size()));
    }
    // SQLite can roll a transaction back by itself on some errors, so it must still be open before
    // the commit is tried.
    if (!tx.active() || !tx.commit()) {
        log.line("NewMissions: the new missions could not be stored");
        out.inserted = 0;
        return out;
    }
    out.committed = true;
    // Handed out only after the commit, so the preference never runs ahead of the missions
    // actually stored.
    out.highest = highest;
    return out;
}

}  // namespace

// done is called directly for a network error, an unreadable body or an empty list, and otherwise
// from the second callback of writeDatabase. A network error returns before the check is marked as
// made.
void handleNewMissionsAnswer(const ServiceAnswer& answer, SyncContext& context,
                             std::function<void(const NewMissionsResult&)> done) {
    auto& log = context.log();
    NewMissionsResult result;
    if (isNetworkError(answer)) {
        log.line("New Missions Check Network error: " + bodyForLog(answer.body));
        done(result);
        return;
    }
    log.line("New Missions Check NETWORK RESPONSE: " + bodyForLog(answer.body));
    // Before decoding: an answer that cannot be read still counts as a check.
    context.markNewMissionsChecked();

    auto list = decodeList<3>(answer.body, {"level", "text", "id"}, "NewMissions Decode failed", log);
    if (!list) {
        result.outcome = SyncOutcome::DecodeFailed;
        done(result);
        return;
    }
    result.outcome = SyncOutcome::Handled;
    if (list->count == 0) {
        done(result);
        return;
    }
    auto page = std::make_shared<const MemberList<3>>(std::move(*list));
    auto stored = std::make_shared<StoredPage>();
    // A context may run the write after this function has returned, so both callbacks share
    // ownership of what they use. The first fills stored and the second reads it once the write is
    // over. The preference is read here, on the caller's side, because the write may only touch
    // what it is handed.
    context.writeDatabase(
        [page, stored, preference = context.newMissionsHighestId()](Database& db, eng::Logger& writeLog) {
            *stored = storeNewMissions(db, *page, preference, writeLog);
        },
        [stored, result, done = std::move(done)]() mutable {
            // If the write never ran, stored still has its defaults and the result is Handled with
            // nothing inserted.
            result.skipped = stored->skipped;
            if (stored->committed) {
                result.inserted = stored->inserted;
                // With known at 10 and highest at 25 the caller gets 25 and asks again. A page of
                // old ids, or of missions without ids, leaves the two equal, which ends the asking
                // instead of fetching the same page for ever.
                if (stored->highest && stored->highest != stored->known) {
                    result.newHighestId = stored->highest;
                    result.askAgain = true;
                }
            }
            done(result);
        });
}

// Needs a context whose writeDatabase runs its second callback before returning, as the base class
// does: the callback writes to a local of this function.
NewMissionsResult handleNewMissionsAnswer(const ServiceAnswer& answer, SyncContext& context) {
    NewMissionsResult out;
    handleNewMissionsAnswer(answer, context, [&out, &context](const NewMissionsResult& r) {
        out = r;
        if (r.newHighestId) context.setNewMissionsHighestId(*r.newHighestId);
    });
    return out;
}

SuggestionResults handleSuggestionResultsAnswer(const ServiceAnswer& answer, SyncContext& context) {
    auto& log = context.log();
    SuggestionResults result;
    if (isNetworkError(answer)) {
        log.line("SuggestXPCheck Network error: " + bodyForLog(answer.body));
        return result;
    }
    log.line("SuggestXPCheck NETWORK RESPONSE: " + bodyForLog(answer.body));
    enum { Msid, Xp };
    auto list = decodeList<2>(answer.body, {"msid", "xp"}, "SuggestXPCheck Decode failed", log);
    if (!list) {
        result.outcome = SyncOutcome::DecodeFailed;
        return result;
    }
    result.outcome = SyncOutcome::Handled;
    if (list->count == 0) return result;
    auto db = context.openDatabase();
    if (!db) return result;
    // Locals are destroyed in reverse order, so the statements in the store and then the
    // transaction go before the connection they use.
    Transaction tx(*db);
    SuggestionResultStore results(*db);
    std::size_t index = 0;
    for (const auto& member : list->kept) {
        ++index;
        const Field& msid = member.fields[Msid];
        const auto xp = member.fields[Xp].asInteger();
        std::string why;
        if (!member.object)
            why = "not an object";
        else if (!((msid.kind == Field::Kind::Text && !msid.text.empty()) || msid.kind == Field::Kind::Integer))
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
        // Must run before record(), which makes the XP equal. A suggestion at 0 with a result of
        // 50 is found once; the same result again, in this answer or a later one, finds no row and
        // awards nothing.
        const SuggestionResultStore::Changed found = results.changed(msidOf(msid), *xp);
        for (int i = 0; i < found.rows; ++i) log.line("--> newXP");
        if (found.rows == 0) continue;
        std::string text(boundedText(found.firstText, maxSuggestionTextBytes));
        log.line("--> awarding now");
        // The award is per result, not per row: three rows sharing an msid give three log lines
        // above, but 50 XP is added once.
        result.xpAward += *xp;
        result.xpRows += 1;
        result.awards.push_back({std::move(text), *xp});
        if (std::string error; !results.record(msidOf(msid), *xp, error))
            log.line(fmt::format("SuggestXPCheck: recording failed: {}", error));
    }
    if (list->count > list->kept.size()) {
        result.skipped += list->count - list->kept.size();
        log.line(fmt::format("SuggestXPCheck: only the first {} results are read", maxMembersPerAnswer));
    }
    // After a failed commit the rows still hold their old XP, so the next answer finds them
    // changed again. Keeping the awards now would pay them twice.
    if (tx.active() && !tx.commit()) {
        log.line("SuggestXPCheck: the results could not be stored");
        result.xpAward = 0;
        result.xpRows = 0;
        result.awards.clear();
    }
    return result;
}

}  // namespace game
