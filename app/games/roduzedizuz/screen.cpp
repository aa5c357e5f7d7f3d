// The Roduze Dizuz screen: the builder run on entering (header, head-up row, wallet row, night bar,
// side panel host, hills area, key help, banner line and sky-line label) and the per-frame head-up
// update, which writes a component only when the value it shows changed.
#include "app/games/roduzedizuz/mod.hpp"
#include "app/games/roduzedizuz/panels.hpp"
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

void set_display(World& w, Entity e, bool shown) {
    const Node* node = w.get<Node>(e);
    if (!node) return;
    Display want = shown ? Display::Flex : Display::None;
    if (node->display == want) return;
    Node n = *node;
    n.display = want;
    w.set_if_neq(e, n);
}

template <class Marker> void show_marked(World& w, bool shown) {
    for (Entity e : w.query<Marker>().entities())
        set_display(w, e, shown);
}

void set_text(World& w, Entity e, const std::string& text) {
    const Text* t = w.get<Text>(e);
    if (t && t->text == text) return;
    w.set_if_neq(e, Text{text});
}

// The sky line's band from the last layout: below the shown head-up rows with room for the label
// (16 above the line, 11 high) and above the key help.
template <class Marker> void keep_below(World& w, SkyBand& band) {
    for (Entity e : w.query<Marker>().entities()) {
        const Node* n = w.get<Node>(e);
        if (!n || n->display == Display::None) continue;
        if (auto r = node_rect(w, e); r && r->height > 0)
            band.top = std::max(band.top, r->y + r->height + 20);
    }
}

SkyBand sky_band(World& w) {
    SkyBand band;
    keep_below<RunHud>(w, band);
    keep_below<WalletHud>(w, band);
    keep_below<NightRow>(w, band);
    for (Entity e : w.query<KeyHelp>().entities())
        if (auto r = node_rect(w, e); r && r->height > 0) band.bottom = r->y - 4;
    return band;
}

// The banner line stands at 40 % of the window unless the sky-line label or a card of the side panel
// is there; then it moves just below them.
void place_banner(World& w, float H, std::optional<LogicalRect> label) {
    constexpr float HEIGHT = 30, GAP = 6;
    std::vector<LogicalRect> in_the_way;
    if (label) in_the_way.push_back(*label);
    for (Entity host : w.query<PanelHost>().entities())
        if (auto r = node_rect(w, host); r && r->height > 0) in_the_way.push_back(*r);
    std::sort(in_the_way.begin(), in_the_way.end(),
              [](const LogicalRect& a, const LogicalRect& b) { return a.y < b.y; });
    float top = H * 0.4f;
    bool moved = false;
    for (const LogicalRect& r : in_the_way)
        if (top < r.y + r.height + GAP && r.y - GAP < top + HEIGHT) {
            top = r.y + r.height + GAP;
            moved = true;
        }
    Val want = moved ? px(std::min(top, H - HEIGHT)) : percent(40);
    for (Entity e : w.query<BannerLine>().entities())
        if (const Node* n = w.get<Node>(e); n && n->top != want) {
            Node copy = *n;
            copy.top = want;
            w.set_if_neq(e, copy);
        }
}

} // namespace

void spawn_screen(World& w) {
    Handle<Font> icon_font = w.resource_mut<AssetServer>().load_font(ICON_FONT);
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
    txt(c, score, TxtKind::SCORE, "0", f.bold, 34, colours::OFF_WHITE);
    Node pill = flex_row(0, AlignItems::Default);
    pill.padding = UiRect::axes(px(8), px(2));
    Entity mult = child(c, score,
                        c.spawn(std::move(pill), MultPill{}, PASS_THROUGH, BorderRadius::all(px(8)),
                                BackgroundColor{Color{0.96f, 0.77f, 0.26f, 0.18f}}));
    txt(c, mult, TxtKind::MULT, "", f.bold, 20, colours::GOLD);
    Entity right = child(c, run_hud, c.spawn(flex_row(12)));
    Entity coins = child(c, right, c.spawn(flex_row(5)));
    spawn_icon(c, coins, f, icons::COIN, 16, colours::GOLD);
    txt(c, coins, TxtKind::RUN_COINS, "0", f.bold, 18, colours::GOLD);
    Node pb = flex_row(6);
    pb.padding = UiRect::axes(px(12), px(7));
    pb.border = UiRect::all(px(1));
    auto pause =
        c.spawn(Button{}, shell::Focusable{}, std::move(pb), PauseButton{}, BorderRadius::all(px(10)),
                BackgroundColor{colours::SMALL_BUTTON}, BorderColor::all(colours::CARD_BORDER));
    pause.set_parent(right);
    attach_button_intent(pause, Intent::of(Intent::Kind::Pause));
    spawn_icon(c, pause.id(), f, icons::PAUSE, 15, colours::OFF_WHITE);
    spawn_label(c, pause.id(), "Pause", f.bold, 15, colours::OFF_WHITE);

    // Wallet row between runs.
    Entity wallet = child(c, root, c.spawn(flex_row(18), WalletHud{}));
    Entity purse = child(c, wallet, c.spawn(flex_row(6)));
    spawn_icon(c, purse, f, icons::COIN, 16, colours::GOLD);
    txt(c, purse, TxtKind::WALLET, "0 coins", f.bold, 18, colours::GOLD);
    Entity best = child(c, wallet, c.spawn(flex_row(6)));
    spawn_icon(c, best, f, icons::TROPHY, 16, colours::MUTED);
    txt(c, best, TxtKind::BEST, "No best yet", f.regular, 16, colours::MUTED);

    // How far behind the night is.
    Entity night = child(c, root, c.spawn(flex_row(8), NightRow{}));
    spawn_icon(c, night, f, icons::MOON, 15, colours::MUTED);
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
                  BackgroundColor{colours::GOLD}));
    txt(c, night, TxtKind::NIGHT, "Night is far behind", f.regular, 13, colours::MUTED);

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
                              f.regular, 12, colours::MUTED, true);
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
    txt(c, line, TxtKind::BANNER, "", f.bold, 30, colours::GOLD);
    Node sky = flex_row(4);
    sky.position_type = PositionType::Absolute;
    sky.left = px(12);
    sky.top = px(0);
    Entity label = c.spawn(StateScoped<shell::Screen>{shell::Screen::Game}, std::move(sky), SkyLabel{},
                           PASS_THROUGH, Visibility::Hidden)
                       .id();
    spawn_icon(c, label, f, icons::STAR, 11, colours::GOLD);
    spawn_label(c, label, "Sky line: fly above it for a bonus", f.regular, 11, colours::GOLD);
}

void update_hud(World& w) {
    const Mg& mg = w.resource<Mg>();
    const rules::Glide& g = mg.glide;
    double gap = g.pos.x - g.night_x;
    Phase phase = mg.phase;
    float now = static_cast<float>(w.resource<RealTime>().elapsed_secs());

    show_marked<RunHud>(w, phase == Phase::Rolling || phase == Phase::Paused || phase == Phase::Over);
    show_marked<WalletHud>(w, phase == Phase::Ready || phase == Phase::Styles);
    show_marked<NightRow>(w, phase == Phase::Rolling || phase == Phase::Paused);
    show_marked<PauseButton>(w, phase == Phase::Rolling);
    show_marked<MultPill>(w, g.mult >= 2);

    float width = static_cast<float>(std::clamp(gap / 2500, 0.02, 1.0)) * 100;
    Color fill = gap < 1000 ? colours::CORAL : colours::GOLD;
    for (Entity e : w.query<NightFill>().entities()) {
        if (const Node* n = w.get<Node>(e); n && n->width != percent(width)) {
            Node copy = *n;
            copy.width = percent(width);
            w.set_if_neq(e, copy);
        }
        w.set_if_neq(e, BackgroundColor{fill});
    }

    for (auto [e, t] : w.query<Txt>()) {
        std::string text;
        switch (t.kind) {
        case TxtKind::SCORE:
            text = with_commas(whole_points(mg.shown_score));
            break;
        case TxtKind::MULT:
            text = g.mult < 2 ? std::string() : fmt::format("x{}", g.mult);
            break;
        case TxtKind::RUN_COINS:
            text = with_commas(g.earned_coins());
            break;
        case TxtKind::WALLET:
            text = fmt::format("{} coins", with_commas(mg.progress.coins));
            break;
        case TxtKind::BEST:
            text =
                mg.progress.best != 0 ? fmt::format("Best {}", with_commas(mg.progress.best)) : "No best yet";
            break;
        case TxtKind::NIGHT:
            text = gap < 500     ? "Night is right behind you!"
                   : gap >= 1000 ? "Stay ahead of nightfall"
                                 : "Night is catching up";
            break;
        case TxtKind::BANNER:
            if (mg.banner) {
                text = mg.banner->text;
                Color c = mg.banner->colour;
                c.a = std::clamp(1.0f - 2.0f * std::max(mg.banner->age - 0.9f, 0.0f), 0.0f, 1.0f);
                w.set_if_neq(e, TextColor{c});
            }
            break;
        case TxtKind::NOTE:
            if (mg.note && now - mg.note->at < 4.0f) text = mg.note->text;
            break;
        default:
            continue;
        }
        set_text(w, e, text);
    }

    for (auto [e, flash] : w.query<CardFlash>()) {
        std::string text;
        Upgrade u = static_cast<Upgrade>(flash.upgrade);
        if (mg.flash && mg.flash->first == u && now - mg.flash->second < 1.6f)
            text = fmt::format("Level {}!", mg.progress.level(u));
        set_text(w, e, text);
    }

    const Window* window = w.try_resource<Window>();
    if (!window) return;
    float H = window->physical_height() / window->scale_factor;
    SkyBand band = sky_band(w);
    if (!(band == mg.sky_band)) w.resource_mut<Mg>().sky_band = band;
    float y = sky_line_y(mg, H) - 16;
    bool shown = 120 < y && y < H - 40 && band.holds(y + 16) && mg.cam_placed && phase == Phase::Rolling;
    std::optional<LogicalRect> label_box;
    for (Entity e : w.query<SkyLabel>().entities()) {
        w.set_if_neq(e, shown ? Visibility::Inherited : Visibility::Hidden);
        if (!shown) continue;
        if (const Node* n = w.get<Node>(e); n && n->top != px(y)) {
            Node copy = *n;
            copy.top = px(y);
            w.set_if_neq(e, copy);
        }
        label_box = node_rect(w, e);
        if (label_box) label_box->y = y;
    }
    place_banner(w, H, label_box);
}

} // namespace games::roduzedizuz
