// Carrying a Dezerodov shape from the tray to the board: with the mouse (read by `pointer_tray`
// itself), with touch and other pointers (tray observers that queue intents), with the keys
// (`keyboard_play`), and the placement with its effects (bursts, landings, shake, banners, popups).
// The rules state keeps a carried shape in its tray slot; only `State::place` takes it out.
#include "engine/input/input.hpp"

#include "app/games/dezerodov/dezerodov.hpp"
#include "app/shell/focus.hpp"
#include "app/shell/pieces.hpp"
#include "app/shell/screens.hpp"
#include "engine/log.hpp"
#include "engine/window/window.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/ranges.h>
#include <set>

namespace games::dezerodov {

using namespace engine;

float now_of(const World& w) {
    return static_cast<float>(w.resource<Time>().elapsed_secs());
}

std::pair<int, int> shape_box(const rules::Shape& shape) {
    int rows = 0, cols = 0;
    for (const rules::Cell& c : shape.cells) {
        rows = std::max(rows, c.row + 1);
        cols = std::max(cols, c.col + 1);
    }
    if (shape.cells.empty()) return {1, 1};
    return {rows, cols};
}

std::pair<int, int> clamp_cursor(const rules::Shape& shape, int row, int col) {
    auto [rows, cols] = shape_box(shape);
    return {std::clamp(row, 0, rules::ROWS - rows), std::clamp(col, 0, rules::COLS - cols)};
}

Entity spawn_floating_piece(World& w, const rules::Shape& shape, std::uint8_t color, float cell) {
    float pitch = cell + 3;
    auto [rows, cols] = shape_box(shape);
    Node root;
    root.position_type = PositionType::Absolute;
    root.width = px(pitch * float(cols) - 3);
    root.height = px(pitch * float(rows) - 3);
    Entity piece = w.spawn(StateScoped<shell::Screen>{shell::Screen::Game}, std::move(root), GlobalZIndex{50},
                           Outline{3, 4, Color{0, 0, 0, 0}}, Pickable::IGNORE());
    Color k = palette(color);
    for (const rules::Cell& c : shape.cells) {
        Node node;
        node.position_type = PositionType::Absolute;
        node.left = px(pitch * float(c.col));
        node.top = px(pitch * float(c.row));
        style_cell(node, cell);
        Entity e = w.spawn(
            std::move(node), BorderRadius::all(px(std::max(round_half_away(cell * 0.14f), 3.f))),
            BackgroundColor{k}, bevel(k), BoxShadow{Color{0, 0, 0, 0.35f}, 0, 6, 0, 8}, Pickable::IGNORE());
        w.set_parent(e, piece);
    }
    return piece;
}

void drop_carry(World& w, Play& play) {
    if (!play.carry) return;
    if (w.alive(play.carry->node)) w.despawn(play.carry->node);
    play.carry.reset();
}

bool pick_up_by_pointer(World& w, Play& play, unsigned slot, bool lifted, float x, float y, float cell) {
    if (play.carry) {
        if (!play.carry->cursor) return false;
        drop_carry(w, play);
    }
    if (play.stage != OverStage::Playing || play.state.over || slot > 2 || !play.state.tray[slot])
        return false;
    const rules::Piece piece = *play.state.tray[slot];
    Entity node = spawn_floating_piece(w, *piece.shape, piece.color, cell);
    auto [rows, cols] = shape_box(*piece.shape);
    float lift = lifted ? cell * 1.6f + ((cell + 3) * float(rows) - 3) * 0.5f : 0.f;
    log::info(LOG_TARGET, "dezerodov: picked up shape {} ({})", slot + 1, piece.shape->name);
    Carry carry;
    carry.shape = piece.shape;
    carry.color = piece.color;
    carry.node = node;
    carry.slot = slot;
    carry.pos = Vec2{x, y};
    carry.lift = lift;
    play.carry = carry;
    return true;
}

void pick_up_by_keys(World& w, Play& play, unsigned slot, float cell) {
    if (slot > 2 || !play.state.tray[slot]) return;
    drop_carry(w, play);
    const rules::Piece piece = *play.state.tray[slot];
    const rules::Shape& shape = *piece.shape;
    auto [rows, cols] = shape_box(shape);
    int rmax = rules::ROWS - rows, cmax = rules::COLS - cols;
    std::pair<int, int> cursor;
    if (play.last_cursor) {
        cursor = {std::clamp(play.last_cursor->first, 0, rmax),
                  std::clamp(play.last_cursor->second, 0, cmax)};
    } else {
        std::optional<std::pair<int, int>> best;
        double best_d = 0;
        for (int r = 0; r <= rmax; ++r)
            for (int c = 0; c <= cmax; ++c) {
                if (!rules::fits_at(play.state.grid, shape, r, c)) continue;
                double d = std::sqrt(std::pow(r - rmax / 2.0, 2) + std::pow(c - cmax / 2.0, 2));
                if (!best || d < best_d) {
                    best = {r, c};
                    best_d = d;
                }
            }
        cursor = best.value_or(std::pair<int, int>{rmax / 2, cmax / 2});
    }
    Entity node = spawn_floating_piece(w, shape, piece.color, cell);
    log::info(LOG_TARGET, "dezerodov: keys picked up shape {} ({})", slot + 1, shape.name);
    Carry carry;
    carry.shape = &shape;
    carry.color = piece.color;
    carry.node = node;
    carry.slot = slot;
    carry.hover = cursor;
    carry.cursor = cursor;
    play.carry = carry;
}

std::vector<std::pair<int, int>> queue_bursts(Play& play, const rules::Grid& board,
                                              const std::vector<int>& rows, const std::vector<int>& cols,
                                              float centre_row, float centre_col, float start) {
    std::vector<std::pair<int, int>> cells;
    std::set<int> in_rows(rows.begin(), rows.end());
    for (int r : rows)
        for (int c = 0; c < rules::COLS; ++c)
            cells.emplace_back(r, c);
    for (int c : cols)
        for (int r = 0; r < rules::ROWS; ++r)
            if (!in_rows.contains(r)) cells.emplace_back(r, c);
    for (auto [r, c] : cells) {
        std::uint8_t v = board[r][c];
        if (v == 0) continue;
        float d = std::sqrt((float(r) - centre_row) * (float(r) - centre_row) +
                            (float(c) - centre_col) * (float(c) - centre_col));
        play.bursts.push_back(Burst{unsigned(r), unsigned(c), start + d * 0.032f, v});
    }
    return cells;
}

void place_shape(World& w, Play& play, unsigned slot, int row, int col, float now) {
    if (slot > 2 || !play.state.tray[slot]) return;
    rules::Grid board = play.state.grid;
    int before = 0;
    for (auto& t : play.state.tray)
        before += t ? 1 : 0;
    const rules::Piece piece = *play.state.tray[slot];
    auto placed = play.state.place(slot, row, col);
    if (!placed) return;
    log::info(LOG_TARGET, "dezerodov: placed {} at {},{}: +{} (score {}, lines {}/{}, combo {})",
              piece.shape->name, row, col, placed->points, play.state.score, placed->rows, placed->cols,
              placed->combo);
    for (const rules::Cell& c : piece.shape->cells)
        board[row + c.row][col + c.col] = piece.color;
    auto [rows, cols] = shape_box(*piece.shape);
    auto cleared = queue_bursts(play, board, placed->rows, placed->cols, float(row) + float(rows - 1) * 0.5f,
                                float(col) + float(cols - 1) * 0.5f, now);
    for (const rules::Cell& c : piece.shape->cells) {
        std::pair<int, int> at{row + c.row, col + c.col};
        if (std::find(cleared.begin(), cleared.end(), at) == cleared.end())
            play.lands.push_back(Land{unsigned(at.first), unsigned(at.second), now});
    }
    int n = int(placed->rows.size() + placed->cols.size());
    int combo = int(placed->combo);
    int k = n + std::max(combo - 1, 0);
    if (k >= 2) play.shake = Shake{now, float(std::min(k, 4) - 1)};
    auto banner = [&](Show show) {
        float t = std::max(now + 0.9f, play.banner_free_at);
        play.shows.emplace_back(t, show);
        play.banner_free_at = t + 1.25f;
    };
    if (placed->cross) banner(0);
    if (placed->perfect) banner(1);
    if (placed->emptied) banner(2);
    if (n > 0) {
        std::int64_t base = std::int64_t(placed->points) - (placed->emptied ? 450 : 0) -
                            (placed->perfect ? 100 : 0) - (placed->cross ? 300 : 0);
        bool big = combo >= 2 || n >= 2;
        std::vector<PopupLine> lines;
        lines.push_back({fmt::format("+{}", base), big ? 42.f : 30.f, ui::LIGHT_TEXT});
        if (n >= 2) lines.push_back({fmt::format("{} lines x{}", n, n), 22, Color::srgb8(76, 217, 138)});
        if (combo >= 2) lines.push_back({fmt::format("Combo x{}!", combo), 24, Color::srgb8(255, 169, 77)});
        spawn_popup(w, lines, big, now, 1.1f);
        float from = play.shown_score, to = float(play.state.score);
        play.score_roll = ScoreRoll{from, to, now, std::min((to - from) * 0.004f + 0.25f, 0.7f)};
    } else {
        play.shown_score = float(play.state.score);
    }
    if (before == 1) play.tray_in = {now, now + 0.06f, now + 0.12f};
    if (play.state.over) {
        play.dim_at = now + (n == 0 ? 0.25f : 0.7f);
        play.panel_at = *play.dim_at + 0.49f + 0.35f;
    }
}

// ------------------------------------------------------------ keys

namespace {

std::optional<unsigned> first_tray_shape(const Play& play) {
    for (unsigned i = 0; i < 3; ++i)
        if (play.state.tray[i]) return i;
    return std::nullopt;
}

bool fits_at_cell(const rules::Grid& grid, const rules::Shape& shape, int row, int col) {
    return rules::fits_at(grid, shape, row, col);
}

} // namespace

void keyboard_play(World& w) {
    const auto& keys = w.resource<ButtonInput<KeyCode>>();
    auto& play = w.resource_mut<Play>();
    if (keys.just_pressed(KeyCode::Escape)) {
        if (play.confirm_restart) {
            play.confirm_restart = false;
        } else if (play.carry) {
            drop_carry(w, play);
        } else {
            set_next_state(w, shell::Screen::Picker);
        }
        return;
    }
    if (play.stage != OverStage::Playing || play.state.over || play.confirm_restart) return;
    if (play.carry && !play.carry->cursor && play.carry->hold != 2) return;
    float cell = w.resource<Metrics>().cell;

    static constexpr std::pair<KeyCode, unsigned> DIGITS[] = {
        {KeyCode::Digit1, 0},  {KeyCode::Digit2, 1},  {KeyCode::Digit3, 2},
        {KeyCode::Numpad1, 0}, {KeyCode::Numpad2, 1}, {KeyCode::Numpad3, 2},
    };
    for (auto [key, slot] : DIGITS)
        if (keys.just_pressed(key)) {
            if (play.state.tray[slot]) pick_up_by_keys(w, play, slot, cell);
            return;
        }

    static constexpr std::tuple<KeyCode, int, int> ARROWS[] = {
        {KeyCode::ArrowUp, -1, 0},
        {KeyCode::ArrowDown, 1, 0},
        {KeyCode::ArrowLeft, 0, -1},
        {KeyCode::ArrowRight, 0, 1},
    };
    std::optional<std::pair<int, int>> step;
    for (auto [key, dr, dc] : ARROWS)
        if (keys.just_pressed(key)) {
            step = {dr, dc};
            break;
        }
    bool confirm = keys.any_just_pressed({KeyCode::Enter, KeyCode::NumpadEnter, KeyCode::Space});
    if (confirm) {
        const auto& focus = w.resource<shell::KeyFocus>();
        if (focus.shown && focus.entity && w.alive(*focus.entity) && w.has<Button>(*focus.entity))
            confirm = false;
    }
    if (!step && !confirm) return;

    if (!play.carry) {
        if (auto slot = first_tray_shape(play)) pick_up_by_keys(w, play, *slot, cell);
        return;
    }
    Carry& carry = *play.carry;
    if (carry.hold == 2) {
        bool had_target = carry.target.has_value();
        carry.cursor = clamp_cursor(*carry.shape, carry.hover.first, carry.hover.second);
        carry.hold = -1;
        play.last_cursor = carry.cursor;
        if (!had_target) confirm = false;
    }
    if (step && carry.cursor) {
        carry.cursor = clamp_cursor(*carry.shape, carry.cursor->first + step->first,
                                    carry.cursor->second + step->second);
        play.last_cursor = carry.cursor;
    }
    if (confirm && carry.cursor &&
        fits_at_cell(play.state.grid, *carry.shape, carry.cursor->first, carry.cursor->second)) {
        Carry taken = carry;
        drop_carry(w, play);
        place_shape(w, play, taken.slot, taken.cursor->first, taken.cursor->second, now_of(w));
        if (!play.state.over)
            if (auto slot = first_tray_shape(play)) pick_up_by_keys(w, play, *slot, cell);
    }
}

// ------------------------------------------------------------ the mouse

namespace {

struct Rect {
    float x0, y0, x1, y1;
    bool contains(Vec2 p) const { return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1; }
};

std::optional<Rect> logical_rect(const World& w, Entity e) {
    auto* node = w.get<ComputedNode>(e);
    auto* at = w.get<UiGlobalTransform>(e);
    if (!node || !at) return std::nullopt;
    float s = node->inverse_scale_factor;
    Vec2 c = at->center();
    float hw = node->size.x * s / 2, hh = node->size.y * s / 2;
    return Rect{c.x * s - hw, c.y * s - hh, c.x * s + hw, c.y * s + hh};
}

float distance(Vec2 a, Vec2 b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

// The mouse side of play, made afresh every frame by `pointer_tray`.
struct MouseGame {
    World& w;
    Play& play;
    Vec2 origin;
    Vec2 prev;
    float now;
    float cell;

    void act(int kind, unsigned slot, Vec2 p) {
        switch (kind) {
        case 1:
            if (play.carry && play.carry->hold != -1) drop_carry(w, play);
            if (pick_up_by_pointer(w, play, slot, false, p.x, p.y, cell) && play.carry) {
                play.carry->hold = 0;
                play.carry->press = p;
            }
            return;
        case 2: {
            if (!play.carry || play.carry->hold == -1) return;
            Carry carry = *play.carry;
            drop_carry(w, play);
            if (!(p == prev)) {
                float pitch = cell + 3;
                auto [rows, cols] = shape_box(*carry.shape);
                float width = pitch * float(cols) - 3, height = pitch * float(rows) - 3;
                int col = int(round_half_away((p.x - width / 2 - origin.x) / pitch));
                int row = int(round_half_away((p.y - height / 2 - carry.lift - origin.y) / pitch));
                if (!rules::fits_at(play.state.grid, *carry.shape, row, col)) return;
                place_shape(w, play, carry.slot, row, col, now);
            } else if (carry.target) {
                place_shape(w, play, carry.slot, int(carry.target->first), int(carry.target->second), now);
            }
            return;
        }
        case 3:
            if (play.carry && play.carry->hold != -1) drop_carry(w, play);
            return;
        default:
            return;
        }
    }
};

} // namespace

void pointer_tray(World& w) {
    Vec2& remembered = w.local<Vec2>();
    if (auto* win = w.try_resource<Window>(); win && win->cursor) remembered = *win->cursor;
    Vec2 p = remembered;
    auto& play = w.resource_mut<Play>();
    Vec2 prev = p;
    if (play.carry && play.carry->hold != -1) {
        prev = play.carry->pos;
        play.carry->pos = p;
        if (play.carry->hold == 0 && distance(p, play.carry->press) > 5) play.carry->hold = 1;
    }
    Vec2 origin{0, 0};
    std::optional<Rect> board_rect;
    if (auto board = w.query<BoardNode>().single()) {
        board_rect = logical_rect(w, std::get<0>(*board));
        if (board_rect) origin = Vec2{board_rect->x0 + 8, board_rect->y0 + 8};
    }
    MouseGame mouse{w, play, origin, prev, now_of(w), w.resource<Metrics>().cell};
    const auto& buttons = w.resource<ButtonInput<MouseButton>>();
    if (buttons.just_pressed(MouseButton::Left)) {
        std::optional<unsigned> hit;
        for (auto [e, slot] : w.query<TraySlot>()) {
            auto r = logical_rect(w, e);
            if (r && r->contains(p) && (!hit || slot.index < *hit)) hit = slot.index;
        }
        unsigned slot = hit.value_or(0);
        bool on = hit && play.state.tray[*hit].has_value();
        int board = board_rect && board_rect->contains(p) ? 2 : 3;
        if (!play.carry) {
            mouse.act(on ? 1 : 0, slot, p);
        } else {
            int hold = play.carry->hold;
            if (hold == 0 && distance(p, play.carry->press) <= 5) {
                play.carry->hold = 2;
                hold = 2;
            }
            if (hold == 1 || hold == 0) {
                mouse.act(2, slot, p);
                if (!play.carry) mouse.act(on ? 1 : 0, slot, p);
            } else if (hold == 2) {
                if (on)
                    mouse.act(slot == play.carry->slot ? 3 : 1, slot, p);
                else
                    mouse.act(board, slot, p);
            } else {
                mouse.act(on ? 1 : 0, slot, p);
            }
        }
    }
    if (!buttons.pressed(MouseButton::Left) && play.carry) {
        int hold = play.carry->hold;
        if (hold == 1) {
            mouse.act(2, 0, p);
        } else if (hold == 0) {
            if (distance(p, play.carry->press) > 5)
                mouse.act(2, 0, p);
            else
                play.carry->hold = 2;
        }
    }
}

// ------------------------------------------------------------ touch and other pointers

void attach_tray_observers(Commands& commands, Entity slot_node, unsigned index) {
    auto push = [](World& w, Intent intent) { w.resource_mut<Intents>().list.push_back(std::move(intent)); };
    auto node = commands.entity(slot_node);
    node.observe<Press>(
        [index, push](Trigger<Press>& t) {
            if (t.event.pointer.kind == PointerKind::Mouse) return;
            push(t.world, PickUp{index, t.event.pointer.kind == PointerKind::Touch, t.event.position.x,
                                 t.event.position.y});
        },
        "dezerodov::tray_press");
    node.observe<Drag>(
        [push](Trigger<Drag>& t) {
            if (t.event.pointer.kind == PointerKind::Mouse) return;
            push(t.world, MoveTo{t.event.position.x, t.event.position.y});
        },
        "dezerodov::tray_drag");
    node.observe<DragEnd>(
        [push](Trigger<DragEnd>& t) {
            if (t.event.pointer.kind == PointerKind::Mouse) return;
            push(t.world, Drop{});
        },
        "dezerodov::tray_drag_end");
    node.observe<Click>(
        [push](Trigger<Click>& t) {
            if (t.event.pointer.kind == PointerKind::Mouse) return;
            push(t.world, PutBack{});
        },
        "dezerodov::tray_click");
}

} // namespace games::dezerodov
