// Fixture of the Roduze Dizuz screen tests: the whole shell on a headless app, opened on the game
// screen from the picker, with helpers to find nodes, click them and run frames of game time.
#pragma once

#include "app/games/roduzedizuz/roduzedizuz.hpp"
#include "app/shell/focus.hpp"
#include "app/shell/pacing.hpp"
#include "app/shell/picker.hpp"
#include "app/shell/screens.hpp"
#include "engine/ui/ui.hpp"
#include "support.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace rdz_test {

namespace rd = games::roduzedizuz;
using namespace engine;
using namespace std::chrono_literals;

using test_support::bad_copies;
using test_support::slurp;
using test_support::spit;

// The shell with the game screen one click away. `open()` goes there through the picker's tile. A game
// made on a shared home finds the files an earlier game left there (a restart of the app).
struct Game : testing_support::RunHome, testing_support::GameApp {
    explicit Game(float width = 430, float height = 880, const testing_support::TempHome* shared = nullptr)
        : RunHome(shared ? &shared->path() : nullptr), GameApp(width, height) {}
    std::filesystem::path data() { return home / "Library/Application Support/Tolvane Games"; }
    std::filesystem::path crash_log() { return home / "Library/Logs/Tolvane Games/errors.log"; }
    rd::Mg& mg() { return w().resource_mut<rd::Mg>(); }
    const rd::Mg& state() { return w().resource<rd::Mg>(); }

    // Clicks the picker's Roduze Dizuz tile and lets the screen settle.
    void open() {
        open_game(shell::GameId::RoduzeDizuz);
        EXPECT_EQ(screen(), shell::Screen::Game) << "the tile's click did not open the game";
    }
    void leave() {
        set_next_state(w(), shell::Screen::Picker);
        h.frame();
    }

    void click(Entity e) {
        auto r = rect(e);
        ASSERT_TRUE(r.has_value());
        h.click(r->x + r->width / 2, r->y + r->height / 2);
    }
    // The first node showing exactly this text.
    std::optional<Entity> text_node(const std::string& text) {
        for (auto [e, t] : w().query<Text>())
            if (t.text == text) return e;
        return std::nullopt;
    }
    // The button holding a label with this text.
    std::optional<Entity> button(const std::string& label) {
        auto t = text_node(label);
        if (!t) return std::nullopt;
        for (Entity at = *t; w().alive(at); at = w().parent(at))
            if (w().has<Button>(at)) return at;
        return std::nullopt;
    }
    void press_button(const std::string& label) {
        auto b = button(label);
        ASSERT_TRUE(b.has_value()) << label;
        click(*b);
        h.frame();
    }
    std::string txt(std::uint8_t kind) {
        for (auto [e, t] : w().query<rd::Txt>())
            if (t.kind == kind) return w().get<Text>(e)->text;
        return "<none>";
    }
    // Runs game time in frames of 1/60 s.
    void run_for(double secs) {
        int n = int(secs * 60);
        h.frames(n);
    }
};

} // namespace rdz_test
