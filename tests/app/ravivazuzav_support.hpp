// The Raviva Zuzav screen tests' fixture: the whole shell on a headless app, settled, with the game
// opened from the picker by a click on its tile, and small helpers to reach its nodes and state.
#pragma once

#include "app/games/ravivazuzav/ravivazuzav.hpp"
#include "app/shell/picker.hpp"
#include "app/shell/screens.hpp"
#include "support.hpp"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

namespace rz_support {

namespace rz = games::ravivazuzav;
using namespace engine;

inline constexpr std::chrono::nanoseconds LONG_FRAME = std::chrono::milliseconds(100);

struct Game : testing_support::RunHome, testing_support::GameApp {
    explicit Game(float width = 430, float height = 880) : GameApp(width, height) {}

    rz::Play& play() { return world().resource_mut<rz::Play>(); }
    const rz::Controls& controls() { return world().resource<rz::Controls>(); }

    // Clicks the middle of an entity's box.
    void click_on(Entity e) {
        auto r = node_rect(world(), e);
        ASSERT_TRUE(r.has_value());
        h.click(r->x + r->width / 2, r->y + r->height / 2);
    }
    // Presses the middle of an entity's box (and leaves the button down).
    void press_on(Entity e) {
        auto r = node_rect(world(), e);
        ASSERT_TRUE(r.has_value());
        h.move_cursor(r->x + r->width / 2, r->y + r->height / 2);
        h.frame();
        h.mouse_down();
        h.frame();
    }

    // Opens the game from the picker with a click on its tile; settles the new screen.
    void open() { open_game(shell::GameId::RavivaZuzav); }
    // Back to the picker through the header's back button (the screen's first focusable button).
    void leave() {
        world().resource_mut<NextState<shell::Screen>>().set(shell::Screen::Picker);
        h.frame();
    }
    // Runs the start countdown out, so the first piece is in the well: with seed 0 the bar, then
    // Z, L, J, the square, T and S.
    void run_countdown(std::optional<std::uint32_t> seed = 0) {
        if (seed) play() = rz::Play::fresh(*seed);
        while (play().countdown > 0)
            h.frame(LONG_FRAME);
        h.frame();
    }

    Entity ctl(std::uint8_t command) {
        for (auto [e, c] : world().query<rz::Ctl>())
            if (c.command == command) return e;
        return NO_ENTITY;
    }
    Entity txt(rz::TxtRole role) {
        for (auto [e, t] : world().query<rz::Txt>())
            if (t.role == role) return e;
        return NO_ENTITY;
    }
    std::string text_of(rz::TxtRole role) {
        const Text* t = world().get<Text>(txt(role));
        return t ? t->text : std::string("<none>");
    }
    template <class Marker> bool shown() {
        auto only = world().query<Marker>().single();
        if (!only) return false;
        const auto* iv = world().get<InheritedVisibility>(std::get<0>(*only));
        return iv && iv->visible;
    }

    std::filesystem::path keep_file() {
        return home / "Library/Application Support/Tolvane Games/ravivazuzav-game.json";
    }
    // The keep document's players, or null when the file is missing.
    nlohmann::json kept_players() {
        std::ifstream in(keep_file());
        if (!in) return nullptr;
        std::stringstream ss;
        ss << in.rdbuf();
        return nlohmann::json::parse(ss.str()).at("players");
    }
};

// Fills well rows from..to (inclusive) with blocks, each row with a gap in column `gap`, so no row is
// complete.
inline void fill_rows(rz::rules::Stack& s, int from, int to, int gap = 0) {
    for (int r = from; r <= to; ++r)
        for (int c = 0; c < 10; ++c)
            s.board[std::size_t(r * 10 + c)] = c == gap ? 0 : 8 - 1;
}

} // namespace rz_support
