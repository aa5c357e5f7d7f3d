// Raviva Zuzav's drawing: the ten colour themes that follow the level, the well's 200 cells (settled
// blocks, ghost, falling piece, the blink of cleared rows, the grey-out at the end), the border with
// its danger pulse, the hold and next previews, and every changing text with the popup and panels.
// These systems only read the game; each writes a node only when what it shows differs.
#include "app/games/ravivazuzav/ravivazuzav.hpp"
#include "engine/app/app.hpp"
#include "engine/window/window.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

namespace games::ravivazuzav {

using namespace engine;

// Turns the state in Play into node properties. cell_picture works out what the visible well
// should show, and draw_board compares that with the CellView kept on each cell entity and writes
// the cells that differ. draw_previews, update_hud and update_buttons recompute their values and
// leave the comparison to set_if_neq. The level picks the theme for the well, the previews and the
// popup's border through theme_for. draw_board and draw_previews return when the window or Play is
// absent, while the other two fetch their resources directly and need them in place.
const std::array<Theme, 10> THEMES{{
    {"Arcade", {0xF5C542, 0xF452A8, 0xD1AD1D, 0x02D5E1, 0x8BE86F, 0xE64849, 0x869AFE, 0xFEDCC6}},
    {"Lagoon", {0x0CD0CF, 0x5FEAAC, 0x08B49F, 0x39FAFF, 0xE3A54D, 0x098EA3, 0x65CCFE, 0xE8686A}},
    {"Sunset", {0xFFA586, 0xFFAF77, 0x8D80FC, 0xB7D3FE, 0xFE7480, 0xFFDBD1, 0xDAAA20, 0xC851BF}},
    {"Meadow", {0x7BCF62, 0xBDB43D, 0xD75849, 0x87D46F, 0x0C9DC3, 0x01E8EE, 0x04B690, 0xFFDEAE}},
    {"Candy", {0xFF9ECA, 0x07B2B6, 0xFED8E8, 0xE6A266, 0x5481CE, 0xE8ACF7, 0xDB7078, 0x8EE4A6}},
    {"Ember", {0xFEA58E, 0xC968E7, 0xFFC96E, 0xFF7389, 0xFFDBC9, 0xBDB503, 0xE8463A, 0x0AD6DB}},
    {"Glacier", {0x30CAFE, 0x8377C4, 0x71CBFF, 0x02A0AD, 0xE6D17C, 0x5BA5F1, 0xB4EBFF, 0x08C5BD}},
    {"Neon", {0xD3AAFF, 0x72FF74, 0xBDB503, 0x746EFF, 0xFFACA3, 0x0CA1A4, 0xFFBCF6, 0x04A9F7}},
    {"Orchard", {0xFDAA47, 0xFFC6A0, 0xFF7291, 0xC7F172, 0xD0AE2F, 0x7D72E3, 0xFFA1F4, 0xED674A}},
    {"Galaxy", {0xBFB1FF, 0xB6BCFF, 0xE166A3, 0xFFC6A0, 0x3FA5FE, 0xFED7F8, 0x00C4C8, 0x986DCA}},
}};

// Themes repeat every ten levels: level 1 takes the first, 10 the last, 11 the first again. Level
// 0 is treated as 1, as subtracting 1 from an unsigned 0 would wrap round to a huge number.
const Theme& theme_for(std::uint32_t level) {
    std::uint32_t l = std::max<std::uint32_t>(level, 1);
    return THEMES[(l - 1) % THEMES.size()];
}

// Takes red from the top byte, then green, then blue: 0xFF8000 becomes 255, 128, 0.
Color hex_colour(std::uint32_t rgb) {
    return Color::srgb8(int((rgb >> 16) & 255), int((rgb >> 8) & 255), int(rgb & 255));
}

// Codes 1 to 7 are the piece kinds plus one and index the theme directly, since entry 0 is the
// border accent. Code 8 is the grey of a finished game, and the rest, such as the 9 used for
// blinking rows, come out white.
Color code_colour(const Theme& theme, std::uint8_t code) {
    if (code >= 1 && code <= 7) return hex_colour(theme.colours[code]);
    if (code == 8) return colour::GREY;
    return colour::WHITE;
}

namespace {

constexpr std::uint8_t EMPTY = 0, FILLED = 1, GHOST = 2;
// The board's top two rows lie above the visible well, so board row r is drawn as picture row r -
// 2.
constexpr std::int32_t HIDDEN_ROWS = 2;

// Nearest whole number, halves away from zero.
float round_half_away(float v) {
    return std::round(v);
}

} // namespace

// Layers the picture from back to front: settled blocks, then blinking rows, or else the ghost and
// the falling piece. It works from Play alone and changes nothing, so it can run on every frame.
CellPicture cell_picture(const Play& play) {
    CellPicture pic{};
    const rules::Stack& s = play.stack;
    // While a clear effect runs, the picture comes from the board stored with the effect and not
    // from the live stack, so the rows being cleared are looked up in the board they belong to.
    const rules::Board& source = play.clear_fx ? play.clear_fx->board : s.board;
    // The stack greys from the bottom row up in the moments after the end.
    float g = play.over_shown ? 20.0f * std::max(1.0f - play.over_secs / GREY_SECS, 0.0f) : 20.0f;
    for (std::int32_t r = HIDDEN_ROWS; r < rules::HEIGHT; ++r)
        for (std::int32_t c = 0; c < rules::WIDTH; ++c) {
            std::uint8_t v = source[std::size_t(r * rules::WIDTH + c)];
            if (v == 0) continue;
            std::int32_t vis = r - HIDDEN_ROWS;
            // g falls from 20 to 0 over GREY_SECS, and rows at or below it turn grey. Halfway
            // through, g is 10, so picture rows 10 to 19 are grey and 0 to 9 keep their colours.
            pic[std::size_t(vis * 10 + c)] = CellPic{FILLED, float(vis) < g ? v : std::uint8_t(8)};
        }
    if (play.clear_fx) {
        const ClearFx& fx = *play.clear_fx;
        // Lit in phases 0, 2 and 4 of six equal phases of the effect.
        if (!fx.rows.empty() && int(std::floor(fx.elapsed / CLEAR_SECS * 6)) % 2 == 0)
            for (std::uint32_t r : fx.rows)
                if (r >= std::uint32_t(HIDDEN_ROWS) && r < std::uint32_t(rules::HEIGHT))
                    for (std::int32_t c = 0; c < 10; ++c)
                        pic[std::size_t((std::int32_t(r) - HIDDEN_ROWS) * 10 + c)] = CellPic{FILLED, 9};
        // No ghost or falling piece is drawn during the clear effect; they would belong to the
        // live stack and not to the board shown here.
        return pic;
    }
    // Once the game is over the last piece is no longer drawn as a falling one, and no ghost is
    // looked for.
    if (!s.active || s.over) return pic;
    const rules::Active& a = *s.active;
    // The ghost is a copy of the active piece, lowered while one more step still fits. The real
    // piece stays where it is.
    rules::Active ghost = a;
    while (s.fits(ghost.kind, ghost.rot, ghost.x, ghost.y + 1))
        ++ghost.y;
    std::uint8_t code = std::uint8_t(a.kind + 1);
    for (rules::Block b : ghost.blocks())
        if (b.y >= HIDDEN_ROWS && b.y < rules::HEIGHT && b.x >= 0 && b.x < rules::WIDTH) {
            CellPic& e = pic[std::size_t((b.y - HIDDEN_ROWS) * 10 + b.x)];
            // The ghost takes empty cells and leaves settled blocks alone. The falling piece is
            // drawn after it and overwrites it where the two overlap near the landing.
            if (e.state == EMPTY) e = CellPic{GHOST, code};
        }
    // Blocks still in the hidden rows are skipped; without this test their picture index would be
    // negative.
    for (rules::Block b : a.blocks())
        if (b.y >= HIDDEN_ROWS && b.y < rules::HEIGHT && b.x >= 0 && b.x < rules::WIDTH)
            pic[std::size_t((b.y - HIDDEN_ROWS) * 10 + b.x)] = CellPic{FILLED, code};
    return pic;
}

// Scans from the top, so the first filled cell gives the height of the stack. Row 7 means 15 rows,
// 0.75 of the visible 20, which is danger; row 8 means 14, exactly 0.7, which is not. An empty
// board is not in danger.
bool in_danger(const rules::Board& board) {
    for (std::size_t i = 0; i < board.size(); ++i)
        if (board[i] != 0) return float(22 - std::int32_t(i / 10)) / 20.0f > 0.7f;
    return false;
}

// ------------------------------------------------------------ the well

void draw_board(World& w) {
    const Window* window = w.try_resource<Window>();
    const Play* play = w.try_resource<Play>();
    if (!window || !play) return;
    float cell = screen_sizes(window->width, window->height).cell;
    // The proportions follow the cell size: a cell of 30 gives an inset of 4 (3.6 rounded), a
    // ghost border of 2.4 and a block border of 5 (4.8 rounded). The minimum of 1 keeps the
    // borders visible on small cells.
    float ghost_inset = round_half_away(cell * 0.12f);
    float ghost_border = std::max(cell * 0.08f, 1.0f);
    float block_border = std::max(round_half_away(cell * 0.16f), 1.0f);
    std::uint32_t level = play->stack.level;
    const Theme& theme = theme_for(level);

    CellPicture pic = cell_picture(*play);
    for (auto [e, view] : w.query<CellView>()) {
        if (view.index >= pic.size()) continue;
        CellPic p = pic[view.index];
        // CellView remembers what the cell last showed. The level is compared too, because a new
        // level brings a new theme even when the code stays the same. For an empty cell the code
        // does not matter.
        if (p.state == view.state && level == view.level && (p.state == EMPTY || p.code == view.code))
            continue;
        w.set_if_neq(e, CellView{view.index, level, p.state, p.code});
        const Node* old = w.get<Node>(e);
        // Starts from the existing node so that fields not set here, such as those from the
        // screen's build, are kept.
        Node n = old ? *old : Node{};
        if (p.state == EMPTY) {
            n.display = Display::None;
        } else if (p.state == FILLED) {
            Color c = code_colour(theme, p.code);
            n.display = Display::Flex;
            // Clears the inset that the cell may still have from showing a ghost.
            n.left = n.right = n.top = n.bottom = px(0);
            n.border = UiRect::all(px(block_border));
            w.set_if_neq(e, BackgroundColor{c});
            w.set_if_neq(e, BorderColor::all(colour::rim(c)));
        } else {
            Color c = code_colour(theme, p.code);
            n.display = Display::Flex;
            n.left = n.right = n.top = n.bottom = px(ghost_inset);
            n.border = UiRect::all(px(ghost_border));
            // Just the border of a ghost cell is drawn; the fill is cleared because the cell may
            // have held a solid block before.
            w.set_if_neq(e, BackgroundColor{Color{0, 0, 0, 0}});
            w.set_if_neq(e, BorderColor::all(ui::with_alpha(c, 0.55f)));
        }
        w.set_if_neq(e, n);
    }

    // The border pulses between the accent and halfway to white while the stack is high.
    Color accent = hex_colour(theme.colours[0]);
    if (!play->over_shown && in_danger(play->stack.board)) {
        float s = float(w.resource<Time>().elapsed_secs());
        // The sine is moved into 0 to 1 and halved, so f swings between 0 and 0.5, about once
        // every 0.9 seconds. At its peak a channel of 0.4 reaches 0.4 + 0.6 * 0.5 = 0.7.
        float f = (std::sin(7 * s) * 0.5f + 0.5f) * 0.5f;
        accent = Color{accent.r + (1 - accent.r) * f, accent.g + (1 - accent.g) * f,
                       accent.b + (1 - accent.b) * f, 1};
    }
    for (Entity e : w.query<Well>().entities()) {
        w.set_if_neq(e, BorderColor::all(accent));
        // Keeps the shadow's offsets and blur and replaces its colour, so the glow pulses together
        // with the border.
        BoxShadow shadow = w.get<BoxShadow>(e) ? *w.get<BoxShadow>(e) : BoxShadow{};
        shadow.color = ui::with_alpha(accent, 0.45f);
        w.set_if_neq(e, shadow);
    }
}

// ------------------------------------------------------------ previews

namespace {
// The spawn orientation of each kind (x right, y down), in the rules' cell order.
constexpr std::array<std::array<rules::Block, 4>, 7> PREVIEW_CELLS{{
    {{{0, 1}, {1, 1}, {2, 1}, {3, 1}}},
    {{{1, 0}, {2, 0}, {1, 1}, {2, 1}}},
    {{{1, 0}, {0, 1}, {1, 1}, {2, 1}}},
    {{{1, 0}, {2, 0}, {0, 1}, {1, 1}}},
    {{{0, 0}, {1, 0}, {1, 1}, {2, 1}}},
    {{{0, 0}, {0, 1}, {1, 1}, {2, 1}}},
    {{{2, 0}, {0, 1}, {1, 1}, {2, 1}}},
}};
} // namespace

// Each PreviewBlock entity is one of the four blocks of a preview, and its slot and block numbers
// choose what it shows. The work is skipped unless the game or the preview entities changed.
void draw_previews(World& w) {
    const Window* window = w.try_resource<Window>();
    if (!window || !w.has_resource<Play>()) return;
    // A fresh build's blocks count as a change too, so a rebuilt screen shows its previews at once.
    if (!w.resource_changed<Play>() && !w.any_changed<PreviewBlock>()) return;
    const Play& play = w.resource<Play>();
    const rules::Stack& s = play.stack;
    float p = screen_sizes(window->width, window->height).preview;
    // The second and third next pieces are drawn at 85 percent, floored to whole pixels: 20
    // becomes 17.
    float small = std::floor(p * 0.85f);
    const Theme& theme = theme_for(s.level);
    // Upcoming pieces are computed from the seed and their position in the sequence, so looking
    // ahead does not advance the game.
    std::array<std::uint8_t, 3> next{rules::piece_at(s.seed, s.next), rules::piece_at(s.seed, s.next + 1),
                                     rules::piece_at(s.seed, s.next + 2)};

    for (auto [e, pb] : w.query<PreviewBlock>()) {
        std::optional<std::uint8_t> kind;
        float f = p;
        float alpha = 1;
        if (pb.next) {
            kind = next[std::min<std::size_t>(pb.slot, 2)];
            if (pb.slot > 0) f = small;
        } else {
            kind = s.hold;
            // A hold that has already been used is dimmed, while the held piece stays visible.
            if (s.hold_used) alpha = 0.35f;
        }
        const Node* old = w.get<Node>(e);
        Node n = old ? *old : Node{};
        // Covers an empty hold, and also keeps a kind outside 0 to 6 from indexing PREVIEW_CELLS.
        if (!kind || *kind >= 7) {
            n.display = Display::None;
            w.set_if_neq(e, n);
            continue;
        }
        const auto& cells = PREVIEW_CELLS[*kind];
        // Finds the extent of the shape. Every preview shape has a block in row 1 and none below
        // it, so the top row alone gives the height, 2 - ymin.
        std::int32_t xmin = 3, xmax = 0, ymin = 1;
        for (rules::Block b : cells) {
            xmin = std::min(xmin, b.x);
            xmax = std::max(xmax, b.x);
            ymin = std::min(ymin, b.y);
        }
        rules::Block b = cells[std::min<std::size_t>(pb.block, 3)];
        n.display = Display::Flex;
        // Centres the shape in a box 4.4 blocks wide and 3 high, measured in full-size blocks even
        // for the smaller pieces. With p = f = 20, the four-wide kind 0 starts at (88 - 80) / 2 =
        // 4 and its single row lies at 20.
        n.left = px((p * 4.4f - f * float(xmax - xmin + 1)) * 0.5f - f * float(xmin) + f * float(b.x));
        n.top = px((p * 3 - f * float(2 - ymin)) * 0.5f - f * float(ymin) + f * float(b.y));
        n.width = n.height = px(f);
        w.set_if_neq(e, n);
        // One is added because entry 0 of the theme is the accent; the same shift gives the codes
        // in the well.
        Color c = ui::with_alpha(hex_colour(theme.colours[*kind + 1]), alpha);
        w.set_if_neq(e, BackgroundColor{c});
        w.set_if_neq(e, BorderColor::all(colour::rim(c)));
    }
}

// ------------------------------------------------------------ texts and panels

namespace {

// Fully visible for 0.84 s, then fading out until the popup's end.
float popup_fade(const Play& play) {
    // Without a popup the fade is 0, which makes its texts and box transparent. At 1.12 s the fade
    // is 0.5, and at 1.4 s it reaches 0.
    if (!play.popup) return 0;
    float t = play.popup->elapsed;
    return std::clamp(1.0f - std::max((t - 0.84f) / 0.56f, 0.0f), 0.0f, 1.0f);
}

} // namespace

// Gives each text entity its content by role, then sets the popup box and the panels that cover
// the well. It runs through all of them each time, and set_if_neq keeps unchanged components from
// being marked as changed.
void update_hud(World& w) {
    const Play& play = w.resource<Play>();
    const rules::Stack& s = play.stack;
    std::uint32_t best = w.resource<Best>().value;
    float fade = popup_fade(play);
    // The final texts and the panel wait until OVER_PANEL_SECS after the end, which leaves the
    // well in view until then.
    bool over_texts = play.over_shown && play.over_secs >= OVER_PANEL_SECS;

    for (auto [e, txt] : w.query<Txt>()) {
        // A value left unset means the entity keeps its present text or colour. That is how the
        // popup's texts stay as they were after the popup is gone, invisible through the fade.
        std::optional<std::string> text;
        std::optional<Color> colour;
        switch (txt.role) {
        case TxtRole::LevelValue:
            text = std::to_string(s.level);
            break;
        case TxtRole::RowsValue:
            text = std::to_string(s.lines);
            break;
        case TxtRole::ScoreValue:
            text = std::to_string(s.score);
            break;
        case TxtRole::BestValue:
            // The best score rises with the running score as soon as it is passed, without waiting
            // for the game to end.
            text = std::to_string(std::max(best, s.score));
            break;
        case TxtRole::Countdown:
            if (play.countdown > 0) {
                // Rounding up shows 3 from just above 2 seconds to 3, so the last number shown is
                // 1 and not 0.
                text = std::to_string(int(std::ceil(play.countdown)));
                colour = ui::LIGHT_TEXT;
            } else if (play.since_go < GO_SECS) {
                text = "Go!";
                // Fades from opaque to clear over GO_SECS; after that the text is emptied.
                colour = ui::with_alpha(ui::ACCENT, 1 - play.since_go / GO_SECS);
            } else {
                text = "";
            }
            break;
        case TxtRole::PopTitle:
            if (play.popup) text = play.popup->title;
            colour = ui::with_alpha(ui::LIGHT_TEXT, fade);
            break;
        case TxtRole::PopDetail:
            if (play.popup) text = play.popup->detail;
            colour = ui::with_alpha(ui::MUTED_TEXT, fade);
            break;
        case TxtRole::OverStats:
            if (over_texts) text = fmt::format("{} rows \u00b7 {} points", s.lines, s.score);
            break;
        case TxtRole::OverBest:
            if (over_texts)
                text =
                    play.new_best ? std::string("New best score!") : fmt::format("Best this time: {}", best);
            break;
        case TxtRole::OverOutcome:
            if (over_texts) text = play.outcome;
            break;
        case TxtRole::PauseLabel:
            text = play.paused ? "Resume" : "Pause";
            break;
        case TxtRole::PauseIcon:
            text = play.paused ? "\uE3D0" : "\uE39E";
            break;
        }
        if (text) w.set_if_neq(e, Text{*text});
        if (colour) w.set_if_neq(e, TextColor{*colour});
    }

    const Theme& theme = theme_for(s.level);
    for (Entity e : w.query<PopBox>().entities()) {
        // The popup is taken out of the layout when there is none, and also once the game is over,
        // so that it does not lie over the final panel.
        Display display = !play.popup || play.over_shown ? Display::None : Display::Flex;
        if (const Node* n = w.get<Node>(e); n && n->display != display) {
            Node changed = *n;
            changed.display = display;
            w.set_if_neq(e, changed);
        }
        w.set_if_neq(e, BackgroundColor{ui::with_alpha(colour::NIGHT, 0.85f * fade)});
        w.set_if_neq(e, BorderColor::all(ui::with_alpha(hex_colour(theme.colours[0]), fade)));
    }
    // The end of the game takes precedence, so a game that is both paused and over does not show
    // the pause panel.
    Visibility paused = play.paused && !play.over_shown ? Visibility::Inherited : Visibility::Hidden;
    for (Entity e : w.query<PausedPanel>().entities())
        w.set_if_neq(e, paused);
    // The exact opposite of the pause panel: the cells are hidden while it shows, so the stack
    // cannot be studied during a pause.
    Visibility cells = paused == Visibility::Hidden ? Visibility::Inherited : Visibility::Hidden;
    for (Entity e : w.query<CellBack>().entities())
        w.set_if_neq(e, cells);
    Visibility over = over_texts ? Visibility::Inherited : Visibility::Hidden;
    for (Entity e : w.query<OverPanel>().entities())
        w.set_if_neq(e, over);
}

// Colours the buttons from the state in Controls. The command number indexes held and flash
// directly, so each Ctl needs a command within both.
void update_buttons(World& w) {
    const Controls& c = w.resource<Controls>();
    bool over = w.resource<Play>().over_shown;
    for (auto [e, ctl] : w.query<Ctl>()) {
        std::uint8_t k = ctl.command;
        if (k == cmd::PAUSE) w.set_if_neq(e, over ? Visibility::Hidden : Visibility::Inherited);
        // A running flash counts as pressed too, so a button can show the pressed colour while it
        // is not being held.
        bool pressed = c.held[k] || c.flash[k] > 0;
        Color idle, down;
        if (k == cmd::DROP || k == cmd::RESUME || k == cmd::PLAY_AGAIN) {
            idle = ui::GREEN;
            down = colour::GREEN_PRESSED;
        } else if (k == cmd::HOLD) {
            idle = ui::PANEL;
            down = colour::BUTTON_PRESSED;
        } else {
            idle = ui::FACE;
            down = colour::BUTTON_PRESSED;
        }
        w.set_if_neq(e, BackgroundColor{pressed ? down : idle});
    }
}

} // namespace games::ravivazuzav
