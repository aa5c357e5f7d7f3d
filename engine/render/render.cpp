#include "engine/render/render.hpp"

#include "engine/assets/image_codec.hpp"
#include "engine/log.hpp"
#include "engine/render/batch.hpp"
#include "engine/render/box_rows.hpp"
#include "engine/render/glyphs.hpp"
#include "engine/ui/ui.hpp"
#include "engine/window/window.hpp"

#include <SDL.h>
#include <SDL_ttf.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace engine {

float linear_to_srgb(float c) {
    c = std::clamp(c, 0.f, 1.f);
    return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.f / 2.4f) - 0.055f;
}

float srgb_to_linear(float c) {
    c = std::clamp(c, 0.f, 1.f);
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

namespace {

Uint8 to8(float c) {
    return Uint8(std::lround(std::clamp(c, 0.f, 1.f) * 255.f));
}

} // namespace

Renderer::Renderer(SDL_Renderer* renderer, bool batched)
    : target_(renderer), renderer_(renderer), batch_(std::make_unique<DrawBatch>(renderer, batched)),
      glyphs_(std::make_unique<GlyphAtlas>()), box_rows_(std::make_unique<BoxRowsCache>()) {
    software_ = batch_->exact();
}

Renderer::~Renderer() {
    drop_textures();
    batch_.reset();
    if (renderer_ != target_) SDL_DestroyRenderer(renderer_);
    if (canvas_) SDL_FreeSurface(canvas_);
}

FramePrep::FramePrep() = default;
FramePrep::~FramePrep() = default;
FramePrep::FramePrep(FramePrep&&) noexcept = default;
FramePrep& FramePrep::operator=(FramePrep&&) noexcept = default;

void Renderer::adopt(FramePrep&& prep) {
    if (frame_ != 0 || !prep.glyphs_) return; // only before the first frame
    glyphs_ = std::move(prep.glyphs_);
    staged_ = std::move(prep.pictures_);
}

void Renderer::drop_textures() {
    if (batch_) batch_->flush();
    if (atlas_texture_) SDL_DestroyTexture(atlas_texture_);
    atlas_texture_ = nullptr;
    for (auto& [k, t] : image_cache_)
        if (t.texture) SDL_DestroyTexture(t.texture);
    image_cache_.clear();
    for (auto& [k, t] : shadow_cache_)
        if (t.texture) SDL_DestroyTexture(t.texture);
    shadow_cache_.clear();
    if (frame_texture_) SDL_DestroyTexture(frame_texture_);
    frame_texture_ = nullptr;
}

void Renderer::fit_canvas(int w, int h) {
    if (canvas_w_ == w && canvas_h_ == h) return;
    canvas_w_ = w;
    canvas_h_ = h;
    // A new size is a new surface, and a software renderer is made for one
    // surface: everything drawn with the old one goes with it.
    drop_textures();
    batch_.reset();
    if (renderer_ != target_) SDL_DestroyRenderer(renderer_);
    if (canvas_) SDL_FreeSurface(canvas_);
    renderer_ = target_;
    canvas_ = w > 0 && h > 0 ? SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32) : nullptr;
    SDL_Renderer* own = canvas_ ? SDL_CreateSoftwareRenderer(canvas_) : nullptr;
    frame_texture_ =
        own ? SDL_CreateTexture(target_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING, w, h) : nullptr;
    if (frame_texture_) {
        SDL_SetTextureBlendMode(frame_texture_, SDL_BLENDMODE_NONE);
        renderer_ = own;
    } else {
        // No canvas: draw straight to the target (SDL fills every box).
        if (own) SDL_DestroyRenderer(own);
        if (canvas_) SDL_FreeSurface(canvas_);
        canvas_ = nullptr;
    }
    batch_ = std::make_unique<DrawBatch>(renderer_);
    batch_->set_canvas(canvas_);
}

void Renderer::draw(World& w) {
    ++frame_;
    glyphs_->next_frame();
    const Window* win = w.try_resource<Window>();
    float scale = win ? std::max(win->scale_factor, 0.01f) : 1.f;
    int out_w = 0, out_h = 0;
    SDL_GetRendererOutputSize(target_, &out_w, &out_h);
    if (software_) fit_canvas(out_w, out_h);
    Color clear = w.try_resource<ClearColor>() ? w.resource<ClearColor>().color : Color{};
    batch_->reset_counts();
    batch_->begin_frame();
    // A window's first frame goes through one pipeline: a software GL driver
    // compiles each kind of draw the first time it meets one, and the first
    // picture would wait for every kind it holds. The cheaper kinds for flat
    // fills are compiled in the next frame, which shows the same picture.
    batch_->set_one_pipeline(frame_ == 1 && SDL_RenderGetWindow(target_));
    batch_->clip(std::nullopt);
    batch_->clear(SDL_Color{to8(clear.r), to8(clear.g), to8(clear.b), to8(clear.a)});
    sync_glyphs();
    draw_meshes(w, float(out_w), float(out_h), scale);
    // A frame with other nodes than the last (a screen's first, say) goes
    // through the UI once without drawing first, on a GPU: then every glyph
    // and corner picture it needs is in the atlas before anything is drawn,
    // and reaches the texture in one upload (an upload between draws that use
    // the texture makes the driver finish those draws first, and a software
    // driver compile their pipelines then), and so do its images.
    if (const UiStack* stack = w.try_resource<UiStack>();
        stack && !batch_->exact() && stack->order != drawn_order_) {
        drawn_order_ = stack->order;
        batch_->set_dry(true);
        draw_ui(w, scale);
        batch_->set_dry(false);
        make_pictures(w);
    }
    draw_ui(w, scale);
    sync_glyphs(); // glyphs met while drawing reach the texture before it is used
    batch_->clip(std::nullopt);
    batch_->finish_frame();
    staged_.clear(); // what the first frame did not draw is not kept
    last_calls_ = batch_->calls();
    last_hidden_ = batch_->hidden();
    if (canvas_) {
        SDL_RenderFlush(renderer_);
        SDL_UpdateTexture(frame_texture_, nullptr, canvas_->pixels, canvas_->pitch);
        SDL_RenderSetClipRect(target_, nullptr);
        SDL_RenderCopy(target_, frame_texture_, nullptr, nullptr);
        ++last_calls_;
    }

    // Shadows not drawn for a while are let go, so the cache stays small.
    for (auto it = shadow_cache_.begin(); it != shadow_cache_.end();) {
        if (frame_ - it->second.last_used > 600) {
            SDL_DestroyTexture(it->second.texture);
            it = shadow_cache_.erase(it);
        } else {
            ++it;
        }
    }
}

void Renderer::sync_glyphs() {
    if (batch_->dry()) return; // after the dry pass
    GlyphAtlas& g = *glyphs_;
    bool remake = !atlas_texture_ || atlas_height_ != g.height() || atlas_generation_ != g.generation();
    if (remake) {
        if (atlas_texture_) {
            // The batch may still point at the old texture.
            batch_->flush();
            SDL_DestroyTexture(atlas_texture_);
        }
        atlas_texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC,
                                           g.width(), g.height());
        if (!atlas_texture_) return;
        SDL_SetTextureBlendMode(atlas_texture_, SDL_BLENDMODE_BLEND);
        atlas_height_ = g.height();
        atlas_generation_ = g.generation();
        batch_->set_white(atlas_texture_, SDL_FPoint{1.5f / float(g.width()), 1.5f / float(g.height())});
    }
    int top = remake ? 0 : g.dirty_top(), bottom = remake ? g.height() : g.dirty_bottom();
    if (bottom <= top) return;
    // Glyphs are white; their coverage is the alpha.
    batch_->flush();
    std::vector<std::uint32_t> rows(std::size_t(g.width()) * std::size_t(bottom - top));
    const std::uint8_t* cov = g.coverage().data() + std::size_t(top) * std::size_t(g.width());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::uint8_t px[4] = {255, 255, 255, cov[i]};
        std::memcpy(&rows[i], px, 4);
    }
    SDL_Rect r{0, top, g.width(), bottom - top};
    SDL_UpdateTexture(atlas_texture_, &r, rows.data(), g.width() * 4);
    g.clear_dirty();
}

void Renderer::draw_meshes(World& w, float width, float height, float scale) {
    if (w.query<Camera2d>().empty()) return;
    const Meshes* meshes = w.try_resource<Meshes>();
    const ColorMaterials* materials = w.try_resource<ColorMaterials>();
    if (!meshes) return;

    struct Item {
        float z;
        std::size_t order;
        Entity e;
    };
    std::vector<Item> items;
    std::size_t order = 0;
    w.query<Mesh2d, Opt<Transform>, Opt<Visibility>>().each(
        [&](Entity e, const Mesh2d&, const Transform* t, const Visibility* v) {
            if (v && *v == Visibility::Hidden) return;
            items.push_back({t ? t->z : 0.f, order++, e});
        });
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.z < b.z; });

    std::vector<SDL_Vertex> verts;
    std::vector<int> indices;
    for (const Item& it : items) {
        const Mesh* mesh = meshes->get(w.get<Mesh2d>(it.e)->mesh);
        if (!mesh || mesh->positions.empty()) continue;
        Transform t = w.get<Transform>(it.e) ? *w.get<Transform>(it.e) : Transform{};
        LinearRgba tint{1, 1, 1, 1};
        if (auto* mm = w.get<MeshMaterial2d>(it.e); mm && materials)
            if (auto* mat = materials->get(mm->material)) tint = mat->color;
        float c = std::cos(t.rotation), s = std::sin(t.rotation);
        verts.clear();
        verts.reserve(mesh->positions.size());
        for (std::size_t i = 0; i < mesh->positions.size(); ++i) {
            float x = mesh->positions[i][0] * t.scale_x, y = mesh->positions[i][1] * t.scale_y;
            float wx = x * c - y * s + t.x, wy = x * s + y * c + t.y;
            LinearRgba col = i < mesh->colors.size() ? mesh->colors[i] : LinearRgba{1, 1, 1, 1};
            SDL_Vertex v{};
            // Camera: window centre is the origin, y up, logical units.
            v.position.x = width / 2 + wx * scale;
            v.position.y = height / 2 - wy * scale;
            v.color.r = to8(linear_to_srgb(col.r * tint.r));
            v.color.g = to8(linear_to_srgb(col.g * tint.g));
            v.color.b = to8(linear_to_srgb(col.b * tint.b));
            v.color.a = to8(col.a * tint.a);
            verts.push_back(v);
        }
        indices.clear();
        indices.reserve(mesh->indices.size());
        for (std::size_t i = 0; i + 2 < mesh->indices.size(); i += 3) {
            std::uint32_t a = mesh->indices[i], b = mesh->indices[i + 1], d = mesh->indices[i + 2];
            if (a >= verts.size() || b >= verts.size() || d >= verts.size())
                continue; // a bad triangle is skipped
            indices.push_back(int(a));
            indices.push_back(int(b));
            indices.push_back(int(d));
        }
        bool opaque =
            std::all_of(verts.begin(), verts.end(), [](const SDL_Vertex& v) { return v.color.a == 255; });
        batch_->triangles(nullptr, verts.data(), int(verts.size()), indices.data(), int(indices.size()),
                          opaque);
    }
}

const Renderer::Picture* Renderer::image_texture(World& w, Handle<Image> image, int drawn_w, int drawn_h) {
    const AssetServer* assets = w.try_resource<AssetServer>();
    const Image* img = assets ? assets->image(image) : nullptr;
    if (!img || img->width <= 0 || img->height <= 0) return nullptr;
    // The texture is the picture at the size it is drawn, filtered down
    // (never up): a large picture drawn small then shows the average of what
    // each pixel covers, and holds no more texels than it shows.
    int want_w = std::clamp(drawn_w, 1, img->width), want_h = std::clamp(drawn_h, 1, img->height);
    auto it = image_cache_.find(image.id);
    if (it != image_cache_.end()) {
        Picture& kept = it->second;
        // The first node to draw the picture in a frame chooses its size, so
        // two nodes that show it at different sizes do not remake it in turn.
        bool fits = (kept.w == want_w && kept.h == want_h) || kept.last_used == frame_;
        kept.last_used = frame_;
        if (fits) return &kept;
        if (img->rgba.empty()) {
            // Its pixels were let go: they are read again, and the old
            // texture is drawn stretched until they are back.
            w.resource_mut<AssetServer>().reload_pixels(image);
            return &kept;
        }
    }
    // Shrunk ahead for the first frame at this size.
    for (auto at = staged_.begin(); at != staged_.end(); ++at)
        if (at->image == image.id && at->pixels.width == want_w && at->pixels.height == want_h) {
            Image pixels = std::move(at->pixels);
            staged_.erase(at);
            return upload_picture(w, image, pixels);
        }
    if (img->rgba.empty()) {
        w.resource_mut<AssetServer>().reload_pixels(image);
        return nullptr;
    }
    if (img->rgba.size() != std::size_t(img->width) * std::size_t(img->height) * 4) return nullptr;
    if (want_w == img->width && want_h == img->height) return upload_picture(w, image, *img);
    if (batch_->dry()) {
        if (std::none_of(pending_pictures_.begin(), pending_pictures_.end(),
                         [&](const PendingPicture& p) { return p.image == image; }))
            pending_pictures_.push_back({image, want_w, want_h});
        return nullptr;
    }
    return upload_picture(w, image, shrunk(*img, want_w, want_h));
}

void Renderer::make_pictures(World& w) {
    std::vector<PendingPicture> pending;
    pending.swap(pending_pictures_);
    const AssetServer* assets = w.try_resource<AssetServer>();
    if (pending.empty() || !assets) return;
    // Nothing hands pixels over or lets them go while the frame is drawn:
    // the pictures are as they were when they were noted.
    std::vector<const Image*> from;
    std::vector<std::array<int, 2>> sizes;
    for (const PendingPicture& p : pending) {
        from.push_back(assets->image(p.image));
        sizes.push_back({p.w, p.h});
    }
    std::vector<Image> made = shrunk_side_by_side(from, sizes);
    for (std::size_t i = 0; i < pending.size(); ++i)
        upload_picture(w, pending[i].image, made[i]);
}

const Renderer::Picture* Renderer::upload_picture(World& w, Handle<Image> image, const Image& pixels) {
    auto it = image_cache_.find(image.id);
    SDL_Texture* tex = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC,
                                         pixels.width, pixels.height);
    if (!tex) return nullptr;
    SDL_UpdateTexture(tex, nullptr, pixels.rgba.data(), pixels.width * 4);
    SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
    if (it != image_cache_.end()) {
        batch_->flush(); // the batch may still point at the old texture
        SDL_DestroyTexture(it->second.texture);
    }
    auto& slot = image_cache_[image.id] = Picture{tex, pixels.width, pixels.height, frame_};
    // A window's GPU renderer keeps the picture for as long as it runs: the
    // decoded copy is no longer needed, and is read again should the picture
    // be drawn at another size. (Off-screen captures make a renderer each
    // time and keep it; a software renderer's canvas, and the textures with
    // it, are made again at a new window size.)
    if (!software_ && SDL_RenderGetWindow(target_)) w.resource_mut<AssetServer>().release_pixels(image);
    return &slot;
}

bool save_png(World& w, const std::string& path) {
    const Window* win = w.try_resource<Window>();
    int pw = win ? std::max(1, int(std::lround(win->physical_width()))) : 1;
    int ph = win ? std::max(1, int(std::lround(win->physical_height()))) : 1;
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, pw, ph, 32, SDL_PIXELFORMAT_RGBA32);
    if (!surface) return false;
    SDL_Renderer* soft = SDL_CreateSoftwareRenderer(surface);
    bool ok = false;
    if (soft) {
        {
            Renderer r(soft);
            r.draw(w);
            SDL_RenderPresent(soft);
        }
        SDL_DestroyRenderer(soft);
        ok = image_codec::save_png(surface, path.c_str());
        if (!ok) log::warn("engine::render", "could not write {}: {}", path, SDL_GetError());
    }
    SDL_FreeSurface(surface);
    return ok;
}

void RenderPlugin::build(App& app) {
    app.init_resource<Meshes>();
    app.init_resource<ColorMaterials>();
}

} // namespace engine
