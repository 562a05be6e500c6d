// The game's browser build at /play/ through the real server: the types a
// browser needs, the precompressed copies, the caching rules, and requests
// that try to reach a file outside the build's folder.

#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "service/play_files.hpp"
#include "service/sqlite_store.hpp"
#include "service_fixture.hpp"

namespace svctest {
namespace {

// Missing parent folders are made first, so a name such as "icons/icon-192.png" can be written
// straight away. An existing file is replaced, and the unnamed stream closes at the end of the
// statement, so the bytes are written out before a test sends its next request.
void writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A service whose web build is `playDir` (none when empty), beside a folder
// `outside` holding what must never be served.
class PlayServer {
public:
    // The play folder is made even without a build; only the option decides whether the server
    // knows of it. The server starts here, before a test has written its files, so the tests rely
    // on files being looked up on request.
    explicit PlayServer(bool withBuild = true) {
        fs::create_directories(play());
        // The secret lies in a sibling of the play folder, so one step up from there,
        // "../outside/secret.txt", would reach it.
        writeFile(outside() / "secret.txt", "SECRET OF THE OPERATOR");
        svc::ServerOptions options;
        if (withBuild) options.playDir = play().string();
        server_ = std::make_unique<RunningServer>(dir_.path(), options);
    }
    bool bound() const { return server_->bound(); }
    fs::path play() const { return dir_.path() / "play"; }
    fs::path outside() const { return dir_.path() / "outside"; }
    httplib::Client client() const {
        httplib::Client c("127.0.0.1", server_->port());
        // Only the Accept-Encoding a test sends itself.
        c.set_decompress(false);
        return c;
    }
    int port() const { return server_->port(); }

private:
    // Declared before server_ and therefore destroyed after it, so the folder object outlives the
    // server that reads from it.
    TempDir dir_;
    std::unique_ptr<RunningServer> server_;  // made once the folders are there
};

TEST(PlayFiles, EachFileOfTheBuildComesWithTheTypeABrowserNeeds) {
    PlayServer s;
    ASSERT_TRUE(s.bound());
    // Two rows cover the edges of the lookup: "loading.JPG" needs the extension matched without
    // regard to case, and "README", which has none, falls back to plain bytes.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"index.html", "text/html; charset=utf-8"},
        {"plumora.3f9a1c2b.js", "text/javascript; charset=utf-8"},
        {"loader.mjs", "text/javascript; charset=utf-8"},
        {"plumora.3f9a1c2b.wasm", "application/wasm"},
        {"plumora.data", "application/octet-stream"},
        {"assets.json", "application/json"},
        {"manifest.webmanifest", "application/manifest+json"},
        {"page.css", "text/css; charset=utf-8"},
        {"icons/icon-192.png", "image/png"},
        {"loading.JPG", "image/jpeg"},
        {"logo.svg", "image/svg+xml"},
        {"favicon.ico", "image/x-icon"},
        {"licenses.txt", "text/plain; charset=utf-8"},
        {"fonts/game.ttf", "font/ttf"},
        {"fonts/game.woff2", "font/woff2"},
        {"sounds/tap.ogg", "audio/ogg"},
        {"sounds/win.mp3", "audio/mpeg"},
        {"sounds/pop.wav", "audio/wav"},
        {"README", "application/octet-stream"},
    };
    // Each body names its own file, so an answer taken from the wrong file fails the body check as
    // well.
    for (const auto& [name, type] : cases) writeFile(s.play() / name, "bytes of " + name);
    auto c = s.client();
    for (const auto& [name, type] : cases) {
        SCOPED_TRACE(name);
        const auto r = c.Get("/play/" + name);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
        EXPECT_EQ(r->get_header_value("Content-Type"), type);
        EXPECT_EQ(r->body, "bytes of " + name);
        // With nosniff a browser keeps to the declared type instead of guessing, which makes the
        // exact types in the table matter.
        EXPECT_EQ(r->get_header_value("X-Content-Type-Options"), "nosniff");
    }
    // The page: its own scripts and WebAssembly, requests to this origin only,
    // and none of the cross-origin isolation a build with threads would need.
    const auto page = c.Get("/play/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->body, "bytes of index.html");
    // The policy is searched for parts, so its order and further directives may change freely.
    // 'wasm-unsafe-eval' lets WebAssembly compile without also allowing eval in scripts.
    const std::string csp = page->get_header_value("Content-Security-Policy");
    for (const char* part : {"script-src 'self' 'wasm-unsafe-eval'", "connect-src 'self'",
                             "img-src 'self' blob: data:", "object-src 'none'"})
        EXPECT_NE(csp.find(part), std::string::npos) << part;
    EXPECT_FALSE(page->has_header("Cross-Origin-Opener-Policy"));
    EXPECT_FALSE(page->has_header("Cross-Origin-Embedder-Policy"));

    // Without the final slash a browser would resolve the page's relative links against "/"
    // instead of "/play/". The client does not follow redirects by default, so the 301 itself is
    // seen.
    const auto bare = c.Get("/play");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->status, 301);
    EXPECT_EQ(bare->get_header_value("Location"), "/play/");
    const auto post = c.Post("/play/index.html", "x", "text/plain");
    ASSERT_TRUE(post);
    EXPECT_EQ(post->status, 405);
}

TEST(PlayFiles, APrecompressedCopyIsSentOnlyToABrowserThatTakesIt) {
    PlayServer s;
    ASSERT_TRUE(s.bound());
    // The three bodies are plain words, not real compressed data. They show which copy was chosen,
    // and they can be compared only because the client leaves bodies as they came.
    writeFile(s.play() / "plumora.3f9a1c2b.wasm", "RAW");
    writeFile(s.play() / "plumora.3f9a1c2b.wasm.br", "BROTLI");
    writeFile(s.play() / "plumora.3f9a1c2b.wasm.gz", "GZIP");
    writeFile(s.play() / "only-gzip.js", "RAW");
    writeFile(s.play() / "only-gzip.js.gz", "GZIP");
    struct Case {
        std::string file;
        std::string acceptEncoding;  // "-": none sent
        std::string body;
        std::string encoding;
    };
    // An encoding named outright wins over the star: in "*, br;q=0" the star admits gzip while br
    // is ruled out, so the answer is GZIP. Names must match whole, so "brotli, xgzip" selects
    // nothing, and where both copies are accepted br goes first.
    const std::vector<Case> cases = {
        {"plumora.3f9a1c2b.wasm", "-", "RAW", ""},
        {"plumora.3f9a1c2b.wasm", "gzip, deflate, br", "BROTLI", "br"},
        {"plumora.3f9a1c2b.wasm", "gzip", "GZIP", "gzip"},
        {"plumora.3f9a1c2b.wasm", "br;q=0, gzip;q=0.5", "GZIP", "gzip"},
        {"plumora.3f9a1c2b.wasm", "BR", "BROTLI", "br"},
        {"plumora.3f9a1c2b.wasm", "*", "BROTLI", "br"},
        {"plumora.3f9a1c2b.wasm", "*, br;q=0", "GZIP", "gzip"},
        {"plumora.3f9a1c2b.wasm", "identity", "RAW", ""},
        {"plumora.3f9a1c2b.wasm", "gzip;q=0", "RAW", ""},
        {"plumora.3f9a1c2b.wasm", "brotli, xgzip", "RAW", ""},
        {"only-gzip.js", "br", "RAW", ""},
        {"only-gzip.js", "br, gzip", "GZIP", "gzip"},
    };
    auto c = s.client();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.file + " / " + k.acceptEncoding);
        httplib::Headers h;
        if (k.acceptEncoding != "-") h.emplace("Accept-Encoding", k.acceptEncoding);
        const auto r = c.Get("/play/" + k.file, h);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
        EXPECT_EQ(r->body, k.body);
        // A missing header reads as an empty string, so the rows with "" expect the raw file to
        // carry no encoding.
        EXPECT_EQ(r->get_header_value("Content-Encoding"), k.encoding);
        // The original's type, whichever copy went out.
        EXPECT_EQ(r->get_header_value("Content-Type"), svc::playContentType(k.file));
        // Expected on raw answers too: otherwise a shared cache could hand a stored copy to a
        // browser that asked for a different encoding.
        EXPECT_EQ(r->get_header_value("Vary"), "Accept-Encoding");
    }
}

TEST(PlayFiles, HashedFilesAreKeptForGoodThePageIsCheckedAndAnUnchangedFileIs304) {
    PlayServer s;
    ASSERT_TRUE(s.bound());
    // A hash is at least eight hex digits in either case, as in "3f9a1c2b"; such a file can be
    // kept for 31536000 seconds, 365 days, because new content gets a new name. The page, sw.js
    // and the manifest keep their names, so they must be checked again on each use.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plumora.3f9a1c2b.wasm", "public, max-age=31536000, immutable"},
        {"plumora.3F9A1C2BDEADBEEF.data", "public, max-age=31536000, immutable"},
        {"index.html", "no-cache"},
        {"sw.js", "no-cache"},
        {"manifest.webmanifest", "no-cache"},
        {"plumora.3f9a1c2.wasm", "public, max-age=60"},  // 7 digits: no hash
        {"plumora.wasm", "public, max-age=60"},
        {"sounds/3f9a1c2b", "public, max-age=60"},  // the hex is the extension
    };
    for (const auto& [name, cache] : cases) writeFile(s.play() / name, "content of " + name);
    // The loop below sends no Accept-Encoding and so still gets the raw file; this copy matters
    // only for the last request.
    writeFile(s.play() / "plumora.wasm.gz", "packed");
    auto c = s.client();
    for (const auto& [name, cache] : cases) {
        SCOPED_TRACE(name);
        const auto r = c.Get("/play/" + name);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->get_header_value("Cache-Control"), cache);
        const std::string etag = r->get_header_value("ETag");
        ASSERT_EQ(etag.front(), '"') << "a strong tag";

        // The matching tag comes second, so the header has to be searched as a list and not
        // compared as one string.
        const auto again = c.Get("/play/" + name, {{"If-None-Match", "\"other\", " + etag}});
        ASSERT_TRUE(again);
        EXPECT_EQ(again->status, 304);
        EXPECT_EQ(again->body, "");
        EXPECT_EQ(again->get_header_value("ETag"), etag);
        // A 304 repeats the tag and the caching rule, since the browser refreshes its stored copy
        // from these headers.
        EXPECT_EQ(again->get_header_value("Cache-Control"), cache);

        const auto head = c.Head("/play/" + name);
        ASSERT_TRUE(head);
        EXPECT_EQ(head->status, 200);
        EXPECT_EQ(head->body, "");
        // HEAD gives the length a GET would send although its own body is empty.
        EXPECT_EQ(head->get_header_value("Content-Length"), std::to_string(("content of " + name).size()));
    }
    // A changed file is sent again, and the packed copy has a tag of its own.
    const auto before = c.Get("/play/plumora.wasm");
    ASSERT_TRUE(before);
    const std::string oldTag = before->get_header_value("ETag");
    // The content grows from 23 to 33 bytes, so the size differs even if both writes fall within
    // the same tick of the file clock.
    writeFile(s.play() / "plumora.wasm", "the new build, longer than before");
    const auto changed = c.Get("/play/plumora.wasm", {{"If-None-Match", oldTag}});
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->status, 200);
    EXPECT_EQ(changed->body, "the new build, longer than before");
    const auto packed = c.Get("/play/plumora.wasm", {{"Accept-Encoding", "gzip"}, {"If-None-Match", oldTag}});
    ASSERT_TRUE(packed);
    EXPECT_EQ(packed->status, 200);
    // If both copies shared a tag, a cache holding one encoding could be told with a 304 that it
    // already has the other.
    EXPECT_NE(packed->get_header_value("ETag"), changed->get_header_value("ETag"));
}

TEST(PlayFiles, NoRequestReachesAFileOutsideTheBuildOrAHiddenOne) {
    PlayServer s;
    ASSERT_TRUE(s.bound());
    writeFile(s.play() / "index.html", "the page");
    writeFile(s.play() / "sub" / "inside.txt", "inside");
    writeFile(s.play() / ".env", "SECRET OF THE OPERATOR");
    writeFile(s.play() / ".git" / "config", "SECRET OF THE OPERATOR");
    fs::create_symlink(s.outside() / "secret.txt", s.play() / "linked.txt");
    // Here a folder in the middle of the path is the link, so checking only the last part of a
    // name would not be enough.
    fs::create_symlink(s.outside(), s.play() / "linked");
    fs::create_symlink(s.play() / "sub" / "inside.txt", s.play() / "alias.txt");
    // The link's own name is harmless and its target lies inside the build, so the refusal has to
    // come from the hidden name it resolves to.
    fs::create_symlink(s.play() / ".env", s.play() / "env.txt");
    // Opening a pipe for reading normally waits for a writer, so serving it like a file could hang
    // the request.
    ASSERT_EQ(::mkfifo((s.play() / "pipe.txt").c_str(), 0600), 0);

    // Sent byte for byte as written: no client tidies the path first.
    const std::vector<std::string> refused = {
        "/play/../outside/secret.txt",
        "/play/sub/../../outside/secret.txt",
        "/play/%2e%2e/outside/secret.txt",
        "/play/%2E%2E%2Foutside%2Fsecret.txt",
        "/play/sub%2f..%2f..%2foutside%2fsecret.txt",
        "/play/..%5coutside%5csecret.txt",
        "/play//etc/passwd",
        "/play/%2fetc%2fpasswd",
        "/play/linked.txt",
        "/play/linked/secret.txt",
        "/play/.env",
        "/play/.git/config",
        "/play/env.txt",
        "/play/sub/./inside.txt",
        "/play/index.html%00.png",
        "/play/sub",
        "/play/pipe.txt",
        "/play/missing.js",
    };
    // Decoded, %2e is a dot, %2f a slash and %5c a backslash. "/play//etc/passwd" leaves the
    // absolute "/etc/passwd", which would replace the folder when joined to it as a path, and %00
    // would end a C string right after "index.html". Refusals look the same as the missing file at
    // the end of the list.
    for (const std::string& path : refused) {
        SCOPED_TRACE(path);
        EXPECT_EQ(rawStatus(s.port(), "GET " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"), 404);
    }
    // A link that stays inside the folder is followed.
    auto c = s.client();
    const auto alias = c.Get("/play/alias.txt");
    ASSERT_TRUE(alias);
    EXPECT_EQ(alias->status, 200);
    EXPECT_EQ(alias->body, "inside");
}

TEST(PlayFiles, WithoutABuildThePathSaysSoAndAFolderThatIsNotThereStopsTheStart) {
    PlayServer none(false);
    ASSERT_TRUE(none.bound());
    auto c = none.client();
    // With no build even "/play" gets the 404, not the redirect.
    for (const char* path : {"/play/", "/play", "/play/index.html"}) {
        const auto r = c.Get(path);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 404);
        EXPECT_NE(r->body.find("web build is not installed"), std::string::npos);
    }

    TempDir dir;
    auto store = svc::openSqliteStore(dir.path());
    std::ostringstream out;
    svc::LineLog log(out);
    svc::Context ctx{*store, dir.path(), [] { return std::int64_t{100}; }, {}, {}};
    svc::ServerOptions options;
    // Port 0 lets the system pick a free port, so a port already in use cannot be why bind fails.
    options.port = 0;
    // This folder is never created, and bind must refuse it with a logged reason instead of
    // starting a server that has nothing to serve.
    options.playDir = (dir.path() / "not-built").string();
    svc::Server server(ctx, log, options);
    EXPECT_FALSE(server.bind());
    EXPECT_NE(out.str().find("cannot serve the web build"), std::string::npos);
}

TEST(PlayFiles, NameRulesTellHashesAndSafeNames) {
    EXPECT_TRUE(svc::hasContentHash("plumora.3f9a1c2b.wasm"));
    EXPECT_TRUE(svc::hasContentHash("deadbeef00.min.js"));
    // The last digit is "g", which is not hex, so only seven digits count.
    EXPECT_FALSE(svc::hasContentHash("plumora.3f9a1c2g.wasm"));
    // Eight hex digits that make up the whole name are not taken as a hash.
    EXPECT_FALSE(svc::hasContentHash("3f9a1c2b"));
    EXPECT_EQ(svc::playRelativeName(""), "index.html");
    EXPECT_EQ(svc::playRelativeName("sub/"), "sub/index.html");
    EXPECT_EQ(svc::playRelativeName("a/b.js"), "a/b.js");
    // An empty result means the name is refused. Besides steps upward this covers empty parts,
    // absolute names, a leading dot in any folder, backslashes and control characters such as the
    // tab.
    for (const char* bad : {"..", "a/../b", "a//b", "/etc", ".well-known/x", "a\\b", "a\tb"})
        EXPECT_FALSE(svc::playRelativeName(bad)) << bad;
}

}  // namespace
}  // namespace svctest
