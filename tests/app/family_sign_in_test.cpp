// The sign-in form and screen against the loopback score server: signing in
// with the keyboard only and with the pointer only, a wrong PIN, an unknown
// name, Escape while the server is slow, signing out, and the form's rules for
// typed names and digits.
#include "family_support.hpp"
#include "picture.hpp"

namespace {

using namespace family_app_test;
using family::FocusTag;
using family::FormKey;
using K = family::FormKey::Kind;

// Every file under a folder holds none of these bytes.
void expect_in_no_file(const std::filesystem::path& folder, const std::string& bytes) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) {
            EXPECT_EQ(test_support::slurp(entry.path()).find(bytes), std::string::npos) << entry.path();
        }
}

TEST(FamilySignIn, KeyboardOnlyFromThePickerBackToThePicker) {
    LogCapture logs;
    FamilyApp a;
    EXPECT_EQ(family::current_slot(a.world()), core::save::Slot::guest());
    int wakes_before = *a.wakes;
    a.open_sign_in();
    a.h.type_text("ada");
    EXPECT_EQ(a.form().name, "Ada");
    EXPECT_TRUE(a.shows("Ada"));
    a.h.tap(KeyCode::Enter);
    ASSERT_TRUE(a.form().pin_step);
    EXPECT_TRUE(a.shows("Ada's PIN"));
    a.h.type_text("12");
    EXPECT_EQ(a.form().pin, "12");
    EXPECT_FALSE(a.shows("12")); // only the dots tell how many digits there are
    a.h.type_text("34");
    ASSERT_TRUE(a.frames_until([&] { return a.screen() == Screen::Picker; }));
    a.h.frames(2);

    auto sessions = a.board.seen("/api/session");
    ASSERT_EQ(sessions.size(), 1u);
    auto body = nlohmann::json::parse(sessions[0].body);
    EXPECT_EQ(body, (nlohmann::json{{"app", true}, {"name", "Ada"}, {"pin", "1234"}}));
    EXPECT_EQ(a.status().name, "Ada");
    EXPECT_EQ(family::current_slot(a.world()), core::save::Slot::person(42));
    EXPECT_TRUE(a.row_shows("Ada"));
    EXPECT_TRUE(a.row_shows("Switch person"));
    EXPECT_TRUE(logs.has("family: signed in, back to the games"));
    EXPECT_GT(*a.wakes, wakes_before); // the sync thread woke the frame loop

    // The PIN is nowhere: not in the form, the log or any file of the app.
    EXPECT_TRUE(a.form().pin.empty());
    for (const auto& line : logs.all())
        EXPECT_EQ(line.find("1234"), std::string::npos) << line;
    expect_in_no_file(a.home.path(), "1234");
}

TEST(FamilySignIn, PointerOnly) {
    FamilyApp a;
    a.click("Sign in");
    ASSERT_EQ(a.screen(), Screen::SignIn);
    a.click("Next: your PIN"); // disabled while the name is empty: nothing happens
    EXPECT_FALSE(a.form().pin_step);
    for (const char* key : {"B", "O", "B"})
        a.click(key);
    EXPECT_EQ(a.form().name, "Bob");
    a.click("Next: your PIN");
    ASSERT_TRUE(a.form().pin_step);
    for (int i = 0; i < 4; ++i)
        a.click("7");
    ASSERT_TRUE(a.frames_until([&] { return a.screen() == Screen::Picker; }));
    EXPECT_EQ(a.status().person_id, 7);
    EXPECT_EQ(a.world().resource<shell::KeyFocus>().shown, false);
}

TEST(FamilySignIn, WrongPinStaysAtThePinStepWithTheServersText) {
    FamilyApp a;
    a.open_sign_in();
    a.h.type_text("ada");
    a.h.tap(KeyCode::Enter);
    a.h.type_text("9999");
    ASSERT_TRUE(a.frames_until([&] { return !a.form().waiting; }));
    a.h.frame();
    EXPECT_EQ(a.screen(), Screen::SignIn);
    EXPECT_TRUE(a.form().pin_step);
    EXPECT_TRUE(a.form().pin.empty());
    EXPECT_EQ(a.form().error, "That PIN isn't right. Try again.");
    EXPECT_TRUE(a.shows("That PIN isn't right. Try again."));
    EXPECT_FALSE(a.status().name);
    // A digit starts again and clears the error.
    a.h.type_text("1");
    EXPECT_EQ(a.form().pin, "1");
    EXPECT_FALSE(a.form().error);
}

TEST(FamilySignIn, AnUnknownNameGoesBackToTheNameStep) {
    FamilyApp a;
    a.open_sign_in();
    a.h.type_text("eve");
    a.h.tap(KeyCode::Enter);
    a.h.type_text("1234");
    ASSERT_TRUE(a.frames_until([&] { return !a.form().waiting; }));
    a.h.frame();
    EXPECT_FALSE(a.form().pin_step);
    EXPECT_EQ(a.form().name, "Eve");
    EXPECT_TRUE(a.form().pin.empty());
    ASSERT_TRUE(a.form().error);
    EXPECT_NE(a.form().error->find("account with that name"), std::string::npos);
    EXPECT_TRUE(a.shows(*a.form().error));
    EXPECT_TRUE(a.shows("Your name"));
}

TEST(FamilySignIn, EscapeWhileWaitingReturnsAndTheSignInGoesOn) {
    FamilyApp a;
    a.board.hold->store(true);
    a.open_sign_in();
    a.h.type_text("ada");
    a.h.tap(KeyCode::Enter);
    a.h.type_text("1234");
    ASSERT_TRUE(a.form().waiting);
    EXPECT_TRUE(a.shows("Checking with 127.0.0.1..."));
    // While waiting every action is ignored, and "Change name" is disabled.
    a.h.type_text("5");
    a.h.tap(KeyCode::Backspace);
    EXPECT_TRUE(a.form().waiting);
    EXPECT_FALSE(a.tagged(FocusTag::form(FormKey::of(K::ChangeName))));
    EXPECT_TRUE(a.h.redraw_requested()); // frames keep coming while it waits

    a.h.tap(KeyCode::Escape);
    EXPECT_EQ(a.screen(), Screen::Picker);
    EXPECT_TRUE(a.form().pin.empty()); // wiped on leaving; the sync thread has its own copy
    a.board.hold->store(false);
    ASSERT_TRUE(a.frames_until([&] { return a.row_shows("Ada"); }));
    EXPECT_EQ(a.screen(), Screen::Picker);

    // Back on the screen the form starts afresh.
    a.open_sign_in();
    EXPECT_FALSE(a.form().waiting);
    EXPECT_FALSE(a.form().pin_step);
    EXPECT_TRUE(a.form().name.empty());
}

TEST(FamilySignIn, SignOutFromTheSignInScreen) {
    FamilyApp a(430, 880, [](const std::filesystem::path& data) {
        std::filesystem::create_directories(data);
        family::FileStore store(data / "account.json");
        ASSERT_TRUE(store.save(family::Account{42, "Ada", "token-Ada"}));
    });
    EXPECT_EQ(family::current_slot(a.world()), core::save::Slot::person(42));
    a.open_sign_in();
    EXPECT_TRUE(a.shows("Ada is signed in on this device now."));
    ASSERT_TRUE(a.button("Sign Ada out"));
    a.click("Sign Ada out");
    ASSERT_TRUE(a.frames_until([&] { return !a.status().name; }));
    a.h.frame();
    EXPECT_FALSE(std::filesystem::exists(a.data_folder() / "account.json"));
    EXPECT_EQ(family::current_slot(a.world()), core::save::Slot::guest());
    EXPECT_FALSE(a.shows("Ada is signed in on this device now."));
    EXPECT_FALSE(a.button("Sign Ada out"));
    EXPECT_EQ(a.screen(), Screen::SignIn);
}

// With a member signed in and scores waiting, the name step is taller than a 360 x 640 window: the screen
// scrolls to its last line by the wheel.
TEST(FamilySignIn, TheNameStepScrollsInASmallWindow) {
    FamilyApp a(360, 640, [](const std::filesystem::path& data) {
        std::filesystem::create_directories(data);
        ASSERT_TRUE(family::FileStore(data / "account.json").save(family::Account{42, "Ada", "token-Ada"}));
    });
    a.board.server.answer("/api/scores", 503, "busy");
    for (int i = 0; i < 4; ++i)
        family::submit_score(a.family(), "dezerodov", 10 + i, nlohmann::json::object());
    a.open_sign_in();
    const std::string last = "Ada's 4 waiting scores stay here and go once Ada signs in again.";
    ASSERT_TRUE(a.frames_until([&] { return a.shows(last); }));
    a.h.frames(2);
    World& w = a.world();
    auto bottom_of = [&](Entity e) {
        auto r = node_rect(w, e);
        return r ? r->y + r->height : 0.f;
    };
    std::optional<Entity> line;
    for (auto [e, t] : w.query<Text>())
        if (t.text == last) line = e;
    ASSERT_TRUE(line);
    ASSERT_GT(bottom_of(*line), 640); // below the window

    a.h.move_cursor(180, 320);
    for (int i = 0; i < 20; ++i) {
        a.h.wheel(0, -3);
        a.h.frame();
    }
    EXPECT_LE(bottom_of(*line), 640 - 16 + 0.5f); // the padding below it
}

TEST(FamilySignIn, TypedNamesAndDigits) {
    FamilyApp a;
    a.open_sign_in();
    struct Case {
        const char* typed;
        const char* name;
    } cases[] = {
        {"abc de", "Abc De"}, {"ABC", "Abc"}, {"d'EF", "D'ef"}, {"ab-cd e'f", "Ab-cd E'f"},
        {"  a  b", "A B"},    {"a1b", "Ab"},  {"a.b", "Ab"},
    };
    for (const Case& c : cases) {
        a.world().resource_mut<family::Form>().name.clear();
        a.h.type_text(c.typed);
        EXPECT_EQ(a.form().name, c.name) << c.typed;
    }
    // 24 characters at most; no space at 24 or after a space.
    a.world().resource_mut<family::Form>().name = std::string(23, 'a');
    a.h.type_text("bc");
    EXPECT_EQ(a.form().name.size(), 24u);
    a.h.tap(KeyCode::Space);
    EXPECT_EQ(a.form().name.size(), 24u);

    // Next with only spaces: the error; Backspace clears it; Space never does.
    family::FormPress press{a.world()};
    a.world().resource_mut<family::Form>().name = " ";
    press.press(FormKey::of(K::Next));
    EXPECT_EQ(a.form().error, "Type your name.");
    press.press(FormKey::of(K::Space));
    EXPECT_EQ(a.form().error, "Type your name.");
    press.press(FormKey::of(K::Backspace));
    EXPECT_FALSE(a.form().error);

    // A trailing space stays in the name and is trimmed for the PIN step's title.
    a.world().resource_mut<family::Form>().name = "Ada ";
    a.h.tap(KeyCode::Enter);
    ASSERT_TRUE(a.form().pin_step);
    EXPECT_TRUE(a.shows("Ada's PIN"));
    a.h.type_text("ab ");
    EXPECT_TRUE(a.form().pin.empty());
    EXPECT_EQ(a.form().name, "Ada ");
    // Escape at the PIN step goes back to the name step with the name kept.
    a.h.type_text("12");
    a.h.tap(KeyCode::Escape);
    EXPECT_FALSE(a.form().pin_step);
    EXPECT_TRUE(a.form().pin.empty());
    EXPECT_EQ(a.form().name, "Ada ");
    EXPECT_EQ(a.screen(), Screen::SignIn);
    // Digits at the name step do nothing; Escape there leaves.
    a.h.type_text("5");
    EXPECT_EQ(a.form().name, "Ada ");
    a.h.tap(KeyCode::Escape);
    EXPECT_EQ(a.screen(), Screen::Picker);
}

TEST(FamilySignIn, CommandKeyHeldTypesNothing) {
    FamilyApp a;
    a.open_sign_in();
    a.h.key_down(KeyCode::SuperLeft);
    a.h.frame();
    a.h.type_text("q");
    a.h.tap(KeyCode::Escape);
    a.h.key_up(KeyCode::SuperLeft);
    a.h.frame();
    EXPECT_TRUE(a.form().name.empty());
    EXPECT_EQ(a.screen(), Screen::SignIn);
}

TEST(FamilySignIn, EnterWithTheRingOnActivatesTheFocusedButton) {
    FamilyApp a;
    a.open_sign_in();
    a.h.type_text("ada");
    auto guest = a.tagged(FocusTag::form(FormKey::of(K::Cancel)));
    ASSERT_TRUE(guest);
    a.world().resource_mut<shell::KeyFocus>() = shell::KeyFocus{*guest, true};
    a.h.frame();
    a.h.tap(KeyCode::Enter); // "Play without signing in", not Next
    EXPECT_FALSE(a.form().pin_step);
    EXPECT_EQ(a.screen(), Screen::Picker);
}

TEST(FamilySignIn, FocusSurvivesTheFormsRebuilds) {
    FamilyApp a;
    a.open_sign_in();
    a.h.type_text("a"); // "Next: your PIN" is enabled and focusable now
    auto next = a.tagged(FocusTag::form(FormKey::of(K::Next)));
    ASSERT_TRUE(next);
    // Tab walks to the guest button; letters typed meanwhile rebuild the form.
    auto guest = a.tagged(FocusTag::form(FormKey::of(K::Cancel)));
    ASSERT_TRUE(guest);
    a.world().resource_mut<shell::KeyFocus>() = shell::KeyFocus{*guest, true};
    a.h.frame();
    a.h.type_text("d");
    auto again = a.tagged(FocusTag::form(FormKey::of(K::Cancel)));
    ASSERT_TRUE(again);
    EXPECT_NE(*again, *guest); // a new entity
    EXPECT_EQ(a.world().resource<shell::KeyFocus>().entity, again);

    // With the ring shown, a rebuild for a new status revision keeps ring and outline.
    a.world().resource_mut<shell::KeyFocus>() = shell::KeyFocus{*again, true};
    a.h.frame();
    family::submit_score(a.family(), "dezerodov", 10, nlohmann::json::object());
    a.h.frame();
    auto third = a.tagged(FocusTag::form(FormKey::of(K::Cancel)));
    ASSERT_TRUE(third);
    EXPECT_NE(*third, *again);
    EXPECT_EQ(a.world().resource<shell::KeyFocus>(), (shell::KeyFocus{*third, true}));
    EXPECT_TRUE(a.world().has<Outline>(*third));

    // Enter on "Next: your PIN" moves to the PIN step, which has no such button.
    auto n = a.tagged(FocusTag::form(FormKey::of(K::Next)));
    ASSERT_TRUE(n);
    a.world().resource_mut<shell::KeyFocus>() = shell::KeyFocus{*n, true};
    a.h.frame();
    a.h.tap(KeyCode::Enter);
    EXPECT_TRUE(a.form().pin_step);
    a.h.frame();
    EXPECT_FALSE(a.world().resource<shell::KeyFocus>().entity);
}

// The hint under "Play without signing in" keeps inside the screen's 16 px padding as drawn, not
// only as measured: its small text's pixels end left of the padding in every row it covers.
TEST(FamilySignIn, TheGuestHintIsDrawnInsideThePadding) {
    for (auto [width, height] :
         {std::pair{360.f, 640.f}, std::pair{430.f, 880.f}, std::pair{1280.f, 800.f}}) {
        const std::string size = fmt::format("{}x{}", int(width), int(height));
        FamilyApp a(width, height);
        a.open_sign_in();
        a.h.frames(2);
        std::optional<Entity> hint;
        for (auto [e, t] : a.world().query<Text>())
            if (t.text.starts_with("You can play any game without signing in.")) hint = e;
        ASSERT_TRUE(hint) << size;
        auto r = node_rect(a.world(), *hint);
        ASSERT_TRUE(r) << size;
        EXPECT_GE(r->x, 16 - 0.01f) << size;
        EXPECT_LE(r->x + r->width, width - 16 + 0.01f) << size;
        const std::string path = (a.home.path() / ("hint-" + size + ".png")).string();
        ASSERT_TRUE(a.h.save_png(path));
        testing_support::Picture shot(path);
        ASSERT_TRUE(shot.ok());
        float rightmost = 0;
        for (float y = r->y + 0.5f; y < r->y + r->height; y += 1) {
            SDL_Color bg = shot.at(width - 2, y);
            for (float x = r->x; x < width; x += 1) {
                SDL_Color p = shot.at(x, y);
                int d = std::max({std::abs(p.r - bg.r), std::abs(p.g - bg.g), std::abs(p.b - bg.b)});
                if (d > 24) rightmost = std::max(rightmost, x + 1);
            }
        }
        EXPECT_GT(rightmost, r->x + r->width / 2) << size; // the text was drawn
        EXPECT_LE(rightmost, width - 16) << size;
    }
}

} // namespace
