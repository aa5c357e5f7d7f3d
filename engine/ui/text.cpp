// Word measuring and line breaking for UI texts (see text.hpp).
#include "engine/ui/text.hpp"

#include <SDL_ttf.h>
#include <algorithm>
#include <cmath>

namespace engine::text {

namespace {

// The code point that starts at `at` (the lone byte when it is cut short).
std::uint32_t code_point(std::string_view s, std::size_t at) {
    const auto lead = static_cast<unsigned char>(s[at]);
    const std::size_t more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    if (at + more >= s.size()) return lead;
    std::uint32_t c = more ? lead & (0x7Fu >> (more + 1)) : lead;
    for (std::size_t k = 1; k <= more; ++k)
        c = (c << 6) | (static_cast<unsigned char>(s[at + k]) & 0x3Fu);
    return c;
}

// How far the ink of a text reaches past its pen: left of the first glyph's
// origin (the hook of a "j") and right of the last glyph's advance (the arm
// of an "f"). The text library's size of a string spans that ink; a
// browser's width is the pen's advance alone.
int overhang(TTF_Font* f, std::string_view s) {
    if (s.empty()) return 0;
    std::size_t last = s.size() - 1;
    while (last > 0 && (static_cast<unsigned char>(s[last]) & 0xC0) == 0x80)
        --last;
    int minx = 0, maxx = 0, miny = 0, maxy = 0, advance = 0, out = 0;
    if (TTF_GlyphMetrics32(f, code_point(s, 0), &minx, &maxx, &miny, &maxy, &advance) == 0)
        out += std::max(0, -minx);
    if (TTF_GlyphMetrics32(f, code_point(s, last), &minx, &maxx, &miny, &maxy, &advance) == 0)
        out += std::max(0, maxx - advance);
    return out;
}

} // namespace

float WordCache::width(const Font* font, std::uint32_t font_id, std::string_view word) {
    if (!font || word.empty()) return 0;
    Widths& widths = fonts_[font_id];
    auto it = widths.find(word);
    if (it != widths.end()) return it->second;
    float w = 0;
    if (TTF_Font* f = font->at_size(REFERENCE_PX)) {
        // A no-break space is as wide as a space (fonts may lack its glyph).
        std::string measured;
        measured.reserve(word.size());
        for (std::size_t i = 0; i < word.size(); ++i) {
            if (word[i] == '\xc2' && i + 1 < word.size() && word[i + 1] == '\xa0') {
                measured.push_back(' ');
                ++i;
            } else {
                measured.push_back(word[i]);
            }
        }
        int iw = 0, ih = 0;
        if (TTF_SizeUTF8(f, measured.c_str(), &iw, &ih) == 0)
            w = float(iw - overhang(f, measured)) / float(REFERENCE_PX);
    }
    widths.emplace(std::string(word), w);
    return w;
}

Shaped shape(const std::string& text, const TextFont& font, const TextLayout& layout,
             const AssetServer* assets, float scale, WordCache& cache) {
    Shaped s;
    s.text = text;
    s.nowrap = layout.linebreak == LineBreak::NoWrap;
    float size = std::isfinite(font.size) && font.size > 0 ? std::min(font.size, 4000.f) : 0;
    s.font_px = std::clamp(int(std::lround(size * scale)), 1, 1000);
    float lh = font.line_height.kind == LineHeight::Kind::Px ? font.line_height.value
                                                             : font.line_height.value * size;
    s.line_height = std::isfinite(lh) && lh > 0 ? lh : 0;
    const Font* f = assets ? assets->font(font.font) : nullptr;
    TTF_Font* tf = (f && size > 0) ? f->at_size(REFERENCE_PX) : nullptr;
    s.font_ready = tf != nullptr;
    // Half the leading above the glyphs: the baseline sits at
    // (line height - (ascent + descent)) / 2 + ascent.
    float ascent = size * 0.8f, descent = size * 0.2f;
    if (tf) {
        ascent = float(TTF_FontAscent(tf)) * size / float(REFERENCE_PX);
        descent = float(-TTF_FontDescent(tf)) * size / float(REFERENCE_PX);
    }
    s.baseline = (s.line_height - (ascent + descent)) / 2 + ascent;
    if (size <= 0) return s;

    float space = s.font_ready ? cache.width(f, font.font.id, " ") * size : 0;
    std::size_t i = 0, n = text.size();
    while (i <= n) {
        std::size_t eol = text.find('\n', i);
        if (eol == std::string::npos) eol = n;
        Shaped::Paragraph p;
        std::size_t j = i;
        float width = 0;
        while (j < eol) {
            Shaped::Word w;
            w.begin = j;
            while (j < eol && text[j] != ' ')
                ++j;
            w.end = j;
            while (j < eol && text[j] == ' ')
                ++j;
            w.spaces_end = j;
            if (s.font_ready && w.end > w.begin)
                w.width =
                    cache.width(f, font.font.id, std::string_view(text).substr(w.begin, w.end - w.begin)) *
                    size;
            w.spaces = space * float(w.spaces_end - w.end);
            s.min_content = std::max(s.min_content, w.width);
            width += w.width + w.spaces;
            p.words.push_back(w);
        }
        if (!p.words.empty()) width -= p.words.back().spaces;
        s.max_content = std::max(s.max_content, width);
        // a final '\n' ends the last line; it does not open a new one
        if (!(eol == n && p.words.empty() && !s.paragraphs.empty())) s.paragraphs.push_back(std::move(p));
        if (eol == n) break;
        i = eol + 1;
    }
    if (s.paragraphs.size() == 1 && s.paragraphs[0].words.empty())
        s.paragraphs.clear(); // empty text: no line
    return s;
}

std::vector<BrokenLine> break_lines(const Shaped& s, float max_width) {
    std::vector<BrokenLine> out;
    bool wrap = !s.nowrap && std::isfinite(max_width);
    const float eps = 0.01f;
    for (const auto& p : s.paragraphs) {
        if (p.words.empty()) {
            out.push_back(BrokenLine{0, 0, 0});
            continue;
        }
        BrokenLine line{p.words[0].begin, p.words[0].end, 0};
        float run = 0; // width including the spaces after the last word
        bool empty = true;
        for (const auto& w : p.words) {
            if (!empty && wrap && run + w.width > max_width + eps) {
                out.push_back(line);
                line = BrokenLine{w.begin, w.end, 0};
                run = 0;
                empty = true;
            }
            line.width = run + w.width;
            line.end = w.end;
            run += w.width + w.spaces;
            empty = false;
        }
        out.push_back(line);
    }
    return out;
}

std::size_t count_lines(const Shaped& s, float max_width) {
    bool wrap = !s.nowrap && std::isfinite(max_width);
    if (!wrap || max_width + 0.01f >= s.max_content) return s.paragraphs.size();
    const float eps = 0.01f;
    std::size_t n = 0;
    for (const auto& p : s.paragraphs) {
        ++n;
        float run = 0;
        bool empty = true;
        for (const auto& w : p.words) {
            if (!empty && run + w.width > max_width + eps) {
                ++n;
                run = 0;
            }
            run += w.width + w.spaces;
            empty = false;
        }
    }
    return n;
}

float widest(const std::vector<BrokenLine>& lines) {
    float w = 0;
    for (auto& l : lines)
        w = std::max(w, l.width);
    return w;
}

} // namespace engine::text
