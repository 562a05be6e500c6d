#pragma once
// A directory a fuzz target writes its file into, made at the first run and
// gone when the target exits normally. A crash leaves it, with what crashed.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

struct FuzzScratch {
    std::filesystem::path dir;
    explicit FuzzScratch(const std::string& prefix)
        : dir(std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid()))) {
        std::filesystem::create_directories(dir);
    }
    FuzzScratch(const FuzzScratch&) = delete;
    FuzzScratch& operator=(const FuzzScratch&) = delete;
    ~FuzzScratch() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};
