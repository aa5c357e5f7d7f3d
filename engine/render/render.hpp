// Drawing with SDL_Renderer: the clear colour, the 2D scene seen through the
// camera (meshes in z order), then the UI over it. A frame redraws the whole
// window. The same drawing goes to an off-screen surface for PNG captures.
#pragma once

#include "engine/app/app.hpp"
#include "engine/assets/assets.hpp"

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Vertex;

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

// Draws a triangle list. Triangles with a long edge are split first: the
// software rasteriser (used for PNG captures) loses pixels inside large
// triangles, and small ones cost the GPU nothing noticeable.
void render_triangles(SDL_Renderer* renderer, SDL_Texture* texture, const std::vector<SDL_Vertex>& vertices,
                      const std::vector<int>& indices);

// The linear-to-sRGB transfer function (what vertex colours go through).
float linear_to_srgb(float c);
float srgb_to_linear(float c);

// ------------------------------------------------------------ the renderer

class Renderer {
  public:
    explicit Renderer(SDL_Renderer* renderer);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Draws one whole frame of the world (does not present).
    void draw(World& w);

    SDL_Renderer* sdl() const { return renderer_; }

  private:
    void draw_meshes(World& w, float width, float height, float scale);
    void draw_ui(World& w, float scale);

    SDL_Renderer* renderer_;
    struct TextKey {
        std::uint32_t font;
        int px;
        std::string text;
        auto operator<=>(const TextKey&) const = default;
    };
    struct CachedTexture {
        SDL_Texture* texture = nullptr;
        int w = 0, h = 0;
        std::uint64_t last_used = 0;
    };
    std::map<TextKey, CachedTexture> text_cache_;
    std::map<std::uint32_t, CachedTexture> image_cache_;
    std::uint64_t frame_ = 0;

  public:
    // Text rasterised once per (font, size, string); used by the UI drawing.
    const CachedTexture* text_texture(const AssetServer& assets, Handle<Font> font, int px,
                                      const std::string& text);
    const CachedTexture* image_texture(const AssetServer& assets, Handle<Image> image);
};

// Draws the world as the window would show it, at the Window resource's
// physical size, into a PNG file. Works with no window and no display.
bool save_png(World& w, const std::string& path);

// The render facility: registers the scene component types' defaults.
struct RenderPlugin {
    void build(App& app);
};

} // namespace engine
