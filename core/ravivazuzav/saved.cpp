// The Raviva Zuzav saved record: its strict JSON form, and the conversions between a record
// and a `Stack` with the checks that a restored game must pass.

#include "core/ravivazuzav/saved.hpp"

#include "core/ravivazuzav/stack.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <utility>

namespace core::ravivazuzav {
namespace {

using nlohmann::json;
using Error = std::unexpected<std::string>;

Error bad(std::string_view key, std::string_view what) {
    return Error(std::string("\"").append(key).append("\" ").append(what));
}

// A JSON integer (never a float or a bool) that fits T.
template <class T> std::optional<T> as_integer(const json& v) {
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (std::in_range<T>(u)) return static_cast<T>(u);
    } else if (v.is_number_integer()) {
        const auto i = v.get<std::int64_t>();
        if (std::in_range<T>(i)) return static_cast<T>(i);
    }
    return std::nullopt;
}

// Reads the required integer member `key` of an object into `out`.
template <class T> std::expected<void, std::string> integer(const json& obj, const char* key, T& out) {
    const auto it = obj.find(key);
    if (it == obj.end()) return bad(key, "is missing");
    const auto v = as_integer<T>(*it);
    if (!v) return bad(key, "is not an integer in range");
    out = *v;
    return {};
}

std::expected<void, std::string> boolean(const json& obj, const char* key, bool& out) {
    const auto it = obj.find(key);
    if (it == obj.end()) return bad(key, "is missing");
    if (!it->is_boolean()) return bad(key, "is not a boolean");
    out = it->get<bool>();
    return {};
}

// A time may be written as any JSON number.
std::expected<void, std::string> number(const json& obj, const char* key, double& out) {
    const auto it = obj.find(key);
    if (it == obj.end()) return bad(key, "is missing");
    if (!it->is_number()) return bad(key, "is not a number");
    out = it->get<double>();
    return {};
}

std::expected<SavedPiece, std::string> piece_from_json(const json& v) {
    if (!v.is_object()) return bad("active", "is not an object or null");
    SavedPiece p;
    std::expected<void, std::string> ok;
    if (!(ok = integer(v, "kind", p.kind))) return bad("active", ok.error());
    if (!(ok = integer(v, "rot", p.rot))) return bad("active", ok.error());
    if (!(ok = integer(v, "x", p.x))) return bad("active", ok.error());
    if (!(ok = integer(v, "y", p.y))) return bad("active", ok.error());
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

std::expected<Saved, std::string> Saved::from_json(const nlohmann::json& value) {
    if (!value.is_object()) return Error("the record is not an object");
    Saved s;
    std::expected<void, std::string> ok;

    if (const auto it = value.find("active"); it != value.end() && !it->is_null()) {
        auto piece = piece_from_json(*it);
        if (!piece) return Error(piece.error());
        s.active = *piece;
    }
    if (const auto it = value.find("hold"); it != value.end() && !it->is_null()) {
        const auto hold = as_integer<std::uint8_t>(*it);
        if (!hold) return bad("hold", "is not an integer in range");
        s.hold = *hold;
    }
    const auto board = value.find("board");
    if (board == value.end()) return bad("board", "is missing");
    if (!board->is_array()) return bad("board", "is not a list");
    s.board.reserve(board->size());
    for (const json& cell : *board) {
        const auto c = as_integer<std::uint8_t>(cell);
        if (!c) return bad("board", "holds a cell that is not an integer in range");
        s.board.push_back(*c);
    }

    if (!(ok = integer(value, "seed", s.seed)) || !(ok = boolean(value, "hold_used", s.hold_used)) ||
        !(ok = integer(value, "next", s.next)) || !(ok = integer(value, "lines", s.lines)) ||
        !(ok = integer(value, "score", s.score)) || !(ok = integer(value, "combo", s.combo)) ||
        !(ok = boolean(value, "b2b", s.b2b)) || !(ok = integer(value, "level", s.level)) ||
        !(ok = integer(value, "pieces", s.pieces)) || !(ok = number(value, "fall_ms", s.fall_ms)) ||
        !(ok = number(value, "lock_ms", s.lock_ms)) || !(ok = integer(value, "lock_resets", s.lock_resets)) ||
        !(ok = integer(value, "lowest_y", s.lowest_y)))
        return Error(ok.error());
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
