// The saved Dezerodov record: its strict JSON codec and its conversion from and to the
// rules state. Decoding refuses rather than guesses: a record that is not exactly the
// game's is treated by the caller as no saved game.
#include "core/dezerodov/saved.hpp"

#include "core/dezerodov/state.hpp"
#include "core/save/fields.hpp"
#include "core/save/json.hpp"

#include <limits>
#include <string_view>

namespace core::dezerodov {

namespace {

using nlohmann::json;

// The record's keys in declaration order (also the order of the array form).
constexpr std::array<std::string_view, 16> KEYS = {
    "grid", "tray",       "score",     "combo",       "lines",    "placed", "best_combo", "second_chance",
    "plan", "clear_plan", "plan_hits", "plan_broken", "perfects", "seed",   "rng",        "draws",
};

// On a refused value `out` keeps what it held. Leaving `bool` out of the template means a flag can
// be read only by the overload below, never as a number.
template <class T>
requires std::is_integral_v<T> &&(!std::is_same_v<T, bool>)bool read(const json& v, T& out) {
    auto u = core::save::json_integer<T>(v);
    if (u) out = *u;
    return u.has_value();
}

// Only JSON true and false count; a 0 or 1 is refused, and `out` is then left as it was.
bool read(const json& v, bool& out) {
    if (!v.is_boolean()) return false;
    out = v.get<bool>();
    return true;
}

// The board must be exactly seven rows of eight cells. Cells are written as they are read, so a
// bad cell late in the array leaves `out` partly filled; Saved::from_json drops the whole record
// in that case.
bool read(const json& v, std::array<std::array<std::uint8_t, 8>, 7>& out) {
    if (!v.is_array() || v.size() != out.size()) return false;
    for (std::size_t r = 0; r < out.size(); ++r) {
        const json& row = v[r];
        if (!row.is_array() || row.size() != out[r].size()) return false;
        for (std::size_t c = 0; c < out[r].size(); ++c)
            if (!read(row[c], out[r][c])) return false;
    }
    return true;
}

// A null entry becomes an empty slot, so the pieces after it keep their index. The number of slots
// is not checked here: State::from_saved is what insists on three.
bool read(const json& v, std::vector<std::optional<SavedPiece>>& out) {
    if (!v.is_array()) return false;
    out.clear();
    for (const json& slot : v) {
        if (slot.is_null()) {
            out.emplace_back();
            continue;
        }
        auto piece = SavedPiece::from_json(slot);
        if (!piece) return false;
        out.emplace_back(std::move(*piece));
    }
    return true;
}

// The value of the record's field `i`: by key in an object, by position in an array.
const json* field(const json& record, const core::save::Fields& members, std::size_t i) {
    // The array form is indexed without a bounds check, which relies on Saved::from_json having
    // matched its size to KEYS first. A null result stands for a key the object lacks.
    return record.is_array() ? &record[i] : members.find(KEYS[i]);
}

} // namespace

json SavedPiece::to_json() const {
    return json{{"color", color}, {"shape", shape}};
}

std::optional<SavedPiece> SavedPiece::from_json(const json& value) {
    const json* shape = nullptr;
    const json* color = nullptr;
    // The array form is positional, shape first and colour second: ["dot", 3] reads the same as
    // {"shape": "dot", "color": 3}.
    if (value.is_array() && value.size() == 2) {
        shape = &value[0];
        color = &value[1];
    } else if (core::save::Fields members(value); members.is_object()) {
        shape = members.find("shape");
        color = members.find("color");
        if (!shape || !color) return std::nullopt;
    } else {
        return std::nullopt;
    }
    SavedPiece piece;
    // Only the types are settled here. Whether the name is a known shape and the colour is in 1 to
    // 7 is decided in State::from_saved.
    if (!shape->is_string() || !read(*color, piece.color)) return std::nullopt;
    piece.shape = shape->get<std::string>();
    return piece;
}

// Writes the object form only; the array form is accepted on reading but not produced here.
json Saved::to_json() const {
    json cells = json::array();
    for (const auto& row : grid) {
        json line = json::array();
        for (std::uint8_t v : row)
            line.push_back(v);
        cells.push_back(std::move(line));
    }
    json slots = json::array();
    for (const auto& slot : tray)
        slots.push_back(slot ? slot->to_json() : json(nullptr));
    // nlohmann's object keeps its keys sorted, so the dump lists them in byte order.
    return json{
        {"grid", std::move(cells)},
        {"tray", std::move(slots)},
        {"score", score},
        {"combo", combo},
        {"lines", lines},
        {"placed", placed},
        {"best_combo", best_combo},
        {"second_chance", second_chance},
        {"plan", plan},
        {"clear_plan", clear_plan},
        {"plan_hits", plan_hits},
        {"plan_broken", plan_broken},
        {"perfects", perfects},
        {"seed", seed},
        {"rng", rng},
        {"draws", draws},
    };
}

std::optional<Saved> Saved::from_json(const json& value) {
    // An array must have one element for each key, while an object need only be an object at this
    // point, since its missing keys are caught field by field below.
    if (value.is_array() ? value.size() != KEYS.size() : !value.is_object()) return std::nullopt;
    Saved s;
    const core::save::Fields members(value);
    std::size_t i = 0;
    // Each field in declaration order; the first that is missing or ill-typed refuses the record.
    auto next = [&](auto& out) {
        // The index advances on each call, so the calls below must stay in the order of KEYS: the
        // sixth call, for `placed`, reads KEYS[5] or element 5. Swapping two calls of the same
        // type would exchange their values without an error.
        const json* v = field(value, members, i++);
        return v != nullptr && read(*v, out);
    };
    // The && chain fixes the left-to-right order that the running index needs, and stops at the
    // first field that fails.
    bool ok = next(s.grid) && next(s.tray) && next(s.score) && next(s.combo) && next(s.lines) &&
              next(s.placed) && next(s.best_combo) && next(s.second_chance) && next(s.plan) &&
              next(s.clear_plan) && next(s.plan_hits) && next(s.plan_broken) && next(s.perfects) &&
              next(s.seed) && next(s.rng) && next(s.draws);
    if (!ok) return std::nullopt;
    return s;
}

// Pieces are stored by shape name, because the state holds pointers to shapes, which mean nothing
// in a saved record. `over` is not stored; from_saved works it out again.
Saved State::to_saved() const {
    Saved s;
    s.grid = grid;
    s.tray.reserve(tray.size());
    for (const auto& slot : tray) {
        if (slot)
            s.tray.emplace_back(SavedPiece{slot->shape->name, slot->color});
        else
            s.tray.emplace_back();
    }
    s.score = score;
    s.combo = combo;
    s.lines = lines;
    s.placed = placed;
    s.best_combo = best_combo;
    s.second_chance = second_chance;
    s.plan = plan;
    s.clear_plan = clear_plan;
    s.plan_hits = plan_hits;
    s.plan_broken = plan_broken;
    s.perfects = perfects;
    s.seed = seed;
    s.rng = rng;
    s.draws = draws;
    return s;
}

// Checks the values that the JSON codec lets through on type alone: cell range, tray length, shape
// names and colours. One bad value refuses the whole record, and no partly restored state is
// returned.
std::optional<State> State::from_saved(const Saved& saved) {
    for (const auto& row : saved.grid)
        for (std::uint8_t v : row)
            if (v > 7) return std::nullopt;
    if (saved.tray.size() != 3) return std::nullopt;
    State s;
    bool any = false;
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& slot = saved.tray[i];
        if (!slot) continue;
        const Shape* shape = find_shape(slot->shape);
        // A cell may be 0, meaning empty, but a piece may not have colour 0.
        if (shape == nullptr || slot->color < 1 || slot->color > 7) return std::nullopt;
        s.tray[i] = Piece{shape, slot->color};
        any = true;
    }
    // A tray with three empty slots is refused, so a restored state has at least one piece to
    // place.
    if (!any) return std::nullopt;
    s.grid = saved.grid;
    s.score = saved.score;
    s.combo = saved.combo;
    s.lines = saved.lines;
    s.placed = saved.placed;
    s.best_combo = saved.best_combo;
    s.second_chance = saved.second_chance;
    s.plan = saved.plan;
    s.clear_plan = saved.clear_plan;
    s.plan_hits = saved.plan_hits;
    s.plan_broken = saved.plan_broken;
    s.perfects = saved.perfects;
    s.seed = saved.seed;
    s.rng = saved.rng;
    s.draws = saved.draws;
    // Derived last, once the board, the tray and the other saved fields are all in place.
    s.over = s.stuck();
    return s;
}

} // namespace core::dezerodov
