#include "service/handlers.hpp"

#include <nlohmann/json.hpp>

#include <fstream>
#include <limits>
#include <string>
#include <system_error>

#include "service/device_secret.hpp"
#include "service/pages.hpp"
#include "service/text.hpp"
#include "service/upload.hpp"

namespace svc {
namespace fs = std::filesystem;

namespace {

// One answer of new missions: 500 of the longest texts the catalogue takes
// (500 bytes) are some 270 KB, a quarter of what a game reads in one answer.
constexpr std::size_t missionsPerPage = 500;
constexpr std::size_t maxMissionPageBytes = 512 * 1024;

// The game takes any failure, this body included, as "try again later".
Answer error(int status) { return Answer{status, "text/plain; charset=utf-8", "ERROR", {}}; }

Answer text(int status, std::string body) { return Answer{status, "text/plain; charset=utf-8", std::move(body), {}}; }

Answer json(const nlohmann::json& j) {
    // Compact output with UTF-8 left unescaped. The replace handler puts U+FFFD in place of
    // invalid bytes; the default one would make dump() throw a type that route() does not catch.
    return Answer{200, "application/json", j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), {}};
}

Answer html(int status, std::string body) {
    Answer a{status, "text/html; charset=utf-8", std::move(body), {}};
    // Pages carry their stylesheet inline, so a policy that forbids inline styles would leave them
    // unstyled.
    a.headers.emplace_back("Content-Security-Policy", pageSecurityPolicy);
    a.headers.emplace_back("X-Content-Type-Options", "nosniff");
    a.headers.emplace_back("Referrer-Policy", "no-referrer");
    return a;
}

// A uid the game sends: the device id.
std::optional<std::string_view> uidOf(const Request& req) {
    const auto uid = req.param("uid");
    // A missing uid and a malformed one look the same to callers, which answer 400 for both. The
    // returned view points into `req`.
    if (!uid || !isDeviceId(*uid)) return std::nullopt;
    return uid;
}

// Why a request may not act for `uid`, or nothing when it may. A secret
// comes with every request of a game that has one; the first one seen binds
// it. Checked last, so that only a request that would otherwise be carried
// out binds a secret.
std::optional<Answer> refusalFor(Context& ctx, const Request& req, std::string_view uid) {
    const auto secret = req.header(deviceSecretHeader);
    const auto bound = ctx.store.boundSecretHash(uid);
    if (!secret) {
        if (bound) return error(403);
        return std::nullopt;
    }
    if (!isDeviceSecret(*secret)) return error(400);
    const std::string hash = deviceSecretHash(*secret);
    if (!sameHash(bound ? *bound : ctx.store.bindDeviceSecret(uid, hash, ctx.now()), hash)) return error(403);
    return std::nullopt;
}

// A report text is shown on pages and in the operator's terminal, and kept
// in a store that cannot hold a NUL byte.
bool isReportText(std::string_view text, const Limits& limits) {
    return text.size() <= limits.maxReportTextBytes && isValidUtf8(text) && text.find('\0') == std::string_view::npos;
}

}  // namespace

fs::path uploadDirIn(const fs::path& dataDir) { return dataDir / "upload_drop"; }

std::size_t sweepPartialUploads(const fs::path& uploadDir, fs::file_time_type::duration age) {
    std::size_t removed = 0;
    std::error_code ec;
    const auto before = fs::file_time_type::clock::now() - age;
    for (fs::directory_iterator it(uploadDir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const bool partial =
            name.find(".jpg.tmp-") != std::string::npos || name.find(".jpg.part-") != std::string::npos;
        if (!partial || !it->is_regular_file(ec)) continue;
        const auto written = fs::last_write_time(it->path(), ec);
        if (!ec && written < before && fs::remove(it->path(), ec)) ++removed;
    }
    return removed;
}

Answer newMissions(Context& ctx, const Request& req) {
    const auto since = req.param("sincedate");
    const auto sinceValue = since ? parseInteger(*since) : std::nullopt;
    if (!sinceValue) return error(400);
    if (const auto uid = req.param("uid"); uid && !isDeviceId(*uid)) return error(400);
    const auto afterText = req.param("after");
    const auto after = afterText ? parseInteger(*afterText) : std::nullopt;
    if (afterText && (!after || *after < 0)) return error(400);
    // A backlog comes a page at a time, in id order, each page well inside
    // what any game takes in one answer. A game that sends `after` (the
    // highest id it holds) gets the ids above it, whatever its clock says,
    // and asks again until a page brings nothing.
    MissionPage page;
    page.limit = missionsPerPage;
    std::int64_t from = std::numeric_limits<std::int64_t>::min();
    if (after) {
        page.afterId = *after;
    } else {
        // An older game sends back the time it got the last answer.
        // Answering the seconds from that one up to the one before now makes
        // the windows meet exactly: a mission added in the very second of an
        // answer comes with the next one, neither twice nor never.
        from = *sinceValue - 1;
        page.before = ctx.now();
    }
    std::string body = "[";
    for (const CatalogueMission& m : ctx.store.missionsSince(from, page)) {
        // The bytes an object {"id","level","text"} dumps to, without building
        // one: this answer is the service's most frequent.
        const std::string member =
            "{\"id\":" + std::to_string(m.id) + ",\"level\":" + std::to_string(m.level) +
            ",\"text\":" + nlohmann::json(m.text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + '}';
        if (body.size() > 1 && body.size() + member.size() + 2 > maxMissionPageBytes) break;
        if (body.size() > 1) body += ',';
        body += member;
    }
    body += ']';
    return Answer{200, "application/json", std::move(body), {}};
}

Answer suggestionResults(Context& ctx, const Request& req) {
    const auto uid = uidOf(req);
    if (!uid) return error(400);
    if (auto refused = refusalFor(ctx, req, *uid)) return *refused;
    nlohmann::json list = nlohmann::json::array();
    for (const SuggestionResult& r : ctx.store.resultsFor(*uid)) list.push_back({{"msid", r.msid}, {"xp", r.xp}});
    return json(list);
}

Answer submitSuggestion(Context& ctx, const Request& req) {
    const auto suggestion = req.param("text");
    const auto uid = uidOf(req);
    const std::string_view extra = req.param("extra").value_or("");
    if (!suggestion || !uid) return error(400);
    if (suggestion->empty() || suggestion->size() > ctx.limits.maxSuggestionBytes || !isValidUtf8(*suggestion))
        return error(400);
    if (extra.size() > ctx.limits.maxExtraBytes || !isValidUtf8(extra) || hasControlBytes(extra)) return error(400);
    if (auto refused = refusalFor(ctx, req, *uid)) return *refused;
    NewSuggestion s{std::string(*uid), std::string(*suggestion), std::string(extra), ctx.now()};
    const std::int64_t id = ctx.store.addSuggestion(s);
    return text(200, "MSID:" + std::to_string(id));
}

Answer uploadReportImage(Context& ctx, const Request& req) {
    const auto filename = req.header("filename");
    const auto name = filename ? parseUploadName(*filename) : std::nullopt;
    if (!name) return error(400);
    // The headers must describe the same photo the name does: nobody files a
    // photo under another device's name by accident.
    const auto userId = req.header("user_id");
    const auto missionId = req.header("mission_id");
    if (!userId || *userId != name->deviceId) return error(400);
    if (!missionId || parseInteger(*missionId) != name->missionId) return error(400);
    const std::string_view type = req.header("content-type").value_or("");
    if (req.body.size() > ctx.limits.maxUploadBytes) return error(413);
    // The game sends a form with the text beside the photo; older games
    // send the photo alone and the text in a header.
    std::string reportText, formPhoto;
    const bool isForm = isReportFormType(type);
    if (isForm) {
        auto form = parseReportForm(req.body, type);
        if (!form) return error(400);
        reportText = std::move(form->reportText);
        formPhoto = std::string(form->photo);
    } else {
        if (type.substr(0, type.find(';')) != "image/jpeg") return error(415);
        reportText = percentDecode(req.header("report_text").value_or(""));
    }
    const std::string& photo = isForm ? formPhoto : req.body;
    // Everything is checked before the photo is written: a refused upload
    // leaves the photo of an earlier one as it was.
    if (!isReportText(reportText, ctx.limits)) return error(400);
    switch (checkJpeg(photo)) {
        case JpegCheck::Whole:
            break;
        case JpegCheck::TooManyPixels:
            return error(413);
        case JpegCheck::NotJpeg:
        case JpegCheck::CutShort:
            return error(415);
    }
    if (auto refused = refusalFor(ctx, req, name->deviceId)) return *refused;

    // The game takes "OK" for a photo kept: it is synced, renamed over the
    // old one and the rename synced before the answer, so a power cut right
    // after it still leaves this photo, and one before it the old one whole.
    if (!durable::writeFileAtomically(ctx.uploadDir / *filename, photo, {}, ctx.files, 0644)) {
        if (ctx.log) ctx.log("an uploaded photo could not be written to " + ctx.uploadDir.string());
        return error(500);
    }
    ctx.store.saveReport(NewReport{std::string(*filename), name->deviceId, name->missionId, std::move(reportText),
                                   static_cast<std::int64_t>(photo.size()), ctx.now()});
    return text(200, "OK");
}

Answer sharedPhoto(Context& ctx, const Request& req) {
    constexpr std::string_view prefix = "/api/upload_drop/";
    // Needs a path at least as long as the prefix, or substr() throws; route() passes on longer
    // ones only.
    const std::string_view filename = std::string_view(req.path).substr(prefix.size());
    // The name is checked before it is joined to the folder, so a partial file or other name the
    // parser refuses gets the same 404 as a missing photo.
    if (!parseUploadName(filename)) return html(404, notFoundPage());
    std::ifstream in(ctx.uploadDir / std::string(filename), std::ios::binary);
    if (!in) return html(404, notFoundPage());
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Answer a{200, "image/jpeg", std::move(bytes), {}};
    a.headers.emplace_back("X-Content-Type-Options", "nosniff");
    // Caches may keep a photo for 300 seconds, so one replaced under the same name can show its
    // old picture for five minutes.
    a.headers.emplace_back("Cache-Control", "public, max-age=300");
    return a;
}

Answer loginCallback(Context& ctx, const Request& req) {
    LoginCallback cb;
    const auto keep = [&](std::string_view key) -> std::optional<std::string> {
        const auto v = req.param(key);
        // An oversized value is dropped whole, not cut, and the page then treats it as not sent.
        if (!v || v->size() > ctx.limits.maxLoginValueBytes) return std::nullopt;
        return std::string(*v);
    };
    cb.token = keep("oauth_token");
    cb.verifier = keep("oauth_verifier");
    // Presence alone counts, even with an empty value.
    cb.denied = req.param("denied").has_value();
    return html(200, loginCallbackPage(cb));
}

Answer bestReports(Context& ctx, const Request&) {
    return html(200, bestReportsPage(ctx.store.reports(ReportFilter::Featured, ctx.limits.featuredOnPage)));
}

Answer home(Context&, const Request&) { return html(200, homePage()); }

bool mayWait(const Context& ctx, const Request& req) {
    return ctx.store.remote() || req.method == "PUT" || req.path == "/api/suggest.php";
}

Answer route(Context& ctx, const Request& req) {
    using Handler = Answer (*)(Context&, const Request&);
    struct Route {
        std::string_view path;
        bool prefix;
        std::string_view method;
        Handler handler;
    };
    // Each path stands here once, so the first match settles the request and a wrong method can be
    // answered with 405 without looking further.
    static constexpr Route routes[] = {
        {"/", false, "GET", home},
        {"/social.php", false, "GET", bestReports},
        {"/api/export.php", false, "GET", newMissions},
        {"/api/suggest_xpcheck.php", false, "GET", suggestionResults},
        {"/api/suggest.php", false, "GET", submitSuggestion},
        {"/api/send_report_image.php", false, "PUT", uploadReportImage},
        {"/api/tweetcallback.php", false, "GET", loginCallback},
        {"/api/upload_drop/", true, "GET", sharedPhoto},
    };
    // HEAD runs the GET handler in full, and the answer still holds the body.
    const std::string_view method = req.method == "HEAD" ? std::string_view("GET") : std::string_view(req.method);
    for (const Route& r : routes) {
        // A prefix row needs something after the prefix: "/api/upload_drop/" alone falls through
        // to the 404.
        const bool match =
            r.prefix ? (req.path.size() > r.path.size() && req.path.starts_with(r.path)) : req.path == r.path;
        if (!match) continue;
        if (method != r.method) {
            Answer a = text(405, "Method Not Allowed");
            a.headers.emplace_back("Allow", r.method == "GET" ? "GET, HEAD" : std::string(r.method));
            return a;
        }
        try {
            return r.handler(ctx, req);
        } catch (const StoreError& e) {
            if (ctx.log) ctx.log(std::string("store failed: ") + e.what());
            return error(500);
        }
    }
    return html(404, notFoundPage());
}

}  // namespace svc
