// Fixtures of the Dezerodov screen tests: the whole app on a headless window, settled on the
// Dezerodov screen, with made-up game states and the positions of the screen's nodes.
#pragma once

#include "app/games/dezerodov/dezerodov.hpp"
#include "app/shell/picker.hpp"
#include "app/shell/screens.hpp"
#include "support.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace dezerodov_support {

using namespace engine;
using namespace games::dezerodov;
namespace rules = core::dezerodov;
namespace fs = std::filesystem;

// The app as main builds it, under whatever HOME is set (so two runs can share one).
struct GameRun : testing_support::GameApp {
    explicit GameRun(float width = 430, float height = 880) : GameApp(width, height) {}
    Play& play() { return app.world().resource_mut<Play>(); }
    const rules::State& state() { return app.world().resource<Play>().state; }

    template <class C> Entity single() {
        auto one = w().query<C>().single();
        EXPECT_TRUE(one.has_value());
        return one ? std::get<0>(*one) : NO_ENTITY;
    }
    Entity tray_slot(unsigned i) {
        for (auto [e, s] : w().query<TraySlot>())
            if (s.index == i) return e;
        return NO_ENTITY;
    }
    // Opens Dezerodov by clicking its tile on the picker, then lets the screen settle.
    void open_from_picker() { open_game(shell::GameId::Dezerodov, 3); }
    // Leaves to the picker with Escape (nothing carried).
    void leave() {
        h.tap(KeyCode::Escape);
        h.frames(2);
    }
    // The top-left corner of board cell (row, col) in logical pixels.
    Vec2 cell_origin(int row, int col) {
        auto r = rect(single<BoardNode>());
        float pitch = w().resource<Metrics>().cell + 3;
        return Vec2{r->x + 8 + pitch * float(col), r->y + 8 + pitch * float(row)};
    }
    // Where the pointer puts a mouse-carried shape's top-left at (row, col).
    Vec2 pointer_for(const rules::Shape& shape, int row, int col) {
        float pitch = w().resource<Metrics>().cell + 3;
        auto [rows, cols] = shape_box(shape);
        Vec2 o = cell_origin(row, col);
        return Vec2{o.x + (pitch * float(cols) - 3) / 2, o.y + (pitch * float(rows) - 3) / 2};
    }
    // Panel buttons with the given action.
    Entity button(PanelAction a) {
        for (auto [e, b] : w().query<PanelButton>())
            if (b.action == a) return e;
        return NO_ENTITY;
    }
    void click_button(PanelAction a) {
        Entity b = button(a);
        ASSERT_FALSE(b.is_null()) << action_name(a);
        Vec2 c = centre(b);
        h.click(c.x, c.y);
        h.frames(2);
    }
    fs::path keep_file() { return core::save::data_dir() / KEEP_FILE; }
    nlohmann::json keep_players() {
        std::ifstream in(keep_file());
        if (!in) return nlohmann::json::object();
        return nlohmann::json::parse(in).at("players");
    }
};

// A state built from a board and three tray entries (name, colour), or "" for an empty slot.
inline rules::State make_state(const rules::Grid& grid, std::array<const char*, 3> tray,
                               std::uint32_t score = 0) {
    rules::State s = rules::State::new_game(7);
    s.grid = grid;
    for (int i = 0; i < 3; ++i)
        s.tray[i] =
            tray[i][0] ? std::optional(rules::make_piece(tray[i], std::uint8_t(i + 2))) : std::nullopt;
    s.score = score;
    s.plan = s.clear_plan = s.plan_broken = false;
    s.plan_hits = 0;
    s.over = s.stuck();
    return s;
}

// Every cell whose row + column is even is filled: no 2 x 2 square fits anywhere.
inline rules::Grid checkerboard() {
    rules::Grid g{};
    for (int r = 0; r < rules::ROWS; ++r)
        for (int c = 0; c < rules::COLS; ++c)
            g[r][c] = (r + c) % 2 == 0 ? 1 : 0;
    return g;
}

// Row 6 filled from column 2 on: a "two-h" at (6, 0) clears it.
inline rules::Grid almost_row() {
    rules::Grid g{};
    for (int c = 2; c < rules::COLS; ++c)
        g[6][c] = 5;
    return g;
}

} // namespace dezerodov_support
