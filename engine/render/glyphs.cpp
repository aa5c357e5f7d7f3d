// The glyph atlas (see glyphs.hpp). Glyphs are packed on shelves in one
// 1000-pixel-wide page that doubles in height from 60 up to 3840 rows.
#include "engine/render/glyphs.hpp"

#include "engine/assets/assets.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <algorithm>
#include <hb-ft.h>
#include <hb.h>

namespace engine {

namespace {

// Neither side of the page is a power of two, as neither is a poster's: a
// software GL driver compiles a pipeline of its own for a texture with a
// power-of-two side, and a frame of text and pictures would wait for both.
constexpr int PAGE_WIDTH = 1000;
constexpr int FIRST_HEIGHT = 60;
constexpr int MOST_HEIGHT = 3840;
constexpr int PAD = 1; // empty texels between glyphs, so filtering never bleeds
// What the text library loads glyphs with for our fonts (light hinting, set
// in Font::at_size): glyphs snap only vertically and keep their advances, so
// a line is as wide as the layout measured it.
constexpr FT_Int32 LOAD_FLAGS = FT_LOAD_DEFAULT | FT_LOAD_TARGET_LIGHT;

int floor26(long v) {
    return int(v >= 0 ? v / 64 : -((-v + 63) / 64));
}
int ceil26(long v) {
    return floor26(v + 63);
}

} // namespace

struct GlyphAtlas::Face {
    std::shared_ptr<const FontBytes> bytes; // FreeType reads them in place
    FT_Face face = nullptr;
    hb_font_t* hb = nullptr;
    int ascent = 0, height = 0;
    std::unordered_map<std::uint32_t, Slot> glyphs;
    ~Face() {
        if (hb) hb_font_destroy(hb);
        if (face) FT_Done_Face(face);
    }
};

GlyphAtlas::GlyphAtlas() {
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) == 0) library_ = lib;
    reset(FIRST_HEIGHT);
}

GlyphAtlas::~GlyphAtlas() {
    faces_.clear();
    if (library_) FT_Done_FreeType(static_cast<FT_Library>(library_));
}

void GlyphAtlas::reset(int new_height) {
    width_ = PAGE_WIDTH;
    height_ = new_height;
    coverage_.assign(std::size_t(width_) * std::size_t(height_), 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            coverage_[std::size_t(y) * std::size_t(width_) + std::size_t(x)] = 255;
    shelf_x_ = 3 + PAD;
    shelf_y_ = 0;
    shelf_h_ = 3;
    for (auto& [key, f] : faces_)
        f->glyphs.clear();
    lines_.clear();
    pictures_.clear();
    dirty_top_ = 0;
    dirty_bottom_ = height_;
    ++generation_;
    full_ = false;
}

bool GlyphAtlas::place(int w, int h, int& u, int& v) {
    if (w + PAD > width_) return false;
    if (shelf_x_ + w + PAD > width_) {
        shelf_y_ += shelf_h_ + PAD;
        shelf_x_ = 0;
        shelf_h_ = 0;
    }
    if (shelf_y_ + h + PAD > height_) {
        if (height_ >= MOST_HEIGHT) return false;
        // Grow the page: the pixels so far keep their places.
        int grown = height_ * 2;
        coverage_.resize(std::size_t(width_) * std::size_t(grown), 0);
        height_ = grown;
        dirty_top_ = 0;
        dirty_bottom_ = height_;
        return place(w, h, u, v);
    }
    u = shelf_x_;
    v = shelf_y_;
    shelf_x_ += w + PAD;
    shelf_h_ = std::max(shelf_h_, h);
    return true;
}

void GlyphAtlas::mark_dirty(int v, int h) {
    if (dirty_top_ == dirty_bottom_) {
        dirty_top_ = v;
        dirty_bottom_ = v + h;
    } else {
        dirty_top_ = std::min(dirty_top_, v);
        dirty_bottom_ = std::max(dirty_bottom_, v + h);
    }
}

std::optional<std::array<int, 2>> GlyphAtlas::picture(std::uint64_t key, int w, int h,
                                                      const std::function<void(std::uint8_t*)>& draw) {
    if (auto it = pictures_.find(key); it != pictures_.end()) return it->second;
    if (w <= 0 || h <= 0) return std::nullopt;
    int u = 0, v = 0;
    if (!place(w, h, u, v)) return std::nullopt;
    std::vector<std::uint8_t> pixels(std::size_t(w) * std::size_t(h), 0);
    draw(pixels.data());
    for (int y = 0; y < h; ++y)
        std::copy_n(pixels.begin() + std::ptrdiff_t(y) * w, w,
                    coverage_.begin() + std::ptrdiff_t(v + y) * width_ + std::ptrdiff_t(u));
    mark_dirty(v, h);
    return pictures_[key] = {u, v};
}

GlyphAtlas::Face* GlyphAtlas::face(const Font& font, std::uint32_t font_id, int px) {
    auto key = std::make_pair(font_id, px);
    if (auto it = faces_.find(key); it != faces_.end()) return it->second.get();
    if (!library_ || font.bytes().empty()) return nullptr;
    auto f = std::make_unique<Face>();
    f->bytes = font.shared_bytes();
    if (FT_New_Memory_Face(static_cast<FT_Library>(library_), f->bytes->data(), FT_Long(f->bytes->size()), 0,
                           &f->face) != 0) {
        f->face = nullptr;
        return nullptr;
    }
    if (!FT_IS_SCALABLE(f->face) || FT_Set_Char_Size(f->face, 0, FT_F26Dot6(px) * 64, 0, 0) != 0)
        return nullptr;
    FT_Fixed scale = f->face->size->metrics.y_scale;
    f->ascent = ceil26(FT_MulFix(f->face->ascender, scale));
    f->height = ceil26(FT_MulFix(f->face->ascender - f->face->descender, scale));
    f->hb = hb_ft_font_create_referenced(f->face);
    hb_ft_font_set_load_flags(f->hb, LOAD_FLAGS);
    return (faces_[key] = std::move(f)).get();
}

const GlyphAtlas::Slot* GlyphAtlas::glyph(Face& f, std::uint32_t index) {
    if (auto it = f.glyphs.find(index); it != f.glyphs.end()) return &it->second;
    if (FT_Load_Glyph(f.face, index, LOAD_FLAGS) != 0) return nullptr;
    FT_GlyphSlot g = f.face->glyph;
    if (g->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(g, FT_RENDER_MODE_NORMAL) != 0) return nullptr;
    const FT_Bitmap& bm = g->bitmap;
    Slot s;
    s.w = int(bm.width);
    s.h = int(bm.rows);
    s.left = g->bitmap_left;
    s.top = g->bitmap_top;
    if (s.w > 0 && s.h > 0) {
        if (bm.pixel_mode != FT_PIXEL_MODE_GRAY || !place(s.w, s.h, s.u, s.v)) {
            full_ = bm.pixel_mode == FT_PIXEL_MODE_GRAY;
            return nullptr;
        }
        for (int y = 0; y < s.h; ++y) {
            const unsigned char* row = bm.buffer + std::ptrdiff_t(y) * bm.pitch;
            std::copy(row, row + s.w,
                      coverage_.begin() + std::ptrdiff_t(s.v + y) * width_ + std::ptrdiff_t(s.u));
        }
        mark_dirty(s.v, s.h);
        ++rasterised_;
    }
    return &(f.glyphs[index] = s);
}

const ShapedLine* GlyphAtlas::line(const Font& font, std::uint32_t font_id, int px, std::string_view text) {
    px = std::clamp(px, 1, 1000);
    LineKey key{font_id, px, std::string(text)};
    if (auto it = lines_.find(key); it != lines_.end() && it->second.generation == generation_) {
        it->second.last_used = frame_;
        return &it->second;
    }
    Face* f = face(font, font_id, px);
    if (!f) return nullptr;

    hb_buffer_t* buf = hb_buffer_create();
    hb_buffer_add_utf8(buf, text.data(), int(text.size()), 0, int(text.size()));
    hb_buffer_guess_segment_properties(buf);
    hb_buffer_set_direction(buf, HB_DIRECTION_LTR);
    hb_shape(f->hb, buf, nullptr, 0);
    unsigned count = 0;
    hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
    hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &count);

    // Pen positions in 26.6 fixed point; each glyph's pixels start at the
    // whole pixel below its pen position plus its bearing.
    ShapedLine out;
    out.generation = generation_;
    long pen = 0;
    int minx = 0, maxx = 0, miny = 0, maxy = 0;
    struct Pending {
        const Slot* slot;
        int x, y;
    };
    std::vector<Pending> placed;
    placed.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        const Slot* s = glyph(*f, info[i].codepoint);
        if (!s) continue;
        int x = floor26(pen + pos[i].x_offset) + s->left;
        int y = f->ascent - floor26(pos[i].y_offset) - s->top;
        pen += pos[i].x_advance;
        minx = std::min(minx, x);
        maxx = std::max({maxx, x + s->w, floor26(pen)});
        miny = std::min(miny, y);
        maxy = std::max(maxy, y + s->h);
        if (s->w > 0 && s->h > 0) placed.push_back({s, x, y});
    }
    hb_buffer_destroy(buf);
    if (full_) {
        // The page is full: start again with an empty one; the line is drawn next frame.
        reset(height_);
        return nullptr;
    }
    out.width = maxx - minx;
    out.height = std::max(f->height, maxy - miny);
    for (const Pending& p : placed)
        out.glyphs.push_back(GlyphBox{p.x - minx, p.y - miny, p.slot->w, p.slot->h, p.slot->u, p.slot->v});
    out.last_used = frame_;
    auto& slot = lines_[key] = std::move(out);
    return &slot;
}

void GlyphAtlas::next_frame(std::uint64_t keep_frames) {
    ++frame_;
    for (auto it = lines_.begin(); it != lines_.end();) {
        if (frame_ - it->second.last_used > keep_frames)
            it = lines_.erase(it);
        else
            ++it;
    }
}

} // namespace engine
