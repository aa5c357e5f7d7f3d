// The Raviva Zuzav saved record: its strict JSON form, and the conversions between a record
// and a `Stack` with the checks that a restored game must pass.

#include "core/ravivazuzav/saved.hpp"

#include "core/ravivazuzav/stack.hpp"
#include "core/save/fields.hpp"
#include "core/save/json.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <utility>

namespace core::ravivazuzav {
namespace {

using nlohmann::json;

using core::save::json_integer;

using core::save::Fields;

std::optional<SavedPiece> piece_from_json(const json& v) {
    const Fields f(v);
    SavedPiece p;
    if (!f.is_object() || !f.read("kind", p.kind) || !f.read("rot", p.rot) || !f.read("x", p.x) ||
        !f.read("y", p.y))
        return std::nullopt;
    return p;
}

bool any_complete_row(const Board& board) {
    for (std::int32_t row = 0; row < HEIGHT; ++row) {
        const auto* begin = board.data() + row * WIDTH;
        if (std::none_of(begin, begin + WIDTH, [](std::uint8_t c) { return c == 0; })) return true;
    }
    return false;
}

bool sound_time(double ms) {
    return std::isfinite(ms) && ms >= 0.0;
} // -0.0 passes

} // namespace

nlohmann::json Saved::to_json() const {
    // nlohmann's default object is an ordered map, so keys come out in ascending byte order.
    json out = json::object();
    if (active)
        out["active"] =
            json{{"kind", active->kind}, {"rot", active->rot}, {"x", active->x}, {"y", active->y}};
    else
        out["active"] = nullptr;
    out["b2b"] = b2b;
    out["board"] = board;
    out["combo"] = combo;
    out["fall_ms"] = fall_ms;
    out["hold"] = hold ? json(*hold) : json(nullptr);
    out["hold_used"] = hold_used;
    out["level"] = level;
    out["lines"] = lines;
    out["lock_ms"] = lock_ms;
    out["lock_resets"] = lock_resets;
    out["lowest_y"] = lowest_y;
    out["next"] = next;
    out["pieces"] = pieces;
    out["score"] = score;
    out["seed"] = seed;
    return out;
}

std::optional<Saved> Saved::from_json(const nlohmann::json& value) {
    const Fields f(value);
    if (!f.is_object()) return std::nullopt;
    Saved s;
    if (const json* active = f.find("active"); active && !active->is_null()) {
        s.active = piece_from_json(*active);
        if (!s.active) return std::nullopt;
    }
    if (const json* hold = f.find("hold"); hold && !hold->is_null()) {
        s.hold = json_integer<std::uint8_t>(*hold);
        if (!s.hold) return std::nullopt;
    }
    const json* board = f.array("board");
    if (!board) return std::nullopt;
    s.board.reserve(board->size());
    for (const json& cell : *board) {
        const auto c = json_integer<std::uint8_t>(cell);
        if (!c) return std::nullopt;
        s.board.push_back(*c);
    }
    if (!f.read("seed", s.seed) || !f.read("hold_used", s.hold_used) || !f.read("next", s.next) ||
        !f.read("lines", s.lines) || !f.read("score", s.score) || !f.read("combo", s.combo) ||
        !f.read("b2b", s.b2b) || !f.read("level", s.level) || !f.read("pieces", s.pieces) ||
        !f.read("fall_ms", s.fall_ms) || !f.read("lock_ms", s.lock_ms) ||
        !f.read("lock_resets", s.lock_resets) || !f.read("lowest_y", s.lowest_y))
        return std::nullopt;
    return s;
}

Saved Stack::to_saved() const {
    Saved s;
    s.seed = seed;
    s.board.assign(board.begin(), board.end());
    if (active)
        s.active = SavedPiece{static_cast<std::uint8_t>(active->kind + 1), active->rot, active->x, active->y};
    if (hold) s.hold = static_cast<std::uint8_t>(*hold + 1);
    s.hold_used = hold_used;
    s.next = next;
    s.lines = lines;
    s.score = score;
    s.combo = combo;
    s.b2b = b2b;
    s.level = level;
    s.pieces = pieces;
    s.fall_ms = fall_ms;
    s.lock_ms = lock_ms;
    s.lock_resets = lock_resets;
    s.lowest_y = lowest_y;
    return s;
}

std::optional<Stack> Stack::from_saved(const Saved& saved) {
    if (saved.board.size() != CELLS) return std::nullopt;
    if (std::any_of(saved.board.begin(), saved.board.end(), [](std::uint8_t c) { return c > KINDS; }))
        return std::nullopt;
    if (saved.hold && (*saved.hold < 1 || *saved.hold > KINDS)) return std::nullopt;
    if (saved.active && (saved.active->rot > 3 || saved.active->kind < 1 || saved.active->kind > KINDS))
        return std::nullopt;
    if (!sound_time(saved.fall_ms) || !sound_time(saved.lock_ms)) return std::nullopt;
    if (saved.level == 0) return std::nullopt;

    Stack s;
    std::copy(saved.board.begin(), saved.board.end(), s.board.begin());
    if (saved.active) {
        const SavedPiece& p = *saved.active;
        s.active = Active{p.x, p.y, p.rot, static_cast<std::uint8_t>(p.kind - 1)};
        if (!s.fits(*s.active)) return std::nullopt;
        // Rows above the top are free, so a piece far above the well would still fit and a
        // hard drop would then walk down for billions of rows. Play never lifts a piece more
        // than a few rows above the top; a well's height is a generous margin.
        if (p.y < -HEIGHT) return std::nullopt;
    }
    // A combo counts consecutive clearing locks minus one, and each of them added a row.
    if (saved.combo < -1 || (saved.combo >= 0 && static_cast<std::uint32_t>(saved.combo) >= saved.lines))
        return std::nullopt;
    if (saved.level != saved.lines / 10 + 1) return std::nullopt;
    // A lock can only complete rows that it touches, so a well that already holds a complete
    // row cannot come from play (and would let one lock clear more than four).
    if (any_complete_row(s.board)) return std::nullopt;

    if (saved.hold) s.hold = static_cast<std::uint8_t>(*saved.hold - 1);
    s.hold_used = saved.hold_used;
    s.seed = saved.seed;
    s.next = saved.next;
    s.lines = saved.lines;
    s.score = saved.score;
    s.combo = saved.combo;
    s.b2b = saved.b2b;
    s.level = saved.level;
    s.pieces = saved.pieces;
    s.fall_ms = saved.fall_ms;
    s.lock_ms = saved.lock_ms;
    s.lock_resets = saved.lock_resets;
    s.lowest_y = saved.lowest_y;
    s.over = false;
    return s;
}

} // namespace core::ravivazuzav
