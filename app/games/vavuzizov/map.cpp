// The level map: the tree of groups and tiles, the scroll to the current level once the list has a
// size, the scroll that keeps a keyboard-focused tile in view, and the map's pointer observers (a press
// resets the travelled distance, a drag scrolls like paper, a click on a tile plays its level unless
// the pointer travelled more than 10 pixels).
#include "app/games/vavuzizov/vavuzizov.hpp"
#include "app/shell/pieces.hpp"
#include "app/ui/ui.hpp"
#include "engine/log.hpp"

#include <algorithm>
#include <cmath>

namespace games::vavuzizov {

using namespace engine;
using map::MapScroll;
using map::MapTile;
using rules::LEVELS;

namespace {

// The reset matters because the distance only grows during a drag: without it, an earlier scroll
// would still count against the next click on a tile.
void map_press(Trigger<Press>& t) {
    t.world.resource_mut<MapTouch>().moved = 0.0f;
}

void map_drag(Trigger<Drag>& t) {
    World& w = t.world;
    const Vec2 d = t.event.delta;
    // Adds the length of the path, not the distance from the start: a step of (3, 4) adds 5, and
    // going 6 pixels out and 6 back gives 12, which is over the limit of a click even though the
    // pointer is back where it began.
    w.resource_mut<MapTouch>().moved += std::sqrt(d.x * d.x + d.y * d.y);
    auto lists = w.query<MapScroll>().entities();
    // The sign is turned because the content follows the pointer: dragging up by 8 pixels gives a
    // delta of -8 and moves the offset down the list by 8. Sideways movement does not scroll but
    // is still counted above. The empty check guards front().
    if (!lists.empty()) scroll_by(w, lists.front(), Vec2{0, -d.y});
}

} // namespace

// Spawns the tree through commands and then leaves two things for later systems: the keyboard
// focus on the current tile, and the scroll to it, which needs a layout that does not exist yet
// while this function runs.
void build_map(World& w, float width) {
    Commands& c = w.commands();
    const shell::Fonts fonts = w.resource<shell::Fonts>();
    const Handle<Font> icons = w.resource<ui::IconFont>().font;
    Play& play = w.resource_mut<Play>();
    const Progress& progress = play.progress;
    const std::size_t n = LEVELS.size();
    // The 80 pixels that tile_size takes off are the root padding (2 x 16), the list padding (2 x
    // 4) and four column gaps of 10. At a width of 400 a tile is 64, and 5 x 64 + 40 = 360 is what
    // the paddings leave. A change to one of these spacings must change that number too.
    const float t = map::tile_size(width);

    Node rn;
    rn.width = percent(100);
    rn.height = percent(100);
    rn.padding = UiRect::all(px(16));
    rn.flex_direction = FlexDirection::Column;
    rn.row_gap = px(12);
    // Root is the mark by which rebuild_screen finds the tree to despawn, so the top entity must
    // carry it.
    Entity root = c.spawn(Root{}, StateScoped<shell::Screen>{shell::Screen::Game}, std::move(rn)).id();

    // Header row with the back button and the title.
    {
        auto row = c.spawn(ui::row(14));
        row.set_parent(root);
        ui::ButtonOptions back;
        back.style = {ui::PANEL, ui::PANEL_EDGE, ui::LIGHT_TEXT, 14, 8, 17, 0, 10};
        back.label = "\u2039  Back";
        back.font = fonts.bold;
        back.node = Node{};
        // The button gets an empty callback here; its effect comes from button_act, which queues
        // an Act instead of changing the game inside the handler.
        auto b = ui::button(c, row.id(), back, std::function<void(World&)>());
        button_act(b, Act::close_map());
        ui::text(c, row.id(), "Levels", fonts.bold, 24, ui::LIGHT_TEXT);
    }

    // Summary row.
    {
        auto row = c.spawn(ui::row(6));
        row.set_parent(root);
        ui::text(c, row.id(), "\uE182", icons, 16, ui::ACCENT);
        ui::text(c, row.id(), fmt::format("{} of {} finished", progress.finished_count(n), n), fonts.regular,
                 16, ui::MUTED_TEXT);
    }

    // The scrolling list of groups.
    Node ln;
    ln.padding = UiRect::all(px(4));
    // A zero basis with growth gives the list the height left over by the other rows, and the zero
    // minimum lets it be shorter than its content, which is what makes it scroll.
    ln.flex_basis = px(0);
    ln.flex_grow = 1;
    ln.min_height = px(0);
    ln.flex_direction = FlexDirection::Column;
    ln.row_gap = px(20);
    // Scrolling down; across, the five tiles fill the width exactly, so clipping there changes nothing
    // and keeps the clip rectangle finite for drawing.
    ln.overflow = Overflow{OverflowAxis::Clip, OverflowAxis::Scroll};
    auto list = c.spawn(MapScroll{}, std::move(ln), ScrollPosition{});
    list.set_parent(root);
    list.observe<Press>(map_press, "vavuzizov::map_press");
    list.observe<Drag>(map_drag, "vavuzizov::map_drag");

    std::optional<Entity> current_tile;
    const float number_size = std::round(t * 0.32f), icon_size = std::round(t * 0.22f);
    // The end of a group is exclusive and the last group may be short: with 45 levels the third
    // group runs from index 40 to 45, is titled "Levels 41-45" and counts out of 5.
    for (std::size_t first = 0; first < n; first += 20) {
        const std::size_t end = std::min(first + 20, n);
        Node sn;
        sn.flex_direction = FlexDirection::Column;
        sn.row_gap = px(10);
        auto section = c.spawn(std::move(sn));
        section.set_parent(list.id());

        Node hn = ui::row();
        hn.justify_content = JustifyContent::SpaceBetween;
        auto header = c.spawn(std::move(hn));
        header.set_parent(section.id());
        ui::text(c, header.id(), fmt::format("Levels {}-{}", first + 1, end), fonts.bold, 17, ui::LIGHT_TEXT);
        ui::text(c, header.id(),
                 fmt::format("{} of {} finished", progress.finished_in(first, end), end - first),
                 fonts.regular, 14, ui::MUTED_TEXT);

        Node gn;
        gn.display = Display::Grid;
        gn.grid_template_columns = GridTrack::repeat(5, GridTrack::Px(t));
        gn.grid_auto_rows = {GridTrack::Px(t)};
        gn.row_gap = px(10);
        gn.column_gap = px(10);
        auto grid = c.spawn(std::move(gn));
        grid.set_parent(section.id());

        for (std::size_t l = first; l < end; ++l) {
            const bool current = l == progress.current;
            // The current level wins over a finished one, so a level that is both gets the look of
            // the current tile. The choices below rely on the two flags not being true together.
            const bool finished = !current && progress.finished.contains(l);
            Color bg = current ? ui::PANEL : finished ? ui::ACCENT : ui::DARK;
            Color border = current || finished ? ui::ACCENT : ui::PANEL_EDGE;
            Color ink = current ? ui::ACCENT : finished ? ui::DARK : ui::MUTED_TEXT;
            float alpha = current || finished ? 1.0f : 0.45f;
            const char* icon = current ? "\uE3D0" : finished ? "\uE182" : "\uE308";
            Node tn;
            tn.width = px(t);
            tn.height = px(t);
            tn.border = UiRect::all(px(current ? 3.0f : 1.0f));
            tn.flex_direction = FlexDirection::Column;
            tn.row_gap = px(2);
            tn.justify_content = JustifyContent::Center;
            tn.align_items = AlignItems::Center;
            auto tile = c.spawn(MapTile{l}, std::move(tn), BorderColor::all(border),
                                BorderRadius::all(px(12)), BackgroundColor{bg});
            tile.set_parent(grid.id());
            ui::text(c, tile.id(), std::to_string(l + 1), fonts.bold, number_size,
                     ui::with_alpha(ink, alpha));
            ui::text(c, tile.id(), icon, icons, icon_size, ui::with_alpha(ink, alpha));
            // Locked tiles get no Button, no Focusable and no observers, so neither a click nor
            // the keyboard can start them from here.
            if (current || finished) {
                tile.insert(Button{}).insert(shell::Focusable{});
                tile.observe<Click>(
                    [l](Trigger<Click>& tr) {
                        // Exactly 10 pixels still counts as a click. The keyboard handler below
                        // has no such test, since no pointer travel belongs to it. Both capture
                        // the level by value because they outlive the loop.
                        if (tr.world.resource<MapTouch>().moved <= 10.0f)
                            tr.world.resource_mut<Intents>().list.push_back(Act::play_level(l));
                    },
                    "vavuzizov::tile_click");
                tile.observe<shell::KeyActivate>(
                    [l](Trigger<shell::KeyActivate>& tr) {
                        tr.world.resource_mut<Intents>().list.push_back(Act::play_level(l));
                    },
                    "vavuzizov::tile_activate");
            }
            if (current) current_tile = tile.id();
        }
    }

    // Keys help.
    ui::text(c, root, ui::key_help({"arrows move", "Enter play", "Esc back", "scroll for more"}),
             fonts.regular, 12, ui::MUTED_TEXT)
        .insert(TextLayout{JustifyText::Center, LineBreak::WordBoundary});

    // The focus stays empty when no tile matched the current level, for example with an empty
    // level list.
    w.resource_mut<shell::KeyFocus>() = shell::KeyFocus{current_tile, false};
    play.scroll_pending = true;
}

// Runs in the Update chain and does its work once per request: until the list has a usable size it
// returns with the request still pending and tries again on the next run.
void scroll_map(World& w) {
    if (!w.resource<Play>().scroll_pending) return;
    // The map was closed before the scroll could happen, so the request is dropped rather than
    // left for later.
    if (!w.resource<Play>().map_open) {
        w.resource_mut<Play>().scroll_pending = false;
        return;
    }
    auto lists = w.query<MapScroll>().entities();
    if (lists.size() != 1) return;
    Entity list = lists[0];
    const auto* node = w.get<ComputedNode>(list);
    const auto* gt = w.get<UiGlobalTransform>(list);
    if (!node || !gt) return;
    const float s = node->inverse_scale_factor;
    const float height = s * node->size.y;
    // Written as a negated test so that a NaN height is also treated as not laid out yet.
    if (!(height > 0)) return;
    const ScrollPosition* pos = w.get<ScrollPosition>(list);
    const float offset = pos ? pos->offset.y : 0.0f;
    Play& play = w.resource_mut<Play>();
    // Cleared before the tile is looked up: from here on a missing tile ends the request instead
    // of repeating the search on later runs.
    play.scroll_pending = false;
    std::optional<Entity> tile;
    for (auto [e, mt] : w.query<MapTile>())
        if (mt.level == play.progress.current) tile = e;
    if (!tile) return;
    const auto* tn = w.get<ComputedNode>(*tile);
    const auto* tt = w.get<UiGlobalTransform>(*tile);
    if (!tn || !tt) return;
    const float th = s * tn->size.y;
    // The top of the tile measured from the top of the content, in logical pixels. Positions on
    // screen already include the scroll, so the offset is added back. With offset 0, a list 600
    // tall centred at 400 starts at 100; a tile 64 tall centred at 900 starts at 868, which gives
    // 768.
    const float at = offset + (s * tt->center().y - th / 2) - (s * gt->center().y - height / 2);
    const float content = s * node->content_size.y;
    // Centres the tile: 768 - (600 - 64) / 2 = 500. Tiles near the top would give a negative value
    // and stop at 0.
    float target = std::max(at - (height - th) / 2, 0.0f);
    // Stops at the end of the content: if it is 900 tall, the largest offset is 300, so 500
    // becomes 300. The inner maximum keeps that limit at 0 when the content is shorter than the
    // list.
    target = std::min(target, std::max(content - height, 0.0f));
    log::info(LOG_TARGET,
              "vavuzizov: map scrolled to level {} ({:.0f} pt; list {:.0f} pt tall, content {:.0f}, tile at "
              "{:.0f})",
              play.progress.current + 1, target, height, content, at);
    w.set_if_neq(list, ScrollPosition{Vec2{pos ? pos->offset.x : 0.0f, target}});
}

namespace map {

void follow_focus(World& w) {
    if (!w.resource_changed<shell::KeyFocus>()) return;
    const auto* focus = w.try_resource<shell::KeyFocus>();
    // A focus that is not shown does not scroll, so the centring done by scroll_map is left alone
    // until the focus ring appears.
    if (!focus || !focus->shown || !focus->entity) return;
    // The focus can still name an entity that a rebuild has despawned, or a button that is not a
    // tile; both are passed over.
    if (!w.alive(*focus->entity) || !w.has<MapTile>(*focus->entity)) return;
    w.send(ScrollIntoView{*focus->entity});
    w.send(RequestRedraw{});
}

} // namespace map

} // namespace games::vavuzizov
