// What a frame hands to SDL, in as few calls as the renderer allows. Two ways:
// - batched (renderers with a GPU): triangles go into one vertex list per
//   run of the same texture, blending and clip; small translucent flat fills
//   sample a white texel of the glyph atlas, so they share a batch with text
//   (large ones are blended untextured), and opaque flat fills are written
//   untextured and unblended (cheaper for every pixel, which is what a
//   software-emulated GPU spends its time on);
// - exact (the software renderer, also used for PNG captures): axis-aligned
//   shapes become whole-pixel rectangles and 1:1 texture copies (blits), so
//   a box, an image or a line of text has no seam where two triangles meet;
//   only rotated or scaled shapes and 2D meshes go through triangles. With a
//   canvas (the surface the software renderer draws into) opaque rectangles
//   are written into its rows here: SDL's own fill streams its stores past
//   the cache, which for many small boxes costs more than the drawing; and
//   opaque untextured triangles too, where raster.hpp gives SDL's pixels.
// Drawing order is kept: a pending run is sent before anything of another kind.
#pragma once

#include <SDL.h>
#include <optional>
#include <vector>

namespace engine {

class DrawBatch {
  public:
    // `batched`: the GPU way even on the software renderer (for tests of that way).
    explicit DrawBatch(SDL_Renderer* renderer, bool batched = false);

    // True on the software renderer (whole-pixel rectangles and blits).
    bool exact() const { return exact_; }

    // The surface an exact renderer draws into, when it is known (or null):
    // opaque rectangles are then written straight into its pixels.
    void set_canvas(SDL_Surface* canvas);
    // Fills the whole target with `color`, clip or not.
    void clear(SDL_Color color);

    // The texture flat fills sample in the batched way, and the texture
    // coordinates of one of its white texels.
    void set_white(SDL_Texture* texture, SDL_FPoint uv);

    // Clips what follows to `rect` (physical pixels), or nothing for none.
    // SDL is told only when the clip changes.
    void clip(std::optional<SDL_Rect> rect);

    // A flat rectangle, physical pixels; in the exact way its edges go to the
    // nearest pixel boundary, so rows of rectangles meet without gaps.
    void rect(float x0, float y0, float x1, float y1, SDL_Color color);
    // A piece of a texture (its pixel rectangle `src`) into `dst`, tinted.
    void copy(SDL_Texture* texture, const SDL_Rect& src, const SDL_FRect& dst, SDL_Color tint);
    // Triangles (indices into `vertices`), with `texture` or flat; `opaque`
    // when every vertex colour is opaque (flat ones are then written unblended).
    void triangles(SDL_Texture* texture, const SDL_Vertex* vertices, int vertex_count, const int* indices,
                   int index_count, bool opaque = false);

    // Sends everything pending (at the end of a frame).
    void flush();
    // While dry, nothing given is kept or sent to SDL (a pass that only
    // gathers what the frame needs, such as its glyphs).
    void set_dry(bool dry) { dry_ = dry; }
    bool dry() const { return dry_; }

    // Calls made to SDL's drawing functions since the last `reset_counts` (benchmarks, tests).
    int calls() const { return calls_; }
    void reset_counts() { calls_ = 0; }

  private:
    void flush_rects();
    void flush_geometry();
    // Writes an opaque rectangle into the canvas (clipped).
    void fill_canvas(SDL_Rect r, SDL_Color color);

    SDL_Renderer* sdl_;
    bool exact_ = false;
    bool dry_ = false;
    SDL_Texture* white_ = nullptr;
    SDL_FPoint white_uv_{0, 0};
    SDL_Surface* canvas_ = nullptr;

    bool clip_known_ = false;
    std::optional<SDL_Rect> clip_;

    // Pending geometry: one texture.
    SDL_Texture* geometry_texture_ = nullptr;
    bool geometry_opaque_ = false;
    std::vector<SDL_Vertex> vertices_;
    std::vector<int> indices_;
    // Pending rectangles (exact way): one colour.
    SDL_Color rect_color_{};
    std::vector<SDL_Rect> rects_;
    int calls_ = 0;
};

} // namespace engine
