// Drawing of UI boxes: straight from the computed layout to triangles.
// Each node in draw order gets, in this order: box shadow, background,
// image, border, outline, text (shadow first). Shapes are rounded
// rectangles in the node's local space (origin at its centre), mapped by its
// global transform, so UI transforms rotate and scale everything alike.
#include "engine/render/batch.hpp"
#include "engine/render/box_rows.hpp"
#include "engine/render/glyphs.hpp"
#include "engine/render/render.hpp"
#include "engine/ui/ui.hpp"

#include <SDL.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

namespace engine {

namespace {

Uint8 to8(float c) {
    return Uint8(std::lround(std::clamp(c, 0.f, 1.f) * 255.f));
}
SDL_Color sdl_color(Color c, float alpha = 1.f) {
    return SDL_Color{to8(c.r), to8(c.g), to8(c.b), to8(c.a * alpha)};
}

// Corner radii (tl, tr, br, bl) of a `w` x `h` box, shrunk together when
// they do not fit, as in CSS.
std::array<float, 4> fitted(float w, float h, std::array<float, 4> r) {
    float f = 1;
    auto fit = [&](float sum, float side) {
        if (sum > side && sum > 0) f = std::min(f, side / sum);
    };
    fit(r[0] + r[1], w);
    fit(r[3] + r[2], w);
    fit(r[0] + r[3], h);
    fit(r[1] + r[2], h);
    for (auto& x : r)
        x = std::max(0.f, x * f);
    return r;
}

// Points around a rounded rectangle centred on the origin, clockwise from the
// top-left corner's start; every corner has `steps` + 1 points, so two
// outlines made with the same steps can be joined into a ring.
std::vector<Vec2> rounded_outline(float w, float h, std::array<float, 4> r, int steps) {
    w = std::max(w, 0.f);
    h = std::max(h, 0.f);
    r = fitted(w, h, r);
    const float pi = 3.14159265f;
    float hw = w / 2, hh = h / 2;
    // corner centres: tl, tr, br, bl (y down)
    Vec2 centres[4] = {
        {-hw + r[0], -hh + r[0]}, {hw - r[1], -hh + r[1]}, {hw - r[2], hh - r[2]}, {-hw + r[3], hh - r[3]}};
    float start[4] = {pi, 1.5f * pi, 0, 0.5f * pi};
    std::vector<Vec2> pts;
    pts.reserve(4 * (steps + 1));
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i <= steps; ++i) {
            float a = start[c] + (pi / 2) * float(i) / steps;
            pts.push_back(Vec2{centres[c].x + r[c] * std::cos(a), centres[c].y + r[c] * std::sin(a)});
        }
    return pts;
}

// The x of a convex polygon's side at height `yc`, walking its points from
// the top one towards the bottom one (`step` +1 or -1); rows must come in
// increasing order.
struct SideWalk {
    const std::vector<Vec2>& p;
    std::size_t i, bottom;
    int step;
    std::size_t next(std::size_t k) const { return (k + p.size() + std::size_t(step)) % p.size(); }
    float at(float yc) {
        while (i != bottom && p[next(i)].y <= yc)
            i = next(i);
        if (i == bottom) return p[i].x;
        Vec2 a = p[i], b = p[next(i)];
        if (b.y <= a.y) return a.x;
        return a.x + (yc - a.y) * (b.x - a.x) / (b.y - a.y);
    }
};

// Both sides of a convex polygon, row by row from the top.
struct RowWalk {
    SideWalk a, b;
    float top, bottom;
    static RowWalk of(const std::vector<Vec2>& p) {
        std::size_t t = 0, d = 0;
        for (std::size_t i = 1; i < p.size(); ++i) {
            if (p[i].y < p[t].y) t = i;
            if (p[i].y > p[d].y) d = i;
        }
        return RowWalk{{p, t, d, 1}, {p, t, d, -1}, p[t].y, p[d].y};
    }
    // The polygon's columns on the line at `yc`; false when it misses.
    bool extent(float yc, float& lo, float& hi) {
        if (yc < top || yc >= bottom) return false;
        float x0 = a.at(yc), x1 = b.at(yc);
        lo = std::min(x0, x1);
        hi = std::max(x0, x1);
        return lo < hi;
    }
};

int pixel_edge(float v) {
    return int(std::ceil(v - 0.5f));
}

void push_span(std::vector<RowSpan>& out, int x0, int x1, int y) {
    if (x1 <= x0) return;
    for (auto it = out.rbegin(); it != out.rend() && it->y1 >= y; ++it)
        if (it->y1 == y && it->x0 == x0 && it->x1 == x1) {
            it->y1 = y + 1;
            return;
        }
    out.push_back(RowSpan{x0, x1, y, y + 1});
}

// The spans of `outer` minus `inner` (both convex; `inner` may be empty).
std::vector<RowSpan> spans(const std::vector<Vec2>& outer, const std::vector<Vec2>* inner = nullptr) {
    std::vector<RowSpan> out;
    if (outer.size() < 3) return out;
    RowWalk ow = RowWalk::of(outer);
    std::optional<RowWalk> iw;
    if (inner && inner->size() >= 3) iw.emplace(RowWalk::of(*inner));
    for (int y = pixel_edge(ow.top), end = pixel_edge(ow.bottom); y < end; ++y) {
        float yc = float(y) + 0.5f, lo, hi;
        if (!ow.extent(yc, lo, hi)) continue;
        int x0 = pixel_edge(lo), x1 = pixel_edge(hi);
        float ilo, ihi;
        if (iw && iw->extent(yc, ilo, ihi)) {
            int i0 = std::max(x0, pixel_edge(ilo)), i1 = std::min(x1, pixel_edge(ihi));
            if (i0 < i1) {
                push_span(out, x0, i0, y);
                push_span(out, i1, x1, y);
                continue;
            }
        }
        push_span(out, x0, x1, y);
    }
    return out;
}

// One corner of a rounded box as a picture `w` x `h` pixels (every pixel
// whose centre is within the radius, or the band, of the box's edges), seen as the
// top-left one: the box's radius `r` and band `b` (0: the whole corner), and
// how far the box's edges lie inside the picture's first column and row
// (`fx`, `fy`, within half a pixel). An `end` side (a right or bottom one)
// leaves out a pixel whose centre lies exactly on an edge, as the rasteriser
// does; a start side keeps it. All on a 1/64-pixel grid; the size follows
// from the rest.
struct CornerShape {
    int w, h;
    float r, b, fx, fy;
    bool end_x, end_y;
};

// The largest corner, in pixels, drawn from a picture.
constexpr int MOST_CORNER = 16;

// Where the pictures of corners come from on a GPU (the glyph atlas).
struct Corners {
    // The texels of a corner's picture, or nothing.
    std::function<std::optional<SDL_Rect>(const CornerShape&)> picture;
    // The texture the pictures are in and its size, as they are when drawn.
    std::function<SDL_Texture*(int& w, int& h)> texture;
};

// Draws shapes given in a node's local space. Where the node's transform
// keeps axes (no rotation, positive scale) and the renderer is exact, shapes
// become whole-pixel rows; otherwise triangles, except that on a GPU an
// axis-aligned box with one radius has its corners from pictures.
struct Painter {
    DrawBatch& batch;
    Affine2 m;
    std::vector<SDL_Vertex> v;
    std::vector<int> idx;
    const Corners* corners = nullptr;
    // Corner pieces waiting for `flush_corners`: where, which texels, mirrored how.
    struct CornerPiece {
        SDL_FRect dst;
        SDL_Rect src;
        bool flip_x, flip_y;
        SDL_Color c;
    };
    std::vector<CornerPiece> pending;

    bool aligned() const { return m.b == 0 && m.c == 0 && m.a > 0 && m.d > 0; }
    bool rows() const { return batch.exact() && aligned(); }

    SDL_Vertex vert(Vec2 local, SDL_Color c, Vec2 uv = {}) const {
        Vec2 p = m.apply(local);
        SDL_Vertex out{};
        out.position = SDL_FPoint{p.x, p.y};
        out.color = c;
        out.tex_coord = SDL_FPoint{uv.x, uv.y};
        return out;
    }
    std::vector<Vec2> mapped(const std::vector<Vec2>& pts) const {
        std::vector<Vec2> out;
        out.reserve(pts.size());
        for (auto& p : pts)
            out.push_back(m.apply(p));
        return out;
    }
    // Whole-pixel rows (when `rows()`) of a convex polygon, and of the band
    // between two outlines, given in local space.
    std::vector<RowSpan> fill_spans(const std::vector<Vec2>& pts) const { return spans(mapped(pts)); }
    std::vector<RowSpan> ring_spans(const std::vector<Vec2>& outer, const std::vector<Vec2>& inner) const {
        if (outer.size() != inner.size()) return {};
        auto po = mapped(outer), pi = mapped(inner);
        return spans(po, &pi);
    }
    void rects(const std::vector<RowSpan>& rows, SDL_Color c) {
        for (const RowSpan& s : rows)
            batch.rect(float(s.x0), float(s.y0), float(s.x1), float(s.y1), c);
    }
    void send(SDL_Texture* tex = nullptr) {
        bool opaque = std::all_of(v.begin(), v.end(), [](const SDL_Vertex& x) { return x.color.a == 255; });
        batch.triangles(tex, v.data(), int(v.size()), idx.data(), int(idx.size()), opaque);
        v.clear();
        idx.clear();
    }
    // A filled convex polygon, optionally textured with `tex` (`tw` x `th`
    // pixels) over the box [box0, box1].
    void fill(const std::vector<Vec2>& pts, SDL_Color c, SDL_Texture* tex = nullptr, int tw = 1, int th = 1,
              Vec2 box0 = {}, Vec2 box1 = {1, 1}) {
        if (pts.size() < 3) return;
        if (rows()) {
            if (!tex) {
                rects(fill_spans(pts), c);
                return;
            }
            auto phys = mapped(pts);
            Vec2 p0 = m.apply(box0), p1 = m.apply(box1);
            float bw = std::max(p1.x - p0.x, 1e-6f), bh = std::max(p1.y - p0.y, 1e-6f);
            for (const RowSpan& s : spans(phys)) {
                // The picture's pixels under this span (edges rounded so spans tile).
                auto sx = [&](int x) { return int(std::lround((float(x) - p0.x) / bw * float(tw))); };
                auto sy = [&](int y) { return int(std::lround((float(y) - p0.y) / bh * float(th))); };
                SDL_Rect src{sx(s.x0), sy(s.y0), 0, 0};
                src.w = std::max(1, sx(s.x1) - src.x);
                src.h = std::max(1, sy(s.y1) - src.y);
                src.x = std::clamp(src.x, 0, tw - 1);
                src.y = std::clamp(src.y, 0, th - 1);
                src.w = std::min(src.w, tw - src.x);
                src.h = std::min(src.h, th - src.y);
                batch.copy(tex, src,
                           SDL_FRect{float(s.x0), float(s.y0), float(s.x1 - s.x0), float(s.y1 - s.y0)}, c);
            }
            return;
        }
        auto uv = [&](Vec2 p) {
            return Vec2{(p.x - box0.x) / std::max(box1.x - box0.x, 1e-6f),
                        (p.y - box0.y) / std::max(box1.y - box0.y, 1e-6f)};
        };
        // Triangles kept local: a fan about each corner's centre, the quad
        // of the four centres and a quad along each side. A fan from the
        // middle would make long thin triangles across the whole box, and a
        // GPU (the more so one emulated in software) pays for every tile each
        // triangle touches.
        std::size_t per = pts.size() / 4; // points of one corner
        std::vector<Vec2> at;             // local positions of the pushed vertices
        auto add = [&](Vec2 p) {
            at.push_back(p);
            v.push_back(vert(p, c, uv(p)));
            return int(v.size()) - 1;
        };
        auto tri = [&](int a, int b, int d) {
            Vec2 p = at[std::size_t(a)], q = at[std::size_t(b)], r = at[std::size_t(d)];
            if (std::abs((q.x - p.x) * (r.y - p.y) - (r.x - p.x) * (q.y - p.y)) < 1e-6f) return;
            idx.insert(idx.end(), {a, b, d});
        };
        if (pts.size() % 4 != 0 || per < 2) {
            int first = add(pts[0]), prev = add(pts[1]);
            for (std::size_t i = 2; i < pts.size(); ++i) {
                int next = add(pts[i]);
                tri(first, prev, next);
                prev = next;
            }
            send(tex);
            return;
        }
        // Corner k runs from its start to its end point, a quarter turn
        // clockwise; its centre shares an axis with each.
        int centre[4], start[4], end[4];
        for (std::size_t k = 0; k < 4; ++k) {
            Vec2 s = pts[k * per], e = pts[k * per + per - 1];
            centre[k] = add(k % 2 == 0 ? Vec2{e.x, s.y} : Vec2{s.x, e.y});
            start[k] = add(s);
            int prev = start[k];
            for (std::size_t i = 1; i < per; ++i) {
                int next = add(pts[k * per + i]);
                tri(centre[k], prev, next);
                prev = next;
            }
            end[k] = prev;
        }
        tri(centre[0], centre[1], centre[2]);
        tri(centre[0], centre[2], centre[3]);
        for (int k = 0; k < 4; ++k) {
            int n = (k + 1) % 4;
            tri(centre[k], end[k], start[n]);
            tri(centre[k], start[n], centre[n]);
        }
        send(tex);
    }
    // A box `w` x `h` centred on the origin with the one radius `r`, or its
    // band `b` wide inside the edge (a border), on a GPU: straight parts as
    // whole-pixel rectangles (opaque ones unblended) and each corner one
    // piece of an atlas picture, the same pixels as the triangles would cover
    // with a few triangles in place of a fan or a band of quads per corner.
    // The corners wait for `flush_corners`, so a box's background and border
    // share their calls; they overlap nothing else drawn before the flush.
    // False when this does not apply.
    bool box(float w, float h, float r, float b, SDL_Color c) {
        if (!corners || batch.exact() || !aligned() || m.a != m.d || r <= 0) return false;
        // Edges, radius and band on a 1/64-pixel grid: the pictures are drawn
        // from the same numbers as the straight parts, so they meet exactly.
        auto grid = [](float v) { return std::round(v * 64) / 64; };
        Vec2 p0 = m.apply({-w / 2, -h / 2}), p1 = m.apply({w / 2, h / 2});
        float bx0 = grid(p0.x), by0 = grid(p0.y), bx1 = grid(p1.x), by1 = grid(p1.y);
        float rp = grid(std::min({r, w / 2, h / 2}) * m.a), bp = grid(b * m.a);
        if (rp <= 0 || std::max({std::abs(bx0), std::abs(by0), std::abs(bx1), std::abs(by1)}) > 1e6f)
            return false;
        int x0 = pixel_edge(bx0), y0 = pixel_edge(by0), x1 = pixel_edge(bx1), y1 = pixel_edge(by1);
        // The band's inner edges, in whole pixels.
        int left = pixel_edge(bx0 + bp), right = pixel_edge(bx1 - bp);
        int top = pixel_edge(by0 + bp), bottom = pixel_edge(by1 - bp);
        // The corners' columns and rows: the pixels within the radius (or
        // the band, if wider) of each side.
        float reach = std::max(rp, bp);
        int sl = pixel_edge(bx0 + reach) - x0, sr = x1 - pixel_edge(bx1 - reach);
        int st = pixel_edge(by0 + reach) - y0, sb = y1 - pixel_edge(by1 - reach);
        if (std::min({sl, sr, st, sb}) <= 0 || sl + sr > x1 - x0 || st + sb > y1 - y0) return false;
        // Sampling a picture costs more for every pixel than a flat fill:
        // large corners (a round face, a pill) stay triangles.
        if (std::max({sl, sr, st, sb}) > MOST_CORNER) return false;
        float fl = bx0 - float(x0), fr = float(x1) - bx1, ft = by0 - float(y0), fb = float(y1) - by1;
        std::optional<SDL_Rect> pics[4] = {corners->picture({sl, st, rp, bp, fl, ft, false, false}),
                                           corners->picture({sr, st, rp, bp, fr, ft, true, false}),
                                           corners->picture({sr, sb, rp, bp, fr, fb, true, true}),
                                           corners->picture({sl, sb, rp, bp, fl, fb, false, true})};
        if (!pics[0] || !pics[1] || !pics[2] || !pics[3]) return false;
        auto rect = [&](int a, int t, int d, int e) {
            if (d > a && e > t) batch.rect(float(a), float(t), float(d), float(e), c);
        };
        // The middle column full height and the two side columns between
        // the corners; or the four straight bands.
        if (bp <= 0) {
            rect(x0 + sl, y0, x1 - sr, y1);
            rect(x0, y0 + st, x0 + sl, y1 - sb);
            rect(x1 - sr, y0 + st, x1, y1 - sb);
        } else {
            rect(x0 + sl, y0, x1 - sr, top);
            rect(x0 + sl, bottom, x1 - sr, y1);
            rect(x0, y0 + st, left, y1 - sb);
            rect(right, y0 + st, x1, y1 - sb);
        }
        auto piece = [&](int x, int y, int pw, int ph, const SDL_Rect& src, bool fx, bool fy) {
            pending.push_back({{float(x), float(y), float(pw), float(ph)}, src, fx, fy, c});
        };
        piece(x0, y0, sl, st, *pics[0], false, false);
        piece(x1 - sr, y0, sr, st, *pics[1], true, false);
        piece(x1 - sr, y1 - sb, sr, sb, *pics[2], true, true);
        piece(x0, y1 - sb, sl, sb, *pics[3], false, true);
        return true;
    }
    // Sends the corner pieces `box` left waiting.
    void flush_corners() {
        if (pending.empty()) return;
        int tw = 1, th = 1;
        SDL_Texture* tex = corners->texture(tw, th);
        if (tex)
            for (const CornerPiece& k : pending) {
                float u0 = float(k.src.x) / float(tw), u1 = float(k.src.x + k.src.w) / float(tw);
                float v0 = float(k.src.y) / float(th), v1 = float(k.src.y + k.src.h) / float(th);
                if (k.flip_x) std::swap(u0, u1);
                if (k.flip_y) std::swap(v0, v1);
                float x1 = k.dst.x + k.dst.w, y1 = k.dst.y + k.dst.h;
                SDL_Vertex q[4] = {{{k.dst.x, k.dst.y}, k.c, {u0, v0}},
                                   {{x1, k.dst.y}, k.c, {u1, v0}},
                                   {{x1, y1}, k.c, {u1, v1}},
                                   {{k.dst.x, y1}, k.c, {u0, v1}}};
                const int order[6] = {0, 1, 2, 0, 2, 3};
                batch.triangles(tex, q, 4, order, 6);
            }
        pending.clear();
    }
    // The band between two outlines with the same number of points.
    void ring(const std::vector<Vec2>& outer, const std::vector<Vec2>& inner, SDL_Color c) {
        if (outer.size() != inner.size() || outer.size() < 3) return;
        if (rows()) {
            rects(ring_spans(outer, inner), c);
            return;
        }
        int n = int(outer.size());
        for (int i = 0; i < n; ++i) {
            v.push_back(vert(outer[i], c));
            v.push_back(vert(inner[i], c));
        }
        for (int i = 0; i < n; ++i) {
            int a = 2 * i, b = 2 * ((i + 1) % n);
            // A square corner repeats its point: nothing to draw between them.
            if (outer[std::size_t(i)] == outer[std::size_t(b / 2)] &&
                inner[std::size_t(i)] == inner[std::size_t(b / 2)])
                continue;
            idx.insert(idx.end(), {a, a + 1, b, b, a + 1, b + 1});
            // The software rasteriser can drop the pixels along a shared
            // diagonal: an opaque band also gets the quad's other one.
            if (batch.exact() && c.a == 255) idx.insert(idx.end(), {a, a + 1, b + 1, a, b + 1, b});
        }
        send();
    }
    // An axis-aligned box [a, b] in local space, flat or with a piece `src` of a texture.
    void quad(Vec2 a, Vec2 b, SDL_Color c, SDL_Texture* tex = nullptr, SDL_Rect src = {}, int tw = 1,
              int th = 1) {
        if (aligned()) {
            Vec2 p = m.apply(a), q = m.apply(b);
            if (tex)
                batch.copy(tex, src, SDL_FRect{p.x, p.y, q.x - p.x, q.y - p.y}, c);
            else
                batch.rect(p.x, p.y, q.x, q.y, c);
            return;
        }
        float u0 = tex ? float(src.x) / float(tw) : 0, v0 = tex ? float(src.y) / float(th) : 0;
        float u1 = tex ? float(src.x + src.w) / float(tw) : 1,
              v1 = tex ? float(src.y + src.h) / float(th) : 1;
        v.push_back(vert({a.x, a.y}, c, {u0, v0}));
        v.push_back(vert({b.x, a.y}, c, {u1, v0}));
        v.push_back(vert({b.x, b.y}, c, {u1, v1}));
        v.push_back(vert({a.x, b.y}, c, {u0, v1}));
        idx.insert(idx.end(), {0, 1, 2, 0, 2, 3});
        send(tex);
    }
};

// The coverage of a corner's picture (see CornerShape): the pixels whose
// centres are inside the box and, for a band, outside its inside (radius
// r - b about the same centre).
void draw_corner(std::uint8_t* px, const CornerShape& k) {
    // An end side's pixel centres count as a hair nearer its edge, so one
    // exactly on an edge falls outside.
    const float hair = 1e-4f;
    float ri = k.r - k.b;
    for (int y = 0; y < k.h; ++y)
        for (int x = 0; x < k.w; ++x) {
            float cx = float(x) + 0.5f - k.fx - (k.end_x ? hair : 0.f);
            float cy = float(y) + 0.5f - k.fy - (k.end_y ? hair : 0.f);
            float dx = std::max(0.f, k.r - cx), dy = std::max(0.f, k.r - cy);
            float d2 = dx * dx + dy * dy;
            bool in = cx >= 0 && cy >= 0 && d2 <= k.r * k.r;
            if (in && k.b > 0 && cx >= k.b && cy >= k.b && (ri <= 0 || d2 <= ri * ri)) in = false;
            px[std::size_t(y) * std::size_t(k.w) + std::size_t(x)] = in ? 255 : 0;
        }
}

std::array<float, 4> grown(std::array<float, 4> r, float by) {
    for (auto& x : r)
        x = std::max(0.f, x + by);
    return r;
}

// A node that draws nothing: hidden, or not displayed.
bool not_drawn(const World& w, Entity e) {
    if (auto* iv = w.get<InheritedVisibility>(e); iv && !iv->visible) return true;
    if (auto* node = w.get<Node>(e); node && node->display == Display::None) return true;
    return false;
}

// A node's clip in whole output pixels. A clip may be unbounded on an axis
// that does not clip (or NaN from bad input): it is kept to the output before
// it becomes whole pixels. Empty when nothing of the node can show.
SDL_Rect clip_pixels(const CalculatedClip& clip, int out_w, int out_h) {
    auto fit = [](float v, int hi) { return std::isnan(v) ? 0.f : std::clamp(v, 0.f, float(hi)); };
    float x0 = fit(clip.min_x, out_w), x1 = fit(clip.max_x, out_w);
    float y0 = fit(clip.min_y, out_h), y1 = fit(clip.max_y, out_h);
    return SDL_Rect{int(std::floor(x0)), int(std::floor(y0)), int(std::ceil(x1 - std::floor(x0))),
                    int(std::ceil(y1 - std::floor(y0)))};
}

// The node's content box (inside its border and padding) in its local space.
struct ContentBox {
    float x0, y0, x1, y1;
};
ContentBox content_box(const ComputedNode& cn) {
    return {-cn.size.x / 2 + cn.border.left + cn.padding.left, -cn.size.y / 2 + cn.border.top + cn.padding.top,
            cn.size.x / 2 - cn.border.right - cn.padding.right,
            cn.size.y / 2 - cn.border.bottom - cn.padding.bottom};
}

// The content box's size on the screen in whole pixels, through the node's transform.
std::array<int, 2> drawn_pixels(const ContentBox& b, const Affine2& m) {
    Vec2 o = m.apply({b.x0, b.y0}), across = m.apply({b.x1, b.y0}), down = m.apply({b.x0, b.y1});
    return {int(std::lround(std::hypot(across.x - o.x, across.y - o.y))),
            int(std::lround(std::hypot(down.x - o.x, down.y - o.y)))};
}

// Whether nothing of the node can show for its clip.
bool clipped_away(const World& w, Entity e, int out_w, int out_h) {
    auto* clip = w.get<CalculatedClip>(e);
    if (!clip) return false;
    SDL_Rect r = clip_pixels(*clip, out_w, out_h);
    return r.w <= 0 || r.h <= 0;
}

// Shapes the lines of every text node that will be drawn into `glyphs`.
void shape_lines(const World& w, GlyphAtlas& glyphs, int out_w, int out_h) {
    const UiStack* stack = w.try_resource<UiStack>();
    const AssetServer* assets = w.try_resource<AssetServer>();
    if (!stack || !assets) return;
    for (Entity e : stack->order) {
        const TextLayoutInfo* info = w.get<TextLayoutInfo>(e);
        const TextFont* tf = w.get<TextFont>(e);
        if (!info || !tf || info->lines.empty() || !w.get<ComputedNode>(e) || !w.get<UiGlobalTransform>(e))
            continue;
        if (not_drawn(w, e) || clipped_away(w, e, out_w, out_h)) continue;
        const Font* font = assets->font(tf->font);
        if (!font) continue;
        for (const TextLine& line : info->lines)
            if (!line.text.empty()) glyphs.line(*font, tf->font.id, info->font_px, line.text);
    }
}

} // namespace

FramePrep FramePrep::of(const World& w, int out_w, int out_h) {
    FramePrep prep;
    prep.glyphs_ = std::make_unique<GlyphAtlas>();
    shape_lines(w, *prep.glyphs_, out_w, out_h);
    // The pictures the frame shrinks, each at the size its first node draws
    // it (as `Renderer::image_texture` chooses).
    const UiStack* stack = w.try_resource<UiStack>();
    const AssetServer* assets = w.try_resource<AssetServer>();
    if (!stack || !assets) return prep;
    std::vector<std::uint32_t> seen;
    std::vector<const Image*> from;
    std::vector<std::array<int, 2>> sizes;
    for (Entity e : stack->order) {
        const ComputedNode* cn = w.get<ComputedNode>(e);
        const UiGlobalTransform* gt = w.get<UiGlobalTransform>(e);
        const ImageNode* node = w.get<ImageNode>(e);
        if (!cn || !gt || !node || node->color.a <= 0) continue;
        if (not_drawn(w, e) || clipped_away(w, e, out_w, out_h)) continue;
        ContentBox b = content_box(*cn);
        const Image* img = assets->image(node->image);
        if (!(b.x1 > b.x0 && b.y1 > b.y0) || !img || img->width <= 0 || img->height <= 0 ||
            img->rgba.size() != std::size_t(img->width) * std::size_t(img->height) * 4)
            continue;
        if (std::find(seen.begin(), seen.end(), node->image.id) != seen.end()) continue;
        seen.push_back(node->image.id);
        auto [dw, dh] = drawn_pixels(b, gt->matrix);
        int want_w = std::clamp(dw, 1, img->width), want_h = std::clamp(dh, 1, img->height);
        if (want_w == img->width && want_h == img->height) continue; // drawn as it is
        prep.pictures_.push_back({node->image.id, {}});
        from.push_back(img);
        sizes.push_back({want_w, want_h});
    }
    std::vector<Image> made = shrunk_side_by_side(from, sizes);
    for (std::size_t i = 0; i < made.size(); ++i)
        prep.pictures_[i].pixels = std::move(made[i]);
    return prep;
}

void Renderer::shape_text(World& w, int out_w, int out_h) {
    shape_lines(w, *glyphs_, out_w, out_h);
    sync_glyphs();
}

void Renderer::draw_ui(World& w, float scale) {
    const UiStack* stack = w.try_resource<UiStack>();
    const AssetServer* assets = w.try_resource<AssetServer>();
    if (!stack) return;
    DrawBatch& batch = *batch_;
    int out_w = 0, out_h = 0;
    SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
    // The frame's new glyphs go to the atlas texture in one upload before
    // anything is drawn: an upload between draws that use the texture makes
    // the driver finish those draws first.
    shape_text(w, out_w, out_h);
    Corners corners{[&](const CornerShape& k) -> std::optional<SDL_Rect> {
                        // Every number is on the 1/64 grid, so the key is exact; the
                        // picture's size follows from the rest.
                        if (k.r >= 512 || k.b >= 512) return std::nullopt;
                        auto bits = [](float v, int n) {
                            return std::uint64_t(std::lround(v * 64) + (1 << (n - 1))) & ((1ull << n) - 1);
                        };
                        std::uint64_t key = bits(k.r, 16) | bits(k.b, 16) << 16 | bits(k.fx, 8) << 32 |
                                            bits(k.fy, 8) << 40 | std::uint64_t(k.end_x) << 48 |
                                            std::uint64_t(k.end_y) << 49;
                        auto at =
                            glyphs_->picture(key, k.w, k.h, [&](std::uint8_t* px) { draw_corner(px, k); });
                        if (!at) return std::nullopt;
                        if (glyphs_->dirty_bottom() > glyphs_->dirty_top()) sync_glyphs();
                        if (!atlas_texture_) return std::nullopt;
                        return SDL_Rect{(*at)[0], (*at)[1], k.w, k.h};
                    },
                    [&](int& tw, int& th) {
                        tw = glyphs_->width();
                        th = glyphs_->height();
                        return atlas_texture_;
                    }};
    for (Entity e : stack->order) {
        const ComputedNode* cn = w.get<ComputedNode>(e);
        const UiGlobalTransform* gt = w.get<UiGlobalTransform>(e);
        if (!cn || !gt) continue;
        if (not_drawn(w, e)) continue;

        if (auto* clip = w.get<CalculatedClip>(e)) {
            SDL_Rect r = clip_pixels(*clip, out_w, out_h);
            if (r.w <= 0 || r.h <= 0) continue;
            batch.clip(r);
        } else {
            batch.clip(std::nullopt);
        }

        Painter p{batch, gt->matrix, {}, {}, batch.exact() ? nullptr : &corners, {}};
        float wdt = cn->size.x, hgt = cn->size.y;
        float max_radius = *std::max_element(cn->radius.begin(), cn->radius.end());
        int steps = 1;
        if (max_radius > 0 && batch.exact()) {
            // Whole-pixel rows: about one point per 2 pixels of radius, at least 4 a corner.
            steps = std::clamp(int(max_radius / 2) + 3, 3, 10);
        } else if (max_radius > 0) {
            // Triangles: as few as keep each chord within a third of a pixel
            // of the arc (every triangle has its cost on a GPU).
            float half_step = std::acos(std::max(0.f, 1 - (1.f / 3) / max_radius));
            steps = std::clamp(int(std::ceil(1.5707964f / (2 * half_step))), 2, 10);
        }
        std::optional<std::vector<Vec2>> outline_points;
        auto outline = [&]() -> const std::vector<Vec2>& {
            if (!outline_points) outline_points = rounded_outline(wdt, hgt, cn->radius, steps);
            return *outline_points;
        };
        // In whole pixels a box's rows are kept between frames (see BoxRows).
        BoxRows* kept = nullptr;
        if (p.rows()) {
            BoxRows::Key key{.matrix = gt->matrix,
                             .w = wdt,
                             .h = hgt,
                             .radius = cn->radius,
                             .border = cn->border,
                             .outline_width = cn->outline_width,
                             .outline_offset = cn->outline_offset};
            BoxRows& entry = box_rows_->boxes[(std::uint64_t(e.index) << 32) | e.generation];
            if (entry.key != key) entry = BoxRows{key, {}, {}, {}, 0};
            entry.used = frame_;
            kept = &entry;
        }

        if (auto* sh = w.get<BoxShadow>(e); sh && sh->color.a > 0) {
            // A blurred shadow is a few widening, fading layers, drawn once
            // into a picture kept for the shape and drawn from there.
            float spread = sh->spread * scale, blur = std::max(0.f, sh->blur * scale);
            int layers = blur > 0 ? 6 : 1;
            float alpha = layers == 1 ? 1.f : std::min(1.f / float(layers) * 1.6f, 1.f);
            float grow = spread + blur * 0.5f * (layers == 1 ? 0.f : 1.f);
            auto quarter = [](float v) { return int(std::lround(v * 4)); };
            ShadowKey key{int(std::ceil(std::max(0.f, wdt + 2 * grow))),
                          int(std::ceil(std::max(0.f, hgt + 2 * grow))),
                          quarter(grow),
                          layers,
                          {quarter(cn->radius[0]), quarter(cn->radius[1]), quarter(cn->radius[2]),
                           quarter(cn->radius[3])},
                          quarter(blur),
                          quarter(spread),
                          int(sdl_color(sh->color, alpha).a)};
            if (auto* pic = shadow_texture(key)) {
                Painter sp{batch,
                           Affine2::translate({sh->x_offset * scale, sh->y_offset * scale}).then(gt->matrix),
                           {},
                           {},
                           nullptr,
                           {}};
                Color c = sh->color;
                c.a = 1;
                Vec2 a{-float(pic->w) / 2, -float(pic->h) / 2};
                // Under an opaque background the shadow never shows: leave out
                // the box's inside (less a pixel and its rounded corners), in
                // whole pixels of the picture, and draw the frame around it and
                // the four corners.
                SDL_Rect hole{0, 0, 0, 0};
                int corner = 0;
                if (auto* bg = w.get<BackgroundColor>(e); bg && bg->color.a >= 1) {
                    // Box coordinates to picture pixels.
                    float ox = sh->x_offset * scale + a.x, oy = sh->y_offset * scale + a.y;
                    int x0 = std::clamp(int(std::ceil(-wdt / 2 + 1 - ox)), 0, pic->w);
                    int x1 = std::clamp(int(std::floor(wdt / 2 - 1 - ox)), 0, pic->w);
                    int y0 = std::clamp(int(std::ceil(-hgt / 2 + 1 - oy)), 0, pic->h);
                    int y1 = std::clamp(int(std::floor(hgt / 2 - 1 - oy)), 0, pic->h);
                    // The corners reach from the hole's edges to where the box's
                    // rounded corners end; past that its background hides the shadow.
                    float r = *std::max_element(cn->radius.begin(), cn->radius.end());
                    corner = std::max(
                        {0, int(std::ceil(-wdt / 2 - ox + r)) - x0, x1 - int(std::floor(wdt / 2 - ox - r)),
                         int(std::ceil(-hgt / 2 - oy + r)) - y0, y1 - int(std::floor(hgt / 2 - oy - r))});
                    if (x1 - x0 > 2 * corner && y1 - y0 > 2 * corner)
                        hole = SDL_Rect{x0, y0, x1 - x0, y1 - y0};
                }
                auto piece = [&](int x0, int y0, int x1, int y1) {
                    if (x1 <= x0 || y1 <= y0) return;
                    sp.quad({a.x + float(x0), a.y + float(y0)}, {a.x + float(x1), a.y + float(y1)},
                            sdl_color(c), pic->texture, SDL_Rect{x0, y0, x1 - x0, y1 - y0}, pic->w, pic->h);
                };
                if (hole.w == 0) {
                    piece(0, 0, pic->w, pic->h);
                } else {
                    int hx1 = hole.x + hole.w, hy1 = hole.y + hole.h;
                    piece(0, 0, pic->w, hole.y);
                    piece(0, hole.y, hole.x, hy1);
                    piece(hx1, hole.y, pic->w, hy1);
                    piece(0, hy1, pic->w, pic->h);
                    piece(hole.x, hole.y, hole.x + corner, hole.y + corner);
                    piece(hx1 - corner, hole.y, hx1, hole.y + corner);
                    piece(hx1 - corner, hy1 - corner, hx1, hy1);
                    piece(hole.x, hy1 - corner, hole.x + corner, hy1);
                }
            }
        }

        const auto& radius = cn->radius;
        bool one_radius = radius[0] == radius[1] && radius[0] == radius[2] && radius[0] == radius[3];
        const BackgroundColor* bg = w.get<BackgroundColor>(e);
        const BorderColor* bc = w.get<BorderColor>(e);
        const BorderWidths& bw = cn->border;
        // A square box with an opaque background inside one opaque border
        // colour, on a GPU: the border colour over the whole box, then the
        // background inside it; two rectangles in place of a rectangle and a
        // band of four, for a few more pixels.
        bool framed = !batch.exact() && p.aligned() && max_radius == 0 && bg && bg->color.a >= 1 && bc &&
                      bc->top == bc->right && bc->top == bc->bottom && bc->top == bc->left &&
                      bc->top.a >= 1 && (bw.left > 0 || bw.right > 0 || bw.top > 0 || bw.bottom > 0) &&
                      wdt > bw.left + bw.right && hgt > bw.top + bw.bottom && !w.get<ImageNode>(e);
        if (framed) {
            // In whole pixels (those whose centres are inside), as the
            // rasteriser would cover them.
            auto whole = [&](Vec2 a, Vec2 b, Color c) {
                Vec2 q0 = p.m.apply(a), q1 = p.m.apply(b);
                int x0 = pixel_edge(q0.x), y0 = pixel_edge(q0.y), x1 = pixel_edge(q1.x),
                    y1 = pixel_edge(q1.y);
                if (x1 > x0 && y1 > y0) batch.rect(float(x0), float(y0), float(x1), float(y1), sdl_color(c));
            };
            whole({-wdt / 2, -hgt / 2}, {wdt / 2, hgt / 2}, bc->top);
            whole({-wdt / 2 + bw.left, -hgt / 2 + bw.top}, {wdt / 2 - bw.right, hgt / 2 - bw.bottom},
                  bg->color);
        } else if (bg && bg->color.a > 0) {
            if (kept) {
                if (!kept->background) kept->background = p.fill_spans(outline());
                p.rects(*kept->background, sdl_color(bg->color));
            } else if (max_radius == 0 && p.aligned()) {
                // A square box on a GPU: one rectangle, which can hide what lies under it.
                p.quad({-wdt / 2, -hgt / 2}, {wdt / 2, hgt / 2}, sdl_color(bg->color));
            } else if (!one_radius || !p.box(wdt, hgt, radius[0], 0, sdl_color(bg->color))) {
                p.fill(outline(), sdl_color(bg->color));
            }
        }

        if (auto* img = w.get<ImageNode>(e); img && assets && img->color.a > 0) {
            p.flush_corners();
            ContentBox b = content_box(*cn);
            float x0 = b.x0, y0 = b.y0, x1 = b.x1, y1 = b.y1;
            auto [drawn_w, drawn_h] = drawn_pixels(b, gt->matrix);
            if (x1 > x0 && y1 > y0) {
                if (auto* tex = image_texture(w, img->image, drawn_w, drawn_h)) {
                    bool rounded =
                        std::any_of(cn->radius.begin(), cn->radius.end(), [](float r) { return r > 0; });
                    if (rounded) {
                        // Clip the picture to the rounded content box.
                        std::array<float, 4> inner = cn->radius;
                        float inset =
                            std::max({cn->border.left + cn->padding.left, cn->border.top + cn->padding.top});
                        for (auto& r : inner)
                            r = std::max(0.f, r - inset);
                        auto pts = rounded_outline(x1 - x0, y1 - y0, inner, steps);
                        Vec2 mid{(x0 + x1) / 2, (y0 + y1) / 2};
                        for (auto& q : pts) {
                            q.x += mid.x;
                            q.y += mid.y;
                        }
                        p.fill(pts, sdl_color(img->color), tex->texture, tex->w, tex->h, {x0, y0}, {x1, y1});
                    } else {
                        p.quad({x0, y0}, {x1, y1}, sdl_color(img->color), tex->texture,
                               SDL_Rect{0, 0, tex->w, tex->h}, tex->w, tex->h);
                    }
                }
            }
        }

        if (bc && !framed) {
            const BorderWidths& b = cn->border;
            if (b.left > 0 || b.right > 0 || b.top > 0 || b.bottom > 0) {
                bool same = bc->top == bc->right && bc->top == bc->bottom && bc->top == bc->left;
                bool one_width = b.left == b.right && b.left == b.top && b.left == b.bottom;
                if (same && bc->top.a > 0 && one_radius && one_width &&
                    p.box(wdt, hgt, radius[0], b.left, sdl_color(bc->top))) {
                    // Drawn as straight bands and corner pictures.
                } else if (same && bc->top.a > 0) {
                    p.flush_corners(); // the band overlaps the background's corners
                    // Inner edge: the padding box, its radii reduced by the widths.
                    auto inner = [&] {
                        std::array<float, 4> ir{std::max(0.f, cn->radius[0] - std::max(b.left, b.top)),
                                                std::max(0.f, cn->radius[1] - std::max(b.right, b.top)),
                                                std::max(0.f, cn->radius[2] - std::max(b.right, b.bottom)),
                                                std::max(0.f, cn->radius[3] - std::max(b.left, b.bottom))};
                        auto pts = rounded_outline(wdt - b.left - b.right, hgt - b.top - b.bottom, ir, steps);
                        float dx = (b.left - b.right) / 2, dy = (b.top - b.bottom) / 2;
                        for (auto& q : pts) {
                            q.x += dx;
                            q.y += dy;
                        }
                        return pts;
                    };
                    if (kept) {
                        if (!kept->border) kept->border = p.ring_spans(outline(), inner());
                        p.rects(*kept->border, sdl_color(bc->top));
                    } else {
                        p.ring(outline(), inner(), sdl_color(bc->top));
                    }
                } else if (!same) {
                    p.flush_corners();
                    float hw = wdt / 2, hh = hgt / 2;
                    if (bc->top.a > 0 && b.top > 0) p.quad({-hw, -hh}, {hw, -hh + b.top}, sdl_color(bc->top));
                    if (bc->bottom.a > 0 && b.bottom > 0)
                        p.quad({-hw, hh - b.bottom}, {hw, hh}, sdl_color(bc->bottom));
                    if (bc->left.a > 0 && b.left > 0)
                        p.quad({-hw, -hh}, {-hw + b.left, hh}, sdl_color(bc->left));
                    if (bc->right.a > 0 && b.right > 0)
                        p.quad({hw - b.right, -hh}, {hw, hh}, sdl_color(bc->right));
                }
            }
        }

        p.flush_corners();

        if (auto* ol = w.get<Outline>(e); ol && ol->color.a > 0 && cn->outline_width > 0) {
            float off = cn->outline_offset, ow = cn->outline_width;
            auto inner = [&] {
                return rounded_outline(wdt + 2 * off, hgt + 2 * off, grown(cn->radius, off), steps);
            };
            auto outer = [&] {
                return rounded_outline(wdt + 2 * (off + ow), hgt + 2 * (off + ow),
                                       grown(cn->radius, off + ow), steps);
            };
            if (kept) {
                if (!kept->outline) kept->outline = p.ring_spans(outer(), inner());
                p.rects(*kept->outline, sdl_color(ol->color));
            } else if (one_radius && p.box(wdt + 2 * (off + ow), hgt + 2 * (off + ow), radius[0] + off + ow,
                                           ow, sdl_color(ol->color))) {
                p.flush_corners();
            } else {
                p.ring(outer(), inner(), sdl_color(ol->color));
            }
        }

        if (auto* info = w.get<TextLayoutInfo>(e); info && assets && !info->lines.empty()) {
            const TextFont* tf = w.get<TextFont>(e);
            const Font* font = tf ? assets->font(tf->font) : nullptr;
            // Without its font (still loading) nothing is drawn and nothing is
            // kept: the line is shaped once the font is there.
            if (!font) continue;
            Color color = w.get<TextColor>(e) ? w.get<TextColor>(e)->color : Color{1, 1, 1, 1};
            const TextShadow* shadow = w.get<TextShadow>(e);
            JustifyText justify = w.get<TextLayout>(e) ? w.get<TextLayout>(e)->justify : JustifyText::Left;
            for (const TextLine& line : info->lines) {
                if (line.text.empty()) continue;
                const ShapedLine* shaped = glyphs_->line(*font, tf->font.id, info->font_px, line.text);
                if (!shaped) continue;
                if (glyphs_->dirty_bottom() > glyphs_->dirty_top()) sync_glyphs();
                if (!atlas_texture_) break;
                // The picture's height is the font's full height; place it
                // centred in the line box. It may be a little wider or
                // narrower than the measured line (hinting): keep it where
                // the justification puts it.
                float slack = line.width - float(shaped->width);
                float x0 = -wdt / 2 + line.position.x +
                           (justify == JustifyText::Center  ? slack / 2
                            : justify == JustifyText::Right ? slack
                                                            : 0.f);
                float y0 = -hgt / 2 + line.position.y + (info->line_height - float(shaped->height)) / 2;
                auto draw_line = [&](Vec2 at, SDL_Color c) {
                    Painter tp = p;
                    if (p.aligned() && p.m.a == 1 && p.m.d == 1) {
                        // Unscaled: the picture starts on a whole pixel, so
                        // every glyph is copied pixel for pixel.
                        Vec2 o = p.m.apply(at);
                        tp.m = Affine2::translate({std::round(o.x), std::round(o.y)});
                        at = {0, 0};
                    }
                    for (const GlyphBox& g : shaped->glyphs) {
                        Vec2 a{at.x + float(g.x), at.y + float(g.y)};
                        tp.quad(a, {a.x + float(g.w), a.y + float(g.h)}, c, atlas_texture_,
                                SDL_Rect{g.u, g.v, g.w, g.h}, glyphs_->width(), glyphs_->height());
                    }
                };
                if (shadow && shadow->color.a > 0)
                    draw_line({x0 + shadow->offset.x * scale, y0 + shadow->offset.y * scale},
                              sdl_color(shadow->color));
                if (color.a > 0) draw_line({x0, y0}, sdl_color(color));
            }
        }
    }
    batch.clip(std::nullopt);
    // Boxes not drawn this frame let go of their rows.
    std::erase_if(box_rows_->boxes, [&](const auto& kv) { return kv.second.used != frame_; });
}

const Renderer::Picture* Renderer::shadow_texture(const ShadowKey& key) {
    if (auto it = shadow_cache_.find(key); it != shadow_cache_.end()) {
        it->second.last_used = frame_;
        return &it->second;
    }
    if (key.w <= 0 || key.h <= 0 || std::int64_t(key.w) * key.h > (1 << 24)) return nullptr;
    // Each pixel counts the layers that cover its centre; k layers of alpha
    // a over one another leave 1 - (1 - a)^k.
    float grow = float(key.grow) / 4, blur = float(key.blur) / 4, spread = float(key.spread) / 4;
    float box_w = float(key.w) - 2 * grow, box_h = float(key.h) - 2 * grow;
    std::array<float, 4> radius{};
    for (int i = 0; i < 4; ++i)
        radius[i] = float(key.radius[i]) / 4;
    struct Layer {
        float hw, hh;
        std::array<float, 4> r;
    };
    std::vector<Layer> layers;
    for (int i = 0; i < key.layers; ++i) {
        float t = key.layers == 1 ? 0.f : float(i) / float(key.layers - 1);
        float g = spread + blur * (1 - t) * 0.5f;
        Layer l{std::max(0.f, box_w + 2 * g) / 2, std::max(0.f, box_h + 2 * g) / 2, {}};
        l.r = fitted(2 * l.hw, 2 * l.hh, grown(radius, g));
        layers.push_back(l);
    }
    float a = float(key.alpha) / 255.f;
    std::array<std::uint8_t, 8> alpha_of{};
    for (int k = 0; k <= key.layers && k < 8; ++k)
        alpha_of[std::size_t(k)] = std::uint8_t(std::lround((1 - std::pow(1 - a, float(k))) * 255));
    std::vector<std::uint32_t> pixels(std::size_t(key.w) * std::size_t(key.h));
    for (int y = 0; y < key.h; ++y)
        for (int x = 0; x < key.w; ++x) {
            float px = float(x) + 0.5f - float(key.w) / 2, py = float(y) + 0.5f - float(key.h) / 2;
            int k = 0;
            for (const Layer& l : layers) {
                float ax = std::abs(px), ay = std::abs(py);
                if (ax > l.hw || ay > l.hh) continue;
                // The corner of the quadrant this pixel is in: tl, tr, br, bl.
                float r = l.r[px < 0 ? (py < 0 ? 0 : 3) : (py < 0 ? 1 : 2)];
                float qx = ax - (l.hw - r), qy = ay - (l.hh - r);
                if (qx > 0 && qy > 0 && qx * qx + qy * qy > r * r) continue;
                ++k;
            }
            std::uint8_t c[4] = {255, 255, 255, alpha_of[std::size_t(std::min(k, 7))]};
            std::memcpy(&pixels[std::size_t(y) * std::size_t(key.w) + std::size_t(x)], c, 4);
        }
    SDL_Texture* tex =
        SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, key.w, key.h);
    if (!tex) return nullptr;
    SDL_UpdateTexture(tex, nullptr, pixels.data(), key.w * 4);
    SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
    return &(shadow_cache_[key] = Picture{tex, key.w, key.h, frame_});
}

} // namespace engine
