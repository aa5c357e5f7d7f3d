// The end of a Raviva Zuzav game and the family board: a score above 0 goes into the score queue
// with its detail object and the board's sentence shows on the game-over panel; the best of the run.
#include "app/family/family.hpp"
#include "ravivazuzav_support.hpp"

#include <gtest/gtest.h>

using namespace rz_support;
using namespace engine;

namespace {

std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void end_with(Game& g, std::uint32_t score, std::uint32_t lines) {
    g.run_countdown(std::nullopt);
    rz::rules::Stack& s = g.play().stack;
    s.active.reset();
    fill_rows(s, 1, 21, 9);
    s.score = score;
    s.lines = lines;
    s.level = lines / 10 + 1;
    g.h.frame();
    ASSERT_TRUE(g.play().over_shown);
    g.h.frames(60); // the panel is up and its button past the guard of a fresh focus
}

TEST(RavivaZuzavScore, AScoreAboveZeroGoesToTheFamilyBoardWithItsDetail) {
    Game g;
    ASSERT_TRUE(g.world().has_resource<family::FamilyLink>());
    g.open();
    end_with(g, 1234, 12);
    const std::string kept_on_device =
        "Nobody's signed in, so this score is kept on this device. It goes to the family board once someone "
        "signs in and adds it.";
    EXPECT_EQ(g.play().outcome, kept_on_device);
    EXPECT_TRUE(g.play().new_best);
    EXPECT_EQ(g.world().resource<rz::Best>().value, 1234u);
    EXPECT_EQ(g.text_of(rz::TxtRole::OverStats), "12 rows \u00b7 1234 points");
    EXPECT_EQ(g.text_of(rz::TxtRole::OverBest), "New best score!");
    EXPECT_EQ(g.text_of(rz::TxtRole::OverOutcome), kept_on_device);
    std::string queue = read_text(g.home / "Library/Application Support/Tolvane Games/scores.json");
    EXPECT_NE(queue.find("\"game\":\"ravivazuzav\""), std::string::npos) << queue;
    EXPECT_NE(queue.find("\"score\":1234"), std::string::npos) << queue;
    EXPECT_NE(queue.find("\"detail\":{\"from\":\"app\",\"level\":2,\"lines\":12,\"mode\":\"solo\"}"),
              std::string::npos)
        << queue;

    // A lower score next: the best of the run stays and is named on the panel.
    g.h.tap(KeyCode::Enter);
    ASSERT_FALSE(g.play().over_shown);
    end_with(g, 800, 3);
    EXPECT_FALSE(g.play().new_best);
    EXPECT_EQ(g.text_of(rz::TxtRole::OverBest), "Best this time: 1234");
    EXPECT_EQ(g.text_of(rz::TxtRole::BestValue), "1234");
    EXPECT_NE(
        read_text(g.home / "Library/Application Support/Tolvane Games/scores.json").find("\"score\":800"),
        std::string::npos);
}

} // namespace
