/*
 * Turns a request under /play into an open file of the build folder, or into a short text answer.
 * The decoded path is first made a relative name, then resolved on disk and checked again, and
 * only then opened. A packed copy beside the file may take its place, and the headers are built
 * from the requested name and the opened file's size and time. canonicalPlayDir() must have
 * produced the root, since containment is tested by comparing path text. No state is kept between
 * requests; what passes along is an open descriptor, closed here on a 304 and otherwise handed to
 * the caller.
 */
#include "service/play_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace svc {
namespace fs = std::filesystem;
namespace {

std::string lowerAscii(std::string_view s) {
    std::string out(s);
    // The cast matters: tolower() is undefined for a negative char, which a byte above 0x7f can
    // be.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view baseName(std::string_view name) {
    const std::size_t slash = name.rfind('/');
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Calls fn(item) for each comma-separated item of a header, trimmed.
template <class Fn>
void forEachItem(std::string_view header, Fn&& fn) {
    while (!header.empty()) {
        const std::size_t comma = header.find(',');
        // Without a comma the count is npos, so the item is the whole rest. Blank items, as in
        // "br,,gzip", are skipped.
        const std::string_view item = trim(header.substr(0, comma));
        if (!item.empty()) fn(item);
        if (comma == std::string_view::npos) break;
        header.remove_prefix(comma + 1);
    }
}

Answer plain(int status, std::string body) {
    Answer a{status, "text/plain; charset=utf-8", std::move(body), {}};
    a.headers.emplace_back("X-Content-Type-Options", "nosniff");
    return a;
}

// A regular file inside `root` named by `rel`, opened for reading: its real
// path (every link followed) must still lie inside the folder and name no
// hidden part there.
struct Opened {
    // There is no destructor: whoever takes an Opened from openInside() must close this or pass it
    // on.
    int fd = -1;
    // Read from the descriptor, not the path, so the size and time are those of the very file that
    // gets sent.
    struct stat info {};
};

std::optional<Opened> openInside(const fs::path& root, const std::string& rel) {
    const std::string wanted = (root / rel).string();
    // Fails for a name that does not exist; the buffer it returns comes from malloc, hence the
    // free() below.
    char* real = ::realpath(wanted.c_str(), nullptr);
    if (real == nullptr) return std::nullopt;
    const std::string resolved(real);
    std::free(real);
    // The closing slash keeps a sibling out: with root "/srv/play", the path "/srv/play-old/a.js"
    // does not match "/srv/play/".
    const std::string prefix = root.string() + "/";
    if (resolved.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    // The name was checked before the links were followed; this checks where they led, so a link
    // to a hidden file in the folder is refused too.
    if (!playRelativeName(std::string_view(resolved).substr(prefix.size()))) return std::nullopt;
    // The real path holds no link any more; O_NOFOLLOW keeps one swapped in
    // since from being followed, and O_NONBLOCK a pipe from holding the
    // thread (it is refused below as not a regular file).
    Opened o;
    o.fd = ::open(resolved.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (o.fd < 0) return std::nullopt;
    if (::fstat(o.fd, &o.info) != 0 || !S_ISREG(o.info.st_mode)) {
        ::close(o.fd);
        return std::nullopt;
    }
    return o;
}

// Strong: it changes with the file's size or time and differs per encoding.
std::string etagOf(const struct stat& info, std::string_view coding) {
    std::array<char, 64> buf{};
    const long long ns = static_cast<long long>(info.st_mtim.tv_sec) * 1'000'000'000LL + info.st_mtim.tv_nsec;
    std::snprintf(buf.data(), buf.size(), "\"%llx-%llx", static_cast<unsigned long long>(info.st_size),
                  static_cast<unsigned long long>(ns));
    std::string tag = buf.data();
    if (!coding.empty()) tag += "-" + std::string(coding);
    return tag + "\"";
}

// True when the header does name this etag, or is "*"; the caller then answers 304. A "W/" mark is
// dropped first, so a tag that was weakened on its way still matches.
bool noneMatch(std::string_view header, const std::string& etag) {
    bool matched = false;
    forEachItem(header, [&](std::string_view item) {
        if (item.starts_with("W/")) item.remove_prefix(2);
        if (item == "*" || item == etag) matched = true;
    });
    return matched;
}

}  // namespace

// 'wasm-unsafe-eval' lets the page compile WebAssembly without allowing eval() of script text;
// inline code is allowed for styles only.
const char* const playSecurityPolicy =
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' blob: data:; media-src 'self' blob: data:; font-src 'self' data:; connect-src 'self'; "
    "worker-src 'self'; manifest-src 'self'; object-src 'none'; base-uri 'none'; form-action 'self'; "
    "frame-ancestors 'none'";

std::string_view playContentType(std::string_view fileName) {
    static constexpr std::pair<std::string_view, std::string_view> types[] = {
        {"html", "text/html; charset=utf-8"},
        {"htm", "text/html; charset=utf-8"},
        {"js", "text/javascript; charset=utf-8"},
        {"mjs", "text/javascript; charset=utf-8"},
        {"wasm", "application/wasm"},
        {"data", "application/octet-stream"},
        {"json", "application/json"},
        {"map", "application/json"},
        {"webmanifest", "application/manifest+json"},
        {"css", "text/css; charset=utf-8"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"webp", "image/webp"},
        {"svg", "image/svg+xml"},
        {"ico", "image/x-icon"},
        {"txt", "text/plain; charset=utf-8"},
        {"ttf", "font/ttf"},
        {"otf", "font/otf"},
        {"woff", "font/woff"},
        {"woff2", "font/woff2"},
        {"ogg", "audio/ogg"},
        {"mp3", "audio/mpeg"},
        {"wav", "audio/wav"},
    };
    // Cut to the last part first, so a dot in a folder's name is not taken for an extension.
    const std::string_view base = baseName(fileName);
    const std::size_t dot = base.rfind('.');
    if (dot == std::string_view::npos) return "application/octet-stream";
    const std::string ext = lowerAscii(base.substr(dot + 1));
    for (const auto& [e, type] : types)
        if (e == ext) return type;
    return "application/octet-stream";
}

bool hasContentHash(std::string_view fileName) {
    std::string_view base = baseName(fileName);
    const std::size_t lastDot = base.rfind('.');
    if (lastDot == std::string_view::npos) return false;
    base = base.substr(0, lastDot);  // the extension never counts
    while (!base.empty()) {
        const std::size_t dot = base.find('.');
        const std::string_view part = base.substr(0, dot);
        // An empty or short part fails here at once. Decimal digits count as hex, so
        // "app.20240101.js" passes as hashed.
        bool hex = part.size() >= 8;
        for (char c : part) hex = hex && std::isxdigit(static_cast<unsigned char>(c));
        if (hex) return true;
        if (dot == std::string_view::npos) break;
        base.remove_prefix(dot + 1);
    }
    return false;
}

std::string_view playCacheControl(std::string_view fileName) {
    const std::string base = lowerAscii(baseName(fileName));
    const std::string_view type = playContentType(base);
    // Tested before the hash, so a page stays "no-cache" even with a hash in its name. A browser
    // may still store it but must ask again, which the ETag can settle with a 304.
    if (type.starts_with("text/html") || base == "sw.js" || base == "manifest.json" ||
        type == "application/manifest+json")
        return "no-cache";
    // 31536000 seconds are 365 days.
    if (hasContentHash(base)) return "public, max-age=31536000, immutable";
    return "public, max-age=60";
}

// `coding` must be in lower case, as the listed names are lowered before comparing. An empty
// header allows nothing.
bool acceptsEncoding(std::string_view acceptEncoding, std::string_view coding) {
    std::optional<bool> named;
    std::optional<bool> star;
    forEachItem(acceptEncoding, [&](std::string_view item) {
        const std::size_t semi = item.find(';');
        const std::string name = lowerAscii(trim(item.substr(0, semi)));
        bool allowed = true;
        if (semi != std::string_view::npos) {
            std::string_view params = trim(item.substr(semi + 1));
            if (params.size() >= 2 && (params[0] == 'q' || params[0] == 'Q') && params[1] == '=') {
                const std::string q(trim(params.substr(2)));
                // Text that is no number reads as 0 and so refuses the coding.
                allowed = std::strtod(q.c_str(), nullptr) > 0;
            }
        }
        if (name == coding) named = allowed;
        if (name == "*") star = allowed;
    });
    // The coding's own entry beats "*" in whichever order they come: "br;q=0, *" refuses br and
    // allows gzip.
    return named.value_or(star.value_or(false));
}

std::optional<std::string> playRelativeName(std::string_view below) {
    std::string name(below);
    if (name.empty() || name.back() == '/') name += "index.html";
    std::string_view rest = name;
    while (true) {
        const std::size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        // This stops ".." as well as hidden names. An empty part comes from a leading or doubled
        // slash, as in "a//b".
        if (part.empty() || part.front() == '.') return std::nullopt;
        // A NUL must not get through: the name later goes to the system as a C string, which would
        // end there and name another file.
        for (char c : part)
            if (c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    return name;
}

fs::path canonicalPlayDir(const fs::path& dir) {
    std::error_code ec;
    const fs::path canonical = fs::canonical(dir, ec);
    // Opening files below a folder needs search permission (X_OK) on it, not just reading.
    if (ec || !fs::is_directory(canonical, ec) || ::access(canonical.c_str(), R_OK | X_OK) != 0) return {};
    return canonical;
}

// The slash in the prefix keeps paths such as "/playground" out.
bool isPlayPath(std::string_view path) { return path == "/play" || path.starts_with("/play/"); }

PlayAnswer answerPlay(const fs::path& root, const Request& req) {
    PlayAnswer out;
    if (root.empty()) {
        out.answer = plain(404, "The game's web build is not installed on this service.\n");
        return out;
    }
    if (req.method != "GET" && req.method != "HEAD") {
        out.answer = plain(405, "Method Not Allowed\n");
        out.answer.headers.emplace_back("Allow", "GET, HEAD");
        return out;
    }
    // Without the final slash a browser would resolve the page's relative links against "/"
    // instead of "/play/".
    if (req.path == "/play") {
        out.answer = plain(301, "/play/\n");
        out.answer.headers.emplace_back("Location", "/play/");
        return out;
    }
    // 6 is the length of "/play/". The caller must have checked isPlayPath(): on a shorter path
    // substr() would throw. "/play/" itself leaves "", which becomes index.html.
    const auto rel = playRelativeName(std::string_view(req.path).substr(6));
    std::optional<Opened> file = rel ? openInside(root, *rel) : std::nullopt;
    if (!file) {
        out.answer = plain(404, "Not found\n");
        return out;
    }
    // A precompressed copy beside the file, when the browser takes it.
    const std::string_view acceptEncoding = req.header("accept-encoding").value_or("");
    std::string_view coding;
    // br is tried before gzip whatever their q-values; if no packed copy opens, the plain file
    // stays.
    for (const std::string_view c : {std::string_view("br"), std::string_view("gzip")}) {
        if (!acceptsEncoding(acceptEncoding, c)) continue;
        // The copy's name is the full name plus a suffix, as in "index.html.br", and it passes the
        // same checks as the file itself.
        auto packed = openInside(root, *rel + (c == "br" ? ".br" : ".gz"));
        if (!packed) continue;
        ::close(file->fd);
        // Closed just above because this overwrites the only record of the plain file's
        // descriptor.
        file = packed;
        coding = c;
        break;
    }

    Answer& a = out.answer;
    // Type and caching follow the requested name, not the packed copy's, whose ".br" or ".gz"
    // would make it an unknown type.
    a.contentType = std::string(playContentType(*rel));
    const std::string etag = etagOf(file->info, coding);
    a.headers.emplace_back("ETag", etag);
    a.headers.emplace_back("Cache-Control", std::string(playCacheControl(*rel)));
    // Sent for unpacked files too, so a shared cache does not give one browser's encoding to
    // another that cannot read it.
    a.headers.emplace_back("Vary", "Accept-Encoding");
    a.headers.emplace_back("X-Content-Type-Options", "nosniff");
    a.headers.emplace_back("Content-Security-Policy", playSecurityPolicy);
    a.headers.emplace_back("Referrer-Policy", "no-referrer");
    // The etag includes the coding, so a tag kept for the gzip copy does not match the br one. On
    // a match `out.fd` stays -1, which tells the caller to send `answer` alone.
    if (const auto tags = req.header("if-none-match"); tags && noneMatch(*tags, etag)) {
        ::close(file->fd);
        a.status = 304;
        return out;
    }
    if (!coding.empty()) a.headers.emplace_back("Content-Encoding", std::string(coding));
    a.status = 200;
    // From here the caller owns the descriptor; a HEAD gets an open file just as a GET does.
    out.fd = file->fd;
    out.size = static_cast<std::uint64_t>(file->info.st_size);
    return out;
}

}  // namespace svc
