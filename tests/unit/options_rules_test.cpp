/*
 * Checks what the options and community screens show: the store rows under different feature
 * flags, the web addresses made from a host, the invitation texts, and the placing of the
 * best-reports view and the about blocks. Each test passes plain values to rule functions and
 * compares what comes back, sharing no state with the others. Texts are compared to the letter, so
 * a change of wording, leading spaces or row order has to be made here as well.
 */
#include <gtest/gtest.h>

#include "game/community/rules/community_texts.hpp"
#include "game/options/rules/store_rows.hpp"

using namespace game;

TEST(StoreRows, OrderKindsLabelsAndColoursWithFeaturesOffAndOn) {
    struct Expected {
        StoreRowId id;
        StoreRowKind kind;
        const char* label;
        StoreLabelColor color;
    };
    using K = StoreRowKind;
    using C = StoreLabelColor;
    // Feature rows start with thirteen spaces, added in the loop to keep the table readable; the
    // other labels have their single space written out.
    const std::string thirteen(13, ' ');
    const struct {
        // Each case lists the whole screen in order. With the flags on, two developer rows come in
        // before FullReset and the count goes from 10 to 12, so the rows from there on have no
        // fixed index.
        StoreFeatures features;
        std::vector<Expected> rows;
    } cases[] = {
        {{false, false, false, false},
         {{StoreRowId::Invite, K::Link, " Invite Your Friends to Play", C::Title},
          {StoreRowId::MusicVolume, K::Slider, " Music Volume", C::Grey},
          {StoreRowId::SoundVolume, K::Slider, " Sound Volume", C::Grey},
          {StoreRowId::RemoveAds, K::FeatureSwitch, "Remove all ads", C::Title},
          {StoreRowId::DoubleTime, K::FeatureSwitch, "Double mission time limits", C::Title},
          {StoreRowId::DoubleXp, K::FeatureSwitch, "Double XP per mission accomplished", C::Title},
          {StoreRowId::ReactivateAll, K::Action, " Re-activate all expired missions", C::Title},
          {StoreRowId::FullReset, K::Action, " [OPS]: Reset app to beginning", C::Grey},
          {StoreRowId::ExportJournal, K::Action, " Export my journal", C::Title},
          {StoreRowId::ImportJournal, K::Action, " Import a journal", C::Title}}},
        {{true, true, true, true},
         {{StoreRowId::Invite, K::Link, " Invite Your Friends to Play", C::Title},
          {StoreRowId::MusicVolume, K::Slider, " Music Volume", C::Grey},
          {StoreRowId::SoundVolume, K::Slider, " Sound Volume", C::Grey},
          {StoreRowId::RemoveAds, K::FeatureSwitch, "Remove all ads - OH YEAH", C::Grey},
          {StoreRowId::DoubleTime, K::FeatureSwitch, "Double time limits - OH YEAH", C::Grey},
          {StoreRowId::DoubleXp, K::FeatureSwitch, "Double XP per mission - OH YEAH", C::Grey},
          {StoreRowId::ReactivateAll, K::Action, " Re-activate all expired missions", C::Title},
          {StoreRowId::DevLevelUp, K::DeveloperAction, " [OPS]: Level Up", C::Grey},
          {StoreRowId::DevAwardXp, K::DeveloperAction, " [OPS]: Award XP", C::Grey},
          {StoreRowId::FullReset, K::Action, " [OPS]: Reset app to beginning", C::Grey},
          {StoreRowId::ExportJournal, K::Action, " Export my journal", C::Title},
          {StoreRowId::ImportJournal, K::Action, " Import a journal", C::Title}}},
    };
    for (const auto& c : cases) {
        const auto rows = storeRows(c.features);
        // Stops the test on a mismatch, because the loop below uses one index for both lists.
        ASSERT_EQ(rows.size(), c.rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(i);
            const auto& e = c.rows[i];
            EXPECT_EQ(rows[i].id, e.id);
            EXPECT_EQ(rows[i].kind, e.kind);
            const std::string label = e.kind == K::FeatureSwitch ? thirteen + e.label : e.label;
            EXPECT_EQ(rows[i].label, label);
            EXPECT_EQ(rows[i].color, e.color);
            EXPECT_EQ(rows[i].bold, e.id == StoreRowId::Invite);
            // Rows that are not switches hold no tick state at all, which is different from being
            // unticked.
            EXPECT_EQ(rows[i].ticked.has_value(), e.kind == K::FeatureSwitch);
            if (rows[i].ticked) {
                // One flag can stand for all three switches only because each case sets its four
                // flags alike; the next test covers mixed flags.
                EXPECT_EQ(*rows[i].ticked, c.features.unlocked);
            }
        }
    }
}

TEST(StoreRows, EachFeatureShowsItsOwnState) {
    // Only the flag behind DoubleTime is on. Indexes 3, 4 and 5 are RemoveAds, DoubleTime and
    // DoubleXp, so a row inserted above them would shift these numbers.
    const auto rows = storeRows({false, true, false, false});
    EXPECT_FALSE(*rows[3].ticked);
    EXPECT_TRUE(*rows[4].ticked);
    EXPECT_EQ(rows[4].color, StoreLabelColor::Grey);
    EXPECT_FALSE(*rows[5].ticked);
    EXPECT_EQ(rows[5].color, StoreLabelColor::Title);
}

TEST(CommunityTexts, WebServiceAddresses) {
    const struct {
        const char* host;
        const char* home;
        const char* best;
    } cases[] = {
        {"plumora.test", "https://plumora.test/", "https://plumora.test/social.php"},
        {"plumora.test/", "https://plumora.test/", "https://plumora.test/social.php"},
        {"http://localhost:8080", "http://localhost:8080/", "http://localhost:8080/social.php"},
        {"", "", ""},  // offline: no address at all
    };
    for (const auto& c : cases) {
        EXPECT_EQ(homePageUrl(c.host), c.home);
        EXPECT_EQ(bestReportsUrl(c.host), c.best);
    }
}

TEST(CommunityTexts, Invitations) {
    // LevelUp puts the level name into the text in capitals; General is given the same name and
    // leaves it out.
    EXPECT_EQ(facebookInviteDescription(InviteKind::LevelUp, "The City"),
              "Congratulations on reaching the THE CITY level in Plumora! Can your FB friends get here too? :) "
              "#Plumora");
    EXPECT_EQ(facebookInviteDescription(InviteKind::General, "The City"),
              "Plumora: the free mobile game to help you live a more creative and entertaining real-life! Play for "
              "free: #Plumora");
    // The closing slash is dropped in the plain message but stays in the link of the mail below.
    EXPECT_EQ(textMessageInvite("https://plumora.test/"),
              "I'm having a lot of fun playing Plumora! Come join me: https://plumora.test");
    EXPECT_EQ(std::string(mailInviteSubject), "Plumora game");
    EXPECT_EQ(mailInviteHtmlBody("https://plumora.test/"),
              "I'm having a lot of fun playing the <a href=\"https://plumora.test/\"><b>Plumora</b></a> game! Come "
              "join me :)");
    // An address cannot end the attribute it sits in.
    EXPECT_EQ(mailInviteHtmlBody("https://x.test/\"><script>").find("<script>"), std::string::npos);
    // No address (no web service host): no dangling colon, no empty link.
    EXPECT_EQ(textMessageInvite(""), "I'm having a lot of fun playing Plumora! Come join me!");
    EXPECT_EQ(mailInviteHtmlBody(""), "I'm having a lot of fun playing the <b>Plumora</b> game! Come join me :)");
}

TEST(CommunityTexts, BestReportsWebViewFrame) {
    const struct {
        SocialScreen screen;
        double width, height, y;
    } cases[] = {
        {{320, 160, 240, 480, 0, false}, 320, 380, 225},   // 16:9 phone with ads
        {{320, 160, 240, 480, 50, false}, 320, 430, 250},  // ads removed: 50 taller, moved down by half
        {{360, 160, 240, 480, 0, true}, 360, 300, 225},    // small height (iPad)
        {{360, 160, 240, 480, 50, true}, 360, 350, 250},
    };
    // For these screens the height is 480 - 100, or 480 - 180 when small, plus the freed ad space,
    // and y is 240 - 15 plus half that space. With 50 freed this gives 430 and 250. Read as a
    // centre, y keeps the top edge still: 225 - 190 and 250 - 215 are both 35.
    for (const auto& c : cases) {
        const auto b = bestReportsWebView(c.screen);
        EXPECT_DOUBLE_EQ(b.width, c.width);
        EXPECT_DOUBLE_EQ(b.height, c.height);
        EXPECT_DOUBLE_EQ(b.x, 160);
        EXPECT_DOUBLE_EQ(b.y, c.y);
    }
}

TEST(CommunityTexts, AboutBlocksOnTabletsAreNarrowerAndHigher) {
    // The tablet differs from the phone only in its third value, 20, and both results change by
    // twice that. A smaller y is higher on the screen.
    const AboutScreen phone{360, 0, 0, false}, tablet{360, 0, 20, false}, tall{320, -40, 0, true};
    EXPECT_DOUBLE_EQ(aboutBlockWidth(phone) - aboutBlockWidth(tablet), 40);
    EXPECT_DOUBLE_EQ(aboutFirstBlockY(phone) - aboutFirstBlockY(tablet), 40);
    // Comes to 215: the -40 goes into the result unscaled.
    EXPECT_DOUBLE_EQ(aboutFirstBlockY(tall), -40 + 235 + 20);
}
