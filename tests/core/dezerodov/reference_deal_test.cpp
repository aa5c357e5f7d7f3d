// Dealing compared with a plain cell-by-cell reading of its rules: the same board and
// generator must give the same tray, the same flags and the same number of draws.
// The reference is slow and literal on purpose; the dealer under test works on masks.
#include "tests/core/dezerodov/fixtures.hpp"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

using namespace dezerodov_test;
using Shapes = std::vector<const Shape*>;

// The list starts in table order on each call, because a shuffle's result depends on the order it
// is given.
Shapes table_shapes() {
    Shapes all;
    for (const Shape& s : SHAPES)
        all.push_back(&s);
    return all;
}

// Estimates how many empty cells must be filled to clear the board. Each filled cell picks its row
// or its column, whichever has fewer gaps, and a picked line is paid for once. Six cells in row 0
// of an otherwise empty board each see 2 gaps in the row against 6 in their column, so the total
// is 2.
int reference_cost(const Grid& g) {
    int row_empty[ROWS], col_empty[COLS];
    for (int r = 0; r < ROWS; ++r)
        row_empty[r] = COLS - row_fill(g, r);
    for (int c = 0; c < COLS; ++c)
        col_empty[c] = ROWS - col_fill(g, c);
    int cost = 0;
    bool chosen[COLS] = {};
    for (int r = 0; r < ROWS; ++r) {
        bool counted = false;
        for (int c = 0; c < COLS; ++c) {
            if (g[r][c] == 0) continue;
            // The strict comparison gives ties to the row; another choice could change the cost
            // and so the order of moves.
            if (col_empty[c] < row_empty[r]) {
                if (!chosen[c]) cost += col_empty[c];
                chosen[c] = true;
            } else {
                if (!counted) cost += row_empty[r];
                counted = true;
            }
        }
    }
    return cost;
}

struct Found {
    Shapes shapes;
    bool all;
};

// Looks for one to three shapes that empty the board, where `depth` is the number already placed
// and `all` says whether each of those cleared a line. The budget and the generator are shared by
// the whole recursion, so failed branches use up both.
std::optional<Found> reference_clear_search(const Grid& board, int depth, bool all, int& budget,
                                            Generator& gen) {
    // This returns before the shuffle, so a board emptied by the previous shape costs no further
    // draws.
    if (depth >= 1 && board_empty(board)) return Found{{}, all};
    // Shuffling 37 shapes takes 36 draws, spent even when this branch finds nothing.
    const Shapes order = shuffle(gen, table_shapes());
    if (depth == 2) {
        for (const Shape* s : order)
            for (int r = 0; r < ROWS; ++r)
                for (int c = 0; c < COLS; ++c) {
                    // At the last depth the budget is tested first and charged just for placements
                    // that clear a line, so the final unit can still find a plan. The upper depths
                    // charge each fitting placement and stop as soon as the budget reaches 0.
                    if (budget < 1) return std::nullopt;
                    if (!fits_at(board, *s, r, c) || !clears_line(board, *s, r, c)) continue;
                    budget -= 1;
                    if (board_empty(place_and_clear(board, *s, r, c))) return Found{{s}, all};
                }
        return std::nullopt;
    }
    struct Move {
        const Shape* shape;
        Grid board;
        double key;
        bool clears;
    };
    std::vector<Move> moves;
    for (const Shape* s : order)
        for (int r = 0; r < ROWS; ++r)
            for (int c = 0; c < COLS; ++c) {
                if (!fits_at(board, *s, r, c)) continue;
                budget -= 1;
                if (budget < 1) return std::nullopt;
                Grid after = place_and_clear(board, *s, r, c);
                int cost = reference_cost(after);
                // The limit is 18 gaps at depth 0 and 9 at depth 1. The largest shape in the table
                // has 9 cells, so this is the most the remaining shapes could fill. A dropped move
                // has already been charged.
                if (cost > 9 * (2 - depth)) continue;
                // A lower key is tried sooner: cost 4 with 8 cells left gives 6.0 and goes before
                // cost 6 with 4 cells left, which gives 7.0.
                moves.push_back({s, after, cost + filled_count(after) * 0.25, clears_line(board, *s, r, c)});
            }
    // The sort must be stable: moves with equal keys stay in shuffled order, which decides the
    // plan that is found first.
    std::stable_sort(moves.begin(), moves.end(), [](const Move& a, const Move& b) { return a.key < b.key; });
    const std::size_t tries = depth == 0 ? 16 : 6;
    for (std::size_t i = 0; i < moves.size() && i < tries; ++i) {
        if (auto child =
                reference_clear_search(moves[i].board, depth + 1, all && moves[i].clears, budget, gen)) {
            // Shapes are added at the front while the recursion unwinds, which leaves them in
            // placement order.
            child->shapes.insert(child->shapes.begin(), moves[i].shape);
            return child;
        }
    }
    return std::nullopt;
}

// Looks for three shapes that each clear a line when placed in turn. `counter` counts the shapes
// tried over the whole recursion. Passing 400 ends the current call, but its callers still try
// their remaining cells, and each such try costs another shuffle.
std::optional<Shapes> reference_plan_search(const Grid& board, int depth, std::uint32_t& counter,
                                            Generator& gen) {
    if (depth == 3) return Shapes{};
    for (const Shape* s : shuffle(gen, table_shapes())) {
        counter += 1;
        if (counter > 400) return std::nullopt;
        std::vector<At> cells;
        for (int r = 0; r < ROWS; ++r)
            for (int c = 0; c < COLS; ++c)
                if (fits_at(board, *s, r, c) && clears_line(board, *s, r, c)) cells.push_back(At{r, c});
        if (cells.empty()) continue;
        if (cells.size() > 1) cells = shuffle(gen, cells);
        // One try is enough at depth 2, since the call at depth 3 succeeds at once.
        const std::size_t tries = depth <= 1 ? 3 : 1;
        for (std::size_t i = 0; i < cells.size() && i < tries; ++i) {
            if (auto child = reference_plan_search(place_and_clear(board, *s, cells[i].row, cells[i].col),
                                                   depth + 1, counter, gen)) {
                child->insert(child->begin(), s);
                return child;
            }
        }
    }
    return std::nullopt;
}

// Places `pieces[first]` on each cell it fits, then tries each remaining piece as the next one.
// Calling it with 0, 1 and 2 therefore covers all six orders of three pieces.
bool reference_can_place_all(const Grid& board, const Shapes& pieces, std::size_t first) {
    Shapes rest = pieces;
    rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(first));
    const Shape& s = *pieces[first];
    if (rest.empty()) return fits_anywhere(board, s);
    for (int r = 0; r < ROWS; ++r)
        for (int c = 0; c < COLS; ++c) {
            if (!fits_at(board, s, r, c)) continue;
            Grid after = place_and_clear(board, s, r, c);
            for (std::size_t i = 0; i < rest.size(); ++i)
                if (reference_can_place_all(after, rest, i)) return true;
        }
    return false;
}

// Deals like State::deal; `spent` tells whether the clear-plan budget ran out.
void reference_deal(State& st, bool& spent) {
    spent = false;
    st.plan = st.clear_plan = st.plan_broken = false;
    st.plan_hits = 0;
    Generator gen = st.generator();
    // Needs at least three shapes. The colours are drawn in slot order after the shapes are
    // settled, three draws in all.
    auto colour = [&](const Shapes& shapes) {
        for (std::size_t i = 0; i < 3; ++i)
            st.tray[i] = Piece{shapes[i], 0};
        for (auto& slot : st.tray)
            slot->color = draw_color(gen);
    };
    const int filled = filled_count(st.grid);
    if (filled >= 1 && filled <= 20) {
        int budget = 12000;
        auto found = reference_clear_search(st.grid, 0, true, budget, gen);
        // This can be true even when a plan was found, if its last placement used the final unit.
        spent = budget < 1;
        if (found) {
            Shapes shapes = found->shapes;
            const bool three = shapes.size() == 3;
            // Each missing shape takes one draw and ignores the weights: 0.266 * 37 is 9.86, which
            // picks entry 9.
            while (shapes.size() < 3)
                shapes.push_back(&SHAPES[std::min<std::size_t>(gen.next() * 37, 36)]);
            colour(shuffle(gen, shapes));
            st.clear_plan = true;
            // A clear plan counts as a line plan too if it needed three shapes and each cleared a
            // line; padded trays do not qualify.
            st.plan = found->all && three;
            return;
        }
    }
    // This search continues from wherever the failed clear search left the generator.
    std::uint32_t counter = 0;
    if (auto found = reference_plan_search(st.grid, 0, counter, gen)) {
        colour(shuffle(gen, *found));
        st.plan = true;
        return;
    }
    auto playable = [&](const Shapes& shapes) {
        return reference_can_place_all(st.grid, shapes, 0) || reference_can_place_all(st.grid, shapes, 1) ||
               reference_can_place_all(st.grid, shapes, 2);
    };
    for (int i = 0; i < 40; ++i) {
        // Separate statements fix the order of the draws, which function arguments would not. Each
        // round costs six draws, whether or not the tray is kept.
        Piece a = random_piece(gen);
        Piece b = random_piece(gen);
        Piece c = random_piece(gen);
        if (playable({a.shape, b.shape, c.shape})) {
            st.tray = {a, b, c};
            return;
        }
    }
    Piece a = make_piece("two-h", draw_color(gen));
    Piece b = make_piece("dot", draw_color(gen));
    Piece c = make_piece("two-v", draw_color(gen));
    if (playable({a.shape, b.shape, c.shape})) {
        st.tray = {a, b, c};
        return;
    }
    // The last resort draws three new colours on top of the three spent on the rejected tray.
    for (auto& slot : st.tray)
        slot = make_piece("dot", draw_color(gen));
}

TEST(DezerodovDealReference, SameTrayFlagsAndDrawsAsTheLiteralRules) {
    std::vector<State> boards;
    core::SplitMix64 pick{404};
    for (int n = 0; n < 90; ++n) {
        State s;
        // A third of these 90 boards get 1 to 20 random cells, which keeps them within the range
        // that starts the clear search.
        s.grid = n % 3 == 0 ? random_board(pick, 1 + static_cast<int>(pick.below(20))) : carved_board(pick);
        s.rng = static_cast<std::uint32_t>(pick.next());
        boards.push_back(s);
    }
    const std::vector<State> played = seeded_play(6, 8);
    for (std::size_t i = 0; i < played.size(); i += 3)
        boards.push_back(played[i]);
    // Nearly full boards: holes punched until no line is full.
    for (int n = 0; n < 12; ++n) {
        State s;
        for (auto& row : s.grid)
            row.fill(6);
        auto full_line = [&] {
            for (int i = 0; i < ROWS; ++i)
                if (row_fill(s.grid, i) == COLS) return true;
            for (int i = 0; i < COLS; ++i)
                if (col_fill(s.grid, i) == ROWS) return true;
            return false;
        };
        while (full_line())
            s.grid[pick.below(ROWS)][pick.below(COLS)] = 0;
        s.rng = static_cast<std::uint32_t>(pick.next());
        boards.push_back(s);
    }
    // With 28 filled cells this board skips the clear search, and "two-h" does not fit on it, so
    // the fixed tray is rejected as well.
    State checker;
    checker.grid = checkerboard();
    boards.push_back(checker);

    int clear_plans = 0, plans = 0, spent_budgets = 0;
    for (const State& base : boards) {
        State fast = base;
        State literal = base;
        fast.deal();
        bool spent = false;
        reference_deal(literal, spent);
        spent_budgets += spent;
        ASSERT_EQ(fast, literal) << "board with " << filled_count(base.grid) << " cells, rng " << base.rng;
        clear_plans += fast.clear_plan;
        plans += fast.plan && !fast.clear_plan;
    }
    // Equal results would prove little if the boards reached just one branch, so these minimums
    // check that the different kinds of deal occur.
    EXPECT_GT(clear_plans, 20);
    EXPECT_GT(plans, 5);
    EXPECT_GT(spent_budgets, 3) << "boards where the clear-plan search runs out of placements";
}

} // namespace
