// Raviva Zuzav's screen: the sizes worked out from the window, the node tree (stats row, the side
// columns with the hold and next boxes and six controls, the well with its overlays and panels, the
// pause button, the keys line) and its rebuild on resize.
// What the cells, previews and texts show is drawn by draw.cpp.
#include "app/games/ravivazuzav/ravivazuzav.hpp"
#include "app/shell/focus.hpp"
#include "app/shell/pieces.hpp"
#include "engine/assets/assets.hpp"
#include "engine/window/events.hpp"
#include "engine/window/window.hpp"

#include <algorithm>
#include <cmath>

namespace games::ravivazuzav {

using namespace engine;
using shell::AutoFocus;
using shell::Focusable;
using shell::KeyActivate;

ScreenSizes screen_sizes(float width, float height) {
    ScreenSizes s;
    s.side = std::clamp(std::floor(width * 0.18f), 66.0f, 130.0f);
    // Screen padding, the two side columns, the two gaps of the play row, the well's border and the
    // nine gaps between columns.
    float a = (width - 32 - 2 * s.side - 20 - 6 - 9) / 10;
    // Fixed reservations from the top: padding, header, gap, stats row, gap, keys line with its gap,
    // pause button, gap, the well's border and the nineteen gaps between rows (245 in all).
    float b = (height - 16 - 16 - 40 - 16 - 22 - 10 - 46 - 44 - 10 - 6 - 19) / 20;
    s.cell = std::max(std::floor(std::min({a, b, 44.0f})), 10.0f);
    s.preview = std::max(std::min(std::floor(s.cell * 0.6f), std::floor((s.side - 12) / 4.4f)), 6.0f);
    return s;
}

// A control: the kit's button with the icon above or before its label, answering its command (Ctl)
// through the control observers instead of a click.
void spawn_control(Builder& b, Entity parent, std::uint8_t command, char32_t cp, std::string_view label,
                   const ui::ButtonStyle& look, Node node, bool panel) {
    EntityCommands e = ui::button(b.commands, parent,
                                  {.style = look,
                                   .label = label,
                                   .font = b.fonts.bold,
                                   .icon = ui::utf8(cp),
                                   .icon_font = b.icons,
                                   .focusable = panel,
                                   .auto_focus = panel,
                                   .node = std::move(node)},
                                  std::function<void(World&)>{});
    e.insert(Ctl{command});
    watch_ctl(e, command);
}

namespace {

void spawn_preview_box(Builder& b, Entity parent, std::string_view label, bool hold) {
    float p = b.sizes.preview;
    Node box = ui::column(2);
    box.align_items = AlignItems::Center;
    box.padding = UiRect::all(px(6));
    box.border = UiRect::all(px(1));
    EntityCommands e = b.child(parent, std::move(box), BorderRadius::all(px(10)), BackgroundColor{ui::PANEL},
                               BorderColor::all(ui::PANEL_EDGE));
    if (hold) {
        e.insert(Button{}).insert(Ctl{cmd::HOLD});
        watch_ctl(e, cmd::HOLD);
    }
    Entity box_id = e.id();
    Node title = ui::row(4);
    Entity title_row = b.child(box_id, std::move(title)).id();
    if (hold) b.icon_text(title_row, icon::HOLD, 12, ui::MUTED_TEXT);
    b.text(title_row, label, b.fonts.bold, 12, ui::MUTED_TEXT);

    int slots = hold ? 1 : 3;
    float border = std::max(std::round(p * 0.16f), 1.0f);
    for (int s = 0; s < slots; ++s) {
        Node slot;
        slot.width = px(p * 4.4f);
        slot.height = px(p * 3);
        Entity slot_id = b.child(box_id, std::move(slot), Pickable::IGNORE()).id();
        for (std::uint8_t k = 0; k < 4; ++k) {
            Node block;
            block.position_type = PositionType::Absolute;
            block.display = Display::None;
            block.width = block.height = px(p);
            block.border = UiRect::all(px(border));
            b.child(slot_id, std::move(block), BackgroundColor{Color{0, 0, 0, 0}},
                    BorderColor::all(Color{0, 0, 0, 0}), Pickable::IGNORE(),
                    PreviewBlock{!hold, static_cast<std::uint8_t>(s), k});
        }
    }
}

// A control of the side columns: not focusable (the keys drive the game), answering the press.
void spawn_ctl_button(Builder& b, Entity parent, std::uint8_t command, char32_t cp, std::string_view label,
                      float grow) {
    Node n = ui::column(4);
    n.align_items = AlignItems::Center;
    n.justify_content = JustifyContent::Center;
    n.flex_basis = px(0);
    n.flex_grow = grow;
    bool drop = command == cmd::DROP;
    ui::ButtonStyle look = ui::style(ui::Look::Secondary);
    look.background = drop ? ui::GREEN : ui::FACE;
    look.ink = drop ? ui::GREEN_INK : ui::LIGHT_TEXT;
    look.pad_x = look.pad_y = 0;
    look.size = 13;
    look.icon_size = 26;
    look.radius = 14;
    look.line_height = LINE_HEIGHT;
    spawn_control(b, parent, command, cp, label, look, std::move(n), false);
}

void spawn_well(Builder& b, Entity parent) {
    float cell = b.sizes.cell;
    Node n;
    n.display = Display::Grid;
    n.grid_template_rows = GridTrack::repeat(20, GridTrack::Px(cell));
    n.grid_template_columns = GridTrack::repeat(10, GridTrack::Px(cell));
    n.row_gap = n.column_gap = px(1);
    n.border = UiRect::all(px(3));
    EntityCommands well =
        b.child(parent, Well{}, std::move(n), BorderRadius::all(px(8)), BackgroundColor{colour::WELL},
                BorderColor::all(ui::ACCENT), BoxShadow{ui::with_alpha(ui::ACCENT, 0.45f), 0, 0, 0, 24});
    watch_ctl(well, cmd::WELL);
    Entity w = well.id();

    // The empty well: one night rectangle under the cells and the gaps between them drawn over it as
    // lines of the well's colour. The picture of a night square in every cell, with 29 boxes to draw
    // in place of 200 (a GPU pays for every small box). All hide with the cells while paused.
    b.child(w, CellBack{}, ui::fill(), BackgroundColor{colour::NIGHT}, Visibility::Inherited);
    for (int k = 1; k <= 28; ++k) {
        bool down = k <= 9; // the nine gaps between columns, then the nineteen between rows
        int at = down ? k : k - 9;
        Node line;
        line.position_type = PositionType::Absolute;
        line.left = px(down ? float(at) * (cell + 1) - 1 : 0);
        line.top = px(down ? 0 : float(at) * (cell + 1) - 1);
        line.width = down ? px(1) : percent(100);
        line.height = down ? percent(100) : px(1);
        b.child(w, CellBack{}, std::move(line), BackgroundColor{colour::WELL}, Visibility::Inherited);
    }
    for (std::uint16_t i = 0; i < 200; ++i) {
        Entity bg = b.child(w, CellBack{}, Node{}, Visibility::Inherited).id();
        Node view;
        view.position_type = PositionType::Absolute;
        view.left = view.right = view.top = view.bottom = px(0);
        view.display = Display::None;
        b.child(bg, CellView{i, 0, 0, 0}, std::move(view), BackgroundColor{Color{0, 0, 0, 0}},
                BorderColor::all(Color{0, 0, 0, 0}));
    }

    spawn_overlays(b, w);
}

} // namespace

void build_screen(Commands& commands, const shell::Fonts& fonts, Handle<Font> icons, ScreenSizes sizes) {
    Builder b{commands, fonts, icons, sizes};
    Entity root = shell::screen_header(commands, fonts, "Raviva Zuzav");
    commands.entity(root).insert(Root{});

    // Stats row.
    Node stats = ui::row(16);
    stats.height = px(22);
    stats.align_items = AlignItems::Center;
    stats.justify_content = JustifyContent::Center;
    Entity stats_row = b.child(root, std::move(stats)).id();
    struct Stat {
        std::string_view label;
        TxtRole role;
    };
    for (Stat s : {Stat{"LEVEL", TxtRole::LevelValue}, Stat{"ROWS", TxtRole::RowsValue},
                   Stat{"SCORE", TxtRole::ScoreValue}, Stat{"BEST", TxtRole::BestValue}}) {
        Node group = ui::row(5);
        group.align_items = AlignItems::Baseline;
        Entity g = b.child(stats_row, std::move(group)).id();
        b.text(g, s.label, fonts.bold, 12, ui::MUTED_TEXT);
        b.text(g, "0", fonts.bold, 17, ui::LIGHT_TEXT, s.role);
    }

    // Play row: hold and controls, the well with the pause button, next and controls.
    Node play = ui::row(10);
    play.align_items = AlignItems::Default; // the columns take the row's height
    play.flex_grow = 1;
    play.margin.top = px(-6);
    play.justify_content = JustifyContent::Center;
    Entity play_row = b.child(root, std::move(play)).id();

    Node side = ui::column(6);
    side.width = px(sizes.side);
    Entity left = b.child(play_row, side).id();
    spawn_preview_box(b, left, "HOLD", true);
    spawn_ctl_button(b, left, cmd::DOWN, icon::DOWN, "Down", 1);
    spawn_ctl_button(b, left, cmd::TURN_LEFT, icon::TURN_LEFT, "Turn left", 1);
    spawn_ctl_button(b, left, cmd::LEFT, icon::LEFT, "Left", 1.7f);

    Node centre = ui::column(10);
    centre.align_items = AlignItems::Center;
    centre.justify_content = JustifyContent::Center;
    Entity centre_col = b.child(play_row, std::move(centre)).id();
    spawn_well(b, centre_col);

    Node pause = ui::row(8);
    pause.width = px(sizes.cell * 10 * 0.6f);
    pause.height = px(44);
    pause.justify_content = JustifyContent::Center;
    ui::ButtonStyle pause_look = ui::style(ui::Look::Secondary);
    pause_look.background = ui::FACE;
    pause_look.pad_x = pause_look.pad_y = 0;
    EntityCommands pause_button =
        ui::button(commands, centre_col, {.style = pause_look, .node = pause}, std::function<void(World&)>{});
    pause_button.insert(Ctl{cmd::PAUSE});
    watch_ctl(pause_button, cmd::PAUSE);
    Entity pause_icon = b.icon_text(pause_button.id(), icon::PAUSE, 20, ui::LIGHT_TEXT);
    commands.entity(pause_icon).insert(Txt{TxtRole::PauseIcon});
    b.text(pause_button.id(), "Pause", fonts.bold, 16, ui::LIGHT_TEXT, TxtRole::PauseLabel);

    Entity right = b.child(play_row, side).id();
    spawn_preview_box(b, right, "NEXT", false);
    spawn_ctl_button(b, right, cmd::DROP, icon::DROP, "Drop", 1);
    spawn_ctl_button(b, right, cmd::TURN_RIGHT, icon::TURN_RIGHT, "Turn right", 1);
    spawn_ctl_button(b, right, cmd::RIGHT, icon::RIGHT, "Right", 1.7f);

    Entity keys = b.text(root,
                         ui::key_help({"\u2190 \u2192 move", "\u2191 or X turn", "Z turn left", "\u2193 down",
                                       "Space drop", "C hold", "Esc pause", "Tab for buttons"}),
                         fonts.regular, 12, ui::MUTED_TEXT);
    commands.entity(keys).insert(TextLayout{JustifyText::Center, LineBreak::WordBoundary});
}

void spawn_screen(World& w) {
    const Window* window = w.try_resource<Window>();
    if (!window) return;
    build_screen(w.commands(), w.resource<shell::Fonts>(), w.resource<ui::IconFont>().font,
                 screen_sizes(window->width, window->height));
}

void rebuild_on_resize(World& w) {
    auto& cursor = w.local<MessageCursor<WindowResized>>();
    auto resized = cursor.read(w);
    if (resized.empty()) return;
    WindowResized last = *resized.back();
    // A control held now is replaced by a new node, which would never see its release.
    w.resource_mut<Controls>().held.fill(false);
    Commands& commands = w.commands();
    for (Entity e : w.query<Root>().entities())
        commands.despawn(e);
    build_screen(commands, w.resource<shell::Fonts>(), w.resource<ui::IconFont>().font,
                 screen_sizes(last.width, last.height));
}

} // namespace games::ravivazuzav
