// The side panel: the rebuild on a changed key, the card frame and the ready card with the upgrade
// shop, the shared text and button builders, and the observers that queue intents. A built card is
// never edited, except its note line and flash lines, which update_hud fills every frame.
#include "app/games/roduzedizuz/roduzedizuz.hpp"
#include "app/shell/focus.hpp"
#include "app/ui/ui.hpp"
#include "engine/assets/assets.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace games::roduzedizuz {

using namespace engine;

// Returns the new text entity's id so that callers can hang more on it: the note and flash lines
// are made here with empty text and then given a Txt or CardFlash component.
Entity spawn_label(Commands& c, Entity parent, std::string_view text, Handle<Font> font, float size,
                   Color colour, bool centred) {
    return ui::text(c, parent, text, font, size, colour, {.line_height = 1, .centred = centred}).id();
}

// An icon is ordinary text: the code point is encoded as UTF-8 and set in the icon font, so size
// and colour act as they do for a label. The code points need fonts.icon; the regular and bold
// fonts are for words.
Entity spawn_icon(Commands& c, Entity parent, const PanelFonts& fonts, char32_t icon, float size,
                  Color colour) {
    return spawn_label(c, parent, ui::utf8(icon), fonts.icon, size, colour);
}

// Queues the intent and changes no game state beyond from_keys; apply_intents does the work when
// it drains the list. The intent is captured by value because the handler runs long after the
// builder has returned. from_keys is kept for the next build, where the cards use it to decide
// whether a replaced button gets the focus back.
void attach_button_intent(EntityCommands& button, Intent intent) {
    ui::on_activate(button, std::function<void(World&, ui::Via)>([intent](World& w, ui::Via via) {
                        w.resource_mut<Intents>().list.push_back(intent);
                        w.resource_mut<Mg>().from_keys = via == ui::Via::Keys;
                    }),
                    "roduzedizuz::button_intent");
}

// The action handed to ui::button is an empty function, since attach_button_intent installs the
// handler that also learns how the button was activated. Set auto_focus on one button of a card at
// most, so that the starting focus is unambiguous.
Entity panel_button(Commands& c, Entity parent, const PanelFonts& fonts, Intent intent, char32_t icon,
                    std::string_view label, bool quiet, bool auto_focus) {
    ui::ButtonOptions o;
    o.style = ui::style(quiet ? ui::Look::Quiet : ui::Look::Primary);
    o.style.line_height = 1;
    o.label = label;
    o.font = fonts.bold;
    o.icon = ui::utf8(icon);
    o.icon_font = fonts.icon;
    o.auto_focus = auto_focus;
    Node node = ui::row(8);
    node.justify_content = JustifyContent::Center;
    o.node = node;
    auto button = ui::button(c, parent, o, std::function<void(World&)>());
    attach_button_intent(button, intent);
    return button.id();
}

// Hands back the EntityCommands instead of an id, so that a caller can go on adding components to
// the button.
EntityCommands small_button(Commands& c, Entity parent, const PanelFonts& fonts, Intent intent,
                            const SmallButton& look) {
    ui::ButtonOptions o;
    o.style = {ui::PANEL, ui::PANEL_EDGE, ui::LIGHT_TEXT, 12, look.pad_y, 15, look.icon_size, 10, 1};
    o.label = look.label;
    o.font = fonts.bold;
    o.icon = ui::utf8(look.icon);
    o.icon_font = fonts.icon;
    o.node = ui::row(look.gap);
    auto button = ui::button(c, parent, o, std::function<void(World&)>());
    attach_button_intent(button, intent);
    return button;
}

// Climbs from the entity that was hit towards the hills entity carrying this observer. The climb
// ends without a match at the hills themselves or at an entity that is no longer alive, and then a
// PressDown is queued. A press on an upgrade tile ends at the tile's Button and queues nothing
// here.
void hills_press(Trigger<Press>& t) {
    // A press that began on a button (or on the card beside the hills) belongs to that control: in the
    // ready phase it would otherwise start a run before the button's click arrives.
    for (Entity at = t.original; t.world.alive(at) && at != t.entity; at = t.world.parent(at))
        if (t.world.has<Button>(at) || t.world.has<PanelHost>(at)) return;
    t.world.resource_mut<Intents>().list.push_back(Intent::of(Intent::Kind::PressDown));
}

// The key decides when a card is replaced, so a value that a card shows and that can change while
// the card is up belongs in it. Buying an upgrade lowers the coins and raises a level, so the key
// differs and the shop is rebuilt. The note and flash texts stay out because update_hud writes
// them into the standing card.
PanelKey panel_key_of(const Mg& mg) {
    return PanelKey{mg.phase, mg.progress.coins, mg.progress.levels() & 0xFFFFFF,
                    std::string(mg.progress.chosen().key)};
}

namespace {

// The frame every card sits in.
Entity card_frame(Commands& c, Entity parent) {
    Node node = ui::column(12);
    node.padding = UiRect::all(px(14));
    return ui::card(c, parent, std::move(node), {.background = ui::DARK, .radius = 16}).id();
}

Entity plain(Commands& c, Entity parent, Node node) {
    return ui::child(c, parent, std::move(node)).id();
}

// Like plain, with the PASS_THROUGH component added. It wraps content that has no action of its
// own, such as the pips and the price inside an upgrade tile, where the press belongs to the tile.
Entity pass_through(Commands& c, Entity parent, Node node) {
    return ui::child(c, parent, std::move(node), PASS_THROUGH).id();
}

// Leaves the alignment at Default unless the caller asks for another, whereas the list in
// build_styles_card has to put the alignment of a ui::row back to Default by hand.
Node row(float gap, AlignItems align = AlignItems::Default,
         JustifyContent justify = JustifyContent::Default) {
    Node n;
    n.flex_direction = FlexDirection::Row;
    n.column_gap = px(gap);
    n.align_items = align;
    n.justify_content = justify;
    return n;
}

void how_to(Commands& c, const PanelContext& ctx, Entity card) {
    Entity r = plain(c, card, row(8, AlignItems::Default, JustifyContent::SpaceBetween));
    struct Tile {
        char32_t icon;
        const char* label;
        const char* line;
    } tiles[] = {{icons::HAND_TAP, "Hold", "Roll faster downhill"},
                 {icons::PLANE, "Let go", "Fly off the hilltops"},
                 {icons::DIVE, "Hold in the air", "Dive back down"}};
    for (const Tile& tile : tiles) {
        Node n;
        n.flex_direction = FlexDirection::Column;
        n.align_items = AlignItems::Center;
        n.row_gap = px(2);
        // Growing from a zero basis gives the three tiles equal widths, however long their texts
        // are.
        n.flex_grow = 1;
        n.flex_basis = px(0);
        Entity t = pass_through(c, r, std::move(n));
        spawn_icon(c, t, ctx.fonts, tile.icon, 24, ui::ACCENT);
        spawn_label(c, t, tile.label, ctx.fonts.bold, 14, ui::LIGHT_TEXT, true);
        spawn_label(c, t, tile.line, ctx.fonts.regular, 12, ui::MUTED_TEXT, true);
    }
}

// One shop tile in one of three states: maxed, affordable or greyed. A greyed tile is still a
// focusable Button that queues Buy, so the decision to refuse a purchase lies with the code that
// handles the intent, not with this card.
void upgrade_tile(Commands& c, const PanelContext& ctx, Entity parent, Upgrade u) {
    const progress::Progress& p = ctx.mg.progress;
    std::uint8_t level = p.level(u);
    bool maxed = level >= progress::TOP_LEVEL;
    // level is also the index of the price of the next level. The test for maxed comes first so
    // that the price table is not read at TOP_LEVEL, where there is no next level. Having exactly
    // the price is enough.
    bool affordable = !maxed && p.coins >= progress::UPGRADE_PRICES[level];
    bool greyed = !maxed && !affordable;

    Node n;
    n.flex_direction = FlexDirection::Column;
    n.align_items = AlignItems::Center;
    n.justify_content = JustifyContent::SpaceBetween;
    n.padding = UiRect::axes(px(6), px(10));
    n.border = UiRect::all(px(1));
    n.row_gap = px(5);
    n.flex_grow = 1;
    n.flex_basis = px(0);
    auto tile =
        c.spawn(Button{}, shell::Focusable{}, std::move(n), BorderRadius::all(px(12)),
                BackgroundColor{ui::FACE}, BorderColor::all(affordable ? ui::ACCENT : ui::PANEL_EDGE));
    // A purchase changes the panel key, so the tile that was just activated is despawned and built
    // anew. Without this, a player using the keys would lose their place in the shop after every
    // purchase; after a click no focus is forced.
    if (ctx.mg.flash && ctx.mg.flash->first == u && ctx.mg.from_keys) tile.insert(shell::AutoFocus{});
    tile.set_parent(parent);
    attach_button_intent(tile, Intent::buy(u));
    Entity t = tile.id();

    char32_t icon = u == Upgrade::Push ? icons::PUSH : u == Upgrade::CoinValue ? icons::COINS : icons::GAUGE;
    spawn_icon(c, t, ctx.fonts, icon, 26, greyed ? ui::MUTED_TEXT : ui::ACCENT);
    spawn_label(c, t, progress::upgrade_label(u), ctx.fonts.bold, 15,
                greyed ? ui::MUTED_TEXT : ui::LIGHT_TEXT);
    std::string description;
    switch (u) {
    case Upgrade::Push:
        description = "Holding presses harder";
        break;
    case Upgrade::CoinValue:
        // The level is held within 1 to 5 before 1 is added: levels 0 and 1 both read 2, level 3
        // reads 4, and level 5 reads 6.
        description = fmt::format("Each coin worth {}", std::min<int>(std::max<int>(level, 1), 5) + 1);
        break;
    case Upgrade::TopSpeed:
        description = "Rolls faster at full speed";
        break;
    }
    // The text drops from size 11 to 10 in a window narrower than 380 logical pixels, where three
    // tiles side by side leave little room: 379 gives 10, 380 gives 11.
    spawn_label(c, t, description, ctx.fonts.regular, ctx.width < 380.0f ? 10 : 11, ui::MUTED_TEXT, true);

    Entity pips = pass_through(c, t, row(4));
    for (int k = 0; k < 5; ++k) {
        Node pn;
        pn.width = px(9);
        pn.height = px(9);
        pn.border = UiRect::all(px(1));
        // Pips fill from the left: at level 2, pips 0 and 1 are filled and the other three show
        // only their border.
        bool on = k < level;
        auto pip = c.spawn(std::move(pn), PASS_THROUGH, BorderRadius::all(px(5)),
                           BackgroundColor{on ? ui::ACCENT : ui::CLEAR},
                           BorderColor::all(on ? ui::ACCENT : ui::PANEL_EDGE));
        pip.set_parent(pips);
    }

    Entity price = pass_through(c, t, row(4, AlignItems::Center));
    if (!maxed) {
        Color ink = greyed ? ui::MUTED_TEXT : ui::ACCENT;
        spawn_icon(c, price, ctx.fonts, icons::COIN, 13, ink);
        spawn_label(c, price, fmt::format("Buy for {}", ui::group_digits(progress::UPGRADE_PRICES[level])),
                    ctx.fonts.bold, 13, ink);
    } else {
        spawn_icon(c, price, ctx.fonts, icons::CHECK, 13, ui::GREEN);
        spawn_label(c, price, "All 5 levels", ctx.fonts.bold, 13, ui::GREEN);
    }

    // Starts empty; update_hud finds the line by its CardFlash component, whose number is the
    // upgrade's enum value.
    Entity flash = spawn_label(c, t, "", ctx.fonts.bold, 12, ui::GREEN);
    Node fn;
    // Reserves the height of the line while it is empty, so that the tile does not grow when the
    // flash text appears.
    fn.min_height = px(15);
    c.entity(flash).insert(CardFlash{static_cast<std::uint8_t>(u)}).insert(std::move(fn));
}

// Builds the card from top to bottom, since children are laid out in the order they are added. The
// empty label marked TxtKind::NOTE is where update_hud puts a message such as a refused purchase.
// The styles card has its own, and as build_panel builds one card at a time the two do not meet.
void ready_card(Commands& c, const PanelContext& ctx, Entity card) {
    how_to(c, ctx, card);
    spawn_label(c, card, "Land going downhill for a Smooth landing: x2, x3 and up.", ctx.fonts.regular, 12,
                ui::MUTED_TEXT);
    Entity head = plain(c, card, row(0, AlignItems::Center, JustifyContent::SpaceBetween));
    spawn_label(c, head, "Upgrades", ctx.fonts.bold, 17, ui::LIGHT_TEXT);
    spawn_label(c, head, "Coins come from runs", ctx.fonts.regular, 12, ui::MUTED_TEXT);
    Entity shop = plain(c, card, row(8));
    for (Upgrade u : progress::UPGRADES)
        upgrade_tile(c, ctx, shop, u);
    Entity note = spawn_label(c, card, "", ctx.fonts.regular, 12, colours::CORAL);
    c.entity(note).insert(Txt{TxtKind::NOTE});

    Entity bottom = plain(c, card, row(0, AlignItems::Center, JustifyContent::SpaceBetween));
    small_button(c, bottom, ctx.fonts, Intent::of(Intent::Kind::OpenStyles),
                 {icons::PALETTE, 16, "Marble styles", 8, 8});
    // This hint is plain text, not a button. A run is begun through the PressDown that hills_press
    // queues or through the keys.
    Entity hint = pass_through(c, bottom, row(6, AlignItems::Center));
    spawn_icon(c, hint, ctx.fonts, icons::PLAY, 14, ui::ACCENT);
    spawn_label(c, hint, "Click the hills or press Space", ctx.fonts.bold, 13, ui::ACCENT);
}

} // namespace

// The frame is made inside each case, so a phase without a card leaves the host empty instead of
// showing a bare frame. That is the case while Rolling, and in Over when there is no last_run,
// which build_run_end_card dereferences without a test of its own.
void build_panel(Commands& c, const PanelContext& ctx, Entity parent) {
    switch (ctx.mg.phase) {
    case Phase::Ready:
        ready_card(c, ctx, card_frame(c, parent));
        break;
    case Phase::Styles:
        build_styles_card(c, ctx, card_frame(c, parent));
        break;
    case Phase::Rolling:
        break;
    case Phase::Paused:
        build_pause_card(c, ctx, card_frame(c, parent));
        break;
    case Phase::Over:
        if (ctx.mg.last_run) build_run_end_card(c, ctx, card_frame(c, parent));
        break;
    }
}

// Replaces the whole card when the key differs from the stored one; an empty panel_key forces a
// build. It runs after apply_intents, so it sees the phase and coins that this frame's actions
// left, and before update_hud, which fills the note and flash lines.
void rebuild_panel(World& w) {
    const Mg& mg = w.resource<Mg>();
    PanelKey key = panel_key_of(mg);
    if (mg.panel_key && *mg.panel_key == key) return;
    auto hosts = w.query<PanelHost>().entities();
    if (hosts.size() != 1) return; // tried again next frame
    Entity host = hosts[0];
    Commands& c = w.commands();
    // The old children are removed before build_panel adds the new card; in the other order the
    // new card could be among the children removed.
    for (Entity child : w.children(host))
        c.despawn(child);
    // Logical width, with 400 as the fallback when there is no window: 800 physical pixels at
    // scale factor 2 give 400. The width is not part of the key, so a resize alone does not
    // rebuild the card.
    float width = 400.0f;
    if (const Window* window = w.try_resource<Window>())
        width = window->physical_width() / window->scale_factor;
    const shell::Fonts& fonts = w.resource<shell::Fonts>();
    Handle<Font> icon = w.resource<ui::IconFont>().font;
    build_panel(c, PanelContext{mg, PanelFonts{fonts.regular, fonts.bold, icon}, width}, host);
    // Stored last, so that the early return for a missing host leaves the old key in place and the
    // build is tried again.
    w.resource_mut<Mg>().panel_key = std::move(key);
}

// ------------------------------------------------------------ the styles, pause and run-end cards
namespace {

Entity pass_row(Commands& c, Entity parent, float gap) {
    return pass_through(c, parent, ui::row(gap));
}

// A linear palette colour as a UI colour (sRGB), opaque.
Color ui_colour(const LinearRgba& c) {
    // The conversion is needed because the two scales differ most in the middle: a linear 0.5 is
    // about 0.74 in sRGB, so a colour copied over unchanged would look too dark.
    return Color{linear_to_srgb(c.r), linear_to_srgb(c.g), linear_to_srgb(c.b), 1};
}

// One row of the styles list. The index i serves both to look up the style here and as the payload
// of ChooseStyle, so the handler must read it against the same STYLES order. The row queues its
// intent whether the style is owned, affordable or locked.
void style_button(Commands& c, const PanelContext& ctx, Entity list, std::size_t i) {
    const progress::Style& style = progress::STYLES[i];
    const progress::Progress& p = ctx.mg.progress;
    bool owned = p.owns(style.key);
    bool selected = style.key == p.chosen().key;

    Node n = ui::row(10);
    n.width = percent(100);
    n.padding = UiRect::all(px(10));
    n.border = UiRect::all(px(selected ? 2 : 1));
    auto button =
        c.spawn(Button{}, shell::Focusable{}, std::move(n), BorderRadius::all(px(12)),
                BackgroundColor{ui::FACE}, BorderColor::all(selected ? ui::ACCENT : ui::PANEL_EDGE));
    // Choosing a style changes the key and so replaces every row. After a key activation the focus
    // goes to the chosen row of the new card; this also applies when the card was opened by key.
    if (selected && ctx.mg.from_keys) button.insert(shell::AutoFocus{});
    button.set_parent(list);
    attach_button_intent(button, Intent::choose_style(i));

    MarblePalette palette = marble_palette(style.key);
    Node sw;
    sw.width = px(44);
    sw.height = px(44);
    sw.border = UiRect::all(px(3));
    sw.align_items = AlignItems::Center;
    sw.justify_content = JustifyContent::Center;
    // The swatch is a small marble made of nested boxes. A radius of half the side turns each into
    // a disc: 22 for the 44 pixel body, 7 for the 14 pixel dot. Palette colour 0 is the body, 1
    // the rim and 2 the dot.
    auto swatch = c.spawn(std::move(sw), PASS_THROUGH, BorderRadius::all(px(22)),
                          BackgroundColor{ui_colour(palette.colours[0])},
                          BorderColor::all(ui_colour(palette.colours[1])));
    swatch.set_parent(button.id());
    Node dot;
    dot.width = px(14);
    dot.height = px(14);
    c.spawn(std::move(dot), PASS_THROUGH, BorderRadius::all(px(7)),
            BackgroundColor{ui_colour(palette.colours[2])})
        .set_parent(swatch.id());
    Node hi;
    // Taken out of the flex layout, so the highlight sits at the upper left and does not push the
    // dot away from the centre.
    hi.position_type = PositionType::Absolute;
    hi.left = px(7);
    hi.top = px(6);
    hi.width = px(9);
    hi.height = px(9);
    c.spawn(std::move(hi), PASS_THROUGH, BorderRadius::all(px(5)), BackgroundColor{Color{1, 1, 1, 0.85f}})
        .set_parent(swatch.id());

    Node col;
    col.flex_direction = FlexDirection::Column;
    col.row_gap = px(3);
    auto text = c.spawn(std::move(col), PASS_THROUGH);
    text.set_parent(button.id());
    spawn_label(c, text.id(), style.name, ctx.fonts.bold, 14, ui::LIGHT_TEXT);
    Entity status = pass_row(c, text.id(), 4);
    char32_t icon;
    std::string line;
    Color ink;
    // The order of the tests matters: the chosen style may also be owned, and an owned style may
    // also cost no more than the wallet holds, so the most specific state is tested first. A price
    // equal to the wallet still reads as a purchase; one coin short shows the lock.
    if (selected) {
        icon = icons::CHECK, line = "Rolling now", ink = ui::GREEN;
    } else if (owned) {
        icon = icons::PLAY, line = "Use this one", ink = ui::LIGHT_TEXT;
    } else if (style.price <= p.coins) {
        icon = icons::COIN, line = fmt::format("Buy for {}", ui::group_digits(style.price)), ink = ui::ACCENT;
    } else {
        icon = icons::LOCK, line = fmt::format("{} coins", ui::group_digits(style.price)),
        ink = ui::MUTED_TEXT;
    }
    spawn_icon(c, status, ctx.fonts, icon, 12, ink);
    spawn_label(c, status, line, ctx.fonts.bold, 12, ink);
}

} // namespace

void build_styles_card(Commands& c, const PanelContext& ctx, Entity card) {
    auto head = c.spawn(ui::row(12));
    head.set_parent(card);
    small_button(c, head.id(), ctx.fonts, Intent::of(Intent::Kind::CloseStyles),
                 {icons::BACK, 14, "Back", 7, 6});
    spawn_label(c, head.id(), "Marble styles", ctx.fonts.bold, 20, ui::LIGHT_TEXT);

    spawn_label(c, card, "Pick the marble you roll. New styles cost coins from your runs.", ctx.fonts.regular,
                12, ui::MUTED_TEXT);
    Node ln = ui::row(10);
    ln.align_items = AlignItems::Default;
    // Each style row is 100 percent wide, so wrapping puts every row on a line of its own and
    // row_gap becomes the space between them. Without wrapping they would be squeezed side by
    // side.
    ln.flex_wrap = FlexWrap::Wrap;
    ln.row_gap = px(10);
    auto list = c.spawn(std::move(ln));
    list.set_parent(card);
    for (std::size_t i = 0; i < progress::STYLES.size(); ++i)
        style_button(c, ctx, list.id(), i);

    Entity note = spawn_label(c, card, "", ctx.fonts.regular, 12, colours::CORAL);
    c.entity(note).insert(Txt{TxtKind::NOTE});
    Entity wallet = pass_row(c, card, 6);
    spawn_icon(c, wallet, ctx.fonts, icons::COIN, 14, ui::ACCENT);
    // This figure can be fixed text because the coins are in the panel key: a purchase made here
    // rebuilds the card with the new amount.
    spawn_label(c, wallet, fmt::format("You have {} coins", ui::group_digits(ctx.mg.progress.coins)),
                ctx.fonts.bold, 14, ui::ACCENT);
}

// Shows the run as it stood when the card was built. The score passes through whole_points, so a
// fraction is cut off: 129.9 reads as 129. The coins are the run's own count, while the run-end
// card takes wallet coins from RunSummary.
void build_pause_card(Commands& c, const PanelContext& ctx, Entity card) {
    spawn_label(c, card, "Paused", ctx.fonts.bold, 24, ui::LIGHT_TEXT);
    spawn_label(c, card,
                fmt::format("{} points so far, {} coins picked up.",
                            ui::group_digits(whole_points(ctx.mg.glide.score)), ctx.mg.glide.coins),
                ctx.fonts.regular, 14, ui::MUTED_TEXT);
    Node bn;
    bn.flex_direction = FlexDirection::Column;
    bn.row_gap = px(14);
    bn.align_items = AlignItems::Stretch;
    auto buttons = c.spawn(std::move(bn));
    buttons.set_parent(card);
    // The focus starts on the harmless choice, so that a reflex key press resumes the run instead
    // of ending it.
    panel_button(c, buttons.id(), ctx.fonts, Intent::of(Intent::Kind::Resume), icons::PLAY, "Keep rolling",
                 false, true);
    panel_button(c, buttons.id(), ctx.fonts, Intent::of(Intent::Kind::EndRun), icons::MOON,
                 "End run, keep coins", true, false);
}

// Needs last_run to be set; build_panel checks this. The points, coins and multiplier of the run
// come from that summary, while the wallet total and the standing best are read from the progress.
void build_run_end_card(Commands& c, const PanelContext& ctx, Entity card) {
    const RunSummary& run = *ctx.mg.last_run;
    const progress::Progress& p = ctx.mg.progress;
    Entity title = pass_row(c, card, 8);
    spawn_icon(c, title, ctx.fonts, icons::MOON, 22, ui::MUTED_TEXT);
    spawn_label(c, title, "Night fell", ctx.fonts.bold, 22, ui::LIGHT_TEXT);
    spawn_label(c, card, fmt::format("{} points", ui::group_digits(run.points)), ctx.fonts.bold, 38,
                ui::ACCENT);

    Entity best = pass_row(c, card, 6);
    Color ink = run.new_best ? ui::ACCENT : ui::MUTED_TEXT;
    // Three cases: a new best over an earlier 900 names the 900; a new best with a previous best
    // of 0 is called the first, since there is nothing to compare with; otherwise the best from
    // the progress is shown.
    std::string line = run.new_best && run.previous_best > 0
                           ? fmt::format("New best! (was {})", ui::group_digits(run.previous_best))
                       : run.new_best ? std::string("Your first best score!")
                                      : fmt::format("Your best is {}", ui::group_digits(p.best));
    spawn_icon(c, best, ctx.fonts, icons::TROPHY, 15, ink);
    spawn_label(c, best, line, ctx.fonts.bold, 15, ink);

    Entity coins = pass_row(c, card, 6);
    spawn_icon(c, coins, ctx.fonts, icons::COIN, 15, ui::ACCENT);
    spawn_label(c, coins,
                fmt::format("+{} coins this run \u00b7 {} in all", ui::group_digits(run.coins),
                            ui::group_digits(p.coins)),
                ctx.fonts.regular, 15, ui::LIGHT_TEXT);
    // A multiplier of 1 means no bonus was reached, so the line is left out.
    if (run.best_mult >= 2)
        spawn_label(c, card, fmt::format("Best multiplier this run: x{}", run.best_mult), ctx.fonts.regular,
                    13, ui::MUTED_TEXT);

    Node bn = ui::row(0);
    bn.justify_content = JustifyContent::SpaceBetween;
    auto buttons = c.spawn(std::move(bn));
    buttons.set_parent(card);
    panel_button(c, buttons.id(), ctx.fonts, Intent::of(Intent::Kind::Again), icons::AGAIN, "Play again",
                 false, true);
    panel_button(c, buttons.id(), ctx.fonts, Intent::of(Intent::Kind::Back), icons::BACK, "All games", true,
                 false);
}

} // namespace games::roduzedizuz
