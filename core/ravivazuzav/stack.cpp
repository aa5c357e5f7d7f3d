// Raviva Zuzav moves, gravity, lock delay, locking and scoring on a `Stack`.
// Positions are tested in 64-bit arithmetic so that no offset added to a box corner can
// overflow; every counter saturates at its type's limit instead of wrapping.

#include "core/ravivazuzav/stack.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace core::ravivazuzav {
namespace {

constexpr std::uint32_t U32_MAX = std::numeric_limits<std::uint32_t>::max();

std::uint32_t add_sat(std::uint32_t a, std::uint64_t b) {
    return b >= static_cast<std::uint64_t>(U32_MAX - a) ? U32_MAX : static_cast<std::uint32_t>(a + b);
}

std::uint64_t mul_sat(std::uint64_t a, std::uint64_t b) {
    std::uint64_t out = 0;
    return __builtin_mul_overflow(a, b, &out) ? std::numeric_limits<std::uint64_t>::max() : out;
}

std::uint64_t add_sat64(std::uint64_t a, std::uint64_t b) {
    std::uint64_t out = 0;
    return __builtin_add_overflow(a, b, &out) ? std::numeric_limits<std::uint64_t>::max() : out;
}

bool fits_at(const Board& board, std::uint8_t kind, std::uint8_t rot, std::int64_t x, std::int64_t y) {
    if (kind >= KINDS) return false;
    for (const Block& off : SHAPES[kind][rot % 4]) {
        const std::int64_t cx = x + off.x;
        const std::int64_t cy = y + off.y;
        if (cx < 0 || cx >= WIDTH || cy >= HEIGHT) return false;
        if (cy < 0) continue; // above the top of the well nothing blocks
        if (board[static_cast<std::size_t>(cy * WIDTH + cx)] != 0) return false;
    }
    return true;
}

bool rests(const Stack& s, const Active& a) {
    return !fits_at(s.board, a.kind, a.rot, a.x, std::int64_t{a.y} + 1);
}

// Puts a new piece of `kind` at the spawn position with fresh per-piece counters, or ends
// the game when even the upper spawn row is blocked.
bool place(Stack& s, std::uint8_t kind) {
    if (!s.fits(kind, 0, SPAWN_X, 0)) {
        s.over = true;
        s.active.reset();
        return false;
    }
    const std::int32_t y = s.fits(kind, 0, SPAWN_X, 1) ? 1 : 0;
    s.active = Active{SPAWN_X, y, 0, kind};
    s.fall_ms = 0.0;
    s.lock_ms = 0.0;
    s.lock_resets = 0;
    s.lowest_y = y;
    return true;
}

// A successful move of a resting piece restarts the lock delay, at most 15 times until the
// piece reaches a new lowest row.
void reset_lock_delay(Stack& s) {
    if (rests(s, *s.active) && s.lock_resets < MAX_LOCK_RESETS) {
        s.lock_ms = 0.0;
        s.lock_resets += 1;
    }
}

std::uint8_t take_next(Stack& s) {
    const std::uint8_t kind = piece_at(s.seed, s.next);
    s.next = add_sat(s.next, 1);
    s.pieces = add_sat(s.pieces, 1);
    return kind;
}

bool row_complete(const Board& board, std::int32_t row) {
    const auto* begin = board.data() + row * WIDTH;
    return std::none_of(begin, begin + WIDTH, [](std::uint8_t c) { return c == 0; });
}

} // namespace

std::array<Block, 4> Active::blocks() const {
    std::array<Block, 4> out{};
    const auto& shape = SHAPES[kind % KINDS][rot % 4];
    for (std::size_t i = 0; i < 4; ++i)
        out[i] = Block{x + shape[i].x, y + shape[i].y};
    return out;
}

Stack Stack::new_game(std::uint32_t seed) {
    Stack s;
    s.seed = seed;
    return s;
}

bool Stack::fits(std::uint8_t kind, std::uint8_t rot, std::int32_t x, std::int32_t y) const {
    return fits_at(board, kind, rot, x, y);
}

bool Stack::spawn(std::optional<std::uint8_t> kind) {
    return place(*this, kind ? *kind : take_next(*this));
}

bool Stack::shift(std::int32_t dx) {
    if (over || !active) return false;
    const std::int64_t x = std::int64_t{active->x} + dx;
    if (!fits_at(board, active->kind, active->rot, x, active->y)) return false;
    active->x = static_cast<std::int32_t>(x); // fitting keeps it inside the well's columns
    reset_lock_delay(*this);
    return true;
}

bool Stack::rotate(bool left) {
    if (over || !active) return false;
    Active& a = *active;
    if (a.kind == SQUARE) return true;
    const auto to = static_cast<std::uint8_t>((a.rot + (left ? 3 : 1)) % 4);
    const Kicks& tries = kicks(a.kind, a.rot, left);
    for (std::size_t i = 0; i <= tries.size(); ++i) {
        const Block off = i == 0 ? Block{0, 0} : tries[i - 1];
        const std::int64_t x = std::int64_t{a.x} + off.x;
        const std::int64_t y = std::int64_t{a.y} + off.y;
        if (!fits_at(board, a.kind, to, x, y)) continue;
        a.x = static_cast<std::int32_t>(x);
        a.y = static_cast<std::int32_t>(y);
        a.rot = to;
        reset_lock_delay(*this);
        return true;
    }
    return false;
}

bool Stack::hold_piece() {
    if (hold_used || over || !active) return false;
    const std::uint8_t falling = active->kind;
    const std::uint8_t kind = hold ? *hold : take_next(*this);
    hold = falling;
    hold_used = true;
    place(*this, kind);
    return true;
}

std::optional<LockResult> Stack::hard_drop() {
    if (over || !active) return std::nullopt;
    std::uint32_t rows = 0;
    while (!rests(*this, *active)) {
        active->y += 1;
        rows += 1;
    }
    score = add_sat(score, 2ull * rows);
    return lock_piece(*this);
}

std::optional<LockResult> Stack::tick(bool soft, double dt_ms) {
    if (over || !active) return std::nullopt;
    level = lines / 10 + 1;
    Active& a = *active;
    if (!rests(*this, a)) {
        double interval = ms_per_row(level);
        if (soft) interval = std::min(interval, SOFT_DROP_MS);
        fall_ms += dt_ms;
        while (fall_ms >= interval && !rests(*this, a)) {
            a.y += 1;
            fall_ms -= interval;
            if (soft) score = add_sat(score, 1);
            if (a.y > lowest_y) {
                lowest_y = a.y;
                lock_resets = 0;
            }
        }
        // A piece never locks in the step in which it falls; once landed its fall time restarts.
        if (rests(*this, a)) fall_ms = 0.0;
        return std::nullopt;
    }
    // Resting: the lock delay gathers over every rest of this piece, and is reached at equality.
    lock_ms += dt_ms;
    if (lock_ms >= LOCK_DELAY_MS) return lock_piece(*this);
    return std::nullopt;
}

std::uint32_t base_points(std::uint32_t rows) {
    static constexpr std::array<std::uint32_t, 5> BASE{0, 100, 300, 500, 800};
    return BASE[std::min<std::uint32_t>(rows, 4)];
}

LockResult lock_piece(Stack& s) {
    if (!s.active) throw std::logic_error("lock needs a piece");
    const Active piece = *s.active;
    s.active.reset();
    const std::uint32_t level_before = s.level;

    // Cells above the top are dropped; a piece wholly in the two hidden rows is locked out.
    bool locked_out = true;
    for (const Block& b : piece.blocks()) {
        if (b.y >= 2) locked_out = false;
        if (b.y >= 0 && b.y < HEIGHT && b.x >= 0 && b.x < WIDTH)
            s.board[static_cast<std::size_t>(b.y * WIDTH + b.x)] = static_cast<std::uint8_t>(piece.kind + 1);
    }
    s.hold_used = false;

    LockResult result;
    result.board = s.board;
    for (std::int32_t row = 0; row < HEIGHT; ++row)
        if (row_complete(s.board, row)) result.rows.push_back(static_cast<std::uint32_t>(row));
    // Removing in ascending order: shifting the rows above a removed row down leaves the
    // indices of the rows still to remove (all lower) unchanged.
    for (std::uint32_t row : result.rows) {
        std::copy_backward(s.board.begin(), s.board.begin() + row * WIDTH,
                           s.board.begin() + (row + 1) * WIDTH);
        std::fill(s.board.begin(), s.board.begin() + WIDTH, std::uint8_t{0});
    }
    const auto n = static_cast<std::uint32_t>(result.rows.size());

    std::uint64_t points = 0;
    if (n > 0) {
        // A well can complete at most four rows at once: a restored well never holds a
        // complete row. Should more come, they count as four.
        result.perfect = std::all_of(s.board.begin(), s.board.end(), [](std::uint8_t c) { return c == 0; });
        if (s.combo < std::numeric_limits<std::int32_t>::max()) s.combo += 1;
        const std::uint64_t level = level_before;
        std::uint64_t line_points = mul_sat(base_points(n), level);
        if (n >= 4 && s.b2b) line_points = mul_sat(3ull * base_points(4), level) / 2;
        const auto combo = static_cast<std::uint64_t>(std::max(s.combo, 0));
        points = add_sat64(line_points, mul_sat(50ull * combo, level));
        if (result.perfect) points = add_sat64(points, mul_sat(2000, level));
        s.b2b = n >= 4;
        s.lines = add_sat(s.lines, n);
    } else {
        s.combo = -1; // b2b survives: locks that clear nothing do not break a run of fours
    }
    s.score = add_sat(s.score, points);
    s.level = s.lines / 10 + 1;

    result.cleared = n;
    result.combo = s.combo;
    result.points = static_cast<std::uint32_t>(std::min<std::uint64_t>(points, U32_MAX));
    result.level_up = s.level > level_before;

    if (n == 0 && locked_out)
        s.over = true;
    else if (!s.over)
        s.spawn();
    return result;
}

} // namespace core::ravivazuzav
