// Draws the six picker posters at build time: each pictures its game in its
// own colours at the tile's aspect ratio (91 by 51). Drawn with SDL's software
// renderer at twice the size, averaged down 2 x 2 for smooth edges, saved as JPEG.
//
// posters <output folder> <bold font file>
#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Paints six small scenes into memory and writes each one out as a JPEG. The main function makes a
// large RGBA surface for each poster, wraps it in a software renderer and hands that to one
// drawing function through a Canvas. The drawing functions work in units of the finished picture,
// and the Canvas multiplies by SS on the way to SDL. Paint order is the only depth there is: what
// is drawn later covers what came before. The finished surface is then averaged down to output
// size, saved and freed before the next poster starts.
constexpr int OUT_W = 728; // 91 * 8
constexpr int OUT_H = 408; // 51 * 8
// Canvas multiplies by this factor and downsample divides by its square, so the drawing functions
// keep their coordinates if it changes.
constexpr int SS = 2;      // supersampling factor
constexpr int W = OUT_W * SS;
constexpr int H = OUT_H * SS;
constexpr float PI = 3.14159265358979f;

// Holds no alpha; translucency is passed separately to the Canvas calls that support it.
struct Rgb {
    std::uint8_t r, g, b;
};

// Drawing in poster units: 0..728 across, 0..408 down; scaled by SS.
struct Canvas {
    // Both pointers are borrowed: main creates the renderer and the font and frees them after
    // drawing.
    SDL_Renderer* r;
    TTF_Font* font;

    SDL_Color col(Rgb c, std::uint8_t a = 255) const { return SDL_Color{c.r, c.g, c.b, a}; }

    // With no index list, SDL takes the vertices three at a time, so the list must hold whole
    // triangles. There is no texture, so blending follows the renderer's draw blend mode, which
    // main sets.
    void triangles(const std::vector<SDL_Vertex>& v) {
        SDL_RenderGeometry(r, nullptr, v.data(), int(v.size()), nullptr, 0);
    }
    // The one place where shapes go from poster units to canvas pixels: (10, 20) becomes (20, 40).
    // The texture coordinate stays zero because shapes are plain colour.
    SDL_Vertex vert(float x, float y, SDL_Color c) const { return SDL_Vertex{{x * SS, y * SS}, c, {0, 0}}; }

    void rect(float x, float y, float w, float h, Rgb c, std::uint8_t a = 255) {
        SDL_Color k = col(c, a);
        triangles({vert(x, y, k), vert(x + w, y, k), vert(x + w, y + h, k), vert(x, y, k),
                   vert(x + w, y + h, k), vert(x, y + h, k)});
    }
    // Top colour to bottom colour.
    void gradient(float x, float y, float w, float h, Rgb top, Rgb bottom) {
        // The two upper corners get one colour and the two lower corners the other; SDL blends
        // between them across the triangles.
        SDL_Color t = col(top), b = col(bottom);
        triangles({vert(x, y, t), vert(x + w, y, t), vert(x + w, y + h, b), vert(x, y, t),
                   vert(x + w, y + h, b), vert(x, y + h, b)});
    }
    // A fan of 72 wedges of 5 degrees around the centre. The wedges meet without overlapping, so a
    // translucent disc keeps an even tone.
    void circle(float cx, float cy, float rad, Rgb c, std::uint8_t a = 255) {
        SDL_Color k = col(c, a);
        std::vector<SDL_Vertex> v;
        const int n = 72;
        for (int i = 0; i < n; ++i) {
            float a0 = 2 * PI * i / n, a1 = 2 * PI * (i + 1) / n;
            v.push_back(vert(cx, cy, k));
            v.push_back(vert(cx + rad * std::cos(a0), cy + rad * std::sin(a0), k));
            v.push_back(vert(cx + rad * std::cos(a1), cy + rad * std::sin(a1), k));
        }
        triangles(v);
    }
    // r0 is the inner radius and r1 the outer. Each of the 96 steps adds a four-sided slice made
    // of two triangles, which leaves the middle unpainted.
    void ring(float cx, float cy, float r0, float r1, Rgb c) {
        SDL_Color k = col(c);
        std::vector<SDL_Vertex> v;
        const int n = 96;
        for (int i = 0; i < n; ++i) {
            float a0 = 2 * PI * i / n, a1 = 2 * PI * (i + 1) / n;
            auto p = [&](float rad, float a) {
                return vert(cx + rad * std::cos(a), cy + rad * std::sin(a), k);
            };
            v.insert(v.end(), {p(r0, a0), p(r1, a0), p(r1, a1), p(r0, a0), p(r1, a1), p(r0, a1)});
        }
        triangles(v);
    }
    void rounded(float x, float y, float w, float h, float rad, Rgb c, std::uint8_t a = 255) {
        // A radius above half the shorter side would give the strips below a negative width or
        // height. At exactly half, as in the highlight of block(), the ends become half circles.
        rad = std::min(rad, std::min(w, h) / 2);
        // One full-height middle strip, two side strips between the corners and four quarter discs
        // cover the shape without overlapping, so a translucent fill is not painted twice
        // anywhere.
        rect(x + rad, y, w - 2 * rad, h, c, a);
        rect(x, y + rad, rad, h - 2 * rad, c, a);
        rect(x + w - rad, y + rad, rad, h - 2 * rad, c, a);
        // Angles run clockwise on screen because y grows downwards: PI points left and 1.5 PI
        // points up, so this quarter fills the top left corner. The next three start at up, right
        // and down.
        corner(x + rad, y + rad, rad, PI, c, a);
        corner(x + w - rad, y + rad, rad, 1.5f * PI, c, a);
        corner(x + w - rad, y + h - rad, rad, 0, c, a);
        corner(x + rad, y + h - rad, rad, 0.5f * PI, c, a);
    }
    // A quarter disc that begins at angle `from`, in radians, and turns a further 90 degrees in 16
    // wedges.
    void corner(float cx, float cy, float rad, float from, Rgb c, std::uint8_t a) {
        SDL_Color k = col(c, a);
        std::vector<SDL_Vertex> v;
        const int n = 16;
        for (int i = 0; i < n; ++i) {
            float a0 = from + 0.5f * PI * i / n, a1 = from + 0.5f * PI * (i + 1) / n;
            v.push_back(vert(cx, cy, k));
            v.push_back(vert(cx + rad * std::cos(a0), cy + rad * std::sin(a0), k));
            v.push_back(vert(cx + rad * std::cos(a1), cy + rad * std::sin(a1), k));
        }
        triangles(v);
    }
    // Fans out from the first point, so n points give n - 2 triangles and fewer than three draw
    // nothing. A convex outline is filled exactly; for other outlines the result depends on which
    // point comes first.
    void poly(const std::vector<std::pair<float, float>>& pts, Rgb c, std::uint8_t a = 255) {
        SDL_Color k = col(c, a);
        std::vector<SDL_Vertex> v;
        for (std::size_t i = 1; i + 1 < pts.size(); ++i) {
            v.push_back(vert(pts[0].first, pts[0].second, k));
            v.push_back(vert(pts[i].first, pts[i].second, k));
            v.push_back(vert(pts[i + 1].first, pts[i + 1].second, k));
        }
        triangles(v);
    }
    void line(float x0, float y0, float x1, float y1, float width, Rgb c, std::uint8_t a = 255) {
        float dx = x1 - x0, dy = y1 - y0, len = std::sqrt(dx * dx + dy * dy);
        // A line of no length has no direction, and the division below would be by zero.
        if (len <= 0) return;
        // (nx, ny) is half the width at right angles to the line. From (0, 0) to (30, 40) with
        // width 10 the length is 50, which gives (-4, 3). The ends are cut square at the two end
        // points; callers add circles where they want them round.
        float nx = -dy / len * width / 2, ny = dx / len * width / 2;
        poly({{x0 + nx, y0 + ny}, {x1 + nx, y1 + ny}, {x1 - nx, y1 - ny}, {x0 - nx, y0 - ny}}, c, a);
    }
    // Text centred on (cx, cy), `px` poster units high.
    void text(const std::string& s, float cx, float cy, float px, Rgb c) {
        if (!font) return;
        // The font is shared by all text, so its size is set on each call. SS is applied here
        // because the glyphs are copied as pixels and do not pass through vert().
        TTF_SetFontSize(font, int(px * SS));
        SDL_Surface* surf = TTF_RenderUTF8_Blended(font, s.c_str(), col(c));
        if (!surf) return;
        SDL_Texture* tex = SDL_CreateTextureFromSurface(r, surf);
        // SDL_Rect is in canvas pixels, so the centre is scaled first and then moved back by half
        // the size of the rendered text.
        SDL_Rect dst{int(cx * SS - surf->w / 2.f), int(cy * SS - surf->h / 2.f), surf->w, surf->h};
        SDL_RenderCopy(r, tex, nullptr, &dst);
        SDL_DestroyTexture(tex);
        SDL_FreeSurface(surf);
    }
    // A block with a lighter top edge and a darker bottom edge.
    void block(float x, float y, float s, Rgb c) {
        auto shade = [](Rgb k, float f) {
            auto ch = [f](std::uint8_t v) {
                // Above 1 the factor moves a channel towards white, otherwise it scales it towards
                // black. A channel of 100 becomes 154 at 1.35 and 70 at 0.7.
                float o = f > 1 ? v + (255 - v) * (f - 1) : v * f;
                return std::uint8_t(std::clamp(o, 0.f, 255.f));
            };
            return Rgb{ch(k.r), ch(k.g), ch(k.b)};
        };
        // The order makes the edges: a dark block of full height, then the true colour over the
        // upper nine tenths, then the light bar. With s = 40 a dark strip 4 units high stays
        // visible at the bottom.
        rounded(x, y, s, s, s * 0.18f, shade(c, 0.7f));
        rounded(x, y, s, s * 0.9f, s * 0.18f, c);
        rounded(x + s * 0.18f, y + s * 0.12f, s * 0.64f, s * 0.16f, s * 0.08f, shade(c, 1.35f));
    }
};

// ------------------------------------------------------------ the six posters

// Dezerodov: the 8 x 7 board with placed blocks and the tray of three shapes.
void dezerodov(Canvas& c) {
    c.gradient(0, 0, OUT_W, OUT_H, {40, 30, 92}, {22, 18, 56});
    // The board covers 352 by 308 units from (40, 50); the panel behind it adds 10 on each side.
    const float cell = 44, bx = 40, by = 50;
    c.rounded(bx - 10, by - 10, cell * 8 + 20, cell * 7 + 20, 16, {18, 14, 44});
    // The digits in the board rows index this list, so they must stay within 0 to 4.
    const Rgb colours[] = {{255, 94, 120}, {255, 184, 64}, {92, 214, 120}, {70, 170, 255}, {186, 110, 255}};
    // Rows of the board: '.' empty, digits a colour.
    const char* board[7] = {"..11....", ".2213...", "..333.44", "00322144",
                            "00.22...", "000.2.11", "44.3331."};
    for (int r = 0; r < 7; ++r)
        for (int k = 0; k < 8; ++k) {
            // Filled blocks are inset by 2 and empty cells by 3, so the dark panel shows through
            // as grid lines.
            float x = bx + k * cell, y = by + r * cell;
            if (board[r][k] == '.')
                c.rounded(x + 3, y + 3, cell - 6, cell - 6, 7, {34, 28, 76});
            else
                c.block(x + 2, y + 2, cell - 4, colours[board[r][k] - '0']);
        }
    // The tray: an L, a bar and a square, each fit for the gaps above.
    c.rounded(440, 60, 256, 290, 22, {30, 24, 70});
    // Cells are column and row offsets from (x, y). The step is 34 and a block is 32 wide, which
    // leaves a gap of 2.
    auto shape = [&](std::vector<std::pair<int, int>> cells, float x, float y, Rgb col) {
        for (auto [cx, cy] : cells)
            c.block(x + cx * 34, y + cy * 34, 32, col);
    };
    shape({{0, 0}, {0, 1}, {0, 2}, {1, 2}}, 470, 90, colours[1]);
    shape({{0, 0}, {1, 0}, {2, 0}}, 560, 110, colours[3]);
    shape({{0, 0}, {1, 0}, {0, 1}, {1, 1}}, 585, 230, colours[2]);
    // A line being cleared: a bright sweep across row 3.
    c.rect(bx, by + 3 * cell + cell / 2 - 3, cell * 8, 6, {255, 240, 190}, 200);
    // Six sparks on the centre line of the sweep, from x = 70 to x = 380, which stays inside the
    // board's right edge at 392. Row 3 is the one board row without an empty cell, so it is the
    // row shown clearing.
    for (int i = 0; i < 6; ++i)
        c.circle(bx + 30 + i * 62, by + 3 * cell + cell / 2, 5, {255, 250, 220});
}

// Raviva Zuzav: the ten-wide well with a stack and a piece falling.
void ravivazuzav(Canvas& c) {
    c.gradient(0, 0, OUT_W, OUT_H, {12, 26, 54}, {6, 10, 26});
    // Taking remainders of multiples scatters the dots without a random generator, so each run
    // draws the same sky. Star 6, for example, lands at 822 % 728 = 94 across and 534 % 408 = 126
    // down.
    for (int i = 0; i < 40; ++i) // a few stars
        c.circle(float((i * 137) % OUT_W), float((i * 89) % OUT_H), 1.2f + (i % 3) * 0.6f, {180, 200, 255},
                 160);
    // Ten columns of 30 leave 214 on each side of the well, and twelve rows leave 24 above and
    // below, so it sits in the centre of the poster.
    const float cell = 30, wx = 214, wy = 24;
    c.rounded(wx - 8, wy - 4, cell * 10 + 16, cell * 12 + 12, 10, {30, 46, 86});
    c.rect(wx, wy, cell * 10, cell * 12, {10, 16, 36});
    // The column lines go down before the blocks, so they show only where the well is empty.
    for (int k = 1; k < 10; ++k)
        c.rect(wx + k * cell, wy, 1, cell * 12, {24, 34, 64});
    // Indexed by the digits of the stack, 0 to 6, and by the loose pieces, so changing the order
    // recolours both.
    const Rgb colours[] = {{0, 220, 230}, {250, 210, 40}, {170, 80, 240}, {60, 210, 90},
                           {240, 70, 70}, {50, 110, 250}, {250, 140, 30}};
    // These five rows fill well rows 7 to 11, the bottom of the twelve. A dot is an empty cell.
    const char* stack[5] = {"....22..11", "0...222.11", "0.66.33445", "0666333445", "01155.4455"};
    for (int r = 0; r < 5; ++r)
        for (int k = 0; k < 10; ++k)
            if (stack[r][k] != '.')
                c.block(wx + k * cell + 1, wy + (7 + r) * cell + 1, cell - 2, colours[stack[r][k] - '0']);
    // The falling T piece and its ghost below.
    for (auto [k, r] : std::vector<std::pair<int, int>>{{3, 2}, {4, 2}, {5, 2}, {4, 3}})
        c.block(wx + k * cell + 1, wy + r * cell + 1, cell - 2, colours[2]);
    // The ghost is the falling piece moved down three rows. Its stem at column 4, row 6 rests on
    // the filled cell at column 4, row 7, so changing the stack or the piece means working this
    // out again.
    for (auto [k, r] : std::vector<std::pair<int, int>>{{3, 5}, {4, 5}, {5, 5}, {4, 6}})
        c.rounded(wx + k * cell + 3, wy + r * cell + 3, cell - 6, cell - 6, 4, {80, 60, 120});
    // Next pieces on the right, a held piece on the left.
    c.rounded(540, 40, 140, 200, 14, {24, 36, 70});
    for (auto [k, r] : std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 0}, {3, 0}})
        c.block(560 + k * 24, 70 + r * 24, 22, colours[0]);
    for (auto [k, r] : std::vector<std::pair<int, int>>{{1, 0}, {2, 0}, {0, 1}, {1, 1}})
        c.block(570 + k * 24, 130 + r * 24, 22, colours[3]);
    for (auto [k, r] : std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {0, 1}, {1, 1}})
        c.block(586 + k * 24, 196 + r * 24 - 10, 22, colours[1]);
    c.rounded(48, 40, 140, 110, 14, {24, 36, 70});
    for (auto [k, r] : std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {1, 1}, {2, 1}})
        c.block(82 + k * 24, 70 + r * 24, 22, colours[5]);
}

// Divozarar: two painted armies facing each other over a green field.
void dadorerar(Canvas& c) {
    c.gradient(0, 0, OUT_W, 170, {120, 196, 255}, {200, 232, 255});
    c.gradient(0, 170, OUT_W, OUT_H - 170, {96, 178, 76}, {50, 120, 48});
    c.poly({{0, 190}, {160, 120}, {330, 180}, {520, 110}, {728, 170}, {728, 200}, {0, 200}}, {76, 150, 70});
    c.circle(620, 60, 30, {255, 236, 150});
    // Sizes are fractions of s, and (x, y) lies near the top of the head. The figure reaches from
    // about 0.4 s above y to 2 s below it, where the shadow ends.
    auto soldier = [&](float x, float y, float s, Rgb coat, bool facing_right) {
        c.circle(x + 2, y + s * 1.45f, s * 0.55f, {30, 70, 30}, 110); // shadow
        c.poly({{x - s * 0.45f, y + s * 1.4f},
                {x + s * 0.45f, y + s * 1.4f},
                {x + s * 0.3f, y + s * 0.35f},
                {x - s * 0.3f, y + s * 0.35f}},
               coat);
        c.circle(x, y + s * 0.1f, s * 0.32f, {250, 214, 180});
        c.rounded(x - s * 0.36f, y - s * 0.35f, s * 0.72f, s * 0.26f, s * 0.1f, coat);
        // Mirrors the spear, so each army carries it on the side facing the enemy.
        float d = facing_right ? 1.f : -1.f;
        c.line(x + d * s * 0.4f, y + s * 1.2f, x + d * s * 0.55f, y - s * 0.4f, s * 0.1f, {120, 90, 60});
        c.poly({{x + d * s * 0.55f, y - s * 0.4f},
                {x + d * s * 0.45f, y - s * 0.15f},
                {x + d * s * 0.65f, y - s * 0.15f}},
               {200, 200, 210});
    };
    const Rgb red{220, 60, 60}, blue{60, 100, 230};
    for (int row = 0; row < 3; ++row)
        for (int i = 0; i < 4; ++i) {
            // Nearer rows are larger, 22, 30 and 38, and are drawn later, so they overlap the rows
            // behind them.
            float s = 22 + row * 8;
            // The two armies mirror each other about the middle: each pair of x values adds up to
            // 728. The last soldier of the front row stands at 262 on the left and 466 on the
            // right.
            soldier(60 + i * 58 + row * 14, 200 + row * 52, s, red, true);
            soldier(668 - i * 58 - row * 14, 200 + row * 52, s, blue, false);
        }
    // A flag on each side and a paint brush stroke between them.
    c.line(40, 120, 40, 230, 5, {110, 80, 50});
    c.poly({{42, 122}, {100, 138}, {42, 156}}, red);
    c.line(688, 120, 688, 230, 5, {110, 80, 50});
    c.poly({{686, 122}, {628, 138}, {686, 156}}, blue);
    c.line(300, 330, 430, 300, 18, {250, 200, 60}, 230);
    // line() cuts its ends square, so a circle of half the stroke's width rounds each end.
    c.circle(300, 330, 9, {250, 200, 60}, 230);
    c.circle(430, 300, 9, {250, 200, 60}, 230);
}

// Sudoku: a 9 x 9 grid with given digits and a few pencilled notes.
void sudoku(Canvas& c) {
    c.gradient(0, 0, OUT_W, OUT_H, {236, 232, 220}, {214, 206, 190});
    // 364 is the middle of the poster, so the grid starts at x = 184. It is 360 high, which leaves
    // 24 above and below.
    const float cell = 40, gx = 364 - cell * 4.5f, gy = 24;
    // The dark square reaches 4 units beyond the paper drawn next and so forms the outer border.
    c.rect(gx - 4, gy - 4, cell * 9 + 8, cell * 9 + 8, {40, 46, 80});
    c.rect(gx, gy, cell * 9, cell * 9, {252, 250, 244});
    // The highlighted row and box of the selected cell.
    c.rect(gx, gy + 4 * cell, cell * 9, cell, {222, 232, 252});
    c.rect(gx + 3 * cell, gy + 3 * cell, cell * 3, cell * 3, {222, 232, 252});
    // Painted after the row and the box, which both contain this cell, so that its stronger tint
    // stays on top.
    c.rect(gx + 4 * cell, gy + 4 * cell, cell, cell, {190, 210, 250});
    for (int i = 1; i < 9; ++i) {
        // Every third line is a box border and is thicker. Half the width is taken off the
        // position below, so both kinds are centred on the cell edge.
        float w = i % 3 == 0 ? 3.f : 1.f;
        Rgb k = i % 3 == 0 ? Rgb{40, 46, 80} : Rgb{170, 176, 200};
        c.rect(gx + i * cell - w / 2, gy, w, cell * 9, k);
        c.rect(gx, gy + i * cell - w / 2, cell * 9, w, k);
    }
    // One string per row, with a dot for an empty cell. The two blue digits and the pencilled
    // notes below are placed by hand and must stay on dots.
    const char* givens[9] = {"53..7....", "6..195...", ".98....6.", "8...6...3", "4..8.3..1",
                             "7...2...6", ".6....28.", "...419..5", "....8..79"};
    for (int r = 0; r < 9; ++r)
        for (int k = 0; k < 9; ++k)
            if (givens[r][k] != '.')
                c.text(std::string(1, givens[r][k]), gx + k * cell + cell / 2, gy + r * cell + cell / 2, 28,
                       {40, 46, 80});
    c.text("5", gx + 4 * cell + cell / 2, gy + 4 * cell + cell / 2, 28, {50, 100, 220});
    c.text("2", gx + 2 * cell + cell / 2, gy + 1 * cell + cell / 2, 28, {50, 100, 220});
    c.text("1 4", gx + 0 * cell + cell / 2, gy + 2 * cell + 12, 12, {120, 126, 150});
    c.text("2 9", gx + 7 * cell + cell / 2, gy + 5 * cell + 12, 12, {120, 126, 150});
    // A pencil beside the grid.
    c.line(640, 330, 700, 120, 18, {245, 190, 60});
    // The first two points are the corners where line() ends the shaft: about (631, 328) and (649,
    // 332) for this slope and width. Moving the pencil means moving the tip as well.
    c.poly({{631, 327}, {649, 333}, {632, 362}}, {240, 210, 170});
    c.line(698, 127, 703, 110, 18, {230, 120, 130});
}

// Vavuzizov: the letter wheel under a small crossword.
void vavuzizov(Canvas& c) {
    c.gradient(0, 0, OUT_W, OUT_H, {255, 150, 90}, {190, 70, 130});
    // Crossword tiles: a word across and one down, some letters found.
    auto tile = [&](float x, float y, const char* letter) {
        // A null letter stands for a tile not yet found: it gets the duller colour and no text.
        c.rounded(x, y, 38, 38, 7, letter ? Rgb{255, 250, 240} : Rgb{250, 200, 180});
        if (letter) c.text(letter, x + 19, y + 20, 26, {150, 50, 90});
    };
    // STAR across, ART down from its A, and TEA across from that T, not found yet.
    const char* star[] = {"S", "T", "A", "R"};
    for (int i = 0; i < 4; ++i)
        tile(80 + i * 42, 60, star[i]);
    // Tiles are 38 wide and placed 42 apart. Column 2 is the A of the word across, so these two
    // letters continue downwards from it.
    tile(80 + 2 * 42, 60 + 42, "R");
    tile(80 + 2 * 42, 60 + 84, "T");
    tile(80 + 3 * 42, 60 + 84, nullptr);
    tile(80 + 4 * 42, 60 + 84, nullptr);
    tile(80 + 4 * 42, 60 + 126, nullptr);
    tile(80 + 4 * 42, 60 + 168, nullptr);
    // The wheel with its letters and a path being swiped.
    const float cx = 520, cy = 210, rad = 150;
    c.circle(cx, cy, rad, {255, 244, 236});
    c.ring(cx, cy, rad - 6, rad, {240, 200, 190});
    const char* letters[] = {"S", "T", "A", "R", "E"};
    float pos[5][2];
    for (int i = 0; i < 5; ++i) {
        // Starts at the top and goes clockwise in steps of 72 degrees. The first letter is at
        // (520, 110), the second at about (615, 179).
        float a = -PI / 2 + 2 * PI * i / 5;
        pos[i][0] = cx + 100 * std::cos(a);
        pos[i][1] = cy + 100 * std::sin(a);
    }
    // The path is drawn before the letter discs, which then hide the ends of its segments.
    c.line(pos[0][0], pos[0][1], pos[1][0], pos[1][1], 12, {230, 90, 120}, 220);
    c.line(pos[1][0], pos[1][1], pos[2][0], pos[2][1], 12, {230, 90, 120}, 220);
    for (int i = 0; i < 5; ++i) {
        // Must match the two segments above, which join letters 0, 1 and 2.
        bool on_path = i < 3;
        c.circle(pos[i][0], pos[i][1], 32, on_path ? Rgb{230, 90, 120} : Rgb{255, 244, 236});
        c.text(letters[i], pos[i][0], pos[i][1] + 2, 40, on_path ? Rgb{255, 255, 255} : Rgb{150, 50, 90});
    }
    // Shuffle arrows in the middle.
    c.ring(cx, cy, 18, 24, {240, 160, 150});
    // A small triangle over the right side of the ring, pointing down, turns the ring into an
    // arrow.
    c.poly({{cx + 16, cy - 4}, {cx + 30, cy - 4}, {cx + 23, cy + 8}}, {240, 160, 150});
}

// Roduze Dizuz: a marble over rolling hills as the sun sets, coins in the air.
void roduzedizuz(Canvas& c) {
    c.gradient(0, 0, OUT_W, OUT_H, {60, 40, 120}, {255, 150, 90});
    c.circle(560, 250, 70, {255, 210, 110});
    // The halo is wider than the sun and mostly transparent, so it glows around the disc and only
    // tints the disc itself.
    c.circle(560, 250, 90, {255, 190, 100}, 70);
    for (int i = 0; i < 18; ++i)
        c.circle(float((i * 151) % OUT_W), float((i * 41) % 140), 1.5f, {255, 240, 255}, 200);
    // Three bands of hills, far to near, from sampled sine waves.
    auto hills = [&](float base, float amp, float freq, float phase, Rgb col) {
        // Each band is cut into 120 upright slices that reach from the curve to the bottom edge,
        // and is sent to SDL in one call.
        std::vector<SDL_Vertex> v;
        SDL_Color k = c.col(col);
        const int n = 120;
        for (int i = 0; i < n; ++i) {
            float x0 = OUT_W * float(i) / n, x1 = OUT_W * float(i + 1) / n;
            auto y = [&](float x) {
                // The second, faster wave breaks up the regular look. Together they stay within
                // 1.4 times amp of base, so the first band lies between about 216 and 284.
                return base - amp * std::sin(x * freq + phase) -
                       amp * 0.4f * std::sin(x * freq * 2.3f + phase);
            };
            v.insert(v.end(),
                     {c.vert(x0, y(x0), k), c.vert(x1, y(x1), k), c.vert(x1, float(OUT_H), k),
                      c.vert(x0, y(x0), k), c.vert(x1, float(OUT_H), k), c.vert(x0, float(OUT_H), k)});
        }
        c.triangles(v);
    };
    // Filling down to the bottom edge makes the order matter: the far band must come first or it
    // would cover the nearer ones.
    hills(250, 24, 0.012f, 1.0f, {120, 70, 140});
    hills(300, 34, 0.009f, 2.2f, {70, 50, 110});
    hills(350, 40, 0.008f, 0.3f, {36, 28, 70});
    // The marble in flight with its trail, and coins ahead of it.
    for (int i = 0; i < 8; ++i)
        c.circle(150 + i * 18, 250 - i * 12 + i * i * 0.9f, 6 + i, {255, 255, 255},
                 std::uint8_t(30 + i * 12));
    c.circle(300, 175, 28, {40, 160, 240});
    c.circle(292, 166, 10, {180, 230, 255});
    for (int i = 0; i < 4; ++i) {
        // The squared term lifts the middle coins, giving heights of 168, 152, 152 and 168, an arc
        // in front of the marble.
        float x = 380 + i * 52, y = 150 + (i - 1.5f) * (i - 1.5f) * 8;
        c.circle(x, y, 14, {250, 200, 40});
        c.circle(x, y, 9, {255, 226, 110});
    }
}

// Averages each SS x SS block of the big canvas into one output pixel.
SDL_Surface* downsample(SDL_Surface* big) {
    // The caller owns the returned surface and frees it; null means that SDL could not create it.
    SDL_Surface* out = SDL_CreateRGBSurfaceWithFormat(0, OUT_W, OUT_H, 32, SDL_PIXELFORMAT_RGBA32);
    if (!out) return nullptr;
    const auto* src = static_cast<const std::uint8_t*>(big->pixels);
    auto* dst = static_cast<std::uint8_t*>(out->pixels);
    for (int y = 0; y < OUT_H; ++y)
        for (int x = 0; x < OUT_W; ++x)
            for (int ch = 0; ch < 4; ++ch) {
                int sum = 0;
                for (int dy = 0; dy < SS; ++dy)
                    for (int dx = 0; dx < SS; ++dx)
                        sum += src[(y * SS + dy) * big->pitch + (x * SS + dx) * 4 + ch];
                // Whole-number division rounds down: two samples of 255 and two of 0 add up to 510
                // and give 127. This is what softens the edges.
                dst[y * out->pitch + x * 4 + ch] = std::uint8_t(sum / (SS * SS));
            }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    // Wrong usage returns 2, while failures in the work itself return 1.
    if (argc != 3) {
        std::fprintf(stderr, "usage: posters <output folder> <bold font file>\n");
        return 2;
    }
    std::string out_dir = argv[1];
    if (TTF_Init() != 0) {
        std::fprintf(stderr, "posters: %s\n", TTF_GetError());
        return 1;
    }
    // The size given here is just a starting value, since Canvas::text sets its own before
    // rendering.
    TTF_Font* font = TTF_OpenFont(argv[2], 32);
    if (!font) {
        std::fprintf(stderr, "posters: cannot open %s: %s\n", argv[2], TTF_GetError());
        return 1;
    }
    // The slug becomes the file name and draw paints the picture, so a new poster needs one
    // function and one entry here.
    struct Poster {
        const char* slug;
        void (*draw)(Canvas&);
    } posters[] = {{"dezerodov", dezerodov}, {"ravivazuzav", ravivazuzav}, {"dadorerar", dadorerar},
                   {"sudoku", sudoku},       {"vavuzizov", vavuzizov},     {"roduzedizuz", roduzedizuz}};
    // A poster that cannot be saved is counted and the loop goes on, so one run reports each such
    // file. Failing to get a surface or a renderer ends the run at once.
    int failed = 0;
    for (const Poster& p : posters) {
        SDL_Surface* big = SDL_CreateRGBSurfaceWithFormat(0, W, H, 32, SDL_PIXELFORMAT_RGBA32);
        // The renderer stays null when the surface is null, so the one check below covers both.
        SDL_Renderer* r = big ? SDL_CreateSoftwareRenderer(big) : nullptr;
        if (!r) {
            std::fprintf(stderr, "posters: %s\n", SDL_GetError());
            return 1;
        }
        // Needed for the alpha arguments in Canvas: without blending, translucent shapes would
        // overwrite what lies beneath them.
        SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
        SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
        SDL_RenderClear(r);
        Canvas canvas{r, font};
        p.draw(canvas);
        // SDL may hold draw calls in a queue. Presenting carries them out, so it must come before
        // downsample reads the pixels.
        SDL_RenderPresent(r);
        SDL_Surface* small = downsample(big);
        std::string path = out_dir + "/" + p.slug + ".jpg";
        // The null test comes first, so a failed downsample is never passed to the JPEG writer. 90
        // is the JPEG quality.
        if (!small || IMG_SaveJPG(small, path.c_str(), 90) != 0) {
            std::fprintf(stderr, "posters: cannot write %s: %s\n", path.c_str(), SDL_GetError());
            ++failed;
        }
        // SDL_FreeSurface accepts null, so this also holds after a failed downsample. The renderer
        // draws into big and is therefore destroyed before it.
        SDL_FreeSurface(small);
        SDL_DestroyRenderer(r);
        SDL_FreeSurface(big);
    }
    // The font has to be closed before TTF_Quit shuts down the library it belongs to.
    TTF_CloseFont(font);
    TTF_Quit();
    // One unsaved poster is enough for a failing exit status, which lets a build step stop.
    return failed ? 1 : 0;
}
