// Key generation, the eased ground and the on-demand coin layout of a course.
// Every formula keeps its written order of operations: the build never contracts
// floating-point expressions, so a seed gives the same numbers on every machine.
#include "core/roduzedizuz/terrain.hpp"

#include "core/random.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

namespace core::roduzedizuz {

namespace {

constexpr std::uint64_t HEIGHT_OFFSET = 0xD1B54A32D192ED03ull;
constexpr std::uint64_t COIN_OFFSET = 0xA36A9465A325DA06ull;
constexpr double PI = std::numbers::pi;
constexpr double PI_SQUARED = std::numbers::pi * std::numbers::pi;

// Keys reach this far ahead of the point a caller asks for.
constexpr double AHEAD = 3000.0;
// Segments whose first key lies before this carry no coins.
constexpr double FIRST_COIN_X = 400.0;

double spacing_number(std::uint64_t seed, std::uint64_t i) {
    return unit_random(seed + i * SPLITMIX64_GAMMA);
}
double height_number(std::uint64_t seed, std::uint64_t i) {
    return unit_random(seed + i * SPLITMIX64_GAMMA + HEIGHT_OFFSET);
}
double coin_number(std::uint64_t seed, std::uint64_t a) {
    return unit_random(seed + a * SPLITMIX64_GAMMA + COIN_OFFSET);
}

// The two ends of a segment and where x falls between them.
struct Span {
    double x0, y0, x1, y1, w, t;
};

Span span_at(const std::vector<Key>& keys, std::size_t a, double x) {
    const Key& k0 = keys[a];
    const Key& k1 = keys[a + 1];
    double w = k1.x - k0.x;
    double t = std::clamp((x - k0.x) / w, 0.0, 1.0);
    return {k0.x, k0.y, k1.x, k1.y, w, t};
}

// Cosine easing between the two keys of a span.
double eased(const Span& s) {
    return s.y0 + (s.y1 - s.y0) * (1.0 - std::cos(PI * s.t)) * 0.5;
}

} // namespace

double unit_random(std::uint64_t z) {
    return static_cast<double>(splitmix64_mix(z) >> 11) * 0x1.0p-53;
}

Terrain::Terrain(std::uint64_t seed_) : keys{{-900.0, 30.0}, {0.0, 260.0}}, seed(seed_) {}

void Terrain::ensure(double x) {
    // A plain less-than: a NaN target ends the loop at once.
    while (keys.back().x < x + AHEAD) {
        const Key last = keys.back();
        const std::uint64_t i = keys.size();
        const double d = std::clamp(last.x / 40000.0, 0.0, 1.0);
        const double uh = height_number(seed, i);
        // Odd keys are hill tops, even keys valleys; key 1 (0, 260) is a top.
        const double y = (i % 2 == 1) ? 200.0 + (140.0 + 160.0 * d) * uh : 70.0 * uh;
        const double us = spacing_number(seed, i);
        const double nx = last.x + 330.0 + 170.0 * d + (220.0 + 160.0 * d) * us;
        keys.push_back({nx, y});
    }
}

std::size_t Terrain::segment(double x) const {
    // p = number of keys with key.x ≤ x; kept unsigned, so p = 0 maps to 0 by hand.
    auto it = std::upper_bound(keys.begin(), keys.end(), x, [](double v, const Key& k) { return v < k.x; });
    std::size_t p = static_cast<std::size_t>(it - keys.begin());
    std::size_t a = p == 0 ? 0 : p - 1;
    return std::min(a, keys.size() - 2);
}

double Terrain::height(double x) const {
    return eased(span_at(keys, segment(x), x));
}

double Terrain::slope(double x) const {
    Span s = span_at(keys, segment(x), x);
    if (!(s.t > 0.0 && s.t < 1.0)) return 0.0;
    return (s.y1 - s.y0) * PI / (2.0 * s.w) * std::sin(PI * s.t);
}

double Terrain::bend(double x) const {
    Span s = span_at(keys, segment(x), x);
    if (!(s.t > 0.0 && s.t < 1.0)) return 0.0;
    return (s.y1 - s.y0) * PI_SQUARED / (s.w * 2.0 * s.w) * std::cos(PI * s.t);
}

namespace {

// A segment holds at most six coins.
using SegmentCoins = std::array<Coin, 6>;

// Fills `out` with the coins of segment a and returns how many there are. When
// none of them can lie within [lo, hi] it may stop early and return 0: coin x
// grows with k, so the first and last coin bound them all.
std::size_t coins_of(const Terrain& t, std::size_t a, SegmentCoins& out,
                     double lo = std::numeric_limits<double>::lowest(),
                     double hi = std::numeric_limits<double>::max()) {
    const auto& keys = t.keys;
    if (a + 1 >= keys.size() || !(keys[a].x >= FIRST_COIN_X)) return 0;
    const Key& k0 = keys[a];
    const Key& k1 = keys[a + 1];
    const double r = coin_number(t.seed, a);
    const std::uint64_t base = 8 * static_cast<std::uint64_t>(a);
    if (k1.y < k0.y) {
        // A trail of six coins down the slope, 42 above the ground. Each lies
        // strictly inside segment a, so its height is that segment's.
        if (!(r < 0.6)) return 0;
        const double w = k1.x - k0.x;
        if (k0.x + w * 0.8 < lo || k0.x + w * 0.2 > hi) return 0;
        for (std::uint64_t k = 0; k < 6; ++k) {
            const double f = 0.2 + 0.12 * static_cast<double>(k);
            const double x = k0.x + w * f;
            out[k] = {base + k, x, eased(span_at(keys, a, x)) + 42.0};
        }
        return 6;
    }
    // An arc of five coins past the top, where a marble flying off it passes.
    if (!(r < 0.35)) return 0;
    if (k1.x + 80.0 + 75.0 * 4.0 < lo || k1.x + 80.0 > hi) return 0;
    for (std::uint64_t k = 0; k < 5; ++k) {
        const double kd = static_cast<double>(k);
        const double x = k1.x + 80.0 + 75.0 * kd;
        out[k] = {base + k, x, k1.y + 130.0 + 70.0 * std::sin(kd * PI / 4.0)};
    }
    return 5;
}

} // namespace

std::vector<Coin> Terrain::segment_coins(std::size_t a) const {
    SegmentCoins buf;
    const std::size_t n = coins_of(*this, a, buf);
    return {buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n)};
}

std::optional<Coin> Terrain::coin(std::uint64_t id) const {
    const std::uint64_t a = id / 8;
    if (a + 1 >= keys.size()) return std::nullopt;
    SegmentCoins buf;
    const std::size_t n = coins_of(*this, static_cast<std::size_t>(a), buf);
    if (id % 8 >= n) return std::nullopt;
    return buf[id % 8];
}

std::vector<Coin> Terrain::coins_in(double x0, double x1) const {
    std::vector<Coin> found;
    // Arcs start beyond their own segment's end and may reach two segments on.
    const std::size_t first = segment(x0);
    const std::size_t lo = first >= 2 ? first - 2 : 0;
    const std::size_t hi = segment(x1);
    SegmentCoins buf;
    for (std::size_t a = lo; a <= hi; ++a) {
        const std::size_t n = coins_of(*this, a, buf, x0, x1);
        for (std::size_t k = 0; k < n; ++k)
            if (x0 <= buf[k].x && buf[k].x <= x1) found.push_back(buf[k]);
    }
    return found;
}

} // namespace core::roduzedizuz
