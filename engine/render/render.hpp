// Drawing with SDL_Renderer: the clear colour, the 2D scene seen through the
// camera (meshes in z order), then the UI over it. A frame redraws the whole
// window. The same drawing goes to an off-screen surface for PNG captures.
#pragma once

#include "engine/app/app.hpp"
#include "engine/assets/assets.hpp"

#include <array>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

struct SDL_Renderer;
struct SDL_Surface;
struct SDL_Texture;
struct SDL_Vertex;

namespace engine {
class DrawBatch;
class GlyphAtlas;
} // namespace engine

namespace engine {

// ------------------------------------------------------------ 2D scene components

// The 2D camera: origin at the window centre, x right, y up, one unit per
// logical pixel. The first camera entity found is used.
struct Camera2d {};

// Translation (z orders drawing: lower first), rotation about z in radians,
// and scale, applied scale -> rotate -> translate.
struct Transform {
    float x = 0, y = 0, z = 0;
    float rotation = 0;
    float scale_x = 1, scale_y = 1;
    static Transform from_xyz(float x, float y, float z) { return Transform{x, y, z}; }
    bool operator==(const Transform&) const = default;
};

// A mesh from the Meshes store drawn with a material from ColorMaterials.
struct Mesh2d {
    Handle<Mesh> mesh;
    bool operator==(const Mesh2d&) const = default;
};
struct MeshMaterial2d {
    Handle<ColorMaterial> material;
    bool operator==(const MeshMaterial2d&) const = default;
};
// Marks a mesh whose content changes every frame, so bounds never hide it.
// (Nothing is culled here; the marker is kept for the scene's own bookkeeping.)
struct NoCulling {};
// A mesh entity with `Visibility::Hidden` (engine/ui/ui.hpp) is not drawn.

// The linear-to-sRGB transfer function (what vertex colours go through).
float linear_to_srgb(float c);
float srgb_to_linear(float c);

// ------------------------------------------------------------ the renderer

// What a window's first frame needs that takes no renderer: the glyphs of its
// text, rasterised, and its pictures shrunk to the size they are drawn. It is
// made on another thread while the window's renderer is created (a software
// GL driver takes some 60 ms for that) and handed to the new Renderer.
class FramePrep {
  public:
    FramePrep();
    ~FramePrep();
    FramePrep(FramePrep&&) noexcept;
    FramePrep& operator=(FramePrep&&) noexcept;
    // Reads the world as its next frame will draw it into `out_w` x `out_h`
    // pixels. Touches nothing but the world's text and pictures, read only.
    static FramePrep of(const World& w, int out_w, int out_h);

  private:
    friend class Renderer;
    struct Staged {
        std::uint32_t image;
        Image pixels;
    };
    std::unique_ptr<GlyphAtlas> glyphs_;
    std::vector<Staged> pictures_;
};

class Renderer {
  public:
    // `batched`: draws the GPU way even on the software renderer (for tests of that way).
    explicit Renderer(SDL_Renderer* renderer, bool batched = false);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Draws one whole frame of the world (does not present).
    void draw(World& w);
    // Takes over what was prepared for the first frame (before it only).
    void adopt(FramePrep&& prep);

    SDL_Renderer* sdl() const { return target_; }
    // Drawing calls sent to SDL by the last `draw` (benchmarks, tests).
    int last_calls() const { return last_calls_; }
    // Shapes the last `draw` left out or cut back because opaque boxes drawn
    // after them hide them (benchmarks, tests).
    int last_hidden() const { return last_hidden_; }
    const GlyphAtlas& glyphs() const { return *glyphs_; }

    // A drawn texture and its size in pixels.
    struct Picture {
        SDL_Texture* texture = nullptr;
        int w = 0, h = 0;
        std::uint64_t last_used = 0;
    };

  private:
    void draw_meshes(World& w, float width, float height, float scale);
    void draw_ui(World& w, float scale);
    // Shapes the lines of every text node that will be drawn, then brings the
    // atlas texture up to date.
    void shape_text(World& w, int out_w, int out_h);
    void sync_glyphs();
    // The texture of `image` as drawn `drawn_w` x `drawn_h` physical pixels.
    // In the dry pass a picture that must be shrunk first is only noted (and
    // none is given): `make_pictures` then shrinks all of them at once.
    const Picture* image_texture(World& w, Handle<Image> image, int drawn_w, int drawn_h);
    // Shrinks the pictures noted by the dry pass side by side, one thread
    // each (the first on this one), and makes their textures.
    void make_pictures(World& w);
    // Makes `image`'s texture from `pixels` (the picture at the size it is drawn).
    const Picture* upload_picture(World& w, Handle<Image> image, const Image& pixels);
    struct ShadowKey {
        int w, h, grow, layers;
        std::array<int, 4> radius; // quarter pixels
        int blur, spread;          // quarter pixels
        int alpha;                 // each layer's alpha, 0..255
        auto operator<=>(const ShadowKey&) const = default;
    };
    const Picture* shadow_texture(const ShadowKey& key);
    struct BoxRowsCache;
    void fit_canvas(int w, int h);
    void drop_textures();

    // The renderer given, which shows the frame. On a software one the frame
    // is drawn into `canvas_` (this renderer's own surface, at the target's
    // size, with its own software renderer `renderer_`), so boxes can be
    // written into its rows; the finished frame reaches the target as one
    // copy through `frame_texture_`. Otherwise `renderer_` is the target.
    // Every texture belongs to `renderer_`.
    SDL_Renderer* target_;
    bool software_ = false;
    SDL_Surface* canvas_ = nullptr;
    int canvas_w_ = -1, canvas_h_ = -1; // the size it was last made for (it may have failed)
    SDL_Texture* frame_texture_ = nullptr;
    SDL_Renderer* renderer_;
    std::unique_ptr<DrawBatch> batch_;
    std::unique_ptr<GlyphAtlas> glyphs_;
    SDL_Texture* atlas_texture_ = nullptr;
    int atlas_height_ = 0;
    std::uint64_t atlas_generation_ = 0;
    std::map<std::uint32_t, Picture> image_cache_;
    struct PendingPicture {
        Handle<Image> image;
        int w, h;
    };
    std::vector<PendingPicture> pending_pictures_;
    std::vector<FramePrep::Staged> staged_; // shrunk ahead for the first frame
    std::map<ShadowKey, Picture> shadow_cache_;
    std::unique_ptr<BoxRowsCache> box_rows_;
    std::uint64_t frame_ = 0;
    int last_calls_ = 0;
    int last_hidden_ = 0;
    // The UI's drawing order at the last dry pass.
    std::vector<Entity> drawn_order_;
};

// Draws the world as the window would show it, at the Window resource's
// physical size, into a PNG file. Works with no window and no display.
bool save_png(World& w, const std::string& path);

// The render facility: registers the scene component types' defaults.
struct RenderPlugin {
    void build(App& app);
};

} // namespace engine
