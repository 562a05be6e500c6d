// The preference loader on any file: the store, then the game's reading of
// it.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "engine/platform/file_preference_store.hpp"
#include "fuzz_scratch.hpp"
#include "game/core/rules/prefs.hpp"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Each run writes the file again; a copy set aside by the last run stays,
    // and the loader keeps only the newest few.
    static const FuzzScratch scratch("plumora-fuzz-prefs-");
    const fs::path& dir = scratch.dir;
    std::ofstream(dir / "app.json", std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    eng::ConsoleLogger log(false, false);
    eng::FilePreferenceStore store(dir, log, eng::systemFileCalls(), [] { return std::int64_t{1767225600}; });
    const game::Prefs p = game::loadPrefs(store, 1767225600, log);
    // No value read may break later arithmetic.
    for (const auto& key : game::prefKeys()) {
        std::visit(
            [&](auto member) {
                const auto& v = p.*member;
                if constexpr (std::is_same_v<std::decay_t<decltype(*v)>, double>) {
                    if (v && !(*v >= 0 && *v <= 1)) __builtin_trap();
                } else if constexpr (std::is_same_v<std::decay_t<decltype(*v)>, std::int64_t>) {
                    if (v && (*v > 1'000'000'000'000 || *v < -1'000'000'000'000)) __builtin_trap();
                }
            },
            key.field);
    }
    return 0;
}
