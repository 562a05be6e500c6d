#pragma once
// The mission catalogue that ships with the game: a text file read line by
// line. "LEVEL <n>:..." starts level n, "#" starts a comment, blank lines are
// skipped and every other line is one mission of the current level.

#include <string>
#include <string_view>
#include <vector>

namespace game {

inline constexpr std::string_view catalogueFileName = "MissionList.txt";
// Version of the catalogue this build ships; qv_missionListVersion records
// the version last imported.
inline constexpr int catalogueVersion = 3;

struct CatalogueEntry {
    int level = 1;
    std::string text;    // the line with every ';' removed
    int lineNumber = 0;  // 1-based
    bool operator==(const CatalogueEntry&) const = default;
};

// A level header that set the current level; the importer logs
// "Reading in level <n>..." when it reaches this line.
struct CatalogueHeader {
    int lineNumber = 0;
    int level = 1;
    bool operator==(const CatalogueHeader&) const = default;
};

// A line the parser could not take as written; `message` is the full log
// line.
struct CatalogueNote {
    int lineNumber = 0;
    std::string message;
    bool operator==(const CatalogueNote&) const = default;
};

// All three lists are in file order.
struct CatalogueParse {
    std::vector<CatalogueEntry> entries;
    std::vector<CatalogueHeader> headers;
    std::vector<CatalogueNote> problems;
};

// Pure: no file access, no logging. Line ends may be "\n" or "\r\n"; a UTF-8
// byte order mark at the very start is ignored. A header whose number is
// missing or outside 1-9 makes the lines under it (up to the next valid
// header) skipped, with one note naming the header and how many lines; a
// line that is nothing but semicolons is skipped and reported, and a
// mission text beyond maxMissionTextBytes is shortened and reported.
CatalogueParse parseCatalogue(std::string_view fileText);

}  // namespace game
