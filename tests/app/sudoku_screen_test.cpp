// The Sudoku screen as drawn: the board, the pad, the tools and the panels at the three window sizes,
// checked by node boxes (sizes, nothing overlapping, everything inside the window) and by pixel
// colours of the drawn picture. With TG_SCREENSHOT_DIR set the pictures stay there for a look.
#include "app/ui/ui.hpp"
#include "sudoku_support.hpp"

namespace {

using namespace sudoku_support;
using testing_support::TempHome;

// The box of the first entity with a marker.
template <class C> LogicalRect box_of(SudokuRun& g) {
    auto all = g.w().query<C>().entities();
    EXPECT_FALSE(all.empty());
    return all.empty() ? LogicalRect{} : g.rect(all.front()).value_or(LogicalRect{});
}

// The row that holds the first entity with a marker (status row, tools row, number pad).
template <class C> LogicalRect row_of(SudokuRun& g) {
    auto all = g.w().query<C>().entities();
    EXPECT_FALSE(all.empty());
    return all.empty() ? LogicalRect{} : g.rect(g.w().parent(all.front())).value_or(LogicalRect{});
}

bool overlap(const LogicalRect& a, const LogicalRect& b) {
    const float e = 0.01f;
    return a.x + a.width > b.x + e && b.x + b.width > a.x + e && a.y + a.height > b.y + e &&
           b.y + b.height > a.y + e;
}

// The board of cells of the size the window gives, and top to bottom without overlaps the status
// row, the board, the tools, the pad and the keys help, all inside the window; no two tools and no
// two number keys overlap. Gives the board's box.
LogicalRect expect_screen_fits(SudokuRun& g, float W, float H) {
    const float c = cell_size(W, H);
    const LogicalRect cell = *g.rect(g.cell(40));
    EXPECT_FLOAT_EQ(cell.width, c);
    EXPECT_FLOAT_EQ(cell.height, c);
    const LogicalRect board = *g.rect(g.w().parent(g.w().parent(g.cell(0))));
    EXPECT_FLOAT_EQ(board.width, 9 * c + 18);

    std::vector<LogicalRect> rows = {row_of<Txt>(g), board, row_of<Tool>(g), row_of<PadKey>(g)};
    for (Entity e : g.w().query<Text>().entities())
        if (g.w().get<Text>(e)->text.starts_with("Keys: ")) rows.push_back(*g.rect(e));
    EXPECT_EQ(rows.size(), 5u);
    for (std::size_t i = 0; i + 1 < rows.size(); ++i)
        EXPECT_LE(rows[i].y + rows[i].height, rows[i + 1].y + 0.01f) << "row " << i;
    for (const LogicalRect& r : rows) {
        EXPECT_GE(r.x, 0);
        EXPECT_LE(r.x + r.width, W);
        EXPECT_LE(r.y + r.height, H);
    }
    auto none_overlap = [&](std::vector<Entity> all, const char* what) {
        EXPECT_GT(all.size(), 1u) << what;
        for (std::size_t i = 0; i < all.size(); ++i)
            for (std::size_t j = i + 1; j < all.size(); ++j)
                EXPECT_FALSE(overlap(*g.rect(all[i]), *g.rect(all[j]))) << what << " " << i << " and " << j;
    };
    none_overlap(g.w().query<Tool>().entities(), "tools");
    none_overlap(g.w().query<PadKey>().entities(), "number keys");
    return board;
}

TEST(SudokuScreen, BoardPadAndToolsFitAtEverySize) {
    for (auto [W, H] : {std::pair{360.f, 640.f}, std::pair{430.f, 880.f}, std::pair{1280.f, 800.f}}) {
        const std::string size = std::to_string(int(W)) + "x" + std::to_string(int(H));
        SCOPED_TRACE(size);
        TempHome home;
        SudokuRun g(W, H);
        g.open_from_picker();
        g.start("Easy");
        // Select an empty cell away from the last box, so cell 80 is neither a peer nor the same digit.
        std::size_t sel = 81;
        for (std::size_t i : g.empty_cells())
            if (i / 9 < 6 && i % 9 < 6) {
                sel = i;
                break;
            }
        ASSERT_LT(sel, 81u);
        g.press(g.cell(sel));
        g.h.frames(2);
        const fs::path png = shot("board-" + size);
        ASSERT_TRUE(g.h.save_png(png.string()));

        const LogicalRect board = expect_screen_fits(g, W, H);

        // Colours: selected, a peer in its row, a plain cell, a number key, the board frame.
        Picture pic(png.string());
        ASSERT_NE(pic.s, nullptr);
        auto corner_is = [&](std::size_t i, Color want) {
            LogicalRect r = *g.rect(g.cell(i));
            return pic.near(r.x + 2, r.y + 2, want);
        };
        const std::size_t peer = sel / 9 * 9 + (sel % 9 + 1) % 9;
        EXPECT_TRUE(corner_is(sel, CELL_SELECTED));
        if (g.game().values[peer] == 0 || g.game().values[peer] == g.game().solution[peer]) {
            EXPECT_TRUE(corner_is(peer, CELL_PEER));
        }
        EXPECT_TRUE(corner_is(80, CELL_PLAIN));
        LogicalRect key = *g.rect(g.pad(1));
        EXPECT_TRUE(pic.near(key.x + key.width / 2, key.y + 3, ui::FACE));
        EXPECT_TRUE(pic.near(board.x + 1, board.y + board.height / 2, FRAME));
    }
}

TEST(SudokuScreen, RebuiltOnResizeWithNothingOverlapping) {
    TempHome home;
    SudokuRun g(430, 880);
    g.open_from_picker();
    g.start("Easy");
    const std::size_t sel = g.empty_cells().front();
    g.fill(sel, g.game().solution[sel]);
    for (auto [W, H] : {std::pair{1280.f, 800.f}, std::pair{360.f, 640.f}, std::pair{430.f, 880.f}}) {
        const std::string size = std::to_string(int(W)) + "x" + std::to_string(int(H));
        SCOPED_TRACE(size);
        const Entity root = g.w().query<Root>().entities().front();
        g.h.resize(W, H);
        g.h.frames(3);
        auto roots = g.w().query<Root>().entities();
        ASSERT_EQ(roots.size(), 1u);
        EXPECT_NE(roots.front(), root) << "a new screen";
        expect_screen_fits(g, W, H);
        // The play carries over: the digit stays in its cell and the cell stays selected.
        EXPECT_EQ(g.game().values[sel], g.game().solution[sel]);
        const fs::path png = shot("resized-" + size);
        ASSERT_TRUE(g.h.save_png(png.string()));
        Picture pic(png.string());
        ASSERT_NE(pic.s, nullptr);
        const LogicalRect r = *g.rect(g.cell(sel));
        EXPECT_TRUE(pic.near(r.x + 2, r.y + 2, CELL_SELECTED));
    }
}

TEST(SudokuScreen, PickerAndResultCard) {
    TempHome home;
    SudokuRun g(360, 640);
    g.open_from_picker();
    const fs::path picker = shot("picker-360x640");
    ASSERT_TRUE(g.h.save_png(picker.string()));
    {
        Picture pic(picker.string());
        ASSERT_NE(pic.s, nullptr);
        std::vector<LogicalRect> levels;
        for (const char* name : {"Easy", "Medium", "Hard", "Expert"})
            levels.push_back(*g.rect(g.labelled(name)));
        for (std::size_t i = 0; i < levels.size(); ++i) {
            EXPECT_FLOAT_EQ(levels[i].width, 296); // the window less 64
            EXPECT_TRUE(pic.near(levels[i].x + 6, levels[i].y + levels[i].height / 2, ui::PANEL));
            if (i > 0) {
                EXPECT_LE(levels[i - 1].y + levels[i - 1].height, levels[i].y);
            }
        }
        EXPECT_LE(levels.back().y + levels.back().height, 640);
        // The overlay hides the board: the window's dark colour where the board's frame would be.
        LogicalRect board = *g.rect(g.w().parent(g.w().parent(g.cell(0))));
        EXPECT_TRUE(pic.near(board.x + 1, board.y + 4, ui::DARK));
    }

    g.start("Easy");
    g.solve_by_pointer();
    ASSERT_EQ(g.w().resource<Play>().panel, Panel::Solved);
    const fs::path result = shot("result-360x640");
    ASSERT_TRUE(g.h.save_png(result.string()));
    Picture pic(result.string());
    ASSERT_NE(pic.s, nullptr);
    const LogicalRect again = *g.rect(g.labelled("Play again"));
    const LogicalRect other = *g.rect(g.labelled("New difficulty"));
    EXPECT_TRUE(pic.near(again.x + 6, again.y + again.height / 2, ui::GREEN));
    EXPECT_TRUE(pic.near(other.x + 6, other.y + other.height / 2, ui::DARK, 10));
    EXPECT_LE(again.y + again.height, other.y);
    EXPECT_LE(other.y + other.height, 640);
    // The points in gold: some pixel of the total's box is gold.
    Entity total = NO_ENTITY;
    for (Entity e : g.w().query<Text>().entities())
        if (g.w().get<Text>(e)->text == ui::group_digits(g.w().resource<Play>().result->points.total) &&
            g.w().get<TextFont>(e)->size == 48)
            total = e;
    ASSERT_FALSE(total.is_null());
    LogicalRect t = *g.rect(total);
    bool gold = false;
    for (float x = t.x; x < t.x + t.width && !gold; x += 1)
        gold = pic.near(x, t.y + t.height / 2, ui::ACCENT, 8);
    EXPECT_TRUE(gold);
}

} // namespace
