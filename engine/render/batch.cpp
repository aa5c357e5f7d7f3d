// Drawing calls grouped by kind, texture and clip (see batch.hpp).
#include "engine/render/batch.hpp"

#include "engine/render/raster.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace engine {

namespace {

// The first whole pixel whose centre is at or right of `v` (a pixel is
// covered when its centre is inside the shape, as triangles rasterise).
int edge(float v) {
    return int(std::ceil(v - 0.5f));
}

bool same(SDL_Color a, SDL_Color b) {
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

// From this many pixels on, a translucent flat shape gets a call of its own.
constexpr float LARGE_FLAT = 4096;

// The pixels the triangles cover (their areas summed).
float covered(const SDL_Vertex* v, int vertex_count, const int* indices, int index_count) {
    float sum = 0;
    for (int i = 0; i + 2 < index_count; i += 3) {
        if (std::max({indices[i], indices[i + 1], indices[i + 2]}) >= vertex_count ||
            std::min({indices[i], indices[i + 1], indices[i + 2]}) < 0)
            continue;
        SDL_FPoint a = v[indices[i]].position, b = v[indices[i + 1]].position, c = v[indices[i + 2]].position;
        sum += std::abs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) / 2;
    }
    return sum;
}

} // namespace

DrawBatch::DrawBatch(SDL_Renderer* renderer, bool batched) : sdl_(renderer) {
    SDL_RendererInfo info{};
    if (!batched && SDL_GetRendererInfo(renderer, &info) == 0)
        exact_ = (info.flags & SDL_RENDERER_SOFTWARE) != 0 || std::strcmp(info.name, "software") == 0;
    SDL_SetRenderDrawBlendMode(sdl_, SDL_BLENDMODE_BLEND);
}

void DrawBatch::set_white(SDL_Texture* texture, SDL_FPoint uv) {
    if (texture != white_) flush();
    white_ = texture;
    white_uv_ = uv;
}

void DrawBatch::set_canvas(SDL_Surface* canvas) {
    flush();
    canvas_ = exact_ && canvas && canvas->format->BytesPerPixel == 4 ? canvas : nullptr;
}

void DrawBatch::clear(SDL_Color color) {
    if (dry_) return;
    if (canvas_) {
        flush();
        SDL_RenderFlush(sdl_);
        Uint32 pixel = SDL_MapRGBA(canvas_->format, color.r, color.g, color.b, color.a);
        for (int y = 0; y < canvas_->h; ++y) {
            auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(canvas_->pixels) + y * canvas_->pitch);
            std::fill_n(row, canvas_->w, pixel);
        }
        return;
    }
    SDL_SetRenderDrawColor(sdl_, color.r, color.g, color.b, color.a);
    SDL_RenderClear(sdl_);
}

void DrawBatch::clip(std::optional<SDL_Rect> rect) {
    if (dry_) return;
    auto equal = [](const std::optional<SDL_Rect>& a, const std::optional<SDL_Rect>& b) {
        if (a.has_value() != b.has_value()) return false;
        return !a || (a->x == b->x && a->y == b->y && a->w == b->w && a->h == b->h);
    };
    if (clip_known_ && equal(rect, clip_)) return;
    flush();
    clip_known_ = true;
    clip_ = rect;
    SDL_RenderSetClipRect(sdl_, clip_ ? &*clip_ : nullptr);
}

void DrawBatch::rect(float x0, float y0, float x1, float y1, SDL_Color color) {
    if (dry_) return;
    if (color.a == 0) return;
    if (!exact_) {
        SDL_FPoint uv = white_uv_;
        SDL_Vertex v[4] = {
            {{x0, y0}, color, uv}, {{x1, y0}, color, uv}, {{x1, y1}, color, uv}, {{x0, y1}, color, uv}};
        const int idx[6] = {0, 1, 2, 0, 2, 3};
        triangles(nullptr, v, 4, idx, 6, color.a == 255);
        return;
    }
    SDL_Rect r{edge(x0), edge(y0), 0, 0};
    r.w = edge(x1) - r.x;
    r.h = edge(y1) - r.y;
    if (r.w <= 0 || r.h <= 0) return;
    if (canvas_ && color.a == 255) {
        fill_canvas(r, color);
        return;
    }
    flush_geometry();
    if (!rects_.empty() && !same(color, rect_color_)) flush_rects();
    rect_color_ = color;
    rects_.push_back(r);
}

void DrawBatch::copy(SDL_Texture* texture, const SDL_Rect& src, const SDL_FRect& dst, SDL_Color tint) {
    if (dry_) return;
    if (!texture || tint.a == 0 || src.w <= 0 || src.h <= 0) return;
    if (!exact_) {
        int tw = 1, th = 1;
        SDL_QueryTexture(texture, nullptr, nullptr, &tw, &th);
        float u0 = float(src.x) / float(tw), v0 = float(src.y) / float(th);
        float u1 = float(src.x + src.w) / float(tw), v1 = float(src.y + src.h) / float(th);
        float x1 = dst.x + dst.w, y1 = dst.y + dst.h;
        SDL_Vertex v[4] = {{{dst.x, dst.y}, tint, {u0, v0}},
                           {{x1, dst.y}, tint, {u1, v0}},
                           {{x1, y1}, tint, {u1, v1}},
                           {{dst.x, y1}, tint, {u0, v1}}};
        const int idx[6] = {0, 1, 2, 0, 2, 3};
        triangles(texture, v, 4, idx, 6);
        return;
    }
    SDL_Rect d{edge(dst.x), edge(dst.y), 0, 0};
    d.w = edge(dst.x + dst.w) - d.x;
    d.h = edge(dst.y + dst.h) - d.y;
    if (d.w <= 0 || d.h <= 0) return;
    flush();
    SDL_SetTextureColorMod(texture, tint.r, tint.g, tint.b);
    SDL_SetTextureAlphaMod(texture, tint.a);
    SDL_RenderCopy(sdl_, texture, &src, &d);
    ++calls_;
}

void DrawBatch::triangles(SDL_Texture* texture, const SDL_Vertex* vertices, int vertex_count,
                          const int* indices, int index_count, bool opaque) {
    if (dry_) return;
    if (vertex_count <= 0 || index_count <= 0) return;
    opaque = opaque && !texture;
    if (!exact_ && !texture && !opaque && white_ &&
        covered(vertices, vertex_count, indices, index_count) < LARGE_FLAT) {
        // Small translucent flat triangles sample the white texel, so they
        // join the textured run; large ones (a panel over the game) are
        // drawn untextured, as sampling costs more for every pixel than a
        // call costs once.
        texture = white_;
        if (geometry_texture_ != texture && !vertices_.empty()) flush_geometry();
        // Counted after the flush: indices past the end of the run would have
        // SDL drop the whole call.
        int base = int(vertices_.size());
        geometry_texture_ = texture;
        geometry_opaque_ = false;
        for (int i = 0; i < vertex_count; ++i) {
            SDL_Vertex v = vertices[i];
            v.tex_coord = white_uv_;
            vertices_.push_back(v);
        }
        for (int i = 0; i < index_count; ++i)
            indices_.push_back(base + indices[i]);
        return;
    }
    flush_rects();
    if ((geometry_texture_ != texture || geometry_opaque_ != opaque) && !vertices_.empty()) flush_geometry();
    geometry_texture_ = texture;
    geometry_opaque_ = opaque;
    int base = int(vertices_.size());
    vertices_.insert(vertices_.end(), vertices, vertices + vertex_count);
    for (int i = 0; i < index_count; ++i)
        indices_.push_back(base + indices[i]);
}

void DrawBatch::fill_canvas(SDL_Rect r, SDL_Color color) {
    SDL_Rect bounds{0, 0, canvas_->w, canvas_->h};
    if (clip_ && !SDL_IntersectRect(&bounds, &*clip_, &bounds)) return;
    if (!SDL_IntersectRect(&r, &bounds, &r)) return;
    // What SDL still has to draw lies under this rectangle.
    flush();
    SDL_RenderFlush(sdl_);
    Uint32 pixel = SDL_MapRGBA(canvas_->format, color.r, color.g, color.b, color.a);
    auto* row = static_cast<Uint8*>(canvas_->pixels) + r.y * canvas_->pitch + r.x * 4;
    for (int y = 0; y < r.h; ++y, row += canvas_->pitch)
        std::fill_n(reinterpret_cast<Uint32*>(row), r.w, pixel);
}

void DrawBatch::flush_rects() {
    if (rects_.empty()) return;
    // Opaque rectangles are written, not blended: the same pixels, faster.
    SDL_SetRenderDrawColor(sdl_, rect_color_.r, rect_color_.g, rect_color_.b, rect_color_.a);
    if (rect_color_.a == 255) SDL_SetRenderDrawBlendMode(sdl_, SDL_BLENDMODE_NONE);
    SDL_RenderFillRects(sdl_, rects_.data(), int(rects_.size()));
    if (rect_color_.a == 255) SDL_SetRenderDrawBlendMode(sdl_, SDL_BLENDMODE_BLEND);
    ++calls_;
    rects_.clear();
}

void DrawBatch::flush_geometry() {
    if (indices_.empty()) {
        vertices_.clear();
        return;
    }
    if (canvas_ && geometry_opaque_ && !geometry_texture_) {
        // Written row by row into the canvas where that gives SDL's pixels.
        SDL_RenderFlush(sdl_);
        SDL_Rect all{0, 0, canvas_->w, canvas_->h};
        if (fill_triangles(canvas_, clip_ ? *clip_ : all, vertices_.data(), int(vertices_.size()),
                           indices_.data(), int(indices_.size()))) {
            vertices_.clear();
            indices_.clear();
            return;
        }
    }
    // Opaque flat triangles are written, not blended: the same pixels, and
    // every pixel costs less.
    if (geometry_opaque_) SDL_SetRenderDrawBlendMode(sdl_, SDL_BLENDMODE_NONE);
    SDL_RenderGeometry(sdl_, geometry_texture_, vertices_.data(), int(vertices_.size()), indices_.data(),
                       int(indices_.size()));
    if (geometry_opaque_) SDL_SetRenderDrawBlendMode(sdl_, SDL_BLENDMODE_BLEND);
    ++calls_;
    vertices_.clear();
    indices_.clear();
}

void DrawBatch::flush() {
    if (dry_) return;
    flush_rects();
    flush_geometry();
}

} // namespace engine
