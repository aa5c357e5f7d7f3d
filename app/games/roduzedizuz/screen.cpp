// The Roduze Dizuz screen: the builder run on entering (header, head-up row, wallet row, night bar,
// side panel host, hills area, key help, banner line and sky-line label).
#include "app/games/roduzedizuz/roduzedizuz.hpp"
#include "app/shell/focus.hpp"
#include "app/shell/pieces.hpp"
#include "engine/assets/assets.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

namespace games::roduzedizuz {

using namespace engine;

namespace {

Node flex_row(float gap, AlignItems align = AlignItems::Center) {
    Node n;
    n.flex_direction = FlexDirection::Row;
    n.column_gap = px(gap);
    n.align_items = align;
    return n;
}

Entity child(Commands& c, Entity parent, EntityCommands e) {
    e.set_parent(parent);
    (void)c;
    return e.id();
}

Entity txt(Commands& c, Entity parent, std::uint8_t kind, std::string_view text, Handle<Font> font,
           float size, Color colour) {
    Entity e = spawn_label(c, parent, text, font, size, colour);
    c.entity(e).insert(Txt{kind});
    return e;
}

} // namespace

void spawn_screen(World& w) {
    Handle<Font> icon_font = w.resource<ui::IconFont>().font;
    const shell::Fonts& fonts = w.resource<shell::Fonts>();
    PanelFonts f{fonts.regular, fonts.bold, icon_font};
    Commands& c = w.commands();
    Entity root = shell::screen_header(c, fonts, "Roduze Dizuz");
    c.entity(root).observe<Press>(hills_press, "roduzedizuz::hills_press");

    // Head-up row of a run.
    Node hud = flex_row(0, AlignItems::Start);
    hud.justify_content = JustifyContent::SpaceBetween;
    Entity run_hud = child(c, root, c.spawn(std::move(hud), RunHud{}));
    Entity score = child(c, run_hud, c.spawn(flex_row(10)));
    txt(c, score, TxtKind::SCORE, "0", f.bold, 34, ui::LIGHT_TEXT);
    Node pill = flex_row(0, AlignItems::Default);
    pill.padding = UiRect::axes(px(8), px(2));
    Entity mult = child(c, score,
                        c.spawn(std::move(pill), MultPill{}, PASS_THROUGH, BorderRadius::all(px(8)),
                                BackgroundColor{Color{0.96f, 0.77f, 0.26f, 0.18f}}));
    txt(c, mult, TxtKind::MULT, "", f.bold, 20, ui::ACCENT);
    Entity right = child(c, run_hud, c.spawn(flex_row(12)));
    Entity coins = child(c, right, c.spawn(flex_row(5)));
    spawn_icon(c, coins, f, icons::COIN, 16, ui::ACCENT);
    txt(c, coins, TxtKind::RUN_COINS, "0", f.bold, 18, ui::ACCENT);
    Node pb = flex_row(6);
    pb.padding = UiRect::axes(px(12), px(7));
    pb.border = UiRect::all(px(1));
    auto pause =
        c.spawn(Button{}, shell::Focusable{}, std::move(pb), PauseButton{}, BorderRadius::all(px(10)),
                BackgroundColor{ui::PANEL}, BorderColor::all(ui::PANEL_EDGE));
    pause.set_parent(right);
    attach_button_intent(pause, Intent::of(Intent::Kind::Pause));
    spawn_icon(c, pause.id(), f, icons::PAUSE, 15, ui::LIGHT_TEXT);
    spawn_label(c, pause.id(), "Pause", f.bold, 15, ui::LIGHT_TEXT);

    // Wallet row between runs.
    Entity wallet = child(c, root, c.spawn(flex_row(18), WalletHud{}));
    Entity purse = child(c, wallet, c.spawn(flex_row(6)));
    spawn_icon(c, purse, f, icons::COIN, 16, ui::ACCENT);
    txt(c, purse, TxtKind::WALLET, "0 coins", f.bold, 18, ui::ACCENT);
    Entity best = child(c, wallet, c.spawn(flex_row(6)));
    spawn_icon(c, best, f, icons::TROPHY, 16, ui::MUTED_TEXT);
    txt(c, best, TxtKind::BEST, "No best yet", f.regular, 16, ui::MUTED_TEXT);

    // How far behind the night is.
    Entity night = child(c, root, c.spawn(flex_row(8), NightRow{}));
    spawn_icon(c, night, f, icons::MOON, 15, ui::MUTED_TEXT);
    Node track;
    track.width = px(110);
    track.height = px(8);
    Entity bar = child(c, night,
                       c.spawn(std::move(track), PASS_THROUGH, BorderRadius::all(px(4)),
                               BackgroundColor{Color{1, 1, 1, 0.12f}}));
    Node fill;
    fill.width = percent(100);
    fill.height = percent(100);
    child(c, bar,
          c.spawn(std::move(fill), NightFill{}, PASS_THROUGH, BorderRadius::all(px(4)),
                  BackgroundColor{ui::ACCENT}));
    txt(c, night, TxtKind::NIGHT, "Night is far behind", f.regular, 13, ui::MUTED_TEXT);

    // The side panel, the hills and the key help.
    Node host;
    host.flex_direction = FlexDirection::Column;
    host.align_items = AlignItems::Stretch;
    child(c, root, c.spawn(std::move(host), PanelHost{}));
    Node hills;
    hills.flex_grow = 1;
    child(c, root, c.spawn(std::move(hills)));
    // No-break spaces keep each key with its word and each dot with the item before it, so a narrow
    // window breaks the line between items, never inside one.
    Entity help = spawn_label(c, root,
                              "Keys: hold Space to press down\u00a0\u00b7 P\u00a0pause\u00a0\u00b7 "
                              "Tab\u00a0and\u00a0Enter\u00a0for\u00a0buttons\u00a0\u00b7 Esc\u00a0back",
                              f.regular, 12, ui::MUTED_TEXT, true);
    c.entity(help).insert(KeyHelp{});

    // Floating over the scene: the banner line and the sky-line label.
    Node banner;
    banner.position_type = PositionType::Absolute;
    banner.left = px(0);
    banner.right = px(0);
    banner.top = percent(40);
    banner.flex_direction = FlexDirection::Row;
    banner.justify_content = JustifyContent::Center;
    Entity line = c.spawn(StateScoped<shell::Screen>{shell::Screen::Game}, std::move(banner), BannerLine{},
                          PASS_THROUGH)
                      .id();
    txt(c, line, TxtKind::BANNER, "", f.bold, 30, ui::ACCENT);
    Node sky = flex_row(4);
    sky.position_type = PositionType::Absolute;
    sky.left = px(12);
    sky.top = px(0);
    Entity label = c.spawn(StateScoped<shell::Screen>{shell::Screen::Game}, std::move(sky), SkyLabel{},
                           PASS_THROUGH, Visibility::Hidden)
                       .id();
    spawn_icon(c, label, f, icons::STAR, 11, ui::ACCENT);
    spawn_label(c, label, "Sky line: fly above it for a bonus", f.regular, 11, ui::ACCENT);
}

} // namespace games::roduzedizuz
