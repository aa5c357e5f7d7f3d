// Row-by-row triangles with SDL's software rules (see raster.hpp).
//
// Positions are in half pixels: a corner is its whole pixel times two, the
// centre of pixel x is 2x + 1. For each edge the signed area w of the
// triangle it makes with a pixel centre is >= 0 inside; an edge that is not
// a top or left edge must have w >= 1 (the top-left rule). w grows by a fixed
// step per pixel along a row and per row, so each row's first and last
// covered pixel follow from a running floor division per edge, and colours
// from a running sum per channel.
#include "engine/render/raster.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace engine {

namespace {

using i64 = std::int64_t;

struct Point {
    i64 x, y;
};

// (b - a) x (c - a).
i64 cross(Point a, Point b, i64 cx, i64 cy) {
    return (b.x - a.x) * (cy - a.y) - (b.y - a.y) * (cx - a.x);
}

bool top_left(Point a, Point b, bool clockwise) {
    if (clockwise) return (a.y == b.y && a.x < b.x) || b.y < a.y;
    return (a.y == b.y && b.x < a.x) || a.y < b.y;
}

i64 floor_div(i64 n, i64 d) {
    i64 q = n / d;
    return (n % d != 0 && (n < 0) != (d < 0)) ? q - 1 : q;
}

// floor(a / d) (d > 0) of a value a that grows by `step` from row to row.
struct RunningFloor {
    i64 q = 0, r = 0, d = 1, dq = 0, dr = 0;
    RunningFloor() = default;
    RunningFloor(i64 a, i64 divisor, i64 step) : d(divisor) {
        q = floor_div(a, d);
        r = a - q * d;
        dq = floor_div(step, d);
        dr = step - dq * d;
    }
    void next() {
        r += dr;
        i64 carry = r >= d; // no branch: it goes either way row by row
        q += dq + carry;
        r -= carry * d;
    }
};

bool same(SDL_Color a, SDL_Color b) {
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

// Far enough out for any window, near enough that every sum below is an
// exact integer in a double (|w| < 2^37, so a channel's sum < 2^47).
constexpr float reach = 65536;

bool drawable(const SDL_Vertex& v) {
    return std::abs(v.position.x) <= reach && std::abs(v.position.y) <= reach; // false for NaN too
}

// One triangle's rows, from its first drawn row down.
struct Rows {
    double row_sum[4], along[4], down[4]; // channel sums at column 0, their steps
    double inverse;                       // 1 / area
    std::uint32_t place[4];               // 1 << each channel's shift
    i64 count, width;
    Uint8* row;
    int pitch;
};

i64 lowest(const RunningFloor& l) {
    return -l.q;
}
i64 lowest(const std::array<RunningFloor, 2>& l) {
    return std::max(-l[0].q, -l[1].q);
}
i64 highest(const RunningFloor& r) {
    return r.q;
}
i64 highest(const std::array<RunningFloor, 2>& r) {
    return std::min(r[0].q, r[1].q);
}
void advance(RunningFloor& f) {
    f.next();
}
void advance(std::array<RunningFloor, 2>& f) {
    f[0].next();
    f[1].next();
}

// Walks the rows with the bounds of the left (x >= -q) and right (x <= q)
// sides: one edge each, or two on one side.
template <class Left, class Right> void walk_sides(Rows r, Left left, Right right) {
    for (i64 y = 0; y < r.count; ++y, r.row += r.pitch) {
        i64 lo = std::max(i64(0), lowest(left)), hi = std::min(r.width - 1, highest(right));
        advance(left);
        advance(right);
        if (lo <= hi) {
            double sum[4];
            for (int k = 0; k < 4; ++k)
                sum[k] = r.row_sum[k] + double(lo) * r.along[k];
            auto* out = reinterpret_cast<std::uint32_t*>(r.row);
            for (i64 x = lo; x <= hi; ++x) {
                std::uint32_t pixel = 0;
                for (int k = 0; k < 4; ++k) {
                    pixel += std::uint32_t(int(sum[k] * r.inverse)) * r.place[k];
                    sum[k] += r.along[k];
                }
                out[x] = pixel;
            }
        }
        for (int k = 0; k < 4; ++k)
            r.row_sum[k] += r.down[k];
    }
}

void fill_triangle(SDL_Surface* s, const SDL_Rect& clip, const SDL_Vertex* v[3], const int shift[4]) {
    Point p[3];
    for (int i = 0; i < 3; ++i)
        p[i] = Point{i64(int(v[i]->position.x)) * 2, i64(int(v[i]->position.y)) * 2};
    i64 min_x = std::min({p[0].x, p[1].x, p[2].x}), max_x = std::max({p[0].x, p[1].x, p[2].x});
    i64 min_y = std::min({p[0].y, p[1].y, p[2].y}), max_y = std::max({p[0].y, p[1].y, p[2].y});
    // The bounding box in whole pixels, as SDL takes it, within the clip.
    i64 x0 = std::max<i64>(min_x >> 1, clip.x), y0 = std::max<i64>(min_y >> 1, clip.y);
    i64 x1 = std::min<i64>((min_x >> 1) + ((max_x - min_x) >> 1), i64(clip.x) + clip.w);
    i64 y1 = std::min<i64>((min_y >> 1) + ((max_y - min_y) >> 1), i64(clip.y) + clip.h);
    if (x1 <= x0 || y1 <= y0) return;
    i64 area = cross(p[0], p[1], p[2].x, p[2].y);
    if (area == 0) return;
    bool clockwise = area > 0;
    i64 sign = clockwise ? 1 : -1;
    area = std::abs(area);

    // Edge i faces corner i. Per edge: its step along a row (sx) and down a
    // column (sy), and a = w - bias at the first row's pixel x0, which must be >= 0.
    i64 sx[3], sy[3], a[3], bias[3];
    i64 cx = 2 * x0 + 1, cy = 2 * y0 + 1;
    for (int i = 0; i < 3; ++i) {
        Point e0 = p[(i + 1) % 3], e1 = p[(i + 2) % 3];
        sx[i] = sign * (e0.y - e1.y) * 2;
        sy[i] = sign * (e1.x - e0.x) * 2;
        bias[i] = top_left(e0, e1, clockwise) ? 0 : 1;
        a[i] = sign * cross(e0, e1, cx, cy) - bias[i];
    }
    // A level edge (sx = 0) bounds the rows instead of the columns.
    i64 first = 0, last = y1 - y0; // rows [first, last) from y0
    for (int i = 0; i < 3; ++i) {
        if (sx[i] != 0) continue;
        if (sy[i] > 0)
            first = std::max(first, -floor_div(a[i], sy[i]));
        else if (sy[i] < 0)
            last = std::min(last, floor_div(a[i], -sy[i]) + 1);
        else if (a[i] < 0)
            return;
    }
    if (last <= first) return;
    // Column bounds at the first row drawn: x >= -floor(a / sx) for sx > 0,
    // x <= floor(a / -sx) for sx < 0. Each side has one or two (the steps of
    // a triangle's edges add up to nothing, so both sides have one).
    std::array<RunningFloor, 2> left, right;
    int lefts = 0, rights = 0;
    for (int i = 0; i < 3; ++i) {
        i64 at = a[i] + first * sy[i];
        if (sx[i] > 0)
            left[lefts++] = RunningFloor(at, sx[i], sy[i]);
        else if (sx[i] < 0)
            right[rights++] = RunningFloor(at, -sx[i], sy[i]);
    }

    // Channel k at a pixel is floor(sum_i w_i c_ik / area); the sums run in
    // doubles (exact integers here) with a half added, so a product with
    // 1 / area that lands a hair under a whole number still rounds down right.
    Rows r;
    SDL_Color c[3] = {v[0]->color, v[1]->color, v[2]->color};
    double weight[4][3];
    for (int i = 0; i < 3; ++i) {
        weight[0][i] = c[i].r;
        weight[1][i] = c[i].g;
        weight[2][i] = c[i].b;
        weight[3][i] = c[i].a;
    }
    for (int k = 0; k < 4; ++k) {
        r.row_sum[k] = 0.5;
        r.along[k] = r.down[k] = 0;
        for (int i = 0; i < 3; ++i) {
            r.row_sum[k] += double(a[i] + bias[i] + first * sy[i]) * weight[k][i];
            r.along[k] += double(sx[i]) * weight[k][i];
            r.down[k] += double(sy[i]) * weight[k][i];
        }
        r.place[k] = std::uint32_t(1) << shift[k];
    }
    r.inverse = 1.0 / double(area);
    r.count = last - first;
    r.width = x1 - x0;
    r.row = static_cast<Uint8*>(s->pixels) + (y0 + first) * s->pitch + x0 * 4;
    r.pitch = s->pitch;
    if (lefts == 2)
        walk_sides(r, left, right[0]);
    else if (rights == 2)
        walk_sides(r, left[0], right);
    else
        walk_sides(r, left[0], right[0]);
}

} // namespace

bool fill_triangles(SDL_Surface* surface, const SDL_Rect& clip, const SDL_Vertex* vertices, int vertex_count,
                    const int* indices, int index_count) {
    const SDL_PixelFormat* f = surface->format;
    if (f->BytesPerPixel != 4 || f->Rloss || f->Gloss || f->Bloss || f->Aloss || !f->Amask) return false;
    for (int i = 0; i + 2 < index_count; i += 3) {
        for (int j = 0; j < 3; ++j)
            if (indices[i + j] < 0 || indices[i + j] >= vertex_count || !drawable(vertices[indices[i + j]]))
                return false;
        const SDL_Color &c0 = vertices[indices[i]].color, &c1 = vertices[indices[i + 1]].color,
                        &c2 = vertices[indices[i + 2]].color;
        if (same(c0, c1) && same(c1, c2)) return false;
    }
    SDL_Rect bounds{0, 0, surface->w, surface->h}, area;
    if (!SDL_IntersectRect(&bounds, &clip, &area)) return true;
    const int shift[4] = {f->Rshift, f->Gshift, f->Bshift, f->Ashift};
    for (int i = 0; i + 2 < index_count; i += 3) {
        const SDL_Vertex* v[3] = {&vertices[indices[i]], &vertices[indices[i + 1]],
                                  &vertices[indices[i + 2]]};
        fill_triangle(surface, area, v, shift);
    }
    return true;
}

} // namespace engine
