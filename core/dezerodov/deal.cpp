// Dealing a Dezerodov tray: the clear-plan search (up to three shapes that empty the
// board), the plan search (three shapes that each clear a line), checked random trays
// and the fallback trays. Every draw happens in a fixed order, so the same board and
// generator always give the same tray. The searches run on cell masks (bits.hpp); the
// search itself is exact, bounded only by its own budgets.
#include "core/dezerodov/bits.hpp"
#include "core/dezerodov/state.hpp"

#include <algorithm>
#include <cassert>

namespace core::dezerodov {

namespace {

using bits::Mask;
using ShapeList = std::vector<const Shape*>;

// Trial placements of the clear-plan search, counted over the whole search.
constexpr int CLEAR_PLAN_BUDGET = 12000;
// Shapes tried by the plan search, counted over the whole search.
constexpr std::uint32_t PLAN_SHAPE_LIMIT = 400;
// Random trays drawn before the fallback.
constexpr int RANDOM_TRIES = 40;

ShapeList table_order() {
    ShapeList all;
    all.reserve(SHAPES.size());
    for (const Shape& s : SHAPES)
        all.push_back(&s);
    return all;
}

// Calls f(origin bit) for every origin where the shape fits, in search order.
template <typename F> void each_origin(Mask board, const Shape& s, F&& f) {
    for (Mask o = bits::origins(board, s); o != 0; o &= o - 1)
        f(std::countr_zero(o));
}

// An estimate of the empty cells still to fill to clear every filled cell, each through
// the cheaper of its row and its column (a column only when strictly cheaper). A chosen
// column and a counted row are paid once.
int clearing_cost(Mask b) {
    int row_empty[ROWS];
    int col_empty[COLS];
    const Mask per_row = bits::row_counts(b);
    for (int r = 0; r < ROWS; ++r)
        row_empty[r] = COLS - static_cast<int>((per_row >> (r * COLS)) & 0xFF);
    for (int c = 0; c < COLS; ++c)
        col_empty[c] = ROWS - bits::col_count(b, c);
    int cost = 0;
    unsigned chosen = 0;
    for (int r = 0; r < ROWS; ++r) {
        unsigned filled = static_cast<unsigned>((b >> (r * COLS)) & bits::ROW0);
        bool counted = false;
        for (; filled != 0; filled &= filled - 1) {
            int c = std::countr_zero(filled);
            if (col_empty[c] < row_empty[r]) {
                if ((chosen >> c & 1u) == 0) cost += col_empty[c];
                chosen |= 1u << c;
            } else if (!counted) {
                cost += row_empty[r];
                counted = true;
            }
        }
    }
    return cost;
}

struct Move {
    const Shape* shape;
    Mask board; // after the placement and its clears
    double key;
    bool clears; // the placement itself clears a line
};

struct Found {
    ShapeList shapes;
    bool all_clear;
};

// Depth-first search for at most three placements that empty the board. `budget` is
// shared by the whole search; once it runs out no call can succeed (but on a board
// that is already empty).
std::optional<Found> clear_search(Mask board, int depth, bool all, int& budget, Generator& gen) {
    if (depth >= 1 && board == 0) return Found{{}, all};
    const ShapeList order = shuffle(gen, table_order());

    if (depth == 2) {
        for (const Shape* s : order) {
            for (Mask o = bits::origins(board, *s); o != 0; o &= o - 1) {
                Mask cells = bits::placed(*s, std::countr_zero(o));
                if (!bits::clears_line(board, cells)) continue;
                if (budget < 1) return std::nullopt;
                budget -= 1;
                if (bits::place_and_clear(board, cells) == 0) return Found{{s}, all};
            }
        }
        return std::nullopt;
    }

    const int max_cost = 9 * (2 - depth);
    std::vector<Move> moves;
    moves.reserve(256);
    for (const Shape* s : order) {
        for (Mask o = bits::origins(board, *s); o != 0; o &= o - 1) {
            budget -= 1;
            if (budget < 1) return std::nullopt;
            Mask cells = bits::placed(*s, std::countr_zero(o));
            Mask after = bits::place_and_clear(board, cells);
            int cost = clearing_cost(after);
            if (cost > max_cost) continue;
            double key = static_cast<double>(cost) + static_cast<double>(bits::count(after)) / 4.0;
            moves.push_back(Move{s, after, key, bits::clears_line(board, cells)});
        }
    }
    // Stable: equal keys keep the generated order (shuffled shapes, then rows, then columns).
    std::stable_sort(moves.begin(), moves.end(), [](const Move& x, const Move& y) { return x.key < y.key; });

    const std::size_t tries = std::min<std::size_t>(depth == 0 ? 16 : 6, moves.size());
    for (std::size_t i = 0; i < tries; ++i) {
        const Move& m = moves[i];
        if (auto child = clear_search(m.board, depth + 1, all && m.clears, budget, gen)) {
            child->shapes.insert(child->shapes.begin(), m.shape);
            return child;
        }
    }
    return std::nullopt;
}

// Pieces in the shuffled order of the shapes, each with a colour draw.
std::array<Piece, 3> colour_in_order(Generator& gen, const ShapeList& shapes) {
    assert(shapes.size() == 3);
    std::array<Piece, 3> pieces;
    for (std::size_t i = 0; i < 3; ++i)
        pieces[i] = Piece{shapes[i], 0};
    for (Piece& p : pieces)
        p.color = draw_color(gen);
    return pieces;
}

std::optional<ClearPlan> clear_plan_of(Mask board, Generator& gen) {
    const int filled = bits::count(board);
    if (filled < 1 || filled > 20) return std::nullopt;
    int budget = CLEAR_PLAN_BUDGET;
    std::optional<Found> found = clear_search(board, 0, true, budget, gen);
    if (!found) return std::nullopt;
    ShapeList shapes = std::move(found->shapes);
    const bool three = shapes.size() == 3;
    // A plan that empties the board early is padded with shapes drawn uniformly.
    while (shapes.size() < 3) {
        auto index = static_cast<std::size_t>(gen.next() * static_cast<double>(SHAPES.size()));
        shapes.push_back(&SHAPES[std::min(index, SHAPES.size() - 1)]);
    }
    shapes = shuffle(gen, std::move(shapes));
    return ClearPlan{colour_in_order(gen, shapes), found->all_clear && three};
}

// The origins where the shape fits and clears a line, in search order.
std::vector<int> clearing_origins(Mask board, const Shape& s) {
    std::vector<int> spots;
    each_origin(board, s, [&](int at) {
        if (bits::clears_line(board, bits::placed(s, at))) spots.push_back(at);
    });
    return spots;
}

std::optional<ShapeList> plan_search(Mask board, int depth, std::uint32_t& counter, Generator& gen) {
    if (depth == 3) return ShapeList{};
    const ShapeList order = shuffle(gen, table_order());
    for (const Shape* s : order) {
        counter += 1;
        if (counter > PLAN_SHAPE_LIMIT) return std::nullopt;
        std::vector<int> spots = clearing_origins(board, *s);
        if (spots.empty()) continue;
        if (spots.size() > 1) spots = shuffle(gen, std::move(spots));
        const std::size_t tries = depth <= 1 ? std::min<std::size_t>(3, spots.size()) : 1;
        for (std::size_t i = 0; i < tries; ++i) {
            Mask after = bits::place_and_clear(board, bits::placed(*s, spots[i]));
            if (auto child = plan_search(after, depth + 1, counter, gen)) {
                child->insert(child->begin(), s);
                return child;
            }
        }
    }
    return std::nullopt;
}

std::optional<std::array<Piece, 3>> plan_of(Mask board, Generator& gen) {
    std::uint32_t counter = 0;
    std::optional<ShapeList> found = plan_search(board, 0, counter, gen);
    if (!found) return std::nullopt;
    ShapeList shapes = shuffle(gen, std::move(*found));
    return colour_in_order(gen, shapes);
}

// Whether shapes[first] and then the others, in some order, can all be placed.
bool can_place_all_of(Mask board, const Shape* const* shapes, std::size_t n, std::size_t first) {
    const Shape& s = *shapes[first];
    if (n == 1) return bits::origins(board, s) != 0;
    const Shape* rest[3];
    std::size_t k = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (i != first) rest[k++] = shapes[i];
    for (Mask o = bits::origins(board, s); o != 0; o &= o - 1) {
        Mask after = bits::place_and_clear(board, bits::placed(s, std::countr_zero(o)));
        for (std::size_t i = 0; i < k; ++i)
            if (can_place_all_of(after, rest, k, i)) return true;
    }
    return false;
}

bool playable(Mask board, const std::array<Piece, 3>& tray) {
    const Shape* shapes[3] = {tray[0].shape, tray[1].shape, tray[2].shape};
    for (std::size_t first = 0; first < 3; ++first)
        if (can_place_all_of(board, shapes, 3, first)) return true;
    return false;
}

} // namespace

std::optional<ClearPlan> find_clear_plan(const Grid& grid, Generator& gen) {
    return clear_plan_of(bits::of(grid), gen);
}

std::optional<std::array<Piece, 3>> find_plan(const Grid& grid, Generator& gen) {
    return plan_of(bits::of(grid), gen);
}

std::vector<At> placements(const Grid& grid, const Shape& shape) {
    std::vector<At> out;
    for (int at : clearing_origins(bits::of(grid), shape))
        out.push_back(At{at / COLS, at % COLS});
    return out;
}

bool can_place_all(const Grid& grid, std::span<const Piece> pieces, std::size_t first) {
    assert(!pieces.empty() && pieces.size() <= 3 && first < pieces.size());
    const Shape* shapes[3] = {};
    for (std::size_t i = 0; i < pieces.size(); ++i)
        shapes[i] = pieces[i].shape;
    return can_place_all_of(bits::of(grid), shapes, pieces.size(), first);
}

void State::deal() {
    plan = false;
    clear_plan = false;
    plan_hits = 0;
    plan_broken = false;
    Generator gen = generator();
    const Mask board = bits::of(grid);
    auto set_tray = [&](const std::array<Piece, 3>& pieces) {
        for (std::size_t i = 0; i < 3; ++i)
            tray[i] = pieces[i];
    };

    if (auto found = clear_plan_of(board, gen)) {
        set_tray(found->pieces);
        clear_plan = true;
        plan = found->all_clear;
        return;
    }
    if (auto found = plan_of(board, gen)) {
        set_tray(*found);
        plan = true;
        return;
    }
    for (int i = 0; i < RANDOM_TRIES; ++i) {
        // Braced initialisation draws slot 0, then 1, then 2.
        std::array<Piece, 3> pieces{random_piece(gen), random_piece(gen), random_piece(gen)};
        if (playable(board, pieces)) {
            set_tray(pieces);
            return;
        }
    }
    // The small fallback tray gets its colours before it is checked; when it does not fit
    // either, three dots get three further colour draws.
    std::array<Piece, 3> small{make_piece("two-h", draw_color(gen)), make_piece("dot", draw_color(gen)),
                               make_piece("two-v", draw_color(gen))};
    if (playable(board, small)) {
        set_tray(small);
        return;
    }
    set_tray({make_piece("dot", draw_color(gen)), make_piece("dot", draw_color(gen)),
              make_piece("dot", draw_color(gen))});
}

} // namespace core::dezerodov
