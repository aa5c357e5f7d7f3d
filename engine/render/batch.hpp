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
// In the batched way a frame is kept until its end and then sent whole, less
// what later opaque rectangles hide: a software-emulated GPU pays for every
// pixel and every triangle it is given, seen or not.
#pragma once

#include <SDL.h>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace engine {

class DrawBatch {
  public:
    // `batched`: the GPU way even on the software renderer (for tests of that way).
    explicit DrawBatch(SDL_Renderer* renderer, bool batched = false);
    ~DrawBatch();
    DrawBatch(const DrawBatch&) = delete;
    DrawBatch& operator=(const DrawBatch&) = delete;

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

    // Sends everything pending now (a texture is about to change or go). In
    // the batched way what the frame drew so far is sent as it is, and the
    // rest of the frame as it comes.
    void flush();

    // A frame, in the batched way: from `begin_frame` to `finish_frame` the
    // calls are kept, not sent. `finish_frame` sends them, leaving out each
    // shape that an opaque flat rectangle drawn after it covers, and cutting a
    // flat rectangle back to the part such a rectangle leaves when it covers
    // one side of it whole. (In the exact way both only send what is pending.)
    void begin_frame();
    void finish_frame();
    // Shapes the last finished frame left out or cut back (tests).
    int hidden() const { return hidden_; }
    // While dry, nothing given is kept or sent to SDL (a pass that only
    // gathers what the frame needs, such as its glyphs).
    void set_dry(bool dry) { dry_ = dry; }
    bool dry() const { return dry_; }
    // In the batched way with a white texel: while set, every flat fill
    // samples it and blends, opaque or large ones too, so that all drawing
    // goes through one pipeline (the same pixels: a white texel times the
    // colour is the colour, and an opaque colour blended is the colour).
    void set_one_pipeline(bool one) { one_pipeline_ = one; }

    // Calls made to SDL's drawing functions since the last `reset_counts` (benchmarks, tests).
    int calls() const { return calls_; }
    void reset_counts() { calls_ = 0; }

  private:
    // What a kept frame does, in order; a geometry run's indices count from
    // its first vertex.
    struct Op {
        enum class Kind : std::uint8_t { Clear, Clip, Geometry } kind = Kind::Clear;
        bool flag = false; // Clip: `rect` is given; Geometry: opaque (written unblended)
        SDL_Color color{}; // Clear
        SDL_Rect rect{};   // Clip
        SDL_Texture* texture = nullptr;
        int first_vertex = 0, vertex_count = 0, first_index = 0, index_count = 0;
    };
    // One call's triangles within a kept run: where they are and what they cover.
    struct Shape {
        int op = 0;                             // the run they are in
        int first_vertex = 0, vertex_count = 0; // in the frame's vertices
        int first_index = 0, index_count = 0;   // in the frame's indices
        float x0 = 0, y0 = 0, x1 = 0, y1 = 0;   // bounds, within the clip
        bool rect = false;  // a flat axis-aligned rectangle, its four corners clockwise from top-left
        bool cover = false; // and opaque: nothing drawn before it shows through
        bool gone = false;
    };
    struct Frame {
        std::vector<Op> ops;
        std::vector<Shape> shapes;
        std::vector<SDL_Vertex> vertices;
        std::vector<int> indices;
        void clear();
    };

    // Takes one call's triangles: kept with its shape while a frame is kept,
    // else put in the pending run (`append`).
    void add(SDL_Texture* texture, const SDL_Vertex* vertices, int vertex_count, const int* indices,
             int index_count, bool opaque, bool rect);
    void append(SDL_Texture* texture, const SDL_Vertex* vertices, int vertex_count, const int* indices,
                int index_count, bool opaque);
    void flush_rects();
    void flush_geometry();
    // Sends (or keeps) what is pending of the current kind.
    void close_runs();
    void send_geometry(SDL_Texture* texture, bool opaque, const SDL_Vertex* vertices, int vertex_count,
                       const int* indices, int index_count);
    struct Box {
        float x0, y0, x1, y1;
    };
    // Leaves out or cuts back what later opaque rectangles hide, then sends the frame.
    void hide_covered();
    // Shape `k`, a large translucent flat rectangle over one opaque colour,
    // becomes that colour blended with its own, opaque (less the corners
    // where other shapes lie under it); the opaque parts join `covers`.
    void blend_onto_underlay(std::size_t k, std::vector<Box>& covers);
    // A shape of one rectangle, its vertices and indices added to the frame.
    Shape rect_shape(int op, Box b, SDL_Color color, SDL_FPoint uv, bool cover);
    // What the renderer gives for `top` blended onto opaque `under`, or nothing.
    std::optional<SDL_Color> blend_of(SDL_Color top, SDL_Color under);
    void send_frame();
    // Writes an opaque rectangle into the canvas (clipped).
    void fill_canvas(SDL_Rect r, SDL_Color color);

    SDL_Renderer* sdl_;
    bool exact_ = false;
    bool dry_ = false;
    bool one_pipeline_ = false;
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

    // The frame being kept, and the shapes of the pending run (positions within it).
    bool keeping_ = false;
    Frame frame_;
    std::vector<Shape> pending_shapes_;
    int hidden_ = 0;
    // One pixel blends are tried on, and what they gave (top and under colour packed).
    SDL_Texture* probe_ = nullptr;
    bool no_probe_ = false;
    std::map<std::uint64_t, SDL_Color> blends_;
};

} // namespace engine
