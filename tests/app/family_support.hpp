// Fixture of the family screens' tests: the whole shell on a headless app
// under a temporary HOME, its family board talking to a loopback HTTPS score
// server that knows two members (Ada 42 with PIN 1234, Bob 7 with PIN 7777),
// a wake handle that counts, and helpers to find, click and wait.
#pragma once

#include "app/family/family.hpp"
#include "app/family/screens.hpp"
#include "app/shell/focus.hpp"
#include "app/shell/picker.hpp"
#include "app/shell/screens.hpp"
#include "engine/log.hpp"
#include "support.hpp"
#include "support/score_server.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace family_app_test {

using namespace engine;
using shell::Screen;

// Every log line written while a LogCapture lives ("LEVEL target: text" as
// "target|text"). One per test at a time.
class LogCapture {
  public:
    LogCapture() {
        lines().clear();
        log::set_sink(&LogCapture::sink);
    }
    ~LogCapture() { log::set_sink(nullptr); }
    std::vector<std::string> all() const {
        std::lock_guard lock(mutex());
        return lines();
    }
    bool has(const std::string& text) const {
        for (const auto& l : all())
            if (l == text) return true;
        return false;
    }
    bool contains(const std::string& part) const {
        for (const auto& l : all())
            if (l.find(part) != std::string::npos) return true;
        return false;
    }

  private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& lines() {
        static std::vector<std::string> l;
        return l;
    }
    static void sink(log::Level, std::string_view, std::string_view text) {
        std::lock_guard lock(mutex());
        lines().emplace_back(text);
    }
};

// The test score server's sign-in rules and the scores it was sent.
struct Board {
    score_server::TestServer server;
    // While set, sign-in calls wait until it is cleared (a slow server).
    std::shared_ptr<std::atomic<bool>> hold = std::make_shared<std::atomic<bool>>(false);

    Board() {
        auto held = hold;
        server.on("/api/session", [held](const httplib::Request& req, httplib::Response& res) {
            for (int i = 0; i < 1000 && held->load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            auto body = nlohmann::json::parse(req.body, nullptr, false);
            std::string name = body.value("name", ""), pin = body.value("pin", "");
            auto member = [&](int id) {
                res.status = 200;
                res.set_content(
                    nlohmann::json{{"personId", id}, {"name", name}, {"token", "token-" + name}}.dump(),
                    "application/json");
            };
            if (name == "Ada" && pin == "1234")
                member(42);
            else if (name == "Bob" && pin == "7777")
                member(7);
            else if (name != "Ada" && name != "Bob") {
                res.status = 401;
                res.set_content(R"({"error":"There's no account with that name. Ask a parent to check it."})",
                                "application/json");
            } else {
                res.status = 401;
                res.set_content(R"({"error":"That PIN isn't right. Try again."})", "application/json");
            }
        });
        server.answer("/api/scores", 200, R"({"ok":true})");
    }
    std::vector<score_server::Seen> seen(const std::string& path) const {
        std::vector<score_server::Seen> out;
        for (auto& s : server.seen())
            if (s.path == path) out.push_back(s);
        return out;
    }
};

// The settings of the app's family board for the loopback server.
inline family::FamilySettings settings_for(const score_server::TestServer& server) {
    family::FamilySettings s;
    s.base_address = server.base();
    s.hub.trust_file = score_server::trusted_tls().cert.string();
    s.hub.call_limit = std::chrono::milliseconds(5000);
    s.hub.connect_limit = std::chrono::milliseconds(2000);
    return s;
}

// The shell as main builds it, with the family board on the test server.
struct FamilyApp {
    testing_support::TempHome home;
    Board board;
    std::shared_ptr<std::atomic<int>> wakes = std::make_shared<std::atomic<int>>(0);
    App app;
    Headless h;

    // `before` runs after HOME is set and before the app is built (files to start from).
    explicit FamilyApp(float width = 430, float height = 880,
                       const std::function<void(const std::filesystem::path&)>& before = {})
        : h(app, width, height, 1, testing_support::staged_assets()) {
        if (before) before(data_folder());
        auto count = wakes;
        app.world().insert_resource(WakeHandle([count] { ++*count; }));
        shell::StartOptions options;
        options.headless = true;
        options.family = settings_for(board.server);
        shell::build_app(app, options);
        h.frame();
        h.finish_loading();
        h.frames(2);
    }
    ~FamilyApp() { board.hold->store(false); }

    World& world() { return app.world(); }
    std::filesystem::path data_folder() const {
        return home.path() / "Library/Application Support/Tolvane Games";
    }
    const family::Family& family() { return world().resource<family::FamilyLink>().family; }
    family::Status status() { return family().handle().status(); }
    Screen screen() { return world().resource<State<Screen>>().current; }
    const family::Form& form() { return world().resource<family::Form>(); }

    // Runs frames until `done` holds (the sync thread works in the background); false after 10 s.
    bool frames_until(const std::function<bool()>& done) {
        for (int i = 0; i < 1000; ++i) {
            if (done()) return true;
            h.frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return done();
    }

    // The visible button whose label text is `label` (its text child), or none.
    std::optional<Entity> button(const std::string& label) {
        for (auto [e, text] : world().query<Text>()) {
            if (text.text != label) continue;
            Entity p = world().parent(e);
            if (p.is_null() || !world().has<Button>(p)) continue;
            const auto* vis = world().get<InheritedVisibility>(p);
            if (vis && vis->visible) return p;
        }
        return std::nullopt;
    }
    // Whether any text reads exactly `s`.
    bool shows(const std::string& s) {
        for (auto [e, text] : world().query<Text>())
            if (text.text == s) return true;
        return false;
    }
    // Clicks the middle of a button found by its label.
    void click(const std::string& label) {
        auto b = button(label);
        ASSERT_TRUE(b) << "no button " << label;
        auto r = node_rect(world(), *b);
        ASSERT_TRUE(r);
        h.click(r->x + r->width / 2, r->y + r->height / 2);
    }
    // The entity with this FocusTag, if one exists.
    std::optional<Entity> tagged(const family::FocusTag& tag) {
        for (auto [e, t] : world().query<family::FocusTag>())
            if (t == tag) return e;
        return std::nullopt;
    }
    // The who's-playing row's descendants' texts, in tree order.
    std::vector<std::string> row_texts() {
        std::vector<std::string> out;
        auto rows = world().query<shell::WhoRow>().entities();
        if (rows.size() != 1) return out;
        std::function<void(Entity)> walk = [&](Entity e) {
            if (const Text* t = world().get<Text>(e)) out.push_back(t->text);
            for (Entity c : world().children(e))
                walk(c);
        };
        walk(rows[0]);
        return out;
    }
    bool row_shows(const std::string& s) {
        for (auto& t : row_texts())
            if (t == s) return true;
        return false;
    }

    // Opens the sign-in screen from the picker's who button, with the keyboard.
    void open_sign_in() {
        auto who = tagged(family::FocusTag::who());
        ASSERT_TRUE(who);
        world().resource_mut<shell::KeyFocus>() = shell::KeyFocus{*who, true};
        h.frame();
        h.tap(KeyCode::Enter);
        h.frame();
        ASSERT_EQ(screen(), Screen::SignIn);
    }
    // Signs in from the picker with the keyboard only and waits for the picker again.
    void sign_in(const std::string& name, const std::string& pin) {
        open_sign_in();
        h.type_text(name);
        h.tap(KeyCode::Enter);
        ASSERT_TRUE(form().pin_step);
        h.type_text(pin);
        ASSERT_TRUE(frames_until([&] { return screen() == Screen::Picker; }));
        h.frames(2);
    }
};

} // namespace family_app_test
