// Every request the game sends, through the real server on a loopback port.

#include <nlohmann/json.hpp>

#include <fstream>
#include <mutex>
#include <set>

#include "service_fixture.hpp"

namespace svctest {
namespace {

// The game's encoding of a query value: letters, digits kept, blank "+",
// everything else %XX.
std::string urlEncode(const std::string& s) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : s) {
        // isalnum is undefined for negative values, which the bytes of UTF-8 letters are where
        // char is signed.
        const auto c = static_cast<unsigned char>(ch);
        if (std::isalnum(c)) {
            out += ch;
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            // High half first, then low: "/" is 0x2F and becomes %2F, and é, two bytes in UTF-8,
            // becomes %C3%A9.
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

const std::string device = "0123456789abcdef0123456789abcdef";

// Only the text and the extra field are encoded. The uid goes in as it is, so it must consist of
// characters that need no encoding.
std::string submitPath(const std::string& text, const std::string& uid = device) {
    return "/api/suggest.php?text=" + urlEncode(text) + "&uid=" + uid +
           "&extra=" + urlEncode("iOS/Apple/iPhone/320/480");
}

std::int64_t msidOf(const std::string& body) {
    // rfind from position 0 can match only at the start, so this is a prefix test. It does not
    // stop the helper: for the body "ERROR" the substring below is empty and stoll throws, which
    // ends the test as failed.
    EXPECT_EQ(body.rfind("MSID:", 0), 0u) << body;
    return std::stoll(body.substr(5));
}

using Endpoints = EachStoreFixture;

TEST_P(Endpoints, NewMissionsSinceADate) {
    store().addMissions(4, {"Say \"hi\"; to a bus driver", "Wave"}, 1000);
    store().addMissions(5, {"Hug a tree"}, 2000);
    // Has to lie after both batches, since missions stamped with the current second or later are
    // held back.
    now = 5000;
    auto c = client();

    auto all = c.Get("/api/export.php?sincedate=0&uid=" + device);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->status, 200);
    EXPECT_EQ(all->get_header_value("Content-Type"), "application/json");
    const auto list = nlohmann::json::parse(all->body);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]["level"], 4);
    EXPECT_EQ(list[0]["text"], "Say \"hi\"; to a bus driver");
    EXPECT_EQ(list[2]["level"], 5);

    // One second past the first batch: the two missions of 1000 drop out and the one of 2000
    // stays.
    auto later = c.Get("/api/export.php?sincedate=1001&uid=" + device);
    ASSERT_TRUE(later);
    EXPECT_EQ(nlohmann::json::parse(later->body).size(), 1u);
    auto none = c.Get("/api/export.php?sincedate=2001&uid=" + device);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->body, "[]");
}

TEST_P(Endpoints, NewMissionsOfTheAnswersOwnSecondComeNextTime) {
    // The game keeps the time of each answer and sends it back next time.
    auto c = client();
    // Gives the number of missions a game gets when it sends `since` as the time of its last
    // answer; the clock is whatever `now` holds at the call.
    const auto count = [&](std::int64_t since) {
        return nlohmann::json::parse(
                   c.Get("/api/export.php?sincedate=" + std::to_string(since) + "&uid=" + device)->body)
            .size();
    };
    now = 3000;
    store().addMissions(2, {"Added before the answer"}, 3000);
    // The window includes its start and excludes the current second: here it runs from 0 up to but
    // not including 3000. Handing out the first mission now would either repeat it next time or,
    // with an exclusive start, lose the one added later in the same second.
    EXPECT_EQ(count(0), 0u);  // the answer's own second waits
    store().addMissions(2, {"Added after the answer, same second"}, 3000);
    now = 3600;
    // The window is now 3000 to 3599 and takes in both missions stamped 3000.
    EXPECT_EQ(count(3000), 2u);  // both, once
    // Starting from 3600 leaves nothing, so neither mission is delivered twice.
    EXPECT_EQ(count(3600), 0u);
}

TEST_P(Endpoints, SubmitThenResultsAfterTheOperatorDecides) {
    auto c = client();
    // The quotes, the & and the two-byte é would cut or garble the query if either side got the
    // encoding wrong.
    const std::string typed = "Tell a stranger's dog \"good boy\" & smile at the café";
    auto sent = c.Get(submitPath(typed));
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->status, 200);
    const std::int64_t first = msidOf(sent->body);
    const std::int64_t second = msidOf(c.Get(submitPath("Climb a hill at sunrise"))->body);
    EXPECT_NE(first, second);

    const auto stored = store().suggestion(first);
    ASSERT_TRUE(stored);
    // The text is kept as typed; escaping is left to the pages that show it.
    EXPECT_EQ(stored->text, typed);
    EXPECT_EQ(stored->extra, "iOS/Apple/iPhone/320/480");
    EXPECT_EQ(stored->uid, device);

    // Waiting suggestions are not results yet.
    EXPECT_EQ(c.Get("/api/suggest_xpcheck.php?uid=" + device)->body, "[]");
    store().decideSuggestion(first, 15, now);
    // Zero XP is still a decision, so it must show up in the results as 0 and not be left out as
    // if still waiting.
    store().decideSuggestion(second, 0, now);
    auto results = c.Get("/api/suggest_xpcheck.php?uid=" + device);
    ASSERT_TRUE(results);
    EXPECT_EQ(results->get_header_value("Content-Type"), "application/json");
    // Comparing parsed JSON ignores spacing and the order of keys, but the order of the two
    // results still counts.
    EXPECT_EQ(nlohmann::json::parse(results->body),
              nlohmann::json::parse("[{\"msid\":" + std::to_string(first) +
                                    ",\"xp\":15},{\"msid\":" + std::to_string(second) + ",\"xp\":0}]"));
    // Another player sees none of them.
    EXPECT_EQ(c.Get("/api/suggest_xpcheck.php?uid=ffff")->body, "[]");
}

TEST_P(Endpoints, BadQueriesAnswerError) {
    // Both are too long for their field yet leave the whole address short enough to be read, so
    // the answer is 400 and not the 414 that an address of 9,000 bytes gets.
    const std::string longText(2001, 'a');
    const std::string longExtra(301, 'x');
    // Each row breaks one rule and is otherwise well formed, so a wrong answer points at one
    // check. %FF%FE is not valid UTF-8, and %0A puts a line break into the extra field.
    const std::string paths[] = {
        "/api/export.php?uid=" + device,                 // no sincedate
        "/api/export.php?sincedate=soon&uid=" + device,  // not a number
        "/api/export.php?sincedate=0&uid=a/b",           // not a device id
        "/api/suggest_xpcheck.php",                      // no uid
        "/api/suggest_xpcheck.php?uid=" + std::string(65, 'a'),
        "/api/suggest.php?uid=" + device,            // no text
        "/api/suggest.php?text=&uid=" + device,      // empty text
        "/api/suggest.php?text=Hello+there+friend",  // no uid
        "/api/suggest.php?text=" + longText + "&uid=" + device,
        "/api/suggest.php?text=Hello+there+friend&uid=" + device + "&extra=" + longExtra,
        "/api/suggest.php?text=%FF%FE+broken+bytes&uid=" + device,
        "/api/suggest.php?text=Hello+there+friend&uid=" + device + "&extra=a%0Ab",
    };
    auto c = client();
    for (const std::string& p : paths) {
        auto r = c.Get(p);
        ASSERT_TRUE(r) << p;
        EXPECT_EQ(r->status, 400) << p;
        EXPECT_EQ(r->body, "ERROR") << p;
    }
    // A refusal must come before anything is stored, also for the rows where just the extra field
    // is bad.
    EXPECT_TRUE(store().waitingSuggestions(10).empty());
}

TEST_P(Endpoints, UnknownPathsAndWrongMethods) {
    auto c = client();
    EXPECT_EQ(c.Get("/api/nothing.php")->status, 404);
    // Addresses match in full: the page is /social.php, and its name without the ending is
    // unknown.
    EXPECT_EQ(c.Get("/social")->status, 404);
    EXPECT_EQ(c.Get("/api/upload_drop/")->status, 404);
    auto put = c.Put("/api/export.php", "x", "text/plain");
    ASSERT_TRUE(put);
    EXPECT_EQ(put->status, 405);
    // A known path with a wrong method gets 405 and a list of what it takes, where an unknown path
    // gets 404. Paths that take GET take HEAD as well.
    EXPECT_EQ(put->get_header_value("Allow"), "GET, HEAD");
    auto get = c.Get("/api/send_report_image.php");
    ASSERT_TRUE(get);
    EXPECT_EQ(get->status, 405);
    EXPECT_EQ(get->get_header_value("Allow"), "PUT");
    EXPECT_EQ(c.Post("/api/suggest.php", "text=x", "application/x-www-form-urlencoded")->status, 405);
    EXPECT_EQ(c.Delete("/social.php")->status, 405);
    EXPECT_EQ(c.Head("/")->status, 200);
    // Past the address limit the request is not even read.
    auto tooLong = c.Get("/api/suggest.php?text=" + std::string(9000, 'a') + "&uid=" + device);
    ASSERT_TRUE(tooLong);
    EXPECT_EQ(tooLong->status, 414);
    EXPECT_EQ(tooLong->body, "ERROR");
}

TEST_P(Endpoints, ASecondServiceCannotShareThePort) {
    std::ostringstream out;
    svc::LineLog log(out);
    // Shares the store and the upload folder with the running service, so the port is what the two
    // compete for.
    svc::Context ctx{store(), uploadDir(), [] { return std::int64_t{0}; }, {}, {}};
    svc::ServerOptions options;
    options.port = port();
    svc::Server second(ctx, log, options);
    // If both sockets allowed port reuse, the system could let the second bind and split
    // connections between the two, so bind has to report failure.
    EXPECT_FALSE(second.bind());
}

TEST_P(Endpoints, UploadIsServedAtItsSharedAddress) {
    const std::string photo = makeJpeg(64, 48);
    // The name must agree with the two other headers: device id, "_mimage_", mission number,
    // ".jpg".
    const std::string name = device + "_mimage_42.jpg";
    auto up = upload(name, device, "42", photo, headerEncode("Found a <b>frog</b> & \"named\" it"));
    ASSERT_TRUE(up);
    EXPECT_EQ(up->status, 200);

    auto got = client().Get("/api/upload_drop/" + name);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, 200);
    EXPECT_EQ(got->get_header_value("Content-Type"), "image/jpeg");
    EXPECT_EQ(got->get_header_value("X-Content-Type-Options"), "nosniff");
    // The photo comes back byte for byte; the service does not encode it again.
    EXPECT_EQ(got->body, photo);

    const auto report = store().reportByFilename(name);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->text, "Found a <b>frog</b> & \"named\" it");
    EXPECT_EQ(report->missionId, 42);
    EXPECT_EQ(report->uid, device);

    // A second upload of the same report replaces the photo.
    const std::string other = makeJpeg(32, 32, 10, 10, 10);
    ASSERT_EQ(upload(name, device, "42", other)->status, 200);
    EXPECT_EQ(client().Get("/api/upload_drop/" + name)->body, other);
    // One file after two uploads: the second took the place of the first and no partial file
    // stayed behind.
    EXPECT_EQ(filesUnder(uploadDir()), 1u);
    EXPECT_EQ(client().Get("/api/upload_drop/" + device + "_mimage_43.jpg")->status, 404);
}

// A report the game takes may be 4,000 bytes of any letters: as a form its
// text is in the body, where no header limit reaches it; the header form of
// older games still works for what fits.
TEST_P(Endpoints, ALongNonLatinReportUploadsAsAForm) {
    const std::string photo = makeJpeg(64, 48);
    const std::string name = device + "_mimage_7.jpg";
    std::string text;
    // 1,333 letters of three bytes each make 3,999 bytes, just under the 4,000 a report may have.
    for (int i = 0; i < 1333; ++i) text += "\xE3\x81\x82";  // あ, 3,999 bytes
    const std::string body =
        "--plumoraB\r\nContent-Disposition: form-data; name=\"report_text\"\r\n"
        "Content-Type: text/plain; charset=utf-8\r\n\r\n" +
        text +
        "\r\n--plumoraB\r\nContent-Disposition: form-data; name=\"photo\"; "
        "filename=\"" +
        name + "\"\r\nContent-Type: image/jpeg\r\n\r\n" + photo + "\r\n--plumoraB--\r\n";
    // The text argument is empty, so the stored text can have come from the form alone.
    auto up = upload(name, device, "7", body, "", "multipart/form-data; boundary=plumoraB");
    ASSERT_TRUE(up);
    EXPECT_EQ(up->status, 200);
    EXPECT_EQ(client().Get("/api/upload_drop/" + name)->body, photo);
    const auto report = store().reportByFilename(name);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->text, text);

    // A form that is not the game's stores nothing new.
    EXPECT_EQ(upload(device + "_mimage_8.jpg", device, "8", photo, "", "multipart/form-data; boundary=x")->status, 400);
    EXPECT_FALSE(store().reportByFilename(device + "_mimage_8.jpg"));
    // The old form, the text in a header.
    ASSERT_EQ(upload(name, device, "7", photo, headerEncode("short one"))->status, 200);
    // The later upload replaces the text as well as the photo.
    EXPECT_EQ(store().reportByFilename(name)->text, "short one");
}

TEST_P(Endpoints, UploadNamesThatAreNotTheGamesAreRefused) {
    const std::string photo = makeJpeg(16, 16);
    struct Case {
        std::string filename, userId, missionId;
    };
    // The explicit length keeps the bytes after the embedded NUL. Built from a plain C string the
    // name would end at ".jpg" and be a valid one.
    const std::string nul("abc_mimage_1.jpg\0.png", 22);
    // In many rows the user and mission headers agree with the file name, as with /tmp/abc, so
    // comparing them is not enough: the form of the id and of the number has to be checked too.
    // Other rows have a sound name that belongs to another device or mission.
    const Case cases[] = {
        {"../abc_mimage_1.jpg", "abc", "1"},
        {"..%2Fabc_mimage_1.jpg", "abc", "1"},
        {"abc/../../abc_mimage_1.jpg", "abc", "1"},
        {"/etc/abc_mimage_1.jpg", "abc", "1"},
        {"/tmp/abc_mimage_1.jpg", "/tmp/abc", "1"},
        {"abc_mimage_1.jpg/..", "abc", "1"},
        {"abc_mimage_1.png", "abc", "1"},
        {"abc_mimage_1.jpeg", "abc", "1"},
        {"abc_mimage_1.JPG", "abc", "1"},
        {"abc_mimage_1.jpg.php", "abc", "1"},
        {"abc_mimage_1.jpg.part-1", "abc", "1"},
        {"abc_mimage_.jpg", "abc", ""},
        {"abc_mimage_x1.jpg", "abc", "1"},
        {"abc_mimage_-1.jpg", "abc", "-1"},
        {"abc_mimage_1234567890123456789.jpg", "abc", "1234567890123456789"},
        {"_mimage_1.jpg", "", "1"},
        {"a.b_mimage_1.jpg", "a.b", "1"},
        {"a_b_mimage_1.jpg", "a_b", "1"},
        {"a b_mimage_1.jpg", "a b", "1"},
        {"ab%00_mimage_1.jpg", "ab%00", "1"},
        {"\xc3\xa9t\xc3\xa9_mimage_1.jpg", "\xc3\xa9t\xc3\xa9", "1"},
        {std::string(65, 'a') + "_mimage_1.jpg", std::string(65, 'a'), "1"},
        {"mimage_1.jpg", "", "1"},
        {"abc_mimage_1.jpg", "abd", "1"},  // the name is another device's
        {"abc_mimage_1.jpg", "abc", "2"},  // ... or another mission's
        {"", "abc", "1"},
    };
    for (const Case& c : cases) {
        auto r = upload(c.filename, c.userId, c.missionId, photo);
        ASSERT_TRUE(r) << c.filename;
        EXPECT_EQ(r->status, 400) << c.filename;
    }
    // The NUL byte goes on the wire as it is.
    const std::string raw = "PUT /api/send_report_image.php HTTP/1.1\r\nHost: x\r\nfilename: " + nul +
                            "\r\nuser_id: abc\r\nmission_id: 1\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                            std::to_string(photo.size()) + "\r\nConnection: close\r\n\r\n" + photo;
    // Written straight to the socket, so the NUL reaches the server inside the header value.
    const int status = rawStatus(port(), raw);
    EXPECT_TRUE(status == 400) << status;

    // Nothing but the database anywhere in the data directory, nothing beside it.
    for (const auto& e : fs::recursive_directory_iterator(dataDir())) {
        if (e.is_regular_file()) {
            // A prefix test, because SQLite may keep companion files such as a journal beside the
            // database, named after it.
            EXPECT_EQ(e.path().filename().string().rfind(svc::sqliteFileName, 0), 0u) << e.path();
        }
    }
    EXPECT_FALSE(fs::exists("/etc/abc_mimage_1.jpg"));
    EXPECT_FALSE(fs::exists("/tmp/abc_mimage_1.jpg"));
    EXPECT_FALSE(fs::exists(dataDir().parent_path() / "abc_mimage_1.jpg"));
    // No database row either: a refused upload must not leave a report without its photo.
    EXPECT_TRUE(store().reports(svc::ReportFilter::All, 10).empty());
}

TEST_P(Endpoints, SharedPhotoAddressesOutsideTheFolderAreNotFound) {
    // A real file with a name of the accepted form, outside the upload folder. Without it, a 404
    // could just mean that there was nothing to find.
    std::ofstream(dataDir() / "secret_mimage_1.jpg") << "not for you";
    const std::string paths[] = {
        "/api/upload_drop/../secret_mimage_1.jpg",
        "/api/upload_drop/..%2Fsecret_mimage_1.jpg",
        "/api/upload_drop/%2E%2E/secret_mimage_1.jpg",
        "/api/upload_drop/../plumora-service.db",
        "/api/upload_drop//etc/passwd",
        "/api/upload_drop/secret_mimage_1.jpg%00.png",
    };
    for (const std::string& p : paths) {
        // Sent raw so that the dots, slashes and percent escapes arrive exactly as written, with
        // no client tidying the path first.
        const int status = rawStatus(port(), "GET " + p + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        // Either refusal will do: 400 for a target rejected as malformed, 404 for one that names
        // no shared photo.
        EXPECT_TRUE(status == 404 || status == 400) << p << " gave " << status;
    }
}

TEST(PartialUploads, OnlyOldPartialFilesAreSwept) {
    TempDir dir;
    // The stream is a temporary and closes at the end of its statement. The time is set after
    // that, as a later flush would make the file new again.
    const auto write = [&](const std::string& name, std::chrono::hours age) {
        std::ofstream(dir.path() / name) << "x";
        fs::last_write_time(dir.path() / name, fs::file_time_type::clock::now() - age);
    };
    write("abc_mimage_1.jpg.part-123", std::chrono::hours(3));  // left by a crash
    write("abc_mimage_2.jpg.part-456", std::chrono::hours(0));  // an upload in flight
    write("abc_mimage_3.jpg", std::chrono::hours(3));           // a finished photo
    write("abc_mimage_4.jpg.tmp-0123abcd4567ef89", std::chrono::hours(3));
    write("abc_mimage_5.jpg.tmp-89abcdef01234567", std::chrono::hours(0));
    // With a limit of one hour, the two partial files aged three hours go, one of each naming
    // pattern: ".part-" and ".tmp-".
    EXPECT_EQ(svc::sweepPartialUploads(dir.path(), std::chrono::hours(1)), 2u);
    EXPECT_FALSE(fs::exists(dir.path() / "abc_mimage_1.jpg.part-123"));
    EXPECT_FALSE(fs::exists(dir.path() / "abc_mimage_4.jpg.tmp-0123abcd4567ef89"));
    EXPECT_TRUE(fs::exists(dir.path() / "abc_mimage_5.jpg.tmp-89abcdef01234567"));
    EXPECT_TRUE(fs::exists(dir.path() / "abc_mimage_2.jpg.part-456"));
    // As old as the swept ones but without a partial suffix: age alone must not cost a finished
    // photo.
    EXPECT_TRUE(fs::exists(dir.path() / "abc_mimage_3.jpg"));
}

TEST_P(Endpoints, UploadsMustBeJpegsWithinTheLimit) {
    const std::string name = device + "_mimage_7.jpg";
    const std::string jpeg = makeJpeg(40, 30);
    // Twenty bytes of a real JPEG still begin with the right marker, so looking at the first bytes
    // is not enough to refuse this one.
    std::string truncated = jpeg.substr(0, 20);
    // The opening bytes of a JPEG followed by plain text, for the same reason.
    std::string fakeHeader = "\xff\xd8\xff\xe0 this is not a picture";
    // The first five rows have the right type and a bad body; the last two have a good body and a
    // wrong type. Both halves must hold for an upload to be taken.
    const std::pair<std::string, std::string> bad[] = {
        {"<html><script>alert(1)</script></html>", "image/jpeg"},
        {std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, '\0'), "image/jpeg"},
        {fakeHeader, "image/jpeg"},
        {truncated, "image/jpeg"},
        {"", "image/jpeg"},
        {jpeg, "text/html"},
        {jpeg, "application/octet-stream"},
    };
    for (const auto& [body, type] : bad) {
        auto r = upload(name, device, "7", body, "", type);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 415) << type << " " << body.size();
    }
    // Counts all files in the folder, so a partial file left by a refused upload would show up
    // here as well.
    EXPECT_EQ(filesUnder(uploadDir()), 0u);

    // Past the limit: refused before the body is taken.
    std::string huge = jpeg;
    // One byte more than allowed; with the test at exactly the limit further down, this pins the
    // boundary from both sides.
    huge.resize(limits.maxUploadBytes + 1, '\0');
    auto big = upload(name, device, "7", huge);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->status, 413);
    EXPECT_EQ(big->body, "ERROR");
    EXPECT_EQ(filesUnder(uploadDir()), 0u);

    // Up to the limit is fine: a JPEG may carry trailing bytes.
    std::string atLimit = jpeg;
    atLimit.resize(limits.maxUploadBytes, '\0');
    auto fits = upload(name, device, "7", atLimit);
    ASSERT_TRUE(fits);
    EXPECT_EQ(fits->status, 200);
}

TEST_P(Endpoints, LoginCallbackShowsTheVerifierEscaped) {
    auto c = client();
    auto ok = c.Get("/api/tweetcallback.php?oauth_token=tok&oauth_verifier=AbC123xyz");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
    EXPECT_NE(ok->get_header_value("Content-Type").find("text/html"), std::string::npos);
    EXPECT_NE(ok->body.find("AbC123xyz"), std::string::npos);
    EXPECT_NE(ok->get_header_value("Content-Security-Policy").find("default-src 'none'"), std::string::npos);

    // The verifier decodes to a script element and must come back as visible text.
    auto hostile = c.Get("/api/tweetcallback.php?oauth_token=t&oauth_verifier=%3Cscript%3Ealert(1)%3C%2Fscript%3E");
    ASSERT_TRUE(hostile);
    EXPECT_EQ(hostile->body.find("<script"), std::string::npos);
    EXPECT_NE(hostile->body.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);

    // A cancelled login arrives with `denied` and no verifier, and gets a message of its own,
    // different from a visit with no parameters at all.
    auto denied = c.Get("/api/tweetcallback.php?denied=tok");
    ASSERT_TRUE(denied);
    EXPECT_NE(denied->body.find("Login cancelled"), std::string::npos);
    auto bare = c.Get("/api/tweetcallback.php");
    ASSERT_TRUE(bare);
    EXPECT_NE(bare->body.find("No login code"), std::string::npos);
}

TEST_P(Endpoints, BestReportsPageShowsFeaturedReportsEscaped) {
    auto c = client();
    // Asked before any upload, so the page has to cope with an empty list.
    EXPECT_NE(c.Get("/social.php")->body.find("No reports are featured yet"), std::string::npos);

    const std::string shown = device + "_mimage_1.jpg";
    const std::string hidden = device + "_mimage_2.jpg";
    // The text holds all five characters that matter in HTML: < > & and both kinds of quote.
    ASSERT_EQ(upload(shown, device, "1", makeJpeg(20, 20),
                     headerEncode("<img src=x onerror=alert(1)> climbed & \"won\" 'it'"))
                  ->status,
              200);
    ASSERT_EQ(upload(hidden, device, "2", makeJpeg(20, 20), headerEncode("not chosen"))->status, 200);
    // Uploading alone does not publish a report on the page; this call does, and only for the
    // first one.
    store().setFeatured(store().reportByFilename(shown)->id, true, now);

    auto page = c.Get("/social.php");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("&lt;img src=x onerror=alert(1)&gt; climbed &amp; &quot;won&quot; &#39;it&#39;"),
              std::string::npos);
    // Looks for the player's tag in particular, because the page has image elements of its own for
    // the photos.
    EXPECT_EQ(page->body.find("<img src=x"), std::string::npos);
    EXPECT_NE(page->body.find("src=\"/api/upload_drop/" + shown + "\""), std::string::npos);
    EXPECT_EQ(page->body.find("not chosen"), std::string::npos);
    EXPECT_EQ(page->body.find("<script"), std::string::npos);
    EXPECT_NE(page->get_header_value("Content-Security-Policy").find("default-src 'none'"), std::string::npos);

    auto homePage = c.Get("/");
    ASSERT_TRUE(homePage);
    EXPECT_EQ(homePage->status, 200);
    EXPECT_NE(homePage->body.find("<title>Plumora</title>"), std::string::npos);
    EXPECT_NE(homePage->body.find("href=\"/social.php\""), std::string::npos);
}

TEST_P(Endpoints, OneLogLinePerRequestWithoutTextsOrBytes) {
    auto c = client();
    // Letters only, so URL encoding leaves it unchanged and the search below would find it in a
    // logged query whether decoded or not.
    const std::string secret = "mysecretsuggestiontext";
    ASSERT_EQ(c.Get(submitPath(secret))->status, 200);
    ASSERT_EQ(upload(device + "_mimage_5.jpg", device, "5", makeJpeg(8, 8), headerEncode("privatereporttext"))->status,
              200);
    EXPECT_EQ(c.Get("/nowhere")->status, 404);
    client().Get("/");
    // Four requests were made above: the suggestion, the upload, the unknown path and the home
    // page.
    const std::string log = logTextWithLines(4);
    EXPECT_EQ(log.find(secret), std::string::npos);
    EXPECT_EQ(log.find("privatereporttext"), std::string::npos);
    // A JPEG begins with 0xFF, a byte that never occurs in UTF-8, so finding it would mean that
    // photo bytes got into the log.
    EXPECT_EQ(log.find('\xff'), std::string::npos);
    // The status follows the path directly: the query, with the text and the device id, is left
    // out.
    EXPECT_NE(log.find("GET /api/suggest.php 200"), std::string::npos);
    EXPECT_NE(log.find("PUT /api/send_report_image.php 200 in="), std::string::npos);
    EXPECT_NE(log.find("GET /nowhere 404"), std::string::npos);
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 4);
}

// A target past the service's limit is refused by the service (with the peer,
// method and path logged); one too big even to be read is refused by the HTTP
// library, and logged as well.
TEST_P(Endpoints, EveryTooLongRequestIsLogged) {
    // The two sizes take different routes to the same 414: the service itself refuses 9,000 bytes,
    // the library 100,000.
    for (const std::size_t bytes : {std::size_t{9000}, std::size_t{100000}}) {
        auto answer = client().Get("/api/suggest.php?text=" + std::string(bytes, 'a') + "&uid=" + device);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 414);
    }
    const std::string log = logTextWithLines(2);
    EXPECT_NE(log.find(" 127.0.0.1 GET /api/suggest.php 414 in=0"), std::string::npos) << log;
    // The dashes stand where peer, method and path would be, which are not known for a head that
    // was never read in full.
    EXPECT_NE(log.find(" - - - 414 in=0 out=0 (refused by the HTTP library: head too big)"), std::string::npos) << log;
    EXPECT_EQ(log.find("aaaa"), std::string::npos);
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
}

TEST_P(Endpoints, FiftyClientsSubmittingAtOnceLoseNothing) {
    constexpr int clients = 50;
    constexpr int each = 10;
    std::mutex mutex;
    std::set<std::int64_t> ids;
    std::vector<std::string> failures;
    std::vector<std::thread> threads;
    for (int t = 0; t < clients; ++t) {
        // `t` is captured by value because the loop changes it while threads start. The rest is
        // shared by reference, which holds since all threads are joined before those variables go
        // away.
        threads.emplace_back([&, t] {
            auto c = client();
            const std::string uid = "device" + std::to_string(t);
            for (int i = 0; i < each; ++i) {
                auto r = c.Get(submitPath("Idea number " + std::to_string(i) + " from " + uid, uid));
                // Taken after the answer has arrived, so the requests themselves overlap and only
                // the bookkeeping is serialized. It guards both `ids` and `failures`.
                std::lock_guard lock(mutex);
                // A missing answer is tested first, as the other two conditions read through it.
                if (!r || r->status != 200 || r->body.rfind("MSID:", 0) != 0) {
                    failures.push_back(uid + " #" + std::to_string(i));
                    continue;
                }
                ids.insert(std::stoll(r->body.substr(5)));
            }
        });
    }
    for (auto& th : threads) th.join();
    // front() runs only when the check fails, and then the list has at least one entry.
    EXPECT_TRUE(failures.empty()) << failures.size() << " failed, first " << failures.front();
    // A set drops duplicates, so 50 clients with 10 ideas each give 500 ids only if no id was
    // handed out twice.
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(clients * each));
    // The limit is far above 500, so surplus rows would be seen and not cut off.
    const auto stored = store().waitingSuggestions(10000);
    ASSERT_EQ(stored.size(), static_cast<std::size_t>(clients * each));
    for (const svc::Suggestion& s : stored) {
        EXPECT_TRUE(ids.count(s.id)) << s.id;
        EXPECT_EQ(s.text.rfind("Idea number ", 0), 0u);
        // Each text names its sender, as in "Idea number 3 from device7", so a row that paired one
        // request's text with another's uid can be noticed.
        EXPECT_NE(s.text.find(s.uid), std::string::npos) << "text and player mixed up: " << s.text;
    }
}

// Runs each TEST_P of this suite once for each store in eachStore; the sweep test is a plain TEST
// and runs once.
INSTANTIATE_TEST_SUITE_P(Stores, Endpoints, eachStore, storeName);

}  // namespace
}  // namespace svctest
