// Writing and strictly reading the saved run record.
#include "core/roduzedizuz/run.hpp"

#include "core/save/json.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

namespace core::roduzedizuz {

namespace {

using nlohmann::json;

json pair_json(const Vec2& v) {
    return json::array({v.x, v.y});
}

std::optional<double> as_real(const json& v) {
    if (!v.is_number()) return std::nullopt;
    return v.get<double>();
}

// Reads the members of one record object; any refusal clears `ok`.
struct Reader {
    const json& obj;
    bool ok = true;

    const json* member(std::string_view key) {
        auto it = obj.find(key);
        if (it == obj.end()) {
            fail();
            return nullptr;
        }
        return &*it;
    }
    void fail() { ok = false; }

    template <typename T> void unsigned_field(std::string_view key, T& out) {
        if (const json* v = member(key)) {
            if (auto n = core::save::json_integer<T>(*v))
                out = static_cast<T>(*n);
            else
                fail();
        }
    }
    void real_field(std::string_view key, double& out, double limit) {
        if (const json* v = member(key)) {
            auto r = as_real(*v);
            if (!r)
                fail();
            else if (!std::isfinite(*r) || std::fabs(*r) > limit)
                fail();
            else
                out = *r;
        }
    }
    void pair_field(std::string_view key, Vec2& out, double limit) {
        if (const json* v = member(key)) {
            if (!v->is_array() || v->size() != 2) return fail();
            auto x = as_real((*v)[0]), y = as_real((*v)[1]);
            if (!x || !y) return fail();
            if (!std::isfinite(*x) || !std::isfinite(*y) || std::fabs(*x) > limit || std::fabs(*y) > limit)
                return fail();
            out = {*x, *y};
        }
    }
    void bool_field(std::string_view key, bool& out) {
        if (const json* v = member(key)) {
            if (v->is_boolean())
                out = v->get<bool>();
            else
                fail();
        }
    }
};

} // namespace

std::uint32_t Run::packed_levels() const {
    return std::uint32_t(levels[0]) | std::uint32_t(levels[1]) << 8 | std::uint32_t(levels[2]) << 16;
}

void Run::set_levels(std::uint32_t packed) {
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
    if (!value.is_object()) return std::nullopt;
    Run run;
    Reader r{value};
    r.unsigned_field("seed", run.seed);
    if (const json* v = r.member("levels")) {
        if (!v->is_array() || v->size() != 3) {
            r.fail();
        } else {
            for (std::size_t i = 0; i < 3; ++i) {
                auto n = core::save::json_integer<std::uint8_t>((*v)[i]);
                if (!n) {
                    r.fail();
                    break;
                }
                run.levels[i] = static_cast<std::uint8_t>(*n);
            }
        }
    }
    // Positions and speeds are bounded: the next step builds terrain up to the
    // marble's x, and a runaway x or speed would never stop doing so.
    r.pair_field("pos", run.pos, MAX_REACH);
    r.pair_field("vel", run.vel, MAX_SPEED);
    if (const json* v = r.member("ground")) {
        if (v->is_null()) {
            run.ground.reset();
        } else if (auto g = as_real(*v); !g) {
            r.fail();
        } else if (!std::isfinite(*g) || std::fabs(*g) > MAX_REACH) {
            r.fail();
        } else {
            run.ground = *g;
        }
    }
    const double any = std::numeric_limits<double>::max();
    r.real_field("speed", run.speed, MAX_SPEED);
    r.real_field("time", run.time, any);
    r.real_field("night_x", run.night_x, any);
    r.real_field("score", run.score, any);
    r.unsigned_field("mult", run.mult);
    r.unsigned_field("best_mult", run.best_mult);
    r.unsigned_field("smooth", run.smooth);
    r.unsigned_field("coins", run.coins);
    r.unsigned_field("coin_value", run.coin_value);
    if (const json* v = r.member("collected")) {
        if (!v->is_array()) {
            r.fail();
        } else {
            for (const json& id : *v) {
                auto n = core::save::json_integer<std::uint64_t>(id);
                if (!n) {
                    r.fail();
                    break;
                }
                run.collected.insert(*n);
            }
        }
    }
    r.real_field("air", run.air, any);
    r.bool_field("sky_done", run.sky_done);
    r.real_field("spin", run.spin, any);
    r.bool_field("over", run.over);
    if (!r.ok) return std::nullopt;
    return run;
}

} // namespace core::roduzedizuz
