// The Sudoku screen's node tree: header, status row, the 9 by 9 board with its pencil-mark grids, the
// tools row, the number pad and the keys help, all from the UI kit. Built on entering the screen and
// again, whole, after every window resize; the draw systems fill in what the game shows.
#include "app/games/sudoku/sudoku.hpp"
#include "app/shell/pieces.hpp"
#include "app/shell/screens.hpp"
#include "app/ui/ui.hpp"
#include "engine/window/events.hpp"
#include "engine/window/window.hpp"

#include <algorithm>
#include <cmath>

namespace games::sudoku {

using namespace engine;

namespace {

// Every text of the screen has a line height of its size.
EntityCommands label(Commands& c, Entity parent, std::string_view s, Handle<Font> font, float size,
                     Color color, ui::TextOptions options = {}) {
    // Set after the caller's options arrive, so it overrides any line height given in them.
    options.line_height = 1.0f;
    return ui::text(c, parent, s, font, size, color, options);
}

// Works on a copy and returns it, so the node helpers can be nested, as in
// `equal_share(centred(ui::column(3)))`.
Node centred(Node n) {
    n.align_items = AlignItems::Center;
    n.justify_content = JustifyContent::Center;
    return n;
}

// With a zero basis and equal growth, siblings split the row's width evenly whatever their
// contents, so a longer name does not make its button wider.
Node equal_share(Node n) {
    n.flex_basis = px(0);
    n.flex_grow = 1;
    n.flex_shrink = 1;
    return n;
}

// A tool or pad button: no focus (the keys reach them), answered on the pointer press.
EntityCommands press_button(Commands& c, Entity parent, Node node, float radius, Intent intent) {
    ui::ButtonStyle look = ui::style(ui::Look::Secondary);
    look.background = ui::FACE;
    look.border = ui::PANEL_EDGE;
    look.pad_x = 0;
    look.pad_y = 0;
    look.radius = radius;
    // The button's own callback is empty because the Press observer below does the work; filling
    // in both would send the intent twice.
    EntityCommands b =
        ui::button(c, parent, {.style = look, .focusable = false, .node = node, .name = "sudoku_press"},
                   std::function<void(World&)>{});
    b.observe<Press>([intent](Trigger<Press>& t) { push_intent(t.world, intent); }, "sudoku_press");
    return b;
}

// The keys help wraps within the body's width.
Node help_node() {
    Node n;
    n.width = percent(100);
    return n;
}

} // namespace

// The three sixes are the frame's two 3 px borders, the two 3 px gaps between boxes, and two 1 px
// gaps in each of three boxes. A 400 by 800 window gives min(368, 483) - 18 = 350, and 350 / 9
// rounds down to 38. Whole pixels keep the lines even, and the clamp holds the size at 20 or more
// in a tiny window, where the board may then not fit.
float cell_size(float width, float height) {
    float c = std::floor((std::min(width - 32.0f, height - 317.0f) - 6.0f - 6.0f - 6.0f) / 9.0f);
    return std::clamp(c, 20.0f, 64.0f);
}

void build_screen(World& w, float c) {
    const auto fonts = w.resource<shell::Fonts>();
    // Stays a default handle when no icon font is loaded; the screen is built all the same.
    Handle<Font> icons;
    if (const auto* icon_font = w.try_resource<ui::IconFont>()) icons = icon_font->font;
    // Outer width of the board, matching the 18 px taken off in `cell_size`: 360 for a cell of 38.
    // The status row, tools and pad use it too, so their edges line up with the board.
    const float board = 9 * c + 18;
    Commands& cmd = w.commands();

    Entity root = shell::screen_header(cmd, fonts, "Sudoku");
    // `rebuild_screen` finds the tree to remove by this mark, so everything the screen builds must
    // hang below this node.
    cmd.entity(root).insert(Root{});

    Node body_node = ui::column(12);
    body_node.flex_grow = 1;
    body_node.align_items = AlignItems::Center;
    Entity body = ui::child(cmd, root, body_node, Body{}).id();

    // Status row: level and mistakes, the timer, "New game".
    Node status = ui::row(0);
    status.width = px(board);
    status.height = px(30);
    status.justify_content = JustifyContent::SpaceBetween;
    Entity status_row = ui::child(cmd, body, status).id();
    Entity texts = ui::child(cmd, status_row, ui::column(0)).id();
    // The text starts empty. The number in `Txt` tells the labels apart for the systems that fill
    // them in, so it must stay unique within the screen.
    label(cmd, texts, "", fonts.bold, 15, ui::LIGHT_TEXT).insert(Txt{0});
    label(cmd, texts, "", fonts.regular, 12, ui::MUTED_TEXT).insert(Txt{1});
    Entity timer = ui::child(cmd, status_row, ui::row(5)).id();
    label(cmd, timer, ui::utf8(0xE492), icons, 17, ui::MUTED_TEXT);
    label(cmd, timer, "0:00", fonts.bold, 18, ui::LIGHT_TEXT).insert(Txt{2});
    ui::ButtonStyle quiet = ui::style(ui::Look::Secondary);
    quiet.ink = ui::MUTED_TEXT;
    quiet.pad_x = 10;
    quiet.pad_y = 5;
    quiet.size = 14;
    quiet.radius = 10;
    quiet.line_height = 1.0f;
    // Sends OpenPicker rather than New: a difficulty has to be chosen first, and the current game
    // stays until then.
    ui::button(cmd, status_row,
               {.style = quiet,
                .label = "New game",
                .font = fonts.bold,
                .icon = ui::utf8(0xE3D4),
                .icon_font = icons,
                .node = ui::row(5),
                .name = "sudoku_new_game"},
               [](World& world) { push_intent(world, Intent::of(Intent::Kind::OpenPicker)); });

    // The board: a frame of 3 x 3 boxes of 3 x 3 cells; the gaps show the lines between them.
    Node frame;
    frame.display = Display::Grid;
    // A box is three cells and two 1 px gaps, hence 3c + 2. Three boxes, two 3 px gaps and the
    // borders add up to 9c + 18.
    frame.grid_template_rows = GridTrack::repeat(3, GridTrack::Px(3 * c + 2));
    frame.grid_template_columns = GridTrack::repeat(3, GridTrack::Px(3 * c + 2));
    frame.row_gap = px(3);
    frame.column_gap = px(3);
    Entity frame_node =
        ui::card(cmd, body, frame, {.background = FRAME, .border = FRAME, .border_width = 3, .radius = 8})
            .id();
    // Text sizes follow the cell: for a cell of 38 the digit is 24 and a pencil mark 11.
    const float value_size = std::round(0.62f * c);
    const float note_size = std::round(0.28f * c);
    for (std::size_t b = 0; b < 9; ++b) {
        Node box;
        box.display = Display::Grid;
        box.grid_template_rows = GridTrack::repeat(3, GridTrack::Px(c));
        box.grid_template_columns = GridTrack::repeat(3, GridTrack::Px(c));
        box.row_gap = px(1);
        box.column_gap = px(1);
        // The box ignores the pointer and only paints the thin lines that show through its gaps;
        // presses are for the cells.
        Entity box_node =
            ui::child(cmd, frame_node, box, BackgroundColor{BOX_LINES}, Pickable::IGNORE()).id();
        for (std::size_t k = 0; k < 9; ++k) {
            // Turns box and place in the box into a row-by-row index from 0 to 80. Box 5, place 7
            // gives 15 + 18 + 7 + 12 = 52, which is row 5, column 7. The rules and the selection
            // use the same numbering.
            const std::size_t cell = b * 3 + (b / 3) * 18 + k + (k / 3) * 6;
            EntityCommands cell_node =
                ui::child(cmd, box_node, centred(Node{}), CellBg{cell}, BackgroundColor{CELL_PLAIN});
            // The largest index is 80, so it fits in 8 bits. The observer captures it by value
            // because it outlives the loop.
            const auto index = static_cast<std::uint8_t>(cell);
            cell_node.observe<Press>(
                [index](Trigger<Press>& t) { push_intent(t.world, Intent::select(index)); }, "sudoku_cell");
            label(cmd, cell_node.id(), "", fonts.bold, value_size, ui::LIGHT_TEXT).insert(CellValue{cell});
            // The marks grid covers the whole cell and sits beside the value label as a second
            // child. It ignores the pointer, so a press on it still selects the cell.
            Node marks = ui::fill();
            marks.width = px(c);
            marks.height = px(c);
            marks.display = Display::Grid;
            marks.grid_template_rows = GridTrack::repeat(3, GridTrack::Fr(1));
            marks.grid_template_columns = GridTrack::repeat(3, GridTrack::Fr(1));
            Entity marks_node = ui::child(cmd, cell_node.id(), marks, Pickable::IGNORE()).id();
            // All nine slots are made at once, even with no marks set, so each digit keeps its
            // place: 1 at the top left, 5 in the middle, 9 at the bottom right.
            for (std::uint8_t d = 1; d <= 9; ++d) {
                Entity slot = ui::child(cmd, marks_node, centred(Node{}), Pickable::IGNORE()).id();
                label(cmd, slot, "", fonts.regular, note_size, ui::MUTED_TEXT).insert(CellNote{cell, d});
            }
        }
    }

    // Tools row.
    Node tools = ui::row(8);
    tools.align_items = AlignItems::Default;
    tools.width = px(board);
    tools.height = px(58);
    Entity tools_row = ui::child(cmd, body, tools).id();
    struct ToolRow {
        char32_t icon;
        const char* name;
        Intent::Kind intent;
    };
    // The position in this table is also the number given to `Tool` and `ToolPart`, so reordering
    // it changes which tool the drawing code addresses.
    static constexpr ToolRow TOOLS[4] = {{0xE038, "Undo", Intent::Kind::Undo},
                                         {0xE21E, "Erase", Intent::Kind::Erase},
                                         {0xE3B4, "Notes", Intent::Kind::Notes},
                                         {0xE2DC, "Hint", Intent::Kind::Hint}};
    for (std::uint8_t kind = 0; kind < 4; ++kind) {
        EntityCommands b = press_button(cmd, tools_row, equal_share(centred(ui::column(3))), 12,
                                        Intent::of(TOOLS[kind].intent));
        b.insert(Tool{kind});
        // Icon and name carry the same number, so both can be found as parts of one tool.
        label(cmd, b.id(), ui::utf8(TOOLS[kind].icon), icons, 22, ui::LIGHT_TEXT).insert(ToolPart{kind});
        Entity line = ui::child(cmd, b.id(), ui::row(4), Pickable::IGNORE()).id();
        label(cmd, line, TOOLS[kind].name, fonts.bold, 13, ui::LIGHT_TEXT).insert(ToolPart{kind});
        // Kind 2 is Notes, the only tool with a state to show. This test has to move along if the
        // table order changes.
        if (kind == 2) label(cmd, line, "off", fonts.bold, 13, ui::MUTED_TEXT).insert(Txt{3});
    }

    // Number pad.
    Node pad = ui::row(5);
    pad.align_items = AlignItems::Default;
    pad.width = px(board);
    pad.height = px(62);
    Entity pad_row = ui::child(cmd, body, pad).id();
    for (std::uint8_t d = 1; d <= 9; ++d) {
        // The digit is captured in the intent and repeated in the marks below, so the key, its
        // label and its count stay tied to one number.
        EntityCommands b =
            press_button(cmd, pad_row, equal_share(centred(ui::column(0))), 10, Intent::digit_of(d));
        b.insert(PadKey{d});
        label(cmd, b.id(), std::string(1, char('0' + d)), fonts.bold, 28, ui::LIGHT_TEXT).insert(PadDigit{d});
        // Starts at 9, the number of times each digit occurs in a full grid.
        label(cmd, b.id(), "9", fonts.regular, 11, ui::MUTED_TEXT).insert(PadLeft{d});
    }

    // This is fixed text, so the keys named here have to be kept in step with `keyboard_intents`
    // by hand.
    label(cmd, body,
          "Keys: arrows move · 1-9 fill in · N notes · Backspace erase · Z undo · H hint · Esc back · Tab "
          "for buttons",
          fonts.regular, 12, ui::MUTED_TEXT, {.centred = true})
        .insert(help_node());
}

void spawn_screen(World& w) {
    const auto* window = w.try_resource<Window>();
    // Without a window there is no size to work from, so nothing is built; a later resize message
    // still builds the screen.
    if (!window) return;
    build_screen(w, cell_size(window->width, window->height));
}

void rebuild_screen(World& w) {
    auto& cursor = w.local<MessageCursor<WindowResized>>();
    auto resized = cursor.read(w);
    if (resized.empty()) return;
    // Only the newest size counts, so dragging a window edge causes at most one rebuild per frame.
    const WindowResized last = *resized.back();
    // Removal is queued ahead of the new tree's commands, so the old root is gone before the new
    // one appears and the two are not mixed up. The game itself lives in `Play`, so nothing is
    // lost with the nodes.
    for (Entity e : w.query<Root>().entities())
        w.commands().despawn(e);
    build_screen(w, cell_size(last.width, last.height));
}

} // namespace games::sudoku
