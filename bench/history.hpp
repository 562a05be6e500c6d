#pragma once
// A long-played game's history for the benchmarks: `missions` taken
// missions, 95 % of them Accomplished with a report, the rest running or
// expired, on a data directory that a first start made; every tenth report
// has a photo file. What the benchmarks here do with the photos (list them,
// delete them) costs by their number, not their size, so each is a small
// file rather than 1.6 MB of a 12-megapixel picture.

#include <fmt/format.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "../tests/scenes/app_fixture.hpp"
#include "game/core/rules/database.hpp"
#include "game/missions/rules/mission_list.hpp"

namespace bench_history {

struct History {
    std::int64_t missions = 0;
    std::int64_t photos = 0;
};

inline History fill(testing_support::AppHarness& h, std::int64_t missions) {
    History made{missions, 0};
    auto& files = h.app().platform().files();
    const std::string photo(4096, '\xd8');
    std::string report;
    while (report.size() < 300) report += "Walked the long way round and talked to the baker about bread. ";
    report.resize(300);
    auto db = h.db();
    const auto now = h.app().platform().now();
    game::Transaction tx(*db);
    auto st = db->prepare(
        "INSERT INTO missions (text, level, status, date_assigned, date_complete, report_text, report_xp) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)");
    for (std::int64_t i = 0; i < missions; ++i) {
        const bool done = i % 20 != 0;
        st.reset();
        st.bind(1, fmt::format("Mission number {}: do something kind for a stranger today", i));
        st.bind(2, std::int64_t{1 + i % 9});
        st.bind(3, done ? game::toInt(game::MissionStatus::Accomplished)
                        : game::toInt(i % 40 == 0 ? game::MissionStatus::Active : game::MissionStatus::Expired));
        const std::int64_t assigned = now - 600 * (missions - i) - 3600;
        st.bind(4, assigned);
        st.bind(5, done ? assigned + 1800 : std::int64_t{0});
        st.bind(6, done ? report : std::string());
        st.bind(7, done ? std::int64_t{30} : std::int64_t{0});
        st.step();
        if (done && i % 10 == 1) {
            std::ofstream(files.document(game::missionPhotoName(db->lastInsertRowId())), std::ios::binary) << photo;
            ++made.photos;
        }
    }
    tx.commit();
    return made;
}

}  // namespace bench_history
