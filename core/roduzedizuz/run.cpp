// Writing and strictly reading the saved run record.
#include "core/roduzedizuz/run.hpp"

#include "core/save/fields.hpp"
#include "core/save/json.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

namespace core::roduzedizuz {

namespace {

using nlohmann::json;

// Turns an unfinished run into a JSON object and back, and packs its three levels into one
// integer. from_json passes each member through a Reader, which notes a refusal in a single flag
// and carries on; the flag is tested once at the end, so a half-filled Run is never returned.
// to_json and from_json must agree on names and kinds, because a member written by only one of
// them is either lost or makes every record unreadable.
json pair_json(const Vec2& v) {
    return json::array({v.x, v.y});
}

// A finite number within `limit` of 0.
std::optional<double> bounded(const json& v, double limit) {
    if (!v.is_number()) return std::nullopt;
    // Integers pass is_number too and are converted, so a 5 in the record reads as 5.0.
    const double r = v.get<double>();
    // NaN needs the finite test, since comparing it with the limit is false. A value exactly at
    // the limit is accepted.
    if (!std::isfinite(r) || std::fabs(r) > limit) return std::nullopt;
    return r;
}

// Reads the members of one record object; any refusal clears `ok`.
struct Reader {
    // Nothing sets `ok` back to true, so the order of the reads does not matter and one refusal
    // decides the record.
    core::save::Fields fields;
    bool ok = true;

    // A missing member clears `ok` here already, so callers only have to skip their work on
    // nullptr.
    const json* member(std::string_view key) {
        const json* v = fields.find(key);
        if (!v) ok = false;
        return v;
    }
    template <typename T> void field(std::string_view key, T& out) {
        if (!fields.read(key, out)) ok = false;
    }
    void real_field(std::string_view key, double& out, double limit) {
        if (const json* v = member(key)) {
            if (auto r = bounded(*v, limit))
                out = *r;
            else
                ok = false;
        }
    }
    void pair_field(std::string_view key, Vec2& out, double limit) {
        if (const json* v = member(key)) {
            // Both stay empty when the value is not an array of exactly two, so a wrong shape and
            // a bad number end in the same refusal, with `out` untouched.
            std::optional<double> x, y;
            if (v->is_array() && v->size() == 2) {
                x = bounded((*v)[0], limit);
                y = bounded((*v)[1], limit);
            }
            if (x && y)
                out = {*x, *y};
            else
                ok = false;
        }
    }
    // An array of integers that fit T, each handed to `put`.
    template <typename T, typename Put>
    void integers(std::string_view key, std::optional<std::size_t> size, Put&& put) {
        const json* v = member(key);
        if (!v) return;
        // The length is checked before the first `put`, which lets a caller with a fixed size use
        // the index without a bounds check of its own.
        if (!v->is_array() || (size && v->size() != *size)) {
            ok = false;
            return;
        }
        std::size_t i = 0;
        for (const json& e : *v) {
            auto n = core::save::json_integer<T>(e);
            // Elements before the bad one have already been handed over, so whatever `put` filled
            // must be discarded once `ok` is false.
            if (!n) {
                ok = false;
                return;
            }
            put(i++, *n);
        }
    }
};

} // namespace

std::uint32_t Run::packed_levels() const {
    return std::uint32_t(levels[0]) | std::uint32_t(levels[1]) << 8 | std::uint32_t(levels[2]) << 16;
}

void Run::set_levels(std::uint32_t packed) {
    // The bytes are kept as given and only the coin value is clamped: a level of 3 makes coins
    // worth 4, a level of 9 makes them worth 6 while levels[1] stays 9. Bits 24 and up are
    // dropped.
    levels = {static_cast<std::uint8_t>(packed & 255), static_cast<std::uint8_t>((packed >> 8) & 255),
              static_cast<std::uint8_t>((packed >> 16) & 255)};
    coin_value = std::min<std::uint32_t>(levels[1], 5) + 1;
}

json Run::to_json() const {
    json j = json::object();
    j["seed"] = seed;
    j["levels"] = json::array({levels[0], levels[1], levels[2]});
    j["pos"] = pair_json(pos);
    j["vel"] = pair_json(vel);
    // Flying is written as an explicit null, because from_json refuses a record in which the
    // member is absent.
    j["ground"] = ground ? json(*ground) : json(nullptr);
    j["speed"] = speed;
    j["time"] = time;
    j["night_x"] = night_x;
    j["score"] = score;
    j["mult"] = mult;
    j["best_mult"] = best_mult;
    j["smooth"] = smooth;
    j["coins"] = coins;
    j["coin_value"] = coin_value;
    json ids = json::array();
    // The set iterates in ascending order, so equal sets give the same array whatever order the
    // coins were picked up in.
    for (std::uint64_t id : collected)
        ids.push_back(id);
    j["collected"] = std::move(ids);
    j["air"] = air;
    j["sky_done"] = sky_done;
    j["spin"] = spin;
    j["over"] = over;
    return j;
}

std::optional<Run> Run::from_json(const json& value) {
    Reader r{core::save::Fields(value)};
    if (!r.fields.is_object()) return std::nullopt;
    Run run;
    r.field("seed", run.seed);
    r.integers<std::uint8_t>("levels", 3, [&](std::size_t i, std::uint8_t n) { run.levels[i] = n; });
    // Positions and speeds are bounded: the next step builds terrain up to the
    // marble's x, and a runaway x or speed would never stop doing so.
    r.pair_field("pos", run.pos, MAX_REACH);
    r.pair_field("vel", run.vel, MAX_SPEED);
    // Read by hand because null is a valid value here, which real_field would refuse.
    if (const json* v = r.member("ground")) {
        if (v->is_null())
            run.ground.reset();
        else if (auto g = bounded(*v, MAX_REACH))
            run.ground = *g;
        else
            r.ok = false;
    }
    // With the largest double as the limit, bounded only turns away non-numbers and non-finite
    // values.
    const double any = std::numeric_limits<double>::max();
    r.real_field("speed", run.speed, MAX_SPEED);
    r.real_field("time", run.time, any);
    r.real_field("night_x", run.night_x, any);
    r.real_field("score", run.score, any);
    r.field("mult", run.mult);
    r.field("best_mult", run.best_mult);
    r.field("smooth", run.smooth);
    r.field("coins", run.coins);
    // Taken from the record rather than derived from levels again, so set_levels plays no part in
    // resuming.
    r.field("coin_value", run.coin_value);
    // No length is demanded, and an id listed twice collapses into one entry of the set.
    r.integers<std::uint64_t>("collected", std::nullopt,
                              [&](std::size_t, std::uint64_t id) { run.collected.insert(id); });
    r.real_field("air", run.air, any);
    r.field("sky_done", run.sky_done);
    r.real_field("spin", run.spin, any);
    r.field("over", run.over);
    if (!r.ok) return std::nullopt;
    return run;
}

} // namespace core::roduzedizuz
