// Drawing of UI boxes: straight from the computed layout to triangles.
// Each node in draw order gets, in this order: box shadow, background,
// image, border, outline, text (shadow first). Shapes are rounded
// rectangles in the node's local space (origin at its centre), mapped by its
// global transform, so UI transforms rotate and scale everything alike.
#include "engine/render/render.hpp"
#include "engine/ui/ui.hpp"

#include <SDL.h>
#include <algorithm>
#include <cmath>
#include <vector>

namespace engine {

namespace {

Uint8 to8(float c) {
    return Uint8(std::lround(std::clamp(c, 0.f, 1.f) * 255.f));
}
SDL_Color sdl_color(Color c, float alpha = 1.f) {
    return SDL_Color{to8(c.r), to8(c.g), to8(c.b), to8(c.a * alpha)};
}

// Points around a rounded rectangle centred on the origin, clockwise from the
// top-left corner's start; every corner has `steps` + 1 points, so two
// outlines made with the same steps can be joined into a ring.
std::vector<Vec2> rounded_outline(float w, float h, std::array<float, 4> r, int steps) {
    w = std::max(w, 0.f);
    h = std::max(h, 0.f);
    // Radii are shrunk together when they do not fit, as in CSS.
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

struct Painter {
    SDL_Renderer* sdl;
    Affine2 m;
    std::vector<SDL_Vertex> v;
    std::vector<int> idx;

    SDL_Vertex vert(Vec2 local, SDL_Color c, Vec2 uv = {}) const {
        Vec2 p = m.apply(local);
        SDL_Vertex out{};
        out.position = SDL_FPoint{p.x, p.y};
        out.color = c;
        out.tex_coord = SDL_FPoint{uv.x, uv.y};
        return out;
    }
    void flush(SDL_Texture* tex = nullptr) {
        render_triangles(sdl, tex, v, idx);
        v.clear();
        idx.clear();
    }
    // A filled convex polygon (fan from its centroid), optionally textured
    // over the box [x0, x1] x [y0, y1].
    void fill(const std::vector<Vec2>& pts, SDL_Color c, SDL_Texture* tex = nullptr, Vec2 box0 = {},
              Vec2 box1 = {1, 1}) {
        if (pts.size() < 3) return;
        auto uv = [&](Vec2 p) {
            return Vec2{(p.x - box0.x) / std::max(box1.x - box0.x, 1e-6f),
                        (p.y - box0.y) / std::max(box1.y - box0.y, 1e-6f)};
        };
        Vec2 centre{0, 0};
        for (auto& p : pts) {
            centre.x += p.x;
            centre.y += p.y;
        }
        centre.x /= float(pts.size());
        centre.y /= float(pts.size());
        int base = int(v.size());
        v.push_back(vert(centre, c, uv(centre)));
        for (auto& p : pts)
            v.push_back(vert(p, c, uv(p)));
        int n = int(pts.size());
        for (int i = 0; i < n; ++i) {
            idx.push_back(base);
            idx.push_back(base + 1 + i);
            idx.push_back(base + 1 + (i + 1) % n);
        }
        flush(tex);
    }
    // The band between two outlines with the same number of points.
    void ring(const std::vector<Vec2>& outer, const std::vector<Vec2>& inner, SDL_Color c) {
        if (outer.size() != inner.size() || outer.size() < 3) return;
        int base = int(v.size());
        int n = int(outer.size());
        for (int i = 0; i < n; ++i) {
            v.push_back(vert(outer[i], c));
            v.push_back(vert(inner[i], c));
        }
        for (int i = 0; i < n; ++i) {
            int a = base + 2 * i, b = base + 2 * ((i + 1) % n);
            idx.insert(idx.end(), {a, a + 1, b, b, a + 1, b + 1});
            // An opaque band also gets the quad's other diagonal: the software
            // rasteriser can drop the pixels along a shared diagonal.
            if (c.a == 255) idx.insert(idx.end(), {a, a + 1, b + 1, a, b + 1, b});
        }
        flush();
    }
    void quad(Vec2 a, Vec2 b, SDL_Color c, SDL_Texture* tex = nullptr) {
        int base = int(v.size());
        v.push_back(vert({a.x, a.y}, c, {0, 0}));
        v.push_back(vert({b.x, a.y}, c, {1, 0}));
        v.push_back(vert({b.x, b.y}, c, {1, 1}));
        v.push_back(vert({a.x, b.y}, c, {0, 1}));
        idx.insert(idx.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
        flush(tex);
    }
};

std::array<float, 4> grown(std::array<float, 4> r, float by) {
    for (auto& x : r)
        x = std::max(0.f, x + by);
    return r;
}

} // namespace

void Renderer::draw_ui(World& w, float scale) {
    const UiStack* stack = w.try_resource<UiStack>();
    const AssetServer* assets = w.try_resource<AssetServer>();
    if (!stack) return;
    for (Entity e : stack->order) {
        const ComputedNode* cn = w.get<ComputedNode>(e);
        const UiGlobalTransform* gt = w.get<UiGlobalTransform>(e);
        if (!cn || !gt) continue;
        if (auto* iv = w.get<InheritedVisibility>(e); iv && !iv->visible) continue;
        if (auto* node = w.get<Node>(e); node && node->display == Display::None) continue;

        if (auto* clip = w.get<CalculatedClip>(e)) {
            // A clip may be unbounded on an axis that does not clip (or NaN from
            // bad input): keep it to the output before it becomes whole pixels.
            int out_w = 0, out_h = 0;
            SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
            auto fit = [](float v, int hi) { return std::isnan(v) ? 0.f : std::clamp(v, 0.f, float(hi)); };
            float x0 = fit(clip->min_x, out_w), x1 = fit(clip->max_x, out_w);
            float y0 = fit(clip->min_y, out_h), y1 = fit(clip->max_y, out_h);
            SDL_Rect r{int(std::floor(x0)), int(std::floor(y0)), int(std::ceil(x1 - std::floor(x0))),
                       int(std::ceil(y1 - std::floor(y0)))};
            if (r.w <= 0 || r.h <= 0) continue;
            SDL_RenderSetClipRect(renderer_, &r);
        } else {
            SDL_RenderSetClipRect(renderer_, nullptr);
        }

        Painter p{renderer_, gt->matrix, {}, {}};
        float wdt = cn->size.x, hgt = cn->size.y;
        // Small corners need few points: about one per 2 pixels of radius, at least 4 a corner.
        float max_radius = *std::max_element(cn->radius.begin(), cn->radius.end());
        const int steps = max_radius > 0 ? std::clamp(int(max_radius / 2) + 3, 3, 10) : 1;
        auto outline = rounded_outline(wdt, hgt, cn->radius, steps);

        if (auto* sh = w.get<BoxShadow>(e); sh && sh->color.a > 0) {
            // A blurred shadow is approximated by a few widening, fading layers.
            float spread = sh->spread * scale, blur = std::max(0.f, sh->blur * scale);
            Painter sp{renderer_,
                       Affine2::translate({sh->x_offset * scale, sh->y_offset * scale}).then(gt->matrix),
                       {},
                       {}};
            int layers = blur > 0 ? 6 : 1;
            for (int i = 0; i < layers; ++i) {
                float t = layers == 1 ? 0.f : float(i) / float(layers - 1); // 0 outermost
                float grow = spread + blur * (1 - t) * 0.5f;
                float alpha = layers == 1 ? 1.f : 1.f / float(layers) * 1.6f;
                sp.fill(rounded_outline(wdt + 2 * grow, hgt + 2 * grow, grown(cn->radius, grow), steps),
                        sdl_color(sh->color, std::min(alpha, 1.f)));
            }
        }

        if (auto* bg = w.get<BackgroundColor>(e); bg && bg->color.a > 0)
            p.fill(outline, sdl_color(bg->color));

        if (auto* img = w.get<ImageNode>(e); img && assets && img->color.a > 0) {
            if (auto* tex = image_texture(*assets, img->image)) {
                float x0 = -wdt / 2 + cn->border.left + cn->padding.left;
                float y0 = -hgt / 2 + cn->border.top + cn->padding.top;
                float x1 = wdt / 2 - cn->border.right - cn->padding.right;
                float y1 = hgt / 2 - cn->border.bottom - cn->padding.bottom;
                if (x1 > x0 && y1 > y0) {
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
                        p.fill(pts, sdl_color(img->color), tex->texture, {x0, y0}, {x1, y1});
                    } else {
                        p.quad({x0, y0}, {x1, y1}, sdl_color(img->color), tex->texture);
                    }
                }
            }
        }

        if (auto* bc = w.get<BorderColor>(e)) {
            const BorderWidths& b = cn->border;
            if (b.left > 0 || b.right > 0 || b.top > 0 || b.bottom > 0) {
                bool same = bc->top == bc->right && bc->top == bc->bottom && bc->top == bc->left;
                if (same && bc->top.a > 0) {
                    // Inner edge: the padding box, its radii reduced by the widths.
                    std::array<float, 4> ir{std::max(0.f, cn->radius[0] - std::max(b.left, b.top)),
                                            std::max(0.f, cn->radius[1] - std::max(b.right, b.top)),
                                            std::max(0.f, cn->radius[2] - std::max(b.right, b.bottom)),
                                            std::max(0.f, cn->radius[3] - std::max(b.left, b.bottom))};
                    auto inner = rounded_outline(wdt - b.left - b.right, hgt - b.top - b.bottom, ir, steps);
                    float dx = (b.left - b.right) / 2, dy = (b.top - b.bottom) / 2;
                    for (auto& q : inner) {
                        q.x += dx;
                        q.y += dy;
                    }
                    p.ring(outline, inner, sdl_color(bc->top));
                } else if (!same) {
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

        if (auto* ol = w.get<Outline>(e); ol && ol->color.a > 0 && cn->outline_width > 0) {
            float off = cn->outline_offset, ow = cn->outline_width;
            auto inner = rounded_outline(wdt + 2 * off, hgt + 2 * off, grown(cn->radius, off), steps);
            auto outer = rounded_outline(wdt + 2 * (off + ow), hgt + 2 * (off + ow),
                                         grown(cn->radius, off + ow), steps);
            p.ring(outer, inner, sdl_color(ol->color));
        }

        if (auto* info = w.get<TextLayoutInfo>(e); info && assets && !info->lines.empty()) {
            const TextFont* tf = w.get<TextFont>(e);
            Color color = w.get<TextColor>(e) ? w.get<TextColor>(e)->color : Color{1, 1, 1, 1};
            if (tf) {
                const TextShadow* shadow = w.get<TextShadow>(e);
                JustifyText justify =
                    w.get<TextLayout>(e) ? w.get<TextLayout>(e)->justify : JustifyText::Left;
                for (const TextLine& line : info->lines) {
                    if (line.text.empty()) continue;
                    auto* tex = text_texture(*assets, tf->font, info->font_px, line.text);
                    if (!tex) continue;
                    // The texture's height is the font's full height; place it
                    // centred in the line box.
                    // The picture may be a little wider or narrower than the
                    // measured line (hinting): keep it where the justification puts it.
                    float slack = line.width - float(tex->w);
                    float x0 = -wdt / 2 + line.position.x +
                               (justify == JustifyText::Center  ? slack / 2
                                : justify == JustifyText::Right ? slack
                                                                : 0.f);
                    float y0 = -hgt / 2 + line.position.y + (info->line_height - float(tex->h)) / 2;
                    Vec2 a{x0, y0}, b{x0 + float(tex->w), y0 + float(tex->h)};
                    if (shadow && shadow->color.a > 0) {
                        Vec2 o{shadow->offset.x * scale, shadow->offset.y * scale};
                        SDL_SetTextureColorMod(tex->texture, 255, 255, 255);
                        p.quad({a.x + o.x, a.y + o.y}, {b.x + o.x, b.y + o.y}, sdl_color(shadow->color),
                               tex->texture);
                    }
                    if (color.a > 0) p.quad(a, b, sdl_color(color), tex->texture);
                }
            }
        }
    }
    SDL_RenderSetClipRect(renderer_, nullptr);
}

} // namespace engine
