#pragma once
#include <filesystem>
#include <functional>
#include <string>

namespace eng {

// Writes a file so that a crash at any moment leaves either the old or the
// new content, never a mix: temporary file, flush to disk, rename.
// `beforeRename` exists for tests that simulate a crash at the worst time;
// returning false from it abandons the write there.
bool writeFileAtomically(const std::filesystem::path& path, const std::string& content,
                         const std::function<bool()>& beforeRename = {});

}  // namespace eng
