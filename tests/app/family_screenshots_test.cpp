// Draws the picker with the who's-playing row in each of its states and both
// steps of the sign-in form at 430 x 880, with the focus ring shown, to PNG
// files in TG_SCREENSHOT_DIR when it names a folder (for looking at them);
// otherwise only into the test's own folder. Every drawn node stays inside the
// window.
#include "family/queue.hpp"
#include "family_support.hpp"

#include <fstream>

namespace {

using namespace family_app_test;
using family::FocusTag;
using family::FormKey;
namespace fs = std::filesystem;

class FamilyScreenshots : public ::testing::Test {
  protected:
    // The temporary folder is there in either case, but it receives the pictures only when the
    // variable is unset.
    void SetUp() override {
        const char* dir = std::getenv("TG_SCREENSHOT_DIR");
        out_ = dir ? fs::path(dir) : tmp_.path();
    }
    // Settles the app, checks the bounds of each drawn node and then saves the picture. The limits
    // are fixed at 430 x 880, so the app passed in must have that size.
    void shoot(FamilyApp& a, const std::string& name) {
        a.h.frames(2);
        // Loading is finished between two pairs of frames, so that what has just loaded is laid
        // out and drawn before the check.
        a.h.finish_loading();
        a.h.frames(2);
        // The family's own nodes: the who's-playing row on the picker (the
        // picker's grid below it is the picker's), the whole sign-in screen.
        std::vector<Entity> scope = a.world().query<shell::WhoRow>().entities();
        // The sign-in screen has no who's-playing row, so its screen-scoped root is checked
        // instead. Exactly one root is required, as only the first is walked.
        if (scope.empty()) scope = a.world().query<StateScoped<Screen>>().entities();
        ASSERT_EQ(scope.size(), 1u);
        // A std::function, because the lambda has to call itself by name for the children.
        std::function<void(Entity)> check = [&](Entity e) {
            const auto* vis = a.world().get<InheritedVisibility>(e);
            const auto* node = a.world().get<ComputedNode>(e);
            // Hidden or zero-width nodes aren't measured, but their children are still visited.
            if (vis && vis->visible && node && node->size.x > 0) {
                auto r = node_rect(a.world(), e);
                ASSERT_TRUE(r);
                EXPECT_GE(r->x, -0.5f) << name;
                EXPECT_LE(r->x + r->width, 430.5f) << name;
                EXPECT_LE(r->y + r->height, 880.5f) << name;
            }
            for (Entity c : a.world().children(e))
                check(c);
        };
        check(scope[0]);
        fs::path file = out_ / ("family-" + name + ".png");
        ASSERT_TRUE(a.h.save_png(file.string()));
        // A lower bound on the size catches a picture that was saved but is all but empty.
        EXPECT_GT(fs::file_size(file), 5'000u);
    }
    // Sets the focus directly instead of tabbing to it, then runs a frame so the ring is there.
    // The tagged node must already exist.
    void ring_on(FamilyApp& a, const FocusTag& tag) {
        auto e = a.tagged(tag);
        ASSERT_TRUE(e);
        a.world().resource_mut<shell::KeyFocus>() = shell::KeyFocus{*e, true};
        a.h.frame();
    }
    // A queue file with unclaimed scores and one of member 5's.
    static void queue_file(const fs::path& data) {
        fs::create_directories(data);
        std::string entries;
        const char* games[] = {"dezerodov", "dezerodov", "ravivazuzav"};
        // Gives scores of 100, 200 and 300 for person 0, with ids that differ in their last
        // character: 31 letters and then 0, 1 or 2.
        for (int i = 0; i < 3; ++i) {
            family::PendingScore s{std::string(31, 'a') + char('0' + i), 0, games[i],
                                   std::uint32_t(100 * (i + 1))};
            s.played_at = 1'760'000'000'000 + i;
            entries += family::entry_json(s) + ",";
        }
        // Added last and without a comma, which keeps the array valid JSON after the commas from
        // the loop.
        entries += family::entry_json(family::PendingScore{std::string(32, 'f'), 5, "dezerodov", 50});
        std::ofstream(data / "scores.json") << R"({"version":1,"scores":[)" << entries << "]}";
    }
    // Writes the account file before the app starts, so it comes up signed in without going
    // through the form.
    static void signed_in(const fs::path& data, std::int64_t id, const std::string& name) {
        fs::create_directories(data);
        ASSERT_TRUE(
            family::FileStore(data / "account.json").save(family::Account{id, name, "token-" + name}));
    }

    test_support::TempDir tmp_{"tg-family-shots"};
    fs::path out_;
};

TEST_F(FamilyScreenshots, PickerRowStates) {
    {
        FamilyApp a;
        ring_on(a, FocusTag::who());
        shoot(a, "picker-nobody");
    }
    {
        FamilyApp a(430, 880, [](const fs::path& d) { queue_file(d); });
        shoot(a, "picker-nobody-waiting");
    }
    {
        FamilyApp a(430, 880, [](const fs::path& d) {
            queue_file(d);
            signed_in(d, 42, "Ada");
        });
        ASSERT_TRUE(a.frames_until([&] { return a.row_shows("Not mine"); }));
        ring_on(a, FocusTag::claim(true));
        shoot(a, "picker-claim");
        // The label is plural because three unclaimed scores are on offer; member 5's score isn't
        // part of the claim.
        a.click("Yes, add them to mine");
        // Waits for the notice and for the member's queue to empty, so the picture doesn't catch
        // the scores still on their way.
        ASSERT_TRUE(a.frames_until([&] { return a.status().notice.has_value() && a.status().mine == 0; }));
        ring_on(a, FocusTag::who());
        shoot(a, "picker-notice");
    }
    {
        FamilyApp a(430, 880, [](const fs::path& d) { signed_in(d, 42, "Ada"); });
        a.board.server.answer("/api/scores", 503, "busy");
        family::submit_score(a.family(), "dezerodov", 10, nlohmann::json::object());
        family::submit_score(a.family(), "ravivazuzav", 20, nlohmann::json::object());
        // The 503 answer keeps both scores queued, and the picture has to wait until that failure
        // has reached the status.
        ASSERT_TRUE(a.frames_until([&] { return a.status().send_error.has_value(); }));
        shoot(a, "picker-send-error");
    }
}

TEST_F(FamilyScreenshots, SignInSteps) {
    {
        FamilyApp a;
        a.open_sign_in();
        ring_on(a, FocusTag::form(FormKey::of(FormKey::Kind::Cancel)));
        shoot(a, "sign-in-name-empty");
        a.world().resource_mut<shell::KeyFocus>().shown = false;
        a.h.type_text("ada");
        ring_on(a, FocusTag::form(FormKey::of(FormKey::Kind::Next)));
        shoot(a, "sign-in-name-typed");
        // Next has the focus, so Enter moves on to the PIN step.
        a.h.tap(KeyCode::Enter);
        a.h.type_text("99");
        ring_on(a, FocusTag::form(FormKey::of(FormKey::Kind::ChangeName)));
        shoot(a, "sign-in-pin-two-digits");
        a.world().resource_mut<shell::KeyFocus>().shown = false;
        // Together with the first two digits this makes 9999. The fourth digit submits the PIN by
        // itself, and the refusal shows up as the form's error.
        a.h.type_text("99");
        ASSERT_TRUE(a.frames_until([&] { return a.form().error.has_value(); }));
        shoot(a, "sign-in-pin-error");
        // Holds back the board's answer, so the form is still waiting while shoot runs its frames.
        a.board.hold->store(true);
        a.h.type_text("1234");
        ASSERT_TRUE(a.form().waiting);
        shoot(a, "sign-in-pin-waiting");
    }
    {
        // Bob is already signed in, so the name step also offers the sign-out button that gets the
        // ring below.
        FamilyApp a(430, 880, [](const fs::path& d) { signed_in(d, 7, "Bob"); });
        a.board.server.answer("/api/scores", 503, "busy");
        family::submit_score(a.family(), "dezerodov", 10, nlohmann::json::object());
        a.open_sign_in();
        a.h.type_text("ada");
        // The error is written straight into the form, which shows the message together with the
        // sign-out button without a round trip to the server.
        a.world().resource_mut<family::Form>().error =
            "There's no account with that name. Ask a parent to check it.";
        ring_on(a, FocusTag::form(FormKey::of(FormKey::Kind::SignOut)));
        shoot(a, "sign-in-name-member");
    }
}

} // namespace
