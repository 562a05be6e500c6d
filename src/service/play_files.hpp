#pragma once
// The game's browser build, served at /play/ from a folder the operator
// names: which file a request may have, its type, its encoding and how long
// a browser keeps it. Only names inside the folder are ever opened.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "service/http_types.hpp"

namespace svc {

// The type a browser needs for a file of the build, from its extension
// (application/octet-stream for one not known).
std::string_view playContentType(std::string_view fileName);

// A name carries its content's hash when a dot-separated part before the
// extension is 8 or more hex digits ("plumora.3f9a1c2b.wasm"): such a file
// never changes under its name.
bool hasContentHash(std::string_view fileName);

// Hashed files are kept for good; the page, the service worker and the
// manifest are checked every time (they name the hashed ones); the rest
// for a minute.
std::string_view playCacheControl(std::string_view fileName);

// Whether an Accept-Encoding header allows `coding` ("br", "gzip"): listed
// (or "*") with a q-value above 0.
bool acceptsEncoding(std::string_view acceptEncoding, std::string_view coding);

// The path below /play/ as a relative name of the folder, or nothing when
// it could leave the folder or name a hidden or odd file: every part must be
// non-empty, not begin with a dot, and hold no backslash or control byte.
// "" and a name ending in "/" mean its index.html.
std::optional<std::string> playRelativeName(std::string_view below);

// The policy for the game's page: its own scripts and WebAssembly, images
// made in the page (blob:, data:), requests to this origin only.
extern const char* const playSecurityPolicy;

// An answer to a request under /play: either a small body in `answer`, or
// the open file `fd` (the caller sends and closes it) of `size` bytes with
// the headers in `answer`.
struct PlayAnswer {
    Answer answer;
    int fd = -1;
    std::uint64_t size = 0;
};

// The folder's canonical path, checked once when the service starts; empty
// when `dir` is not a folder that can be read.
std::filesystem::path canonicalPlayDir(const std::filesystem::path& dir);

// Answers a GET or HEAD of "/play" or "/play/...". `root` is the folder from
// canonicalPlayDir(), or empty when the service serves no web build.
PlayAnswer answerPlay(const std::filesystem::path& root, const Request& req);

// Whether the request's path is one answerPlay() answers.
bool isPlayPath(std::string_view path);

}  // namespace svc
