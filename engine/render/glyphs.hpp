// Text from a glyph atlas. A line of text is shaped (HarfBuzz) in its font at
// its pixel size and each glyph is rasterised (FreeType, hinted as the text
// library hints) once into a shared alpha atlas; drawing a line is then one
// whole-pixel box per glyph, so a changing number costs no rasterising.
// Lines are laid out the way the text library lays out its own pictures of a
// string (same pen positions, same picture size), so a line drawn from the
// atlas is the picture the text library would make of it.
// The atlas keeps glyphs of every font and size; when it is full it is
// cleared and refilled from the lines drawn next. One thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace engine {

class Font;

// One glyph of a shaped line: its box in the line's picture (whole pixels
// from the picture's top-left) and the top-left of its pixels in the atlas.
struct GlyphBox {
    int x = 0, y = 0, w = 0, h = 0;
    int u = 0, v = 0;
};

// A shaped line: its glyphs and the size of its whole picture.
struct ShapedLine {
    std::vector<GlyphBox> glyphs;
    int width = 0, height = 0;
    std::uint64_t last_used = 0;
    std::uint64_t generation = 0; // the atlas generation its boxes point into
};

class GlyphAtlas {
  public:
    GlyphAtlas();
    ~GlyphAtlas();
    GlyphAtlas(const GlyphAtlas&) = delete;
    GlyphAtlas& operator=(const GlyphAtlas&) = delete;

    // The line `text` in `font` at `px` pixels, its glyphs in the atlas; null
    // when the font cannot be opened at that size. The result stays valid
    // until the next call.
    const ShapedLine* line(const Font& font, std::uint32_t font_id, int px, std::string_view text);

    // A picture kept in the atlas beside the glyphs (the corners of rounded
    // boxes): `w` x `h` coverage texels under `key`, drawn once by `draw` into
    // a zeroed w * h buffer, rows top to bottom. Its top-left texel, or
    // nothing when the page has no room; let go when the atlas is cleared.
    std::optional<std::array<int, 2>> picture(std::uint64_t key, int w, int h,
                                              const std::function<void(std::uint8_t*)>& draw);

    // Marks the start of a frame; lines not asked for in `keep_frames` frames are let go.
    void next_frame(std::uint64_t keep_frames = 600);

    // The atlas pixels: alpha coverage, `width()` x `height()`, rows top to
    // bottom. Texels [0, 3) x [0, 3) are always fully covered (for flat fills).
    const std::vector<std::uint8_t>& coverage() const { return coverage_; }
    int width() const { return width_; }
    int height() const { return height_; }
    // Rows [dirty_top, dirty_bottom) changed since `clear_dirty` (empty when equal).
    int dirty_top() const { return dirty_top_; }
    int dirty_bottom() const { return dirty_bottom_; }
    void clear_dirty() { dirty_top_ = dirty_bottom_ = 0; }
    // Grows by one each time the atlas is cleared. The page only grows
    // downwards otherwise: glyphs keep their places.
    std::uint64_t generation() const { return generation_; }

    // How many glyphs were rasterised so far (for tests and benchmarks).
    std::size_t rasterised() const { return rasterised_; }

  private:
    struct Face;
    struct Slot {
        int u = 0, v = 0, w = 0, h = 0;
        int left = 0, top = 0;
    };
    Face* face(const Font& font, std::uint32_t font_id, int px);
    const Slot* glyph(Face& f, std::uint32_t index);
    bool place(int w, int h, int& u, int& v);
    void mark_dirty(int v, int h);
    void reset(int new_height);

    void* library_ = nullptr; // FT_Library
    std::map<std::pair<std::uint32_t, int>, std::unique_ptr<Face>> faces_;
    struct LineKey {
        std::uint32_t font;
        int px;
        std::string text;
        friend bool operator==(const LineKey&, const LineKey&) = default;
    };
    struct LineHash {
        std::size_t operator()(const LineKey& k) const {
            return std::hash<std::string>{}(k.text) ^ (std::size_t(k.font) * 0x9e3779b97f4a7c15ull) ^
                   std::size_t(k.px);
        }
    };
    std::unordered_map<LineKey, ShapedLine, LineHash> lines_;
    std::unordered_map<std::uint64_t, std::array<int, 2>> pictures_;
    std::vector<std::uint8_t> coverage_;
    int width_ = 0, height_ = 0;
    int shelf_x_ = 0, shelf_y_ = 0, shelf_h_ = 0;
    int dirty_top_ = 0, dirty_bottom_ = 0;
    std::uint64_t generation_ = 0;
    std::uint64_t frame_ = 0;
    std::size_t rasterised_ = 0;
    bool full_ = false;
};

} // namespace engine
