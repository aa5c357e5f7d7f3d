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

DrawBatch::~DrawBatch() {
    if (probe_) SDL_DestroyTexture(probe_);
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
    if (keeping_) {
        close_runs();
        Op op;
        op.kind = Op::Kind::Clear;
        op.color = color;
        frame_.ops.push_back(op);
        return;
    }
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
    close_runs();
    clip_known_ = true;
    clip_ = rect;
    if (keeping_) {
        Op op;
        op.kind = Op::Kind::Clip;
        op.flag = clip_.has_value();
        if (clip_) op.rect = *clip_;
        frame_.ops.push_back(op);
        return;
    }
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
        add(nullptr, v, 4, idx, 6, color.a == 255, true);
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
    add(texture, vertices, vertex_count, indices, index_count, opaque, false);
}

void DrawBatch::add(SDL_Texture* texture, const SDL_Vertex* vertices, int vertex_count, const int* indices,
                    int index_count, bool opaque, bool rect) {
    if (dry_) return;
    if (vertex_count <= 0 || index_count <= 0) return;
    opaque = opaque && !texture;
    if (keeping_) {
        // Where this call's triangles go in the pending run (after any flush
        // below) is known at the end of this call; its bounds now.
        // Its bounds in whole pixels, those whose centres it may cover: for
        // an axis-aligned quad exactly those it covers.
        const SDL_Vertex* v = vertices;
        bool quad = vertex_count == 4 && index_count == 6 && v[0].position.x < v[1].position.x &&
                    v[0].position.y < v[3].position.y && v[0].position.y == v[1].position.y &&
                    v[1].position.x == v[2].position.x && v[2].position.y == v[3].position.y &&
                    v[3].position.x == v[0].position.x && indices[0] == 0 && indices[1] == 1 &&
                    indices[2] == 2 && indices[3] == 0 && indices[4] == 2 && indices[5] == 3;
        float x0 = v[0].position.x, x1 = x0, y0 = v[0].position.y, y1 = y0;
        for (int i = 1; i < vertex_count; ++i) {
            x0 = std::min(x0, v[i].position.x);
            x1 = std::max(x1, v[i].position.x);
            y0 = std::min(y0, v[i].position.y);
            y1 = std::max(y1, v[i].position.y);
        }
        Shape sh;
        auto last = [&](float e) { return quad ? float(edge(e)) : std::floor(e - 0.5f) + 1; };
        sh.x0 = float(edge(x0));
        sh.y0 = float(edge(y0));
        sh.x1 = last(x1);
        sh.y1 = last(y1);
        if (clip_) {
            sh.x0 = std::max(sh.x0, float(clip_->x));
            sh.y0 = std::max(sh.y0, float(clip_->y));
            sh.x1 = std::min(sh.x1, float(clip_->x + clip_->w));
            sh.y1 = std::min(sh.y1, float(clip_->y + clip_->h));
        }
        // A flat rectangle can be cut back.
        sh.rect = rect && quad;
        sh.cover = sh.rect && opaque;
        sh.vertex_count = vertex_count;
        sh.index_count = index_count;
        append(texture, vertices, vertex_count, indices, index_count, opaque);
        // At the end of the pending run, whichever run that now is.
        sh.first_vertex = int(vertices_.size()) - vertex_count;
        sh.first_index = int(indices_.size()) - index_count;
        pending_shapes_.push_back(sh);
        return;
    }
    append(texture, vertices, vertex_count, indices, index_count, opaque);
}

void DrawBatch::append(SDL_Texture* texture, const SDL_Vertex* vertices, int vertex_count, const int* indices,
                       int index_count, bool opaque) {
    if (!exact_ && !texture && white_ &&
        (one_pipeline_ || (!opaque && covered(vertices, vertex_count, indices, index_count) < LARGE_FLAT))) {
        // Small translucent flat triangles sample the white texel, so they
        // join the textured run; large ones (a panel over the game) are
        // drawn untextured, as sampling costs more for every pixel than a
        // call costs once. In one pipeline, all flat triangles do.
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
        pending_shapes_.clear();
        return;
    }
    if (keeping_) {
        Op op;
        op.kind = Op::Kind::Geometry;
        op.flag = geometry_opaque_;
        op.texture = geometry_texture_;
        op.first_vertex = int(frame_.vertices.size());
        op.vertex_count = int(vertices_.size());
        op.first_index = int(frame_.indices.size());
        op.index_count = int(indices_.size());
        frame_.vertices.insert(frame_.vertices.end(), vertices_.begin(), vertices_.end());
        frame_.indices.insert(frame_.indices.end(), indices_.begin(), indices_.end());
        for (Shape sh : pending_shapes_) {
            sh.op = int(frame_.ops.size());
            // A shape's indices count from its own first vertex.
            for (int i = 0; i < sh.index_count; ++i)
                frame_.indices[std::size_t(op.first_index + sh.first_index + i)] -= sh.first_vertex;
            sh.first_vertex += op.first_vertex;
            sh.first_index += op.first_index;
            frame_.shapes.push_back(sh);
        }
        frame_.ops.push_back(op);
        vertices_.clear();
        indices_.clear();
        pending_shapes_.clear();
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
    send_geometry(geometry_texture_, geometry_opaque_, vertices_.data(), int(vertices_.size()),
                  indices_.data(), int(indices_.size()));
    vertices_.clear();
    indices_.clear();
}

void DrawBatch::send_geometry(SDL_Texture* texture, bool opaque, const SDL_Vertex* vertices, int vertex_count,
                              const int* indices, int index_count) {
    // Opaque flat triangles are written, not blended: the same pixels, and
    // every pixel costs less.
    if (opaque) SDL_SetRenderDrawBlendMode(sdl_, SDL_BLENDMODE_NONE);
    SDL_RenderGeometry(sdl_, texture, vertices, vertex_count, indices, index_count);
    if (opaque) SDL_SetRenderDrawBlendMode(sdl_, SDL_BLENDMODE_BLEND);
    ++calls_;
}

void DrawBatch::close_runs() {
    flush_rects();
    flush_geometry();
}

void DrawBatch::flush() {
    if (dry_) return;
    close_runs();
    if (keeping_) {
        keeping_ = false;
        hide_covered();
        send_frame();
    }
}

// ------------------------------------------------------------ kept frames

void DrawBatch::Frame::clear() {
    ops.clear();
    shapes.clear();
    vertices.clear();
    indices.clear();
}

void DrawBatch::begin_frame() {
    hidden_ = 0;
    if (exact_ || dry_) return;
    close_runs();
    keeping_ = true;
    frame_.clear();
}

void DrawBatch::finish_frame() {
    close_runs();
    if (!keeping_) return;
    keeping_ = false;
    hide_covered();
    send_frame();
}

void DrawBatch::hide_covered() {
    // From the last shape back: `covers` holds the opaque rectangles drawn
    // after the shape at hand. Rectangles and bounds are in physical pixels
    // and within their clips; a rectangle covers the pixels whose centres lie
    // in [x0, x1) x [y0, y1), as triangles rasterise, so a rectangle cut at
    // another's edge leaves exactly the pixels that the other does not draw.
    std::vector<Box> covers;
    // Only covers of some size are worth the tests.
    constexpr float LEAST_COVER = 256;
    auto& sh = frame_.shapes;
    for (std::size_t k = sh.size(); k-- > 0;) {
        blend_onto_underlay(k, covers);
        Shape& s = sh[k];
        if (s.x1 <= s.x0 || s.y1 <= s.y0) {
            // Nothing of it is inside its clip.
            s.gone = true;
            ++hidden_;
            continue;
        }
        // After a cut the covers are tried again: one that did not cover a
        // whole side of the rectangle before may now.
        for (std::size_t ci = 0; ci < covers.size(); ++ci) {
            const Box& c = covers[ci];
            if (c.x0 <= s.x0 && c.y0 <= s.y0 && c.x1 >= s.x1 && c.y1 >= s.y1) {
                s.gone = true;
                break;
            }
            if (!s.rect) continue;
            // A flat rectangle one side of which is covered whole is cut back.
            bool across = c.y0 <= s.y0 && c.y1 >= s.y1, down = c.x0 <= s.x0 && c.x1 >= s.x1;
            float x0 = s.x0, y0 = s.y0, x1 = s.x1, y1 = s.y1;
            if (across && c.x0 <= x0 && c.x1 > x0)
                x0 = c.x1;
            else if (across && c.x1 >= x1 && c.x0 < x1)
                x1 = c.x0;
            else if (down && c.y0 <= y0 && c.y1 > y0)
                y0 = c.y1;
            else if (down && c.y1 >= y1 && c.y0 < y1)
                y1 = c.y0;
            else
                continue;
            SDL_Vertex* v = frame_.vertices.data() + s.first_vertex;
            // Corners clockwise from the top-left; only the cut side moves
            // (the others may reach past the clip, which still applies).
            if (x0 != s.x0) v[0].position.x = v[3].position.x = x0;
            if (x1 != s.x1) v[1].position.x = v[2].position.x = x1;
            if (y0 != s.y0) v[0].position.y = v[1].position.y = y0;
            if (y1 != s.y1) v[2].position.y = v[3].position.y = y1;
            s.x0 = x0;
            s.y0 = y0;
            s.x1 = x1;
            s.y1 = y1;
            ++hidden_;
            ci = std::size_t(-1);
        }
        if (s.gone) {
            ++hidden_;
            continue;
        }
        if (s.cover && (s.x1 - s.x0) * (s.y1 - s.y0) >= LEAST_COVER)
            covers.push_back({s.x0, s.y0, s.x1, s.y1});
    }
}

void DrawBatch::blend_onto_underlay(std::size_t k, std::vector<Box>& covers) {
    Shape t = frame_.shapes[k];
    const Op& op = frame_.ops[std::size_t(t.op)];
    // Large translucent flat rectangles have runs of their own, untextured.
    if (!t.rect || t.cover || t.gone || op.texture || op.flag) return;
    const SDL_Vertex& tv = frame_.vertices[std::size_t(t.first_vertex)];
    if (tv.color.a == 0 || tv.color.a == 255) return;
    Box box{t.x0, t.y0, t.x1, t.y1};
    // What was drawn under it: the colour of the largest opaque rectangle
    // there, and everything else only in strips along its sides (a border
    // under its edges, the corners of a rounded box), which stay translucent.
    struct Under {
        Box at; // within the shape
        const Shape* shape;
        bool flat;
        SDL_Color color;
    };
    std::vector<Under> under;
    const Under* largest = nullptr;
    float most = 0;
    for (std::size_t j = 0; j < k; ++j) {
        const Shape& u = frame_.shapes[j];
        if (u.gone) continue;
        Box i{std::max(u.x0, box.x0), std::max(u.y0, box.y0), std::min(u.x1, box.x1), std::min(u.y1, box.y1)};
        if (i.x1 <= i.x0 || i.y1 <= i.y0) continue;
        under.push_back({i, &u, u.cover, frame_.vertices[std::size_t(u.first_vertex)].color});
    }
    for (const Under& u : under)
        if (u.flat && (u.at.x1 - u.at.x0) * (u.at.y1 - u.at.y0) > most) {
            most = (u.at.x1 - u.at.x0) * (u.at.y1 - u.at.y0);
            largest = &u;
        }
    if (!largest) return;
    SDL_Color colour = largest->color;
    // Thin strips along the sides (an edge of a border under the shape's
    // edge) and corners (of a rounded box under it) stay translucent.
    constexpr float THIN = 2;
    float ml = 0, mr = 0, mt = 0, mb = 0, cw = 0, ch = 0;
    std::vector<Box> flat;
    for (const Under& u : under) {
        if (u.flat && same(u.color, colour)) {
            flat.push_back({u.shape->x0, u.shape->y0, u.shape->x1, u.shape->y1});
            continue;
        }
        float w = u.at.x1 - u.at.x0, h = u.at.y1 - u.at.y0;
        bool l = u.at.x0 == box.x0, r = u.at.x1 == box.x1, tp = u.at.y0 == box.y0, bt = u.at.y1 == box.y1;
        if (l && w <= THIN)
            ml = std::max(ml, w);
        else if (r && w <= THIN)
            mr = std::max(mr, w);
        else if (tp && h <= THIN)
            mt = std::max(mt, h);
        else if (bt && h <= THIN)
            mb = std::max(mb, h);
        else if ((l || r) && (tp || bt)) {
            cw = std::max(cw, w);
            ch = std::max(ch, h);
        } else {
            return;
        }
    }
    // Columns: the left strip, the left corners with the opaque left part
    // between them, the opaque middle between the top and bottom strips, and
    // the same on the right; each strip runs the shape's whole height.
    float cl = std::max(ml, cw), cr = std::max(mr, cw), ct = std::max(mt, ch), cb = std::max(mb, ch);
    Box mid{box.x0 + cl, box.y0 + mt, box.x1 - cr, box.y1 - mb};
    Box left{box.x0 + ml, box.y0 + ct, box.x0 + cl, box.y1 - cb};
    Box right{box.x1 - cr, box.y0 + ct, box.x1 - mr, box.y1 - cb};
    if (mid.x1 <= mid.x0 || mid.y1 <= mid.y0 || left.y1 <= left.y0 ||
        2 * (mid.x1 - mid.x0) * (mid.y1 - mid.y0) < (box.x1 - box.x0) * (box.y1 - box.y0))
        return;
    // The opaque parts must lie wholly on that colour.
    auto on_flat = [&](Box b) {
        if (b.x1 <= b.x0 || b.y1 <= b.y0) return true;
        for (std::size_t fi = 0; fi < flat.size(); ++fi) {
            const Box& c = flat[fi];
            if (c.x0 <= b.x0 && c.y0 <= b.y0 && c.x1 >= b.x1 && c.y1 >= b.y1) return true;
            bool across = c.y0 <= b.y0 && c.y1 >= b.y1, down = c.x0 <= b.x0 && c.x1 >= b.x1;
            if (across && c.x0 <= b.x0 && c.x1 > b.x0)
                b.x0 = c.x1;
            else if (across && c.x1 >= b.x1 && c.x0 < b.x1)
                b.x1 = c.x0;
            else if (down && c.y0 <= b.y0 && c.y1 > b.y0)
                b.y0 = c.y1;
            else if (down && c.y1 >= b.y1 && c.y0 < b.y1)
                b.y1 = c.y0;
            else
                continue;
            fi = std::size_t(-1);
        }
        return false;
    };
    if (!on_flat(mid) || !on_flat(left) || !on_flat(right)) return;
    std::optional<SDL_Color> blended = blend_of(tv.color, colour);
    if (!blended) return;

    // The middle takes the shape's own place, opaque; the strips follow it.
    SDL_FPoint uv = tv.tex_coord;
    SDL_Color top = tv.color;
    SDL_Vertex* v = frame_.vertices.data() + t.first_vertex;
    v[0].position = {mid.x0, mid.y0};
    v[1].position = {mid.x1, mid.y0};
    v[2].position = {mid.x1, mid.y1};
    v[3].position = {mid.x0, mid.y1};
    for (int i = 0; i < 4; ++i)
        v[i].color = *blended;
    Shape& m = frame_.shapes[k];
    m.x0 = mid.x0;
    m.y0 = mid.y0;
    m.x1 = mid.x1;
    m.y1 = mid.y1;
    m.cover = true;
    std::vector<Shape> strips;
    auto piece = [&](Box s, SDL_Color c, bool cover) {
        if (s.x1 > s.x0 && s.y1 > s.y0) {
            strips.push_back(rect_shape(t.op, s, c, uv, cover));
            if (cover) covers.push_back(s);
        }
    };
    piece(left, *blended, true);
    piece(right, *blended, true);
    piece({box.x0, box.y0, box.x0 + ml, box.y1}, top, false);           // left strip
    piece({box.x1 - mr, box.y0, box.x1, box.y1}, top, false);           // right strip
    piece({box.x0 + cl, box.y0, box.x1 - cr, box.y0 + mt}, top, false); // top strip
    piece({box.x0 + cl, box.y1 - mb, box.x1 - cr, box.y1}, top, false); // bottom strip
    piece({box.x0 + ml, box.y0, box.x0 + cl, box.y0 + ct}, top, false); // corners
    piece({box.x0 + ml, box.y1 - cb, box.x0 + cl, box.y1}, top, false);
    piece({box.x1 - cr, box.y0, box.x1 - mr, box.y0 + ct}, top, false);
    piece({box.x1 - cr, box.y1 - cb, box.x1 - mr, box.y1}, top, false);
    frame_.shapes.insert(frame_.shapes.begin() + std::ptrdiff_t(k) + 1, strips.begin(), strips.end());
}

DrawBatch::Shape DrawBatch::rect_shape(int op, Box b, SDL_Color color, SDL_FPoint uv, bool cover) {
    Shape sh;
    sh.op = op;
    sh.first_vertex = int(frame_.vertices.size());
    sh.vertex_count = 4;
    sh.first_index = int(frame_.indices.size());
    sh.index_count = 6;
    sh.x0 = b.x0;
    sh.y0 = b.y0;
    sh.x1 = b.x1;
    sh.y1 = b.y1;
    sh.rect = true;
    sh.cover = cover;
    frame_.vertices.push_back({{b.x0, b.y0}, color, uv});
    frame_.vertices.push_back({{b.x1, b.y0}, color, uv});
    frame_.vertices.push_back({{b.x1, b.y1}, color, uv});
    frame_.vertices.push_back({{b.x0, b.y1}, color, uv});
    frame_.indices.insert(frame_.indices.end(), {0, 1, 2, 0, 2, 3});
    return sh;
}

std::optional<SDL_Color> DrawBatch::blend_of(SDL_Color top, SDL_Color under) {
    auto pack = [](SDL_Color c) {
        return std::uint64_t(c.r) | std::uint64_t(c.g) << 8 | std::uint64_t(c.b) << 16 |
               std::uint64_t(c.a) << 24;
    };
    std::uint64_t key = pack(top) | pack(under) << 32;
    if (auto it = blends_.find(key); it != blends_.end()) return it->second;
    if (no_probe_) return std::nullopt;
    // The renderer's own blend, tried once on one pixel: its rounding is its own.
    if (!probe_) {
        probe_ = SDL_RenderTargetSupported(sdl_)
                     ? SDL_CreateTexture(sdl_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, 1, 1)
                     : nullptr;
        if (!probe_) {
            no_probe_ = true;
            return std::nullopt;
        }
    }
    SDL_Texture* was = SDL_GetRenderTarget(sdl_);
    Uint32 pixel = 0;
    bool ok = SDL_SetRenderTarget(sdl_, probe_) == 0;
    if (ok) {
        SDL_SetRenderDrawColor(sdl_, under.r, under.g, under.b, 255);
        SDL_RenderClear(sdl_);
        SDL_Vertex q[4] = {
            {{0, 0}, top, {0, 0}}, {{1, 0}, top, {0, 0}}, {{1, 1}, top, {0, 0}}, {{0, 1}, top, {0, 0}}};
        const int order[6] = {0, 1, 2, 0, 2, 3};
        ok = SDL_RenderGeometry(sdl_, nullptr, q, 4, order, 6) == 0 &&
             SDL_RenderReadPixels(sdl_, nullptr, SDL_PIXELFORMAT_ARGB8888, &pixel, 4) == 0;
    }
    SDL_SetRenderTarget(sdl_, was);
    if (!ok) {
        no_probe_ = true;
        return std::nullopt;
    }
    SDL_Color c{Uint8(pixel >> 16), Uint8(pixel >> 8), Uint8(pixel), 255};
    return blends_[key] = c;
}

void DrawBatch::send_frame() {
    // Each run is sent with the vertices and indices of its shapes that are left.
    std::vector<SDL_Vertex> vertices;
    std::vector<int> indices;
    std::size_t next_shape = 0;
    const auto& sh = frame_.shapes;
    for (std::size_t i = 0; i < frame_.ops.size(); ++i) {
        const Op& op = frame_.ops[i];
        switch (op.kind) {
        case Op::Kind::Clear:
            SDL_SetRenderDrawColor(sdl_, op.color.r, op.color.g, op.color.b, op.color.a);
            SDL_RenderClear(sdl_);
            break;
        case Op::Kind::Clip:
            SDL_RenderSetClipRect(sdl_, op.flag ? &op.rect : nullptr);
            break;
        case Op::Kind::Geometry: {
            vertices.clear();
            indices.clear();
            for (; next_shape < sh.size() && sh[next_shape].op == int(i); ++next_shape) {
                const Shape& s = sh[next_shape];
                if (s.gone) continue;
                int base = int(vertices.size());
                vertices.insert(vertices.end(), frame_.vertices.begin() + s.first_vertex,
                                frame_.vertices.begin() + s.first_vertex + s.vertex_count);
                for (int k = 0; k < s.index_count; ++k)
                    indices.push_back(base + frame_.indices[std::size_t(s.first_index + k)]);
            }
            if (!indices.empty())
                send_geometry(op.texture, op.flag, vertices.data(), int(vertices.size()), indices.data(),
                              int(indices.size()));
            break;
        }
        }
    }
    frame_.clear();
}

} // namespace engine
