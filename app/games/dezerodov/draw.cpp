// Painting the Dezerodov screen from `Play` every frame: board cells with the carried shape's preview,
// clear bursts, landings and the end-of-game grey-out; the tray minis; the score, best, combo and hint
// texts; banners and popups; the board shake; and the redraw requests while anything moves.
// Every write compares first, so an idle screen changes nothing.
#include "app/games/dezerodov/dezerodov.hpp"
#include "app/shell/pieces.hpp"
#include "app/shell/screens.hpp"
#include "engine/window/window.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

namespace games::dezerodov {

using namespace engine;

namespace {

// Derives each frame's look from start times stored in Play and the current clock, so animations
// have no per-frame counters and survive uneven frame rates. update_board_wrap is the part that
// changes Play: it expires effects, advances the shown score, fires due banners and hands over to
// end_of_game_step. draw_board, sync_tray and update_hud only read Play and write components.
// Popups live on their own entities, made by spawn_popup and moved, faded and removed by
// animate_popups. pace_redraw keeps frames coming while one of these effects is running, so its
// durations must cover those used in the drawing code.
const Color CELL_EMPTY = Color::srgb8(28, 33, 54);
const Color WHITE{1, 1, 1, 1};
const Color BLACK{0, 0, 0, 1};
const Color CLEAR{0, 0, 0, 0};

float clamp01(float v) {
    return std::clamp(v, 0.f, 1.f);
}

} // namespace

Color palette(std::uint8_t color) {
    static const Color P[7] = {
        Color::srgb8(255, 107, 107), Color::srgb8(255, 169, 77), Color::srgb8(255, 217, 61),
        Color::srgb8(76, 217, 138),  Color::srgb8(79, 179, 255), Color::srgb8(157, 123, 255),
        Color::srgb8(255, 122, 198),
    };
    // Out-of-range values are pulled in rather than read past the table: 0 gives the first colour,
    // 9 the seventh.
    int i = std::clamp(int(color), 1, 7);
    return P[i - 1];
}

// Blends red, green and blue only; alpha stays that of the first colour. That lets bevel give a
// translucent preview cell a border of the same translucency.
Color mix(Color a, Color b, float f) {
    return Color{a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f, a.a};
}

BorderColor bevel(Color k) {
    return BorderColor{mix(k, WHITE, 0.35f), k, mix(k, BLACK, 0.22f), k};
}

void spawn_popup(World& w, const std::vector<PopupLine>& lines, bool big, float now, float duration) {
    auto layer = w.query<PopupLayer>().single();
    // Without a popup layer the popup is dropped, not queued for later.
    if (!layer) return;
    const auto& fonts = w.resource<shell::Fonts>();
    Node node;
    node.position_type = PositionType::Absolute;
    node.flex_direction = FlexDirection::Column;
    node.align_items = AlignItems::Center;
    Entity popup = w.spawn(std::move(node), UiTransform{}, Pickable::IGNORE(), Popup{now, duration, big});
    w.set_parent(popup, std::get<0>(*layer));
    for (const PopupLine& line : lines) {
        ui::TextElement t = ui::text_bundle(line.text, fonts.bold, line.size, line.color);
        t.font.line_height = LineHeight::RelativeToFont(1.0f);
        // Fade keeps the line's original colour, because animate_popups overwrites TextColor each
        // frame and needs an unchanged base to scale from.
        Entity e = w.spawn(std::move(t.text), std::move(t.font), t.color, t.pickable, Fade{line.color},
                           TextShadow{Vec2{0, 2}, Color{0, 0, 0, 0.5f}});
        w.set_parent(e, popup);
    }
}

void update_board_wrap(World& w) {
    auto wrap = w.query<BoardWrap>().single();
    auto layer = w.query<PopupLayer>().single();
    // Returning this early leaves Play untouched, so queued banners wait and effects do not expire
    // until the board nodes exist.
    if (!wrap || !layer) return;
    float now = now_of(w);
    auto& play = w.resource_mut<Play>();
    // These lifetimes match the animation lengths in draw_board, 0.5 s for a burst and 0.3 s for a
    // landing. Shortening one here alone would cut its animation off.
    std::erase_if(play.bursts, [&](const Burst& b) { return b.at + 0.5f <= now; });
    std::erase_if(play.lands, [&](const Land& l) { return l.at + 0.3f <= now; });
    if (play.score_roll) {
        const ScoreRoll& r = *play.score_roll;
        // A roll without length jumps straight to its end, which also avoids dividing by zero.
        // Otherwise the score eases out cubically: from 100 to 200, halfway through the time it
        // already shows 187.5.
        float k = r.length > 0 ? clamp01((now - r.start) / r.length) : 1.f;
        play.shown_score = r.from + (r.to - r.from) * (1 - (1 - k) * (1 - k) * (1 - k));
        if (k >= 1) play.score_roll.reset();
    }
    std::vector<Show> due;
    // Due banners leave the queue before they are spawned, so each appears once.
    std::erase_if(play.shows, [&](const std::pair<float, Show>& s) {
        if (s.first > now) return false;
        due.push_back(s.second);
        return true;
    });
    for (Show kind : due) {
        static const char* TITLES[3] = {"Cross!", "Perfect!", "Cleared!"};
        static const Color COLORS[3] = {Color::srgb8(196, 177, 255), Color::srgb8(245, 197, 66),
                                        Color::srgb8(124, 200, 255)};
        static const int BONUS[3] = {300, 100, 450};
        // Kinds above 2 use the last entry, keeping the three tables in bounds.
        int i = std::min<int>(kind, 2);
        spawn_popup(w, {{TITLES[i], 52, COLORS[i]}, {fmt::format("+{}", BONUS[i]), 26, ui::LIGHT_TEXT}}, true,
                    now, 1.3f);
    }
    Vec2 offset{0, 0};
    if (play.shake) {
        // Stronger shakes last longer and reach further: strength 1 gives 0.4 s and 6 px, strength
        // 2 gives 0.5 s and 10 px. The amplitude falls linearly to zero, with vertical movement
        // half the horizontal.
        float d = 0.3f + 0.1f * play.shake->strength;
        float q = (now - play.shake->start) / d;
        if (q >= 1) {
            play.shake.reset();
        } else {
            float amp = (play.shake->strength <= 1 ? 6.f : 10.f) * (1 - q);
            offset = Vec2{std::sin(40 * q) * amp, std::cos(31 * q) * amp * 0.5f};
        }
    }
    Entity wrap_e = std::get<0>(*wrap);
    // Starts from the existing transform so that its other fields survive. After the shake ends,
    // the zero offset puts the board back in place.
    UiTransform t = w.get<UiTransform>(wrap_e) ? *w.get<UiTransform>(wrap_e) : UiTransform{};
    t.translation = offset;
    w.set_if_neq(wrap_e, t);
    end_of_game_step(w, play, now);
}

void draw_board(World& w) {
    const auto& play = w.resource<Play>();
    const Metrics& m = w.resource<Metrics>();
    float now = now_of(w);
    // Outline width scales with the cell but never drops under 2 px: a side of 80 gives 4, a side
    // of 24 gives 1.2, rounded to 1 and raised to 2.
    float o = std::max(round_half_away(0.05f * m.cell), 2.f);
    std::array<std::array<bool, rules::COLS>, rules::ROWS> ghost{}, clear{};
    if (play.carry && play.carry->target) {
        int tr = int(play.carry->target->first), tc = int(play.carry->target->second);
        // The indices are not checked here; this relies on target being set only where the whole
        // shape fits on the board.
        for (const rules::Cell& c : play.carry->shape->cells)
            ghost[tr + c.row][tc + c.col] = true;
        // Asks the rules which lines the drop would complete, so the preview marks exactly those
        // rows and columns before anything is placed.
        rules::ClearedLines lines = rules::lines_after(play.state.grid, *play.carry->shape, tr, tc);
        for (int r : lines.rows)
            for (int c = 0; c < rules::COLS; ++c)
                clear[r][c] = true;
        for (int c : lines.cols)
            for (int r = 0; r < rules::ROWS; ++r)
                clear[r][c] = true;
    }
    for (auto [e, cell] : w.query<CellNode>()) {
        unsigned r = cell.row, k = cell.col;
        if (r >= unsigned(rules::ROWS) || k >= unsigned(rules::COLS)) continue;
        std::uint8_t n = play.state.grid[r][k];
        Color colour = CELL_EMPTY;
        bool plain = false;
        float sx = 1, sy = 1;
        const Burst* burst = nullptr;
        // The loop does not stop at a match, so the burst queued last wins when a cell has
        // several.
        for (const Burst& b : play.bursts)
            if (b.row == r && b.col == k) burst = &b;
        if (n != 0) {
            colour = palette(n);
            if (play.state.over && play.dim_at) {
                // The grey-out sweeps down and across: the cell at row 2, column 4 waits 0.14 +
                // 0.06 = 0.20 s and then fades for 0.4 s. The clamp keeps cells in full colour
                // until their turn comes.
                float q = clamp01((now - *play.dim_at - 0.07f * float(r) - 0.015f * float(k)) / 0.4f);
                Color p = palette(n);
                // Weighted brightness, darkened to 55%, so different piece colours keep slightly
                // different greys.
                float g = (0.3f * p.r + 0.59f * p.g + 0.11f * p.b) * 0.55f;
                colour = mix(p, Color{g, g, g, 1}, q);
                sx = sy = 1 - 0.08f * q;
            }
            for (const Land& l : play.lands)
                if (l.row == r && l.col == k) {
                    float u = clamp01((now - l.at) / 0.3f);
                    // A squash on landing: it starts 1.18 wide and 0.82 high, swings to 0.94 by
                    // 1.06 at 55% of the time, and settles at 1 by 1. It multiplies the scale, so
                    // it combines with the grey-out shrink.
                    float s = u < 0.55f ? 1.18f - 0.24f * u / 0.55f : 0.94f + 0.06f * (u - 0.55f) / 0.45f;
                    sx *= s;
                    sy *= 2 - s;
                }
        } else if (burst) {
            // Bursts are drawn only on empty cells, so a refilled cell shows its new piece. A
            // burst whose start lies ahead has u = 0 and keeps the old colour at full size, which
            // lets cleared cells vanish in sequence. The cell then swells to 1.22 at the white
            // flash's peak, eases to 1.05 and shrinks to nothing.
            float u = clamp01((now - burst->at) * 2);
            float scale, flash;
            if (u < 0.25f) {
                scale = 1 + 0.88f * u;
                flash = 4 * u;
            } else if (u < 0.55f) {
                scale = 1.22f - 0.17f * (u - 0.25f) / 0.3f;
                flash = 1 - (u - 0.25f) / 0.3f;
            } else {
                scale = 1.05f * (1 - (u - 0.55f) / 0.45f);
                flash = 0;
            }
            colour = mix(palette(burst->color), WHITE, 0.6f * flash);
            sx = sy = scale;
        } else if (ghost[r][k]) {
            colour = palette(play.carry->color);
            colour.a = 0.45f;
        } else {
            plain = true;
        }
        if (clear[r][k] && !plain) {
            // Moves all four channels 30% towards opaque white. A preview cell in a line about to
            // clear goes from alpha 0.45 to 0.615, so it shows more strongly.
            colour = Color{colour.r + (1 - colour.r) * 0.3f, colour.g + (1 - colour.g) * 0.3f,
                           colour.b + (1 - colour.b) * 0.3f, colour.a + (1 - colour.a) * 0.3f};
        }
        if (const UiTransform* t = w.get<UiTransform>(e)) {
            if (!(t->scale == Vec2{sx, sy})) {
                // Changes only the scale, preserving the translation and rotation already on the
                // node.
                UiTransform next = *t;
                next.scale = Vec2{sx, sy};
                w.set_if_neq(e, next);
            }
        } else {
            w.set_if_neq(e, UiTransform{Vec2{0, 0}, 0, Vec2{sx, sy}});
        }
        w.set_if_neq(e, BackgroundColor{colour});
        w.set_if_neq(e, plain ? BorderColor::all(CELL_EMPTY) : bevel(colour));
        w.set_if_neq(e, clear[r][k] ? Outline{o, -o, Color{1, 1, 1, 0.85f}} : Outline{0, -o, CLEAR});
    }
}

void sync_tray(World& w) {
    const auto& play = w.resource<Play>();
    float T = w.resource<Metrics>().tray;
    float now = now_of(w);
    float S = round_half_away(0.52f * T);
    for (auto [slot_e, slot] : w.query<TraySlot>()) {
        unsigned i = slot.index;
        if (i > 2) continue;
        const auto& entry = play.state.tray[i];
        const auto& kids = w.children(slot_e);
        Entity mini = !kids.empty() && w.has<Mini>(kids[0]) ? kids[0] : NO_ENTITY;
        const Mini* have = mini.is_null() ? nullptr : w.get<Mini>(mini);
        // A mini is reused only while shape, colour and tray size all match. Shapes are compared
        // by address, so equal cells in another Shape object still cause a rebuild. Exact float
        // comparison works because size is a stored copy of the tray size.
        bool keep =
            entry && have && have->shape == entry->shape && have->color == entry->color && have->size == T;
        if (keep) {
            float p = clamp01((now - play.tray_in[i]) / 0.45f);
            float q = p - 1;
            // Drops in from 40 px below with a slight overshoot: the scale runs from 0.3 at p = 0
            // to about 1.07 near p = 0.58, then back to 1 at p = 1.
            float scale = 0.7f * (1 + 2.7f * q * q * q + 1.7f * q * q) + 0.3f;
            w.set_if_neq(mini, UiTransform{Vec2{0, (1 - p) * 40}, 0, Vec2{scale, scale}});
            float a;
            // The carried piece is made invisible rather than removed, so putting it back needs no
            // rebuild. Pieces that fit somewhere fade in from 0.2 to full; those that fit nowhere
            // stay at 0.3 as a sign that they cannot be played now.
            if (play.carry && play.carry->slot == i)
                a = 0;
            else if (rules::fits_anywhere(play.state.grid, *entry->shape))
                a = std::max(p, 0.2f);
            else
                a = 0.3f;
            Color k = palette(entry->color);
            k.a = a;
            BorderColor b = bevel(k);
            for (Entity c : std::vector<Entity>(w.children(mini))) {
                w.set_if_neq(c, BackgroundColor{k});
                w.set_if_neq(c, b);
            }
            continue;
        }
        // Runs when the slot was emptied or its piece changed. The children are copied first
        // because despawning alters the list.
        if (have || entry)
            for (Entity c : std::vector<Entity>(kids))
                w.despawn(c);
        if (!entry) continue;
        const rules::Shape& shape = *entry->shape;
        auto [rows, cols] = shape_box(shape);
        Node node;
        // Cells sit S + 2 apart, and the last one needs no gap. With a tray size of 40, S is 21
        // and three columns take 3 * 23 - 2 = 67 px.
        node.width = px((S + 2) * float(cols) - 2);
        node.height = px((S + 2) * float(rows) - 2);
        // Starts at the scale the drop-in begins with and with clear cells; the next run finds a
        // matching mini and gives it colour and motion.
        Entity m = w.spawn(std::move(node), UiTransform{Vec2{0, 0}, 0, Vec2{0.3f, 0.3f}}, Pickable::IGNORE(),
                           Mini{&shape, entry->color, T});
        w.set_parent(m, slot_e);
        for (const rules::Cell& c : shape.cells) {
            Node cn;
            cn.position_type = PositionType::Absolute;
            cn.left = px((S + 2) * float(c.col));
            cn.top = px((S + 2) * float(c.row));
            cn.width = px(S);
            cn.height = px(S);
            cn.border = UiRect::ltrb(px(0), px(std::max(round_half_away(0.07f * S), 2.f)), px(0),
                                     px(std::max(round_half_away(0.09f * S), 2.f)));
            Entity ce =
                w.spawn(std::move(cn), BorderRadius::all(px(std::max(round_half_away(0.16f * S), 3.f))),
                        BackgroundColor{CLEAR}, BorderColor::all(CLEAR), Pickable::IGNORE());
            w.set_parent(ce, m);
        }
    }
}

// The order of the checks sets the priority. With no hits yet, a board-clearing plan is mentioned
// first; after a hit, progress towards a Perfect wins. The last text is reached only when the
// three-clear plan is missing or broken, hits were made, and the board can still be emptied.
std::optional<std::string> hint_for(const rules::State& s) {
    bool any = s.tray[0] || s.tray[1] || s.tray[2];
    if (!any) return std::nullopt;
    bool plan = s.plan && !s.plan_broken;
    bool board = s.clear_plan && !rules::board_empty(s.grid);
    std::uint32_t hits = s.plan_hits;
    if (!plan && !board) return std::nullopt;
    if (plan && board && hits == 0)
        return "These three can clear the whole board, each one clearing a line. Go for it!";
    if (board && hits == 0) return "These can clear the whole board if you play them right!";
    if (plan && hits > 0) return fmt::format("{} of 3 cleared. Keep going for a Perfect!", hits);
    if (plan) return "Each of these can clear a line. Clear with all three for a Perfect!";
    return "You can still clear the whole board with these!";
}

namespace {

void set_text(World& w, Entity e, const std::string& s) {
    if (const Text* t = w.get<Text>(e); t && t->text == s) return;
    w.set_if_neq(e, Text{s});
}

void set_visibility(World& w, Entity e, Visibility v) {
    if (const Visibility* have = w.get<Visibility>(e); have && *have == v) return;
    w.set_if_neq(e, v);
}

} // namespace

void update_hud(World& w) {
    auto score = w.query<ScoreText>().single();
    auto best = w.query<BestText>().single();
    auto combo = w.query<ComboText>().single();
    auto hint = w.query<HintText>().single();
    auto badge = w.query<ComboBadge>().single();
    auto row = w.query<HintRow>().single();
    // The texts are updated together or not at all, so a partly built screen is left alone.
    if (!score || !best || !combo || !hint || !badge || !row) return;
    const auto& play = w.resource<Play>();
    const rules::State& s = play.state;
    // The negative case is cut to 0 before the cast, because converting a negative float to an
    // unsigned type is undefined.
    set_text(w, std::get<0>(*score),
             ui::group_digits(std::uint64_t(std::max(0.f, round_half_away(play.shown_score)))));
    // The best follows the running score as soon as it is passed, without waiting for the game's
    // end.
    set_text(w, std::get<0>(*best), ui::group_digits(std::max(play.best, s.score)));
    set_text(w, std::get<0>(*combo), fmt::format("Combo x{}", s.combo));
    set_visibility(w, std::get<0>(*badge), s.combo < 2 ? Visibility::Hidden : Visibility::Inherited);
    auto text = hint_for(s);
    if (text && play.stage == OverStage::Playing) {
        set_text(w, std::get<0>(*hint), *text);
        set_visibility(w, std::get<0>(*row), Visibility::Inherited);
    } else {
        set_visibility(w, std::get<0>(*row), Visibility::Hidden);
    }
}

void animate_popups(World& w) {
    float now = now_of(w);
    for (auto [e, popup] : w.query<Popup>()) {
        float t = (now - popup.start) / popup.duration;
        if (t >= 1) {
            w.despawn(e);
            continue;
        }
        float alpha, scale, dy;
        // The first 15% fades in while growing from 0.8 to 1.05 and rising 10 px; for a 1.3 s
        // banner that is about 0.2 s. The rest drifts 40 px up, settles at scale 1.0, and fades
        // out from 70% on. A start time still ahead is held at the first pose.
        if (t < 0.15f) {
            float v = std::max(t, 0.f) / 0.15f;
            alpha = v;
            scale = 0.8f + 0.25f * v;
            dy = (1 - v) * 10;
        } else {
            float u = (t - 0.15f) / 0.85f;
            alpha = t <= 0.7f ? 1.f : 1 - (t - 0.7f) / 0.3f;
            scale = 1.05f - 0.5f * std::min(u, 0.1f);
            dy = -40 * u;
        }
        if (popup.big) scale *= 1.05f;
        w.set_if_neq(e, UiTransform{Vec2{0, dy}, 0, Vec2{scale, scale}});
        for (Entity c : std::vector<Entity>(w.children(e)))
            if (const Fade* f = w.get<Fade>(c)) {
                Color col = f->color;
                // Scaled from the stored colour, not the current one; otherwise the fade would
                // compound from frame to frame.
                col.a = f->color.a * alpha;
                w.set_if_neq(c, TextColor{col});
            }
    }
}

void pace_redraw(World& w) {
    const auto& play = w.resource<Play>();
    float now = now_of(w);
    // Queued banners count as movement although nothing is visible yet, because update_board_wrap
    // must run again to notice that their time has come.
    bool moving = play.score_roll || !play.bursts.empty() || !play.lands.empty() || !play.shows.empty() ||
                  play.shake.has_value();
    for (float t : play.tray_in)
        if (now < t + 0.5f) moving = true;
    // Covers the slowest cell of the grey-out: 0.49 s is the delay of row 7, 0.12 s that of column
    // 8, and 0.5 s outlasts the 0.4 s fade. Changing the delays in draw_board means changing this
    // sum.
    if (play.state.over && play.dim_at && now < *play.dim_at + 0.49f + 0.12f + 0.5f) moving = true;
    if (play.stage == OverStage::Playing && play.panel_at) moving = true;
    if (w.component_count<Popup>() > 0) moving = true;
    if (moving) w.send(RequestRedraw{});
}

} // namespace games::dezerodov
