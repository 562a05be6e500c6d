#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "game/community/rules/suggestions.hpp"

namespace game {

// The values through which one screen hands work to the next. Each is read
// under its own name and written only through the operation that gives it
// meaning, so a search for a setter finds every place that changes it.
class Session {
public:
    // --- The mission being worked on -----------------------------------------
    const std::optional<std::int64_t>& current_mission_id() const { return current_mission_id_; }
    const std::string& current_mission() const { return current_mission_; }
    // A mission was accepted, tapped in the list or opened from its notification.
    void chooseCurrentMission(std::int64_t id, std::string text) {
        current_mission_id_ = id;
        current_mission_ = std::move(text);
    }

    // --- The expired mission a rewarded video may bring back ------------------
    const std::optional<std::int64_t>& restore_mission_id() const { return restore_mission_id_; }
    const std::string& restore_mission_text() const { return restore_mission_text_; }
    void chooseMissionToRestore(std::int64_t id, std::string text) {
        restore_mission_id_ = id;
        restore_mission_text_ = std::move(text);
    }
    // The chance is used up (or was never offered).
    void clearMissionToRestore() {
        restore_mission_id_.reset();
        restore_mission_text_.clear();
    }

    // --- The XP the web service granted for suggestions -----------------------
    // The results a check just recorded. Each one's XP is taken once: as its
    // line appears on the award screen, or when the game ends or the screen
    // is left before that.
    const std::vector<SuggestionAward>& suggestionAwards() const { return awards_; }
    std::int64_t xpAward() const {
        std::int64_t total = 0;
        for (const auto& a : awards_) total += a.xp;
        return total;
    }
    std::int64_t xpRows() const { return static_cast<std::int64_t>(awards_.size()); }
    // Changes with every new set, so that a screen built for an earlier set
    // cannot take the XP of this one.
    std::uint64_t suggestionAwardsSerial() const { return awardsSerial_; }
    void setSuggestionAwards(std::vector<SuggestionAward> awards) {
        awards_ = std::move(awards);
        awardTaken_.assign(awards_.size(), false);
        ++awardsSerial_;
    }
    // The XP of award `index` of set `serial`, the first time only.
    std::optional<std::int64_t> takeSuggestionAward(std::uint64_t serial, std::size_t index) {
        if (serial != awardsSerial_ || index >= awards_.size() || awardTaken_[index]) return std::nullopt;
        awardTaken_[index] = true;
        return awards_[index].xp;
    }

    // --- Level-up and invitation flags ---------------------------------------
    bool qv_levelup() const { return qv_levelup_; }
    // The XP reached the next threshold (awardXP).
    void raiseLevelup() { qv_levelup_ = true; }
    // The level-up flow chose its new level.
    void clearLevelup() { qv_levelup_ = false; }
    bool inviteLevelup() const { return inviteLevelup_; }
    void setInviteLevelup(bool on) { inviteLevelup_ = on; }

private:
    std::optional<std::int64_t> current_mission_id_;
    std::string current_mission_;
    std::optional<std::int64_t> restore_mission_id_;
    std::string restore_mission_text_;
    std::vector<SuggestionAward> awards_;
    std::vector<bool> awardTaken_;
    std::uint64_t awardsSerial_ = 0;
    bool qv_levelup_ = false;
    bool inviteLevelup_ = false;
};

}  // namespace game
