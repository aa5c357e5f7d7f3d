/*
 * Checks what a player keeps between runs of the marble game: coins, best score, run count,
 * upgrades and marble styles. Changes go through a single apply call that takes a variant and
 * returns either an outcome or an error, and the tables compare the entire progress before and
 * after. Upgrade levels live in a map by text key, so entries the game does not know can sit
 * beside known ones; they are ignored in play but kept through JSON. Reading is strict about types
 * and ranges, yet fills absent members with defaults.
 */
#include "core/roduzedizuz/progress.hpp"

#include <gtest/gtest.h>
#include <limits>

namespace {

using namespace core::roduzedizuz::progress;
using nlohmann::json;

// Best score and run count stay at their defaults. The style defaults to glass, the same as in a
// fresh Progress.
Progress with(std::uint64_t coins, std::map<std::string, std::uint8_t> upgrades = {},
              std::vector<std::string> styles = {}, std::string style = "glass") {
    Progress p;
    p.coins = coins;
    p.upgrades = std::move(upgrades);
    p.styles = std::move(styles);
    p.style = std::move(style);
    return p;
}

TEST(Progress, ChangesAndTheirRefusals) {
    struct Case {
        const char* what;
        Progress before;
        Change change;
        std::expected<ChangeOutcome, ChangeError> result;
        Progress after; // the same as before when refused
    };
    const auto refused = [](ChangeError e) { return std::unexpected(e); };
    // Level 1 costs 100, level 3 500 and level 5 2000, as the coins left over show. The top level
    // is checked before the purse, so level 7 with no coins reports TopLevel. Glass counts as
    // owned without being listed, ids are case sensitive, and buying a style also selects it.
    const Case cases[] = {
        {"push with 99", with(99), BuyUpgrade{Upgrade::Push}, refused(ChangeError::NotEnoughCoins), with(99)},
        {"push with 100", with(100), BuyUpgrade{Upgrade::Push}, UpgradeBought{1}, with(0, {{"push", 1}})},
        {"coin value 2 to 3", with(600, {{"coinValue", 2}}), BuyUpgrade{Upgrade::CoinValue}, UpgradeBought{3},
         with(100, {{"coinValue", 3}})},
        {"top speed 4 to 5", with(2000, {{"topSpeed", 4}}), BuyUpgrade{Upgrade::TopSpeed}, UpgradeBought{5},
         with(0, {{"topSpeed", 5}})},
        {"at 5", with(99999, {{"push", 5}}), BuyUpgrade{Upgrade::Push}, refused(ChangeError::TopLevel),
         with(99999, {{"push", 5}})},
        {"edited 7, no coins", with(0, {{"push", 7}}), BuyUpgrade{Upgrade::Push},
         refused(ChangeError::TopLevel), with(0, {{"push", 7}})},
        {"buy glass", with(5000), BuyStyle{"glass"}, refused(ChangeError::AlreadyOwned), with(5000)},
        {"buy Ember", with(5000), BuyStyle{"Ember"}, refused(ChangeError::UnknownStyle), with(5000)},
        {"starry with 799", with(799), BuyStyle{"starry"}, refused(ChangeError::NotEnoughCoins), with(799)},
        {"ember with 300", with(300), BuyStyle{"ember"}, StyleSet{}, with(0, {}, {"ember"}, "ember")},
        {"ember again", with(300, {}, {"ember"}), BuyStyle{"ember"}, refused(ChangeError::AlreadyOwned),
         with(300, {}, {"ember"})},
        {"pick glass", with(0, {}, {"ember"}, "ember"), PickStyle{"glass"}, StyleSet{},
         with(0, {}, {"ember"}, "glass")},
        {"pick ember", with(0, {}, {"ember"}), PickStyle{"ember"}, StyleSet{},
         with(0, {}, {"ember"}, "ember")},
        {"pick lagoon unowned", with(900), PickStyle{"lagoon"}, refused(ChangeError::NotOwned), with(900)},
        {"pick unknown", with(900), PickStyle{"gold"}, refused(ChangeError::UnknownStyle), with(900)},
    };
    for (const Case& c : cases) {
        Progress p = c.before;
        EXPECT_EQ(p.apply(c.change), c.result) << c.what;
        // Comparing the whole state shows that a refusal leaves no trace, such as coins taken for
        // nothing.
        EXPECT_EQ(p, c.after) << c.what;
    }
}

TEST(Progress, RunOverRecordsTheRunAndSaturates) {
    Progress p;
    p.best = 900;
    // Equalling the best is not a new best, hence false. The second member is the best from before
    // the run, so the next call still reports 900 although the stored best becomes 901.
    EXPECT_EQ(p.apply(RunOver{15, 900}), ChangeOutcome{(RunRecorded{false, 900})});
    EXPECT_EQ(p.best, 900u);
    EXPECT_EQ(p.apply(RunOver{0, 901}), ChangeOutcome{(RunRecorded{true, 900})});
    EXPECT_EQ(p.best, 901u);
    EXPECT_EQ(p.runs, 2u);
    EXPECT_EQ(p.coins, 15u);

    p.coins = std::numeric_limits<std::uint64_t>::max() - 1;
    p.runs = std::numeric_limits<std::uint32_t>::max();
    // Unchecked, the maximum less one plus 10 would wrap to 8, and the run count would return to
    // 0.
    p.apply(RunOver{10, 0});
    EXPECT_EQ(p.coins, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(p.runs, std::numeric_limits<std::uint32_t>::max());
}

TEST(Progress, AllFiveLevelsCost3850) {
    // Exactly the price of all five levels, so a change to any single price makes a purchase fail
    // or leaves coins behind.
    Progress p = with(3850);
    for (std::uint8_t level = 1; level <= 5; ++level)
        EXPECT_EQ(p.apply(BuyUpgrade{Upgrade::TopSpeed}), ChangeOutcome{UpgradeBought{level}});
    EXPECT_EQ(p.coins, 0u);
    EXPECT_EQ(p.apply(BuyUpgrade{Upgrade::TopSpeed}), std::unexpected(ChangeError::TopLevel));
}

TEST(Progress, LevelsAndChosenStyle) {
    EXPECT_EQ(Progress{}.levels(), 0u);
    // Push is in the low byte, coin value in the second and top speed in the third. An upgrade
    // missing from the map counts as 0, which gives 2 + 327680 = 327682.
    EXPECT_EQ(with(0, {{"push", 2}, {"topSpeed", 5}}).levels(), 2u | (0u << 8) | (5u << 16));
    // Levels above 5 are cut to 5 when read, and the unknown "wings" adds nothing to the packed
    // value, 5 + 1280 = 1285.
    Progress edited = with(0, {{"push", 7}, {"coinValue", 255}, {"wings", 3}});
    EXPECT_EQ(edited.level(Upgrade::Push), 5);
    EXPECT_EQ(edited.levels(), 5u | (5u << 8));

    EXPECT_TRUE(Progress{}.owns("glass"));
    EXPECT_FALSE(Progress{}.owns("ember"));
    EXPECT_TRUE(with(0, {}, {"ember"}).owns("ember"));
    EXPECT_FALSE(with(0, {}, {"ember"}).owns("Ember"));
    EXPECT_EQ(Progress{}.chosen().name, "Clear glass");
    // The stored style is used only if it is both known and owned. Otherwise the free glass one
    // stands in, so an edited save cannot show a style that was not bought.
    EXPECT_EQ(with(0, {}, {}, "lagoon").chosen().name, "Clear glass"); // not owned
    EXPECT_EQ(with(0, {}, {"lagoon"}, "gold").chosen().name, "Clear glass");
    EXPECT_EQ(with(0, {}, {"starry"}, "starry").chosen().name, "Starry night");
    EXPECT_EQ(upgrade_label(Upgrade::CoinValue), "Coin value");
    EXPECT_EQ(upgrade_key(Upgrade::TopSpeed), "topSpeed");
}

TEST(Progress, JsonFormKeepsUnknownMembersSorted) {
    Progress p = with(15, {{"push", 1}}, {"ember"}, "ember");
    p.best = 900;
    p.runs = 4;
    EXPECT_EQ(p.to_json().dump(),
              R"({"best":900,"coins":15,"runs":4,"style":"ember","styles":["ember"],"upgrades":{"push":1}})");
    EXPECT_EQ(Progress{}.to_json().dump(),
              R"({"best":0,"coins":0,"runs":0,"style":"glass","styles":[],"upgrades":{}})");

    // Unknown entries at the top level and inside "upgrades" must survive a read and a write,
    // while the absent best, runs, style and styles take their defaults. On writing, the unknown
    // members are sorted in among the known ones.
    auto read =
        Progress::from_json(json::parse(R"({"coins":3,"aa":[1],"zz":{"b":2},"upgrades":{"wings":9}})"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->coins, 3u);
    EXPECT_EQ(read->style, "glass");
    EXPECT_EQ(read->upgrades.at("wings"), 9);
    EXPECT_EQ(read->to_json().dump(), R"({"aa":[1],"best":0,"coins":3,"runs":0,"style":"glass","styles":[],)"
                                      R"("upgrades":{"wings":9},"zz":{"b":2}})");
    EXPECT_EQ(Progress::from_json(p.to_json()), p);
}

TEST(Progress, RefusesIllTypedEntries) {
    // The numbers lie one past their type: 2^64 for best, 2^32 for runs, 256 for a level. Although
    // a missing style is accepted, an explicit null is not.
    const char* bad[] = {
        R"([])",
        R"({"coins":-5})",
        R"({"coins":1.0})",
        R"({"coins":"5"})",
        R"({"best":18446744073709551616})",
        R"({"runs":4294967296})",
        R"({"upgrades":{"push":256}})",
        R"({"upgrades":{"push":-1}})",
        R"({"upgrades":[1]})",
        R"({"styles":"ember"})",
        R"({"styles":["ember",1]})",
        R"({"style":null})",
    };
    for (const char* text : bad)
        EXPECT_FALSE(Progress::from_json(json::parse(text))) << text;
    // The largest values that fit must still be read, which pins the limits from the other side.
    EXPECT_TRUE(Progress::from_json(json::parse(R"({"runs":4294967295,"coins":18446744073709551615})")));
}

} // namespace
