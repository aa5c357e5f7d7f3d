// Text measuring for the UI layer: a text is cut into words once (per string,
// font and size), each word measured once with the real font and remembered,
// and lines are then broken by arithmetic alone. Words are measured at a large
// reference size and scaled, which gives the fractional advances a browser
// lays out with; the glyphs rasterised at the (rounded, hinted) physical size
// can come out up to a few percent wider than the measured line.
// Lines wrap at spaces (U+0020) only; '\n' always breaks; spaces stay as
// written, and the spaces that end a wrapped line take no room.
#pragma once

#include "engine/assets/assets.hpp"
#include "engine/ui/ui.hpp"

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace engine::text {

inline constexpr int REFERENCE_PX = 1000;

// Word widths per font, measured once (main thread).
class WordCache {
  public:
    // Advance of `word` in `font` per pixel of font size; 0 without a font.
    float width(const Font* font, std::uint32_t font_id, std::string_view word);
    void clear() { fonts_.clear(); }

  private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    using Widths = std::unordered_map<std::string, float, Hash, std::equal_to<>>;
    std::unordered_map<std::uint32_t, Widths> fonts_;
};

// A text cut into paragraphs of words, measured in logical pixels.
struct Shaped {
    struct Word {
        std::size_t begin = 0, end = 0; // byte range of the word, without its spaces
        std::size_t spaces_end = 0;     // end of the spaces that follow it
        float width = 0;                // the word
        float spaces = 0;               // the spaces after it
    };
    struct Paragraph {
        std::vector<Word> words;
    };
    std::string text;
    std::vector<Paragraph> paragraphs;
    float line_height = 0; // logical
    float baseline = 0;    // logical, from the top of a line box
    int font_px = 0;
    bool font_ready = false;
    bool nowrap = false;
    float min_content = 0; // widest word
    float max_content = 0; // widest paragraph
};

Shaped shape(const std::string& text, const TextFont& font, const TextLayout& layout,
             const AssetServer* assets, float scale, WordCache& cache);

struct BrokenLine {
    std::size_t begin = 0, end = 0; // byte range (trailing spaces of a wrapped line excluded)
    float width = 0;                // logical
};
// Breaks at `max_width` (logical; ignored when the text does not wrap).
std::vector<BrokenLine> break_lines(const Shaped& s, float max_width);
// How many lines `break_lines` gives, without making them.
std::size_t count_lines(const Shaped& s, float max_width);
// The widest line of a breaking.
float widest(const std::vector<BrokenLine>& lines);

} // namespace engine::text
