#pragma once
#include <cstdint>

namespace game {

// What the report screen keeps for the whole run, even if the screen itself
// is built again: the share boxes carry over from one mission to the next,
// and photo names never repeat.
struct ReportState {
    bool switchFB = false;
    bool switchTwitter = false;
    bool switchInstagram = false;
    std::int64_t photoSerial = 0;
    bool fbPasteHintShown = false;
    bool instagramPasteHintShown = false;
};

}  // namespace game
