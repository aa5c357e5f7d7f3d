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

// A row with its items aligned as given.
Node flex_row(float gap, AlignItems align) {
    // Sets only the cross-axis alignment; callers that need main-axis spacing, such as the head-up
    // row, set justify_content on the returned node before it is spawned.
    Node n = ui::row(gap);
    n.align_items = align;
    return n;
}

// The entity ids are not stored, so the Txt kind put on each label is what tells these labels
// apart later. The strings passed in by the builder are only what they show at first.
Entity txt(Commands& c, Entity parent, std::uint8_t kind, std::string_view text, Handle<Font> font,
           float size, Color colour) {
    Entity e = spawn_label(c, parent, text, font, size, colour);
    c.entity(e).insert(Txt{kind});
    return e;
}

} // namespace

// Builds every row whatever the state of the run, since nothing of Mg is read here. The markers
// (RunHud, WalletHud, NightRow, PanelHost and so on) are the only handles left on the entities
// once the builder returns.
void spawn_screen(World& w) {
    Handle<Font> icon_font = w.resource<ui::IconFont>().font;
    const shell::Fonts& fonts = w.resource<shell::Fonts>();
    PanelFonts f{fonts.regular, fonts.bold, icon_font};
    Commands& c = w.commands();
    Entity root = shell::screen_header(c, fonts, "Roduze Dizuz");
    // The press observer sits on the root, while the hills node further down is spawned bare,
    // without an observer or marker of its own.
    c.entity(root).observe<Press>(hills_press, "roduzedizuz::hills_press");

    // Head-up row of a run.
    Node hud = flex_row(0, AlignItems::Start);
    hud.justify_content = JustifyContent::SpaceBetween;
    // The node is moved into the child, so every layout change to hud must come before this call.
    // SpaceBetween then pushes the score group to the left end and the coins with the pause button
    // to the right.
    Entity run_hud = ui::child(c, root, std::move(hud), RunHud{}).id();
    Entity score = ui::child(c, run_hud, ui::row(10)).id();
    txt(c, score, TxtKind::SCORE, "0", f.bold, 34, ui::LIGHT_TEXT);
    Node pill = flex_row(0, AlignItems::Default);
    pill.padding = UiRect::axes(px(8), px(2));
    Entity mult = ui::child(c, score, std::move(pill), MultPill{}, PASS_THROUGH, BorderRadius::all(px(8)),
                            BackgroundColor{Color{0.96f, 0.77f, 0.26f, 0.18f}})
                      .id();
    txt(c, mult, TxtKind::MULT, "", f.bold, 20, ui::ACCENT);
    Entity right = ui::child(c, run_hud, ui::row(12)).id();
    Entity coins = ui::child(c, right, ui::row(5)).id();
    spawn_icon(c, coins, f, icons::COIN, 16, ui::ACCENT);
    txt(c, coins, TxtKind::RUN_COINS, "0", f.bold, 18, ui::ACCENT);
    // The button carries a Pause intent instead of touching the phase itself, and the marker lets
    // it be found apart from other small buttons.
    small_button(c, right, f, Intent::of(Intent::Kind::Pause), {icons::PAUSE, 15, "Pause", 7, 6})
        .insert(PauseButton{});

    // Wallet row between runs.
    Entity wallet = ui::child(c, root, ui::row(18), WalletHud{}).id();
    Entity purse = ui::child(c, wallet, ui::row(6)).id();
    spawn_icon(c, purse, f, icons::COIN, 16, ui::ACCENT);
    // Placeholder wording, as with the best score below: the builder looks up neither the wallet
    // nor the saved progress.
    txt(c, purse, TxtKind::WALLET, "0 coins", f.bold, 18, ui::ACCENT);
    Entity best = ui::child(c, wallet, ui::row(6)).id();
    spawn_icon(c, best, f, icons::TROPHY, 16, ui::MUTED_TEXT);
    txt(c, best, TxtKind::BEST, "No best yet", f.regular, 16, ui::MUTED_TEXT);

    // How far behind the night is.
    Entity night = ui::child(c, root, ui::row(8), NightRow{}).id();
    spawn_icon(c, night, f, icons::MOON, 15, ui::MUTED_TEXT);
    // The track has a fixed size, and its radius of 4 px is half its height of 8 px, which rounds
    // the ends fully.
    Node track;
    track.width = px(110);
    track.height = px(8);
    Entity bar = ui::child(c, night, std::move(track), PASS_THROUGH, BorderRadius::all(px(4)),
                           BackgroundColor{Color{1, 1, 1, 0.12f}})
                     .id();
    Node fill;
    // The width is a share of the track: 100 percent covers all 110 px, and 40 percent would cover
    // 44 px. Resizing the track therefore needs no change to the fill.
    fill.width = percent(100);
    fill.height = percent(100);
    ui::child(c, bar, std::move(fill), NightFill{}, PASS_THROUGH, BorderRadius::all(px(4)),
              BackgroundColor{ui::ACCENT})
        .id();
    txt(c, night, TxtKind::NIGHT, "Night is far behind", f.regular, 13, ui::MUTED_TEXT);

    // The side panel, the hills and the key help.
    Node host;
    host.flex_direction = FlexDirection::Column;
    host.align_items = AlignItems::Stretch;
    ui::child(c, root, std::move(host), PanelHost{}).id();
    Node hills;
    // Growing takes up the space the other rows leave free. The panel host above sets no size of
    // its own, so whatever it holds reduces what is left for the hills.
    hills.flex_grow = 1;
    ui::child(c, root, std::move(hills)).id();
    Entity help = spawn_label(
        c, root,
        ui::key_help({"hold Space to press down", "P pause", "Tab and Enter for buttons", "Esc back"}),
        f.regular, 12, ui::MUTED_TEXT, true);
    c.entity(help).insert(KeyHelp{});

    // Floating over the scene: the banner line and the sky-line label.
    Node banner;
    // Absolute placement keeps the banner out of the rows' layout. Pinning both left and right to
    // 0 makes it span the full width, which is what lets the centring below work for a text of any
    // length.
    banner.position_type = PositionType::Absolute;
    banner.left = px(0);
    banner.right = px(0);
    banner.top = percent(40);
    banner.flex_direction = FlexDirection::Row;
    banner.justify_content = JustifyContent::Center;
    // The banner and the sky label are spawned on their own and not under root, so removing the
    // root would not remove them. StateScoped ties their life to the Game screen instead.
    Entity line = c.spawn(StateScoped<shell::Screen>{shell::Screen::Game}, std::move(banner), BannerLine{},
                          PASS_THROUGH)
                      .id();
    txt(c, line, TxtKind::BANNER, "", f.bold, 30, ui::ACCENT);
    Node sky = ui::row(4);
    sky.position_type = PositionType::Absolute;
    sky.left = px(12);
    sky.top = px(0);
    // Starts hidden with top at 0, which is a starting value and not a position worked out from
    // the sky line.
    Entity label = c.spawn(StateScoped<shell::Screen>{shell::Screen::Game}, std::move(sky), SkyLabel{},
                           PASS_THROUGH, Visibility::Hidden)
                       .id();
    spawn_icon(c, label, f, icons::STAR, 11, ui::ACCENT);
    spawn_label(c, label, "Sky line: fly above it for a bonus", f.regular, 11, ui::ACCENT);
}

} // namespace games::roduzedizuz
