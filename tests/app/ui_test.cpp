// The UI kit: what its button gives every screen (marker, focus, one action for a click and for a key
// activation, the look's colours and padding, icon before label), the text options, and the shell's
// run condition on the open game.
#include "app/shell/focus.hpp"
#include "app/shell/screens.hpp"
#include "app/ui/ui.hpp"
#include "engine/app/app.hpp"

#include <gtest/gtest.h>
#include <vector>

namespace {

using namespace engine;

// Builds with `build` in one frame of a bare app and returns the world.
struct Built {
    App app;
    Entity root;
    // The system keeps references to this object and to build, and build is usually a temporary
    // made from the caller's lambda. It may therefore run only within this constructor: a second
    // app.update() would call build after it is gone and replace root. For the same reason a Built
    // must stay where it was constructed and not be copied or moved.
    explicit Built(const std::function<void(Commands&, Entity)>& build) {
        app.add_systems(Update, System("build", [&](World& w) {
                            Commands& c = w.commands();
                            // The id can be used at once, so build can attach children to the root
                            // in the same frame. Tests read the world only after update() has
                            // returned.
                            root = c.spawn(Node{}).id();
                            build(c, root);
                        }));
        app.update();
    }
    World& w() { return app.world(); }
    // Takes the first child without checking that it is the only one, so it suits builds that put
    // a single widget under the root.
    Entity only_child() { return w().children(root).at(0); }
};

TEST(UiKit, ButtonLooksGiveTheirColoursAndPadding) {
    struct Case {
        ui::Look look;
        Color background, border, ink;
        float pad_x, pad_y, size;
    };
    // Primary and Danger use one colour for fill and border, so their edge doesn't stand out.
    // Secondary and Quiet are both clear with the same padding and text size, and differ only in
    // edge and ink.
    const Case cases[] = {
        {ui::Look::Primary, ui::GREEN, ui::GREEN, ui::GREEN_INK, 22, 12, 18},
        {ui::Look::Secondary, ui::CLEAR, ui::PANEL_EDGE, ui::LIGHT_TEXT, 14, 9, 15},
        {ui::Look::Quiet, ui::CLEAR, ui::FAINT_EDGE, ui::MUTED_TEXT, 14, 9, 15},
        {ui::Look::Danger, ui::RED, ui::RED, ui::RED_INK, 12, 8, 15},
    };
    for (const Case& k : cases) {
        // Two different handles, so that swapping the label font and the icon font would fail the
        // checks below.
        Handle<Font> bold{2}, icons{3};
        Built b([&](Commands& c, Entity root) {
            ui::button(c, root,
                       {.style = ui::style(k.look),
                        .label = "Play",
                        .font = bold,
                        .icon = ui::utf8(0xE036),
                        .icon_font = icons},
                       [](World&) {});
        });
        World& w = b.w();
        Entity e = b.only_child();
        // Adds the look's number to any failure in this pass, since all four looks share the same
        // checks.
        SCOPED_TRACE(int(k.look));
        EXPECT_TRUE(w.has<Button>(e));
        EXPECT_TRUE(w.has<shell::Focusable>(e));
        EXPECT_FALSE(w.has<shell::AutoFocus>(e));
        EXPECT_EQ(w.get<BackgroundColor>(e)->color, k.background);
        EXPECT_EQ(*w.get<BorderColor>(e), BorderColor::all(k.border));
        EXPECT_EQ(w.get<Node>(e)->padding, UiRect::axes(px(k.pad_x), px(k.pad_y)));
        EXPECT_EQ(w.get<Node>(e)->border, UiRect::all(px(1)));
        // The icon first, then the label, both in the look's ink; clicks pass through them.
        const auto& parts = w.children(e);
        // An ASSERT, because the lines below index both parts.
        ASSERT_EQ(parts.size(), 2u);
        // The bytes are written out so that the check doesn't lean on ui::utf8 itself.
        EXPECT_EQ(w.get<Text>(parts[0])->text, "\xEE\x80\xB6");
        EXPECT_EQ(w.get<TextFont>(parts[0])->font, icons);
        EXPECT_EQ(w.get<Text>(parts[1])->text, "Play");
        EXPECT_EQ(w.get<TextFont>(parts[1])->font, bold);
        for (Entity p : parts) {
            EXPECT_EQ(w.get<TextColor>(p)->color, k.ink);
            EXPECT_EQ(w.get<TextFont>(p)->size, k.size);
            EXPECT_EQ(*w.get<Pickable>(p), Pickable::IGNORE());
        }
    }
}

TEST(UiKit, AClickAndAKeyActivationRunTheOneActionAndSayHow) {
    // Declared before the app because the button's action holds a reference to it.
    std::vector<ui::Via> ran;
    Built b([&](Commands& c, Entity root) {
        ui::button(c, root, {.label = "Go"}, [&](World&, ui::Via via) { ran.push_back(via); });
    });
    World& w = b.w();
    Entity e = b.only_child();
    // A click on the label bubbles to the button, as a pointer click does.
    w.trigger(w.children(e).at(0), Click{});
    w.trigger(e, shell::KeyActivate{e});
    // Comparing the whole list checks the order and the count together: an action that ran twice
    // for one event would leave three entries.
    EXPECT_EQ(ran, (std::vector{ui::Via::Pointer, ui::Via::Keys}));
}

TEST(UiKit, OptionsWithoutFocusWithAutoFocusOrWithoutAction) {
    int runs = 0;
    Built b([&](Commands& c, Entity root) {
        ui::button(c, root, {.label = "key", .focusable = false}, [&](World&) { ++runs; });
        ui::button(c, root, {.label = "first", .auto_focus = true}, [&](World&) { ++runs; });
        // An empty std::function throws when called, so the button has to do without an action
        // here, for a click and for a key activation alike.
        ui::button(c, root, {.label = "pad"}, std::function<void(World&)>{});
    });
    World& w = b.w();
    const auto kids = w.children(b.root);
    ASSERT_EQ(kids.size(), 3u);
    EXPECT_TRUE(w.has<Button>(kids[0]));
    EXPECT_FALSE(w.has<shell::Focusable>(kids[0]));
    EXPECT_TRUE(w.has<shell::AutoFocus>(kids[1]));
    ASSERT_EQ(w.children(kids[2]).size(), 1u); // no icon asked for, so only the label
    w.trigger(kids[0], Click{});
    w.trigger(kids[2], Click{});
    w.trigger(kids[2], shell::KeyActivate{kids[2]});
    // The one run comes from the click on the first button, which shows that a button without
    // focus still takes clicks. The two events on the third add nothing, and the second is never
    // triggered.
    EXPECT_EQ(runs, 1);
}

TEST(UiKit, TextOptionsAndCards) {
    Built b([&](Commands& c, Entity root) {
        ui::text(c, root, "plain", Handle<Font>{1}, 15, ui::MUTED_TEXT);
        ui::text(c, root, "note", Handle<Font>{1}, 13, ui::MUTED_TEXT,
                 {.line_height = 1.0f, .centred = true, .max_width = 280});
        ui::card(c, root, ui::column(8), {.background = ui::DARK, .border = ui::ACCENT, .border_width = 2});
    });
    World& w = b.w();
    const auto kids = w.children(b.root);
    EXPECT_EQ(w.get<TextFont>(kids[0])->line_height, TextFont{}.line_height);
    EXPECT_FALSE(w.has<TextLayout>(kids[0]));
    // Plain text gets neither a layout nor a node; in the second text, centring brings the layout
    // and the width limit brings the node.
    EXPECT_FALSE(w.has<Node>(kids[0]));
    EXPECT_EQ(w.get<TextFont>(kids[1])->line_height, LineHeight::RelativeToFont(1.0f));
    EXPECT_EQ(w.get<TextLayout>(kids[1])->justify, JustifyText::Center);
    EXPECT_EQ(w.get<Node>(kids[1])->max_width, px(280));
    EXPECT_EQ(w.get<Node>(kids[2])->border, UiRect::all(px(2)));
    // The gap comes from ui::column(8) while the border comes from the card's options, so both
    // must end up in the one Node.
    EXPECT_EQ(w.get<Node>(kids[2])->row_gap, px(8));
    EXPECT_EQ(w.get<BackgroundColor>(kids[2])->color, ui::DARK);
    EXPECT_EQ(*w.get<BorderColor>(kids[2]), BorderColor::all(ui::ACCENT));
}

TEST(UiKit, Utf8OfEachLength) {
    EXPECT_EQ(ui::utf8(U'A'), "A");
    EXPECT_EQ(ui::utf8(0x2039), "\xE2\x80\xB9");
    EXPECT_EQ(ui::utf8(0xE036), "\xEE\x80\xB6");
    // Four bytes: 0x1F600 splits into the bit groups 000, 011111, 011000 and 000000, which give
    // F0, 9F, 98 and 80.
    EXPECT_EQ(ui::utf8(0x1F600), "\xF0\x9F\x98\x80");
    EXPECT_EQ(ui::utf8(0xA9), "\xC2\xA9");
}

TEST(UiKit, DigitGroupsAndKeyHelp) {
    // 999 and 1000 sit on either side of the first comma. The last value is the largest a uint64
    // holds: 20 digits, so six commas.
    struct {
        std::uint64_t n;
        const char* text;
    } groups[] = {
        {0, "0"},          {999, "999"},           {1000, "1,000"},
        {12345, "12,345"}, {1234567, "1,234,567"}, {18446744073709551615ull, "18,446,744,073,709,551,615"}};
    for (const auto& c : groups)
        EXPECT_EQ(ui::group_digits(c.n), c.text);

    // No-break spaces (U+00A0) inside the items and before each dot; an ordinary space after every
    // dot but the last, so the last two items stay together.
    EXPECT_EQ(ui::key_help({"type to spell", "Enter try it", "? hint", "Esc back"}),
              "Keys:\u00a0type\u00a0to\u00a0spell\u00a0\u00b7 Enter\u00a0try\u00a0it\u00a0\u00b7 "
              "?\u00a0hint\u00a0\u00b7\u00a0Esc\u00a0back");
    // A single item has no dot after it.
    EXPECT_EQ(ui::key_help({"P pause"}), "Keys:\u00a0P\u00a0pause");
}

TEST(UiKit, OpenGameIsHoldsForItsGameOnly) {
    World w;
    engine::Condition open = shell::open_game_is(shell::GameId::Sudoku);
    EXPECT_EQ(open.name, "open_game_is_Sudoku");
    EXPECT_FALSE(open.fn(w)); // no open game yet
    w.insert_resource(shell::OpenGame{shell::GameId::Sudoku});
    EXPECT_TRUE(open.fn(w));
    // Changes the resource in place and asks the same condition again: it has to read the open
    // game on each call, not remember its earlier answer.
    w.resource_mut<shell::OpenGame>().game = shell::GameId::RiriRuvizor;
    EXPECT_FALSE(open.fn(w));
    EXPECT_TRUE(shell::open_game_is(shell::GameId::RiriRuvizor).fn(w));
}

} // namespace
