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

struct SudokuRun : testing_support::GameApp {
    explicit SudokuRun(float width = 430, float height = 880) : GameApp(width, height) {}
    Play& play() { return app.world().resource_mut<Play>(); }
    const rules::Game& game() { return *app.world().resource<Play>().game; }

    void press(Entity e) {
        Vec2 c = centre(e);
        h.click(c.x, c.y);
        h.frame();
    }
    // Opens Sudoku by clicking its tile on the picker, then lets the screen settle.
    void open_from_picker() { open_game(shell::GameId::Sudoku); }
    template <class C, class F> Entity find(F match) {
        for (Entity e : w().query<C>().entities())
            if (match(*w().get<C>(e))) return e;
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
        for (Entity e : w().query<Text>().entities())
            if (w().get<Text>(e)->text == label) {
                for (Entity at = e; !at.is_null(); at = w().parent(at))
                    if (w().has<Button>(at)) return at;
                return e;
            }
        return NO_ENTITY;
    }
    bool shows(std::string_view text) {
        for (Entity e : w().query<Text>().entities())
            if (w().get<Text>(e)->text == text) return true;
        return false;
    }
    std::string text_of(std::uint8_t kind) {
        Entity e = find<Txt>([kind](const Txt& t) { return t.kind == kind; });
        return e.is_null() ? "" : w().get<Text>(e)->text;
    }
    // Starts a puzzle of a level by clicking its button on the level picker.
    void start(std::string_view level) {
        Entity b = labelled(level);
        ASSERT_FALSE(b.is_null()) << level;
        press(b);
        h.frame();
        ASSERT_TRUE(w().resource<Play>().game.has_value());
    }
    // Fills a cell by pointer: presses the cell, then the pad key of the digit.
    void fill(std::size_t i, std::uint8_t d) {
        press(cell(i));
        press(pad(d));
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

using testing_support::Picture;

// Where the screenshots go: TG_SCREENSHOT_DIR when set, else the test's temporary HOME.
inline fs::path shot(const std::string& name) {
    const char* dir = std::getenv("TG_SCREENSHOT_DIR");
    fs::path folder = dir ? fs::path(dir) : core::save::data_dir();
    fs::create_directories(folder);
    return folder / ("sudoku-" + name + ".png");
}

} // namespace sudoku_support
