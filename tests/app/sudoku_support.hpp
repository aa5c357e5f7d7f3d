// Fixtures of the Sudoku screen tests: the whole app on a headless window under whatever HOME is set
// (so two runs can share one), opened on the Sudoku screen, with the nodes of the board, pad, tools
// and panels found by their markers.
#pragma once

#include "app/games/sudoku/sudoku.hpp"
#include "app/shell/picker.hpp"
#include "app/shell/screens.hpp"
#include "picture.hpp"
#include "support.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace sudoku_support {

using namespace engine;
using namespace games::sudoku;
namespace fs = std::filesystem;

// The Sudoku screen's nodes and moves over an app fixture that has world() and h: the plain app
// (SudokuRun) or one with the family board.
template <class App> struct SudokuOn : App {
    using App::App;
    World& world() { return App::world(); }
    Play& play() { return world().template resource_mut<Play>(); }
    const rules::Game& game() { return *world().template resource<Play>().game; }

    std::optional<LogicalRect> rect(Entity e) { return node_rect(world(), e); }
    void press(Entity e) {
        auto r = rect(e);
        EXPECT_TRUE(r.has_value());
        if (!r) return;
        this->h.click(r->x + r->width / 2, r->y + r->height / 2);
        this->h.frame();
    }
    // Opens Sudoku by clicking its tile on the picker, then lets the screen settle.
    void open_from_picker() { testing_support::open_game(world(), this->h, shell::GameId::Sudoku); }
    template <class C, class F> Entity find(F match) {
        for (Entity e : world().template query<C>().entities())
            if (match(*world().template get<C>(e))) return e;
        return NO_ENTITY;
    }
    Entity cell(std::size_t i) {
        return find<CellBg>([i](const CellBg& c) { return c.cell == i; });
    }
    Entity pad(std::uint8_t d) {
        return find<PadKey>([d](const PadKey& k) { return k.digit == d; });
    }
    Entity tool(std::uint8_t kind) {
        return find<Tool>([kind](const Tool& t) { return t.kind == kind; });
    }
    // The button (or any node) whose subtree holds a text equal to `label`.
    Entity labelled(std::string_view label) {
        for (Entity e : world().template query<Text>().entities())
            if (world().template get<Text>(e)->text == label) {
                for (Entity at = e; !at.is_null(); at = world().parent(at))
                    if (world().template has<Button>(at)) return at;
                return e;
            }
        return NO_ENTITY;
    }
    bool shows(std::string_view text) {
        for (Entity e : world().template query<Text>().entities())
            if (world().template get<Text>(e)->text == text) return true;
        return false;
    }
    std::string text_of(std::uint8_t kind) {
        Entity e = find<Txt>([kind](const Txt& t) { return t.kind == kind; });
        return e.is_null() ? "" : world().template get<Text>(e)->text;
    }
    // Starts a puzzle of a level by clicking its button on the level picker.
    void start(std::string_view level) {
        Entity b = labelled(level);
        ASSERT_FALSE(b.is_null()) << level;
        press(b);
        this->h.frame();
        ASSERT_TRUE(world().template resource<Play>().game.has_value());
    }
    // Fills a cell by pointer: presses the cell, then the pad key of the digit.
    void fill(std::size_t i, std::uint8_t d) {
        press(cell(i));
        press(pad(d));
    }
    // Fills every empty cell with its digit by pointer, then lets the result show.
    void solve_by_pointer() {
        for (std::size_t i : empty_cells())
            fill(i, game().solution[i]);
        this->h.frames(2);
    }
    // The cells still empty, in reading order.
    std::vector<std::size_t> empty_cells() {
        std::vector<std::size_t> out;
        for (std::size_t i = 0; i < 81; ++i)
            if (game().values[i] == 0) out.push_back(i);
        return out;
    }
    // A digit that is wrong in cell i (not its solution).
    std::uint8_t wrong_digit(std::size_t i) { return std::uint8_t(game().solution[i] % 9 + 1); }
    fs::path bests_file() { return core::save::data_dir() / BESTS_FILE; }
    nlohmann::json bests() {
        std::ifstream in(bests_file());
        if (!in) return nlohmann::json::object();
        return nlohmann::json::parse(in).at("players");
    }
    fs::path keep_file() { return core::save::data_dir() / KEEP_FILE; }
    nlohmann::json keep_players() {
        std::ifstream in(keep_file());
        if (!in) return nlohmann::json::object();
        return nlohmann::json::parse(in).at("players");
    }
};

using SudokuRun = SudokuOn<testing_support::GameApp>;

// A second copy of the app, under the same HOME, carries on the puzzle kept there, fills one cell
// with its digit and leaves.
inline void play_on_in_another_copy(std::size_t cell) {
    SudokuRun b;
    b.open_from_picker();
    ASSERT_TRUE(b.play().game);
    b.fill(cell, b.game().solution[cell]);
    b.h.tap(KeyCode::Escape);
    b.h.frame();
}

using testing_support::Picture;

// Where the screenshots go: TG_SCREENSHOT_DIR when set, else the test's temporary HOME.
inline fs::path shot(const std::string& name) {
    const char* dir = std::getenv("TG_SCREENSHOT_DIR");
    fs::path folder = dir ? fs::path(dir) : core::save::data_dir();
    fs::create_directories(folder);
    return folder / ("sudoku-" + name + ".png");
}

} // namespace sudoku_support
