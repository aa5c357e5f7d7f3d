// The side panel's cards around the ready card: the marble styles card, the pause card and the
// run-end card. Their figures are read once, when the card is built.
#include "app/games/roduzedizuz/draw.hpp"
#include "app/games/roduzedizuz/panels.hpp"
#include "app/shell/focus.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace games::roduzedizuz {

using namespace engine;

namespace {

// The gap goes on column_gap because items in a row are spaced along the horizontal axis. A row
// that wraps has to set row_gap itself, as the list in build_styles_card does.
Node row(float gap, AlignItems align = AlignItems::Center) {
    Node n;
    n.flex_direction = FlexDirection::Row;
    n.column_gap = px(gap);
    n.align_items = align;
    return n;
}

// Hands back the id instead of the EntityCommands, so the result can be passed straight on as the
// parent of the icons and labels that fill the row.
Entity pass_row(Commands& c, Entity parent, float gap) {
    auto e = c.spawn(row(gap), PASS_THROUGH);
    e.set_parent(parent);
    return e.id();
}

// A linear palette colour as a UI colour (sRGB), opaque.
Color ui_colour(const LinearRgba& c) {
    return Color{linear_to_srgb(c.r), linear_to_srgb(c.g), linear_to_srgb(c.b), 1};
}

// Builds one entry of the styles list: swatch on the left, name and status line on the right. The
// index i must be below STYLES.size(), since it picks the style here and is also what the button's
// intent carries, so the order of STYLES has to mean the same to whoever handles the press.
void style_button(Commands& c, const PanelContext& ctx, Entity list, std::size_t i) {
    const progress::Style& style = progress::STYLES[i];
    const progress::Progress& p = ctx.mg.progress;
    bool owned = p.owns(style.key);
    bool selected = style.key == p.chosen().key;

    Node n = row(10);
    n.width = percent(100);
    n.padding = UiRect::all(px(10));
    n.border = UiRect::all(px(selected ? 2 : 1));
    auto button = c.spawn(Button{}, shell::Focusable{}, std::move(n), BorderRadius::all(px(12)),
                          BackgroundColor{colours::TILE},
                          BorderColor::all(selected ? colours::GOLD : colours::CARD_BORDER));
    // Focus is asked for only on the chosen style, and only when from_keys is set; otherwise the
    // list is built without any entry claiming it.
    if (selected && ctx.mg.from_keys) button.insert(shell::AutoFocus{});
    button.set_parent(list);
    // The same intent is attached whether the style is chosen, owned, affordable or too dear.
    // Nothing is bought or checked here, so the handler has to tell these cases apart.
    attach_button_intent(button, Intent::choose_style(i));

    // The palette's first colour fills the marble, the second is its rim and the third the dot in
    // the middle. Radii of at least half the side turn the squares into circles: 22 for 44, 7 for
    // 14, and 5 for the 9 pixel highlight.
    MarblePalette palette = marble_palette(style.key);
    Node sw;
    sw.width = px(44);
    sw.height = px(44);
    sw.border = UiRect::all(px(3));
    sw.align_items = AlignItems::Center;
    sw.justify_content = JustifyContent::Center;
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
    // Absolute placement takes the highlight out of the flex flow. As a normal child it would
    // share the row with the dot and push it off centre.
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
    spawn_label(c, text.id(), style.name, ctx.fonts.bold, 14, colours::OFF_WHITE);
    Entity status = pass_row(c, text.id(), 4);
    char32_t icon;
    std::string line;
    Color ink;
    // The order of the tests matters: chosen comes before owned, and owned before price, so a
    // style the player has is never shown with a price. A price equal to the purse counts as
    // affordable: with 500 coins, a style at 500 reads "Buy for 500" and one at 501 reads "501
    // coins". Each branch must set icon, line and ink, as icon has no initial value.
    if (selected) {
        icon = icons::CHECK, line = "Rolling now", ink = colours::GREEN;
    } else if (owned) {
        icon = icons::PLAY, line = "Use this one", ink = colours::OFF_WHITE;
    } else if (style.price <= p.coins) {
        icon = icons::COIN, line = fmt::format("Buy for {}", with_commas(style.price)), ink = colours::GOLD;
    } else {
        icon = icons::LOCK, line = fmt::format("{} coins", with_commas(style.price)), ink = colours::MUTED;
    }
    spawn_icon(c, status, ctx.fonts, icon, 12, ink);
    spawn_label(c, status, line, ctx.fonts.bold, 12, ink);
}

} // namespace

void build_styles_card(Commands& c, const PanelContext& ctx, Entity card) {
    auto head = c.spawn(row(12));
    head.set_parent(card);
    Node bn = row(6);
    bn.padding = UiRect::axes(px(12), px(7));
    bn.border = UiRect::all(px(1));
    auto back = c.spawn(Button{}, shell::Focusable{}, std::move(bn), BorderRadius::all(px(10)),
                        BackgroundColor{colours::SMALL_BUTTON}, BorderColor::all(colours::CARD_BORDER));
    back.set_parent(head.id());
    attach_button_intent(back, Intent::of(Intent::Kind::CloseStyles));
    spawn_icon(c, back.id(), ctx.fonts, icons::BACK, 14, colours::OFF_WHITE);
    spawn_label(c, back.id(), "Back", ctx.fonts.bold, 15, colours::OFF_WHITE);
    spawn_label(c, head.id(), "Marble styles", ctx.fonts.bold, 20, colours::OFF_WHITE);

    spawn_label(c, card, "Pick the marble you roll. New styles cost coins from your runs.", ctx.fonts.regular,
                12, colours::MUTED);
    Node ln = row(10, AlignItems::Default);
    // Each entry is 100% wide, so wrapping puts every style on its own line and row_gap becomes
    // the space between them. Without the wrap they would be squeezed side by side into one line.
    ln.flex_wrap = FlexWrap::Wrap;
    ln.row_gap = px(10);
    auto list = c.spawn(std::move(ln));
    list.set_parent(card);
    for (std::size_t i = 0; i < progress::STYLES.size(); ++i)
        style_button(c, ctx, list.id(), i);

    Entity note = spawn_label(c, card, "", ctx.fonts.regular, 12, colours::CORAL);
    // The tag is added through the id that spawn_label returns. It sets the note apart from the
    // card's other labels, which get no tag here and keep the text they were built with.
    c.entity(note).insert(Txt{TxtKind::NOTE});
    Entity wallet = pass_row(c, card, 6);
    spawn_icon(c, wallet, ctx.fonts, icons::COIN, 14, colours::GOLD);
    spawn_label(c, wallet, fmt::format("You have {} coins", with_commas(ctx.mg.progress.coins)),
                ctx.fonts.bold, 14, colours::GOLD);
}

void build_pause_card(Commands& c, const PanelContext& ctx, Entity card) {
    spawn_label(c, card, "Paused", ctx.fonts.bold, 24, colours::OFF_WHITE);
    // The score passes through whole_points before it is formatted, while the coin count is
    // printed directly, without with_commas.
    spawn_label(c, card,
                fmt::format("{} points so far, {} coins picked up.",
                            with_commas(whole_points(ctx.mg.glide.score)), ctx.mg.glide.coins),
                ctx.fonts.regular, 14, colours::MUTED);
    Node bn;
    bn.flex_direction = FlexDirection::Column;
    bn.row_gap = px(14);
    bn.align_items = AlignItems::Stretch;
    auto buttons = c.spawn(std::move(bn));
    buttons.set_parent(card);
    panel_button(c, buttons.id(), ctx.fonts, Intent::of(Intent::Kind::Resume), icons::PLAY, "Keep rolling",
                 false, true);
    panel_button(c, buttons.id(), ctx.fonts, Intent::of(Intent::Kind::EndRun), icons::MOON,
                 "End run, keep coins", true, false);
}

// last_run must be set before this is called, because it is dereferenced without a test. The run's
// own figures come from that summary, the lasting best and the purse from progress.
void build_run_end_card(Commands& c, const PanelContext& ctx, Entity card) {
    const RunSummary& run = *ctx.mg.last_run;
    const progress::Progress& p = ctx.mg.progress;
    Entity title = pass_row(c, card, 8);
    spawn_icon(c, title, ctx.fonts, icons::MOON, 22, colours::MUTED);
    spawn_label(c, title, "Night fell", ctx.fonts.bold, 22, colours::OFF_WHITE);
    spawn_label(c, card, fmt::format("{} points", with_commas(run.points)), ctx.fonts.bold, 38,
                colours::GOLD);

    Entity best = pass_row(c, card, 6);
    Color ink = run.new_best ? colours::GOLD : colours::MUTED;
    // Three cases: a new best over an earlier 900 gives "New best! (was 900)"; a new best with
    // previous_best at 0 gives the first-score line, which avoids "was 0"; any other run shows the
    // stored best.
    std::string line = run.new_best && run.previous_best > 0
                           ? fmt::format("New best! (was {})", with_commas(run.previous_best))
                       : run.new_best ? std::string("Your first best score!")
                                      : fmt::format("Your best is {}", with_commas(p.best));
    spawn_icon(c, best, ctx.fonts, icons::TROPHY, 15, ink);
    spawn_label(c, best, line, ctx.fonts.bold, 15, ink);

    Entity coins = pass_row(c, card, 6);
    spawn_icon(c, coins, ctx.fonts, icons::COIN, 15, colours::GOLD);
    // The total is printed as progress holds it and run.coins is not added here, so the run's
    // coins must already be credited when the card is built for the two figures to agree.
    spawn_label(
        c, coins,
        fmt::format("+{} coins this run \u00b7 {} in all", with_commas(run.coins), with_commas(p.coins)),
        ctx.fonts.regular, 15, colours::OFF_WHITE);
    // A best multiplier of 1 gets no line; x2 is the lowest one shown.
    if (run.best_mult >= 2)
        spawn_label(c, card, fmt::format("Best multiplier this run: x{}", run.best_mult), ctx.fonts.regular,
                    13, colours::MUTED);

    // No gap is needed, since SpaceBetween pushes the two buttons to opposite ends and leaves the
    // free width between them.
    Node bn = row(0);
    bn.justify_content = JustifyContent::SpaceBetween;
    auto buttons = c.spawn(std::move(bn));
    buttons.set_parent(card);
    panel_button(c, buttons.id(), ctx.fonts, Intent::of(Intent::Kind::Again), icons::AGAIN, "Play again",
                 false, true);
    panel_button(c, buttons.id(), ctx.fonts, Intent::of(Intent::Kind::Back), icons::BACK, "All games", true,
                 false);
}

} // namespace games::roduzedizuz
