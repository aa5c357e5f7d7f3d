// JSON form of the saved Vavuzizov level. Written as a generic object (members sorted by key);
// read from an object with all six keys or from an array of the six values in field order.
#include "core/vavuzizov/saved.hpp"

#include "core/save/fields.hpp"
#include "core/save/json.hpp"

namespace core::vavuzizov {

namespace {

using nlohmann::json;

std::optional<std::uint64_t> read_unsigned(const json& v) {
    return core::save::json_integer<std::uint64_t>(v);
}

std::optional<std::string> read_text(const json& v) {
    if (!v.is_string()) return std::nullopt;
    return v.get<std::string>();
}

// One element that is not a string rejects the whole list; no partial list is returned. An empty
// array gives an empty list.
std::optional<std::vector<std::string>> read_texts(const json& v) {
    if (!v.is_array()) return std::nullopt;
    std::vector<std::string> out;
    for (const json& e : v) {
        auto t = read_text(e);
        if (!t) return std::nullopt;
        out.push_back(std::move(*t));
    }
    return out;
}

// Each cell is a pair in the order column, row, matching to_json. No bounds are applied here, as
// the grid is unknown; Puzzle::from_saved tests the cells against it.
std::optional<std::vector<Cell>> read_cells(const json& v) {
    if (!v.is_array()) return std::nullopt;
    std::vector<Cell> out;
    for (const json& e : v) {
        if (!e.is_array() || e.size() != 2) return std::nullopt;
        auto column = read_unsigned(e[0]);
        auto row = read_unsigned(e[1]);
        if (!column || !row) return std::nullopt;
        out.push_back({static_cast<std::size_t>(*column), static_cast<std::size_t>(*row)});
    }
    return out;
}

// The six values are judged together: a single one of the wrong type discards the record, so a
// caller gets a full Saved or nothing.
std::optional<Saved> read_fields(const json& level, const json& letters, const json& found,
                                 const json& hinted, const json& bonus, const json& wheel) {
    Saved s;
    auto lv = read_unsigned(level);
    auto le = read_text(letters);
    auto fo = read_texts(found);
    auto hi = read_cells(hinted);
    auto bo = read_texts(bonus);
    auto wh = read_text(wheel);
    if (!lv || !le || !fo || !hi || !bo || !wh) return std::nullopt;
    return Saved{*lv, std::move(*le), std::move(*fo), std::move(*hi), std::move(*bo), std::move(*wh)};
}

} // namespace

// Zero is refused before the subtraction, which would wrap. With a count of 10, level 10 gives
// index 9 and level 11 gives nothing. The result fits std::size_t because level is at most count.
std::optional<std::size_t> Saved::level_index(std::size_t count) const {
    if (level == 0 || level > count) return std::nullopt;
    return static_cast<std::size_t>(level - 1);
}

nlohmann::json Saved::to_json() const {
    // Starting from an explicit array makes a level without hints write [] rather than null, which
    // read_cells would refuse. A cell at column 3, row 1 becomes [3,1].
    json hinted_cells = json::array();
    for (Cell c : hinted)
        hinted_cells.push_back(json::array({c.column, c.row}));
    json out = json::object();
    out["level"] = level;
    out["letters"] = letters;
    out["found"] = found;
    out["hinted"] = std::move(hinted_cells);
    out["bonus"] = bonus;
    out["wheel"] = wheel;
    return out;
}

std::optional<Saved> Saved::from_json(const nlohmann::json& v) {
    if (v.is_array()) {
        // Positions follow the field order of Saved (level, letters, found, hinted, bonus, wheel),
        // not the sorted order of the keys in a written object. Reordering these arguments would
        // misread such arrays.
        if (v.size() != 6) return std::nullopt;
        return read_fields(v[0], v[1], v[2], v[3], v[4], v[5]);
    }
    const core::save::Fields f(v);
    const json *level = f.find("level"), *letters = f.find("letters"), *found = f.find("found"),
               *hinted = f.find("hinted"), *bonus = f.find("bonus"), *wheel = f.find("wheel");
    // The pointers must be tested before they are dereferenced below; a key that is missing
    // rejects the record.
    if (!level || !letters || !found || !hinted || !bonus || !wheel) return std::nullopt;
    return read_fields(*level, *letters, *found, *hinted, *bonus, *wheel);
}

} // namespace core::vavuzizov
