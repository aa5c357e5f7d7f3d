// The Dezerodov screen's layout: the tree built on entering the screen, the measurement of the board
// cell and tray sizes from the window and last frame's layout (`Metrics`), the nodes that follow
// those sizes, and the floating copy of a carried shape with the cell it would land on.
#include "app/games/dezerodov/dezerodov.hpp"
#include "app/shell/pieces.hpp"
#include "app/shell/screens.hpp"
#include "engine/log.hpp"
#include "engine/window/window.hpp"

#include <algorithm>
#include <cmath>

namespace games::dezerodov {

using namespace engine;

// Builds the node tree of the play screen and keeps its sizes fitted to the window. spawn_screen
// leaves size-dependent nodes unsized and tags them with Sized. measure_layout derives the cell
// and tray sizes from the window and the heights of the previous layout, and replaces Metrics when
// they differ by a pixel or the arrangement flips. size_nodes reacts to that change, or to fresh
// Sized tags, and writes the nodes. follow_carried places the carried shape with the same cell
// size and records the cell it would land on. measure_layout's corrections assume the measured
// layout was made with the Metrics it reads.
float round_half_away(float v) {
    return std::round(v); // std::round rounds halves away from zero
}

// Shared by the board cells and the blocks of a carried shape, so both look alike at the same cell
// size. The thicker bottom edge grows with the cell: c = 40 gives a top of 3 (2.8 rounded) and a
// bottom of 4 (3.6 rounded). The floor of 2 keeps both edges visible on small cells.
void style_cell(Node& node, float c) {
    node.width = px(c);
    node.height = px(c);
    node.border = UiRect::ltrb(px(0), px(std::max(round_half_away(0.07f * c), 2.f)), px(0),
                               px(std::max(round_half_away(0.09f * c), 2.f)));
}

namespace {

const Color CELL_EMPTY = Color::srgb8(28, 33, 54);
const Color MUTED = ui::MUTED_TEXT;
const Color ORANGE = Color::srgb8(255, 169, 77);

// Ignores a NaN operand and yields NaN when both are. std::min alone would give a result that
// depends on the argument order, because every comparison with NaN is false.
float nan_min(float a, float b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return std::min(a, b);
}

// A centred column that takes the free height of its parent and may shrink below its content.
Node growing_column(float row_gap) {
    Node n = ui::column(row_gap);
    n.align_items = AlignItems::Center;
    n.flex_grow = 1;
    // With a basis of 0 the height comes from the free space and not from the content.
    n.flex_basis = px(0);
    // Without this the automatic minimum would hold the column at its content's height.
    // measure_layout reads the body's height as the room available, so a body that grew with the
    // board would feed the board's size back into itself.
    n.min_height = px(0);
    return n;
}

} // namespace

// Nesting is root, column, body, and in the body the main part (score, board, hint) beside or
// above the side part (tray, help, restart). Sizes and directions that depend on Metrics are left
// to size_nodes, which picks the new nodes up because a freshly added Sized counts as changed.
void spawn_screen(World& w) {
    const auto fonts = w.resource<shell::Fonts>();
    const Handle<Font> icons = w.resource<Icons>().font;
    Commands& c = w.commands();
    Entity root = shell::screen_header(c, fonts, "Dezerodov");

    Entity column = ui::child(c, root, growing_column(12)).id();

    Node body = growing_column(12);
    body.width = percent(100);
    body.column_gap = px(24);
    // PlayBody, PlayMain and PlaySide are looked up with single() in measure_layout, so one of
    // each may exist at a time. With any of them absent the sizes fall back to the estimate from
    // the window.
    Entity play_body = ui::child(c, column, body, PlayBody{}, Sized{Sized::Kind::Body}).id();

    Node main = ui::column(12);
    main.align_items = AlignItems::Center;
    Entity play_main = ui::child(c, play_body, main, PlayMain{}).id();

    // Score row: score, combo badge, best.
    Node score_row;
    score_row.flex_direction = FlexDirection::Row;
    score_row.align_items = AlignItems::FlexEnd;
    score_row.justify_content = JustifyContent::SpaceBetween;
    Entity srow = ui::child(c, play_main, score_row, Sized{Sized::Kind::BoardWidth}).id();
    Node score_box;
    // The same fixed width as the best box on the other side, so that SpaceBetween keeps the combo
    // badge in the middle of the row whatever the digits of the score.
    score_box.width = px(110);
    score_box.flex_direction = FlexDirection::Column;
    Entity sbox = ui::child(c, srow, score_box).id();
    text(c, sbox, "SCORE", fonts.bold, 12, MUTED);
    text(c, sbox, "0", fonts.bold, 36, ui::LIGHT_TEXT).insert(ScoreText{});

    Node badge;
    badge.flex_direction = FlexDirection::Row;
    badge.align_items = AlignItems::Center;
    badge.column_gap = px(6);
    badge.margin.bottom = px(4);
    badge.padding = UiRect::ltrb(px(12), px(5), px(12), px(5));
    badge.border = UiRect::all(px(1));
    // Hidden through Visibility, so the badge keeps its place in the row and the row does not jump
    // when a combo appears.
    Entity combo =
        ui::child(c, srow, badge, ComboBadge{}, BorderRadius::all(px(999)),
                  BorderColor::all(Color::srgb8(255, 169, 77, 0.45f)),
                  BackgroundColor{Color::srgb8(255, 169, 77, 0.2f)}, Visibility::Hidden, UiTransform{})
            .id();
    text(c, combo, ui::utf8(0xE242), icons, 16, ORANGE);
    text(c, combo, "", fonts.bold, 16, ORANGE, {.no_wrap = true}).insert(ComboText{});

    Node best_box;
    best_box.width = px(110);
    best_box.flex_direction = FlexDirection::Column;
    best_box.align_items = AlignItems::FlexEnd;
    Entity bbox = ui::child(c, srow, best_box).id();
    Node best_label;
    best_label.column_gap = px(4);
    best_label.align_items = AlignItems::Center;
    Entity blabel = ui::child(c, bbox, best_label).id();
    text(c, blabel, ui::utf8(0xE614), icons, 13, ui::ACCENT);
    // Never broken in two: at 360 wide the score row is narrower than its three boxes.
    text(c, blabel, "MY BEST", fonts.bold, 12, MUTED, {.no_wrap = true});
    text(c, bbox, "0", fonts.bold, 24, ui::LIGHT_TEXT).insert(BestText{});

    // The board.
    Entity wrap = ui::child(c, play_main, Node{}, BoardWrap{}, Sized{Sized::Kind::Board}, UiTransform{}).id();
    // The board fills the wrapper, whose size comes from Sized::Kind::Board. Board, cells and
    // popup layer all ignore the pointer, which leaves the wrapper as the node that receives it.
    Node board = ui::fill();
    board.border = UiRect::all(px(1));
    Entity board_node = ui::child(c, wrap, board, BoardNode{}, BorderRadius::all(px(16)),
                                  BorderColor::all(Color{1, 1, 1, 0.05f}),
                                  BackgroundColor{Color::srgb8(14, 17, 32)}, Pickable::IGNORE())
                            .id();
    // The row and column are stored twice: in CellNode as the cell's identity, and in Sized for
    // size_nodes to compute its position. The size formulas write the grid as a literal 8 across
    // and 7 down, so a change to rules::ROWS or rules::COLS has to reach them too.
    for (unsigned r = 0; r < unsigned(rules::ROWS); ++r)
        for (unsigned col = 0; col < unsigned(rules::COLS); ++col) {
            Node cell;
            cell.position_type = PositionType::Absolute;
            ui::child(c, board_node, cell, CellNode{r, col}, Sized{Sized::Kind::Cell, r, col},
                      BackgroundColor{CELL_EMPTY}, BorderColor::all(CELL_EMPTY), Outline{0, -2, ui::CLEAR},
                      UiTransform{}, Pickable::IGNORE(), BorderRadius{});
        }
    // Spawned after the board so that it lies over the cells, and centred so that popups appear in
    // the middle.
    Node layer = ui::fill();
    layer.align_items = AlignItems::Center;
    layer.justify_content = JustifyContent::Center;
    ui::child(c, wrap, layer, PopupLayer{}, Pickable::IGNORE());

    // Hint row.
    Node hint;
    hint.flex_direction = FlexDirection::Row;
    // Keeps the row's height while the hint text is empty. The row counts towards the main part's
    // height, so a collapsing row would alter the measured cell size.
    hint.min_height = px(36);
    hint.column_gap = px(6);
    hint.align_items = AlignItems::Center;
    hint.justify_content = JustifyContent::Center;
    Entity hint_row = ui::child(c, play_main, hint, HintRow{}, Sized{Sized::Kind::BoardWidth}).id();
    text(c, hint_row, ui::utf8(0xE46A), icons, 15, ui::ACCENT);
    text(c, hint_row, "", fonts.bold, 14, ui::ACCENT, {.centred = true}).insert(HintText{});

    // Side column: tray, help and restart.
    Node side;
    side.flex_direction = FlexDirection::Column;
    side.width = percent(100);
    side.max_width = px(560);
    side.row_gap = px(12);
    Entity play_side = ui::child(c, play_body, side, PlaySide{}, Sized{Sized::Kind::Side}).id();
    Node tray_row;
    tray_row.width = percent(100);
    tray_row.row_gap = px(10);
    tray_row.column_gap = px(10);
    Entity trow = ui::child(c, play_side, tray_row, Sized{Sized::Kind::TrayRow}).id();
    // The index given to TraySlot and to the observers is the same, tying each slot's pointer
    // events to its place in the tray.
    for (unsigned i = 0; i < 3; ++i) {
        Node slot;
        slot.flex_grow = 1;
        slot.flex_basis = px(0);
        slot.align_items = AlignItems::Center;
        slot.justify_content = JustifyContent::Center;
        Entity s = ui::child(c, trow, slot, TraySlot{i}, Sized{Sized::Kind::Slot}, BorderRadius::all(px(14)),
                             BackgroundColor{Color::srgb8(25, 29, 48)})
                       .id();
        attach_tray_observers(c, s, i);
    }
    Node info;
    info.width = percent(100);
    info.flex_wrap = FlexWrap::Wrap;
    info.row_gap = px(10);
    info.column_gap = px(12);
    info.align_items = AlignItems::Center;
    info.justify_content = JustifyContent::SpaceBetween;
    Entity info_row = ui::child(c, play_side, info).id();
    Node help;
    help.flex_direction = FlexDirection::Row;
    help.flex_grow = 1;
    help.flex_basis = px(180);
    help.column_gap = px(6);
    Entity help_line = ui::child(c, info_row, help).id();
    text(c, help_line, ui::utf8(0xE57C), icons, 14, MUTED);
    text(c, help_line, "Click or drag a shape onto the grid. Fill a whole row or column to clear it.",
         fonts.regular, 13, MUTED);
    Node restart;
    restart.flex_direction = FlexDirection::Row;
    restart.flex_wrap = FlexWrap::Wrap;
    restart.flex_grow = 1;
    restart.row_gap = px(6);
    restart.column_gap = px(8);
    restart.align_items = AlignItems::Center;
    restart.justify_content = JustifyContent::FlexEnd;
    ui::child(c, info_row, restart, RestartArea{2});

    // Attached to the column and not to the body, so the height of this text is already taken off
    // before measure_layout reads the body's height.
    text(c, column,
         "Click a shape, then click the grid \u00b7 Keys: 1 2 3 pick a shape \u00b7 arrows move it "
         "\u00b7 Enter places it \u00b7 Esc puts it back \u00b7 Tab for buttons",
         fonts.regular, 12, MUTED, {.centred = true});
}

// First guess from the window alone, in logical pixels. The 37 is the board's width beyond its 8
// cells: 7 gaps of 3 plus 8 at both ends. Stacked, the height holds 7 cells of board and 2.9 of
// tray, hence 9.9; side by side it holds 7, while the width also gives up 200 for the side column
// and 24 for the gap.
Estimate estimate_metrics(float w, float h) {
    float n = nan_min((w - 32 - 37) / 8, (h - 16 - 76 - 44 - 230) / 9.9f);
    float wide_est = nan_min((w - 32 - 200 - 24 - 37) / 8, (h - 16 - 76 - 44 - 150) / 7);
    Estimate e;
    // Side by side must win by more than 2 pixels. A 1280x800 window gives 43.8 stacked against
    // 73.4 wide, so wide is chosen with cell 73 and tray 43; 360x740 gives 36.4 against 8.4 and
    // stays stacked with both at 36.
    e.wide = wide_est > n + 2;
    e.cell = std::clamp(std::floor(e.wide ? wide_est : n), 24.f, 80.f);
    // The upper bound is the cell, which is at least 24 by now, so the clamp's bounds cannot
    // cross.
    e.tray = e.wide ? std::clamp(std::floor(0.6f * e.cell), 24.f, e.cell) : e.cell;
    return e;
}

// Refines the estimate with real heights: it takes what the last layout used besides cells, and
// divides the rest of the body among the cells. The wide or stacked choice still comes from the
// window alone, so measured heights cannot make it flip back and forth.
void measure_layout(World& w) {
    auto* win = w.try_resource<Window>();
    if (!win) return;
    float ww = win->physical_width() / win->scale_factor, wh = win->physical_height() / win->scale_factor;
    // A window without a usable area keeps the previous Metrics.
    if (ww < 1 || wh < 1) return;
    const Metrics old = w.resource<Metrics>();
    float n = nan_min((ww - 32 - 37) / 8, (wh - 16 - 76 - 44 - 230) / 9.9f);
    float wide_est = nan_min((ww - 32 - 200 - 24 - 37) / 8, (wh - 16 - 76 - 44 - 150) / 7);
    bool wide = wide_est > n + 2;

    // Returns a node's laid-out height with the factor that turns it into logical pixels, or
    // nothing if the marker has no single match or the node has no computed layout.
    auto height_of = [&](auto marker) -> std::optional<std::pair<float, float>> {
        auto one = w.query<decltype(marker)>().single();
        if (!one) return std::nullopt;
        auto* node = w.get<ComputedNode>(std::get<0>(*one));
        if (!node) return std::nullopt;
        return std::pair{node->size.y, node->inverse_scale_factor};
    };
    auto body = height_of(PlayBody{});
    auto main = height_of(PlayMain{});
    auto side = height_of(PlaySide{});
    float c = 0, t = 0;
    // Heights measured under the other arrangement say nothing about this one, so the first pass
    // after a flip, like the first after a build, uses the estimate instead.
    if (body && main && side && wide == old.wide && body->first > 0) {
        float s = body->second;
        float bh = body->first * s, mh = main->first * s, sh = side->first * s;
        if (wide) {
            // The main part's height less 7 old cells is its fixed share: score row, hint and
            // gaps. With a body of 600, a main part of 620 and old cells of 70, the fixed share is
            // 130 and the new cell (600 - 130) / 7 = 67.1, floored to 67.
            c = nan_min((ww - 32 - 200 - 24 - 37) / 8, (bh - (mh - 7 * old.cell)) / 7);
            // Must stay the same formula as the slot height in size_nodes, or the fixed share of
            // the side column comes out wrong. For an old tray of 40 the slot is 132; with a side
            // of 520 and a body of 600, 124 is fixed, each slot may take 158.7, and the tray
            // becomes 49.
            float s_old = round_half_away(2.9f * old.tray + 16);
            float a = (bh - (sh - 3 * s_old)) / 3 - 16;
            t = nan_min(a / 2.9f, 64.61539f);
        } else {
            // Stacked, the tray uses the cell size, so main part, gap of 12 and side part together
            // contain 9.9 old cells; what remains is fixed.
            c = nan_min((ww - 32 - 37) / 8, (bh - (mh + 12 + sh - 9.9f * old.cell)) / 9.9f);
        }
    } else {
        c = wide ? wide_est : n;
        if (wide) t = 0.6f * std::clamp(std::floor(c), 24.f, 80.f);
    }
    float cell = std::clamp(std::floor(c), 24.f, 80.f);
    float tray = wide ? std::clamp(std::floor(t), 24.f, cell) : cell;
    // std::clamp lets a NaN through, so this catches it before the comparison below.
    if (std::isnan(tray)) tray = cell;
    // Replacing Metrics marks it as changed, which makes size_nodes revisit every sized node.
    // Returning here lets the loop of measuring and resizing come to rest.
    if (wide == old.wide && std::abs(cell - old.cell) < 1 && std::abs(tray - old.tray) < 1) return;
    w.insert_resource(Metrics{cell, tray, wide});
    log::info(LOG_TARGET, "dezerodov: cell size {}, tray {}, wide {} (window {}x{})", cell, tray, wide, ww,
              wh);
    w.send(RequestRedraw{});
}

// A change of Metrics touches all sized nodes; otherwise just those whose Sized is new or changed.
// Each node is copied, altered and written back if different, so fields set by spawn_screen
// survive and equal nodes stay unmarked.
void size_nodes(World& w) {
    const Metrics& m = w.resource<Metrics>();
    bool all = w.resource_changed<Metrics>();
    if (!all && !w.any_changed<Sized>()) return;
    float c = m.cell, t = m.tray, p = c + 3;
    for (auto [e, sized, current] : w.query<Sized, Node>()) {
        if (!all && !w.changed<Sized>(e)) continue;
        Node node = current;
        switch (sized.kind) {
        case Sized::Kind::Board:
            // p is the step from cell to cell, a cell plus its gap of 3. The last gap is dropped
            // and 8 is added at both ends: cells of 40 give 8 * 43 - 3 + 16 = 357, and the last
            // column runs from 309 to 349.
            node.width = px(8 * p - 3 + 16);
            node.height = px(7 * p - 3 + 16);
            break;
        case Sized::Kind::Cell: {
            node.left = px(p * float(sized.col) + 8);
            node.top = px(p * float(sized.row) + 8);
            style_cell(node, c);
            w.set_if_neq(e, BorderRadius::all(px(std::max(round_half_away(0.14f * c), 3.f))));
            break;
        }
        case Sized::Kind::BoardWidth:
            // Equal to the board's width, since 8 * (c + 3) + 13 is 8 * c + 37, so the score and
            // hint rows end flush with the board.
            node.width = px(8 * c + 37);
            break;
        case Sized::Kind::Slot:
            node.height = px(round_half_away(2.9f * t + 16));
            node.width = m.wide ? percent(100) : Val::Auto();
            node.flex_grow = m.wide ? 0 : 1;
            // Stacked in the side column the slot's height is its size along the column, which a
            // basis of 0 would override (the slot would shrink to its mini); side by side the basis
            // of 0 shares the row's width evenly.
            node.flex_basis = m.wide ? Val::Auto() : px(0);
            break;
        case Sized::Kind::Body:
            node.flex_direction = m.wide ? FlexDirection::Row : FlexDirection::Column;
            node.justify_content = m.wide ? JustifyContent::Center : JustifyContent::FlexStart;
            node.align_items = m.wide ? AlignItems::FlexStart : AlignItems::Center;
            break;
        case Sized::Kind::Side:
            // The 200 is the width that the wide formulas set aside; without shrink at 0 a tight
            // row could squeeze the column below it.
            node.width = m.wide ? px(200) : percent(100);
            node.flex_shrink = m.wide ? 0 : 1;
            break;
        case Sized::Kind::TrayRow:
            node.flex_direction = m.wide ? FlexDirection::Column : FlexDirection::Row;
            break;
        }
        w.set_if_neq(e, node);
    }
}

// Updates the carried shape's landing cell first and its node second, so target and hover are
// current even when the node is not there to move.
void follow_carried(World& w) {
    auto& play = w.resource_mut<Play>();
    if (!play.carry) return;
    auto board = w.query<BoardNode, ComputedNode, UiGlobalTransform>().single();
    if (!board) return;
    const ComputedNode& bn = std::get<2>(*board);
    const UiGlobalTransform& bt = std::get<3>(*board);
    float s = bn.inverse_scale_factor;
    // The transform gives the centre in physical pixels. Scaling it, stepping back half the board
    // and adding the inset of 8 gives the top-left corner of the first cell in logical pixels.
    float left0 = s * bt.center().x - s * bn.size.x / 2 + 8;
    float top0 = s * bt.center().y - s * bn.size.y / 2 + 8;
    const Metrics& m = w.resource<Metrics>();
    float p = m.cell + 3;
    Carry& carry = *play.carry;
    auto [rows, cols] = shape_box(*carry.shape);
    float width = p * float(cols) - 3, height = p * float(rows) - 3;
    float left, top;
    std::pair<int, int> at;
    // Moved by keys, the shape sits exactly on the cursor's cell, stored as row then column. Moved
    // by pointer, it is centred on the pointer and raised by the lift.
    if (carry.cursor) {
        left = left0 + float(carry.cursor->second) * p;
        top = top0 + float(carry.cursor->first) * p;
        at = *carry.cursor;
    } else {
        left = carry.pos.x - width / 2;
        top = carry.pos.y - height / 2 - carry.lift;
        // Picks the nearest cell to the shape's top-left corner: with a step of 43, an offset of
        // 100 is 2.33 steps and gives column 2. Positions off the board give indices outside it,
        // including negative ones.
        at = {int(round_half_away((top - top0) / p)), int(round_half_away((left - left0) / p))};
    }
    bool fits = rules::fits_at(play.state.grid, *carry.shape, at.first, at.second);
    // The target is empty when the shape does not fit, while hover below keeps the cell either
    // way.
    carry.target =
        fits ? std::optional(std::pair<std::int64_t, std::int64_t>(at.first, at.second)) : std::nullopt;
    carry.hover = at;
    Entity node = carry.node;
    if (!w.alive(node)) return;
    if (const Node* current = w.get<Node>(node)) {
        Node next = *current;
        next.left = px(left);
        next.top = px(top);
        // The blocks inside the shape need new sizes just when the cell size changes; on other
        // frames moving the parent is enough.
        if (w.resource_changed<Metrics>()) {
            next.width = px(width);
            next.height = px(height);
            const auto& kids = w.children(node);
            // Child i is taken to be cell i of the shape, so the node's children must be spawned
            // in the order of the shape's cells. The loop stops at the shorter of the two lists.
            for (std::size_t i = 0; i < kids.size() && i < carry.shape->cells.size(); ++i) {
                const rules::Cell& c = carry.shape->cells[i];
                if (const Node* kn = w.get<Node>(kids[i])) {
                    Node k = *kn;
                    k.left = px(p * float(c.col));
                    k.top = px(p * float(c.row));
                    style_cell(k, m.cell);
                    w.set_if_neq(kids[i], k);
                    w.set_if_neq(kids[i],
                                 BorderRadius::all(px(std::max(round_half_away(0.14f * m.cell), 3.f))));
                }
            }
        }
        w.set_if_neq(node, next);
    }
    // The red outline marks a bad place for the key cursor. A shape under the pointer keeps a
    // clear outline even where it does not fit.
    Color outline = carry.cursor && !fits ? Color::srgb8(255, 107, 107) : Color{0, 0, 0, 0};
    if (const Outline* o = w.get<Outline>(node); o && !(o->color == outline)) {
        Outline next = *o;
        next.color = outline;
        w.set_if_neq(node, next);
    }
}

} // namespace games::dezerodov
