// The UI pass beyond the boxes: writes only on real changes, inherited
// visibility, transforms, clipping, draw order, text lines, scrolling and
// bad input.
#include "ui_harness.hpp"

#include <cmath>
#include <limits>

using namespace engine;
using ui_test::Harness;

namespace {

// Counts, in the Last schedule, the entities whose component T changed this frame.
template <class T> struct ChangeCounter {
    std::shared_ptr<std::vector<Entity>> seen = std::make_shared<std::vector<Entity>>();
    void install(App& app) {
        auto s = seen;
        app.add_systems(Last, System("count_changes", [s](World& w) {
                            s->clear();
                            for (Entity e : w.query<T>().template changed<T>().entities())
                                s->push_back(e);
                        }));
    }
    std::size_t count() const { return seen->size(); }
    bool saw(Entity e) const { return std::find(seen->begin(), seen->end(), e) != seen->end(); }
};

Node sized(float w, float h) {
    Node n;
    n.width = px(w);
    n.height = px(h);
    return n;
}

TEST(UiPass, WritesOnlyRealChanges) {
    Harness h;
    h.load_font();
    ChangeCounter<ComputedNode> computed;
    ChangeCounter<UiGlobalTransform> moved;
    ChangeCounter<InheritedVisibility> vis;
    computed.install(h.app);
    moved.install(h.app);
    vis.install(h.app);
    Node col;
    col.flex_direction = FlexDirection::Column;
    col.width = px(300);
    Entity root = h.spawn(col);
    Entity first = h.text("Score", 20, root);
    Entity second = h.spawn(sized(50, 50), root);
    Entity side = h.spawn(sized(40, 40), root);
    h.frame();
    EXPECT_EQ(computed.count(), 4u);
    EXPECT_EQ(vis.count(), 4u);

    h.frame(); // idle: nothing written
    EXPECT_EQ(computed.count(), 0u);
    EXPECT_EQ(moved.count(), 0u);
    EXPECT_EQ(vis.count(), 0u);

    // Writing the same value through get_mut marks the component but the
    // layout results stay, so nothing downstream changes.
    (void)h.world().get_mut<Node>(second);
    h.frame();
    EXPECT_EQ(computed.count(), 0u);

    // A longer text on two lines: the text grows, the nodes below move.
    h.world().get_mut<Text>(first)->text = "Score\nBest";
    h.frame();
    EXPECT_TRUE(computed.saw(first));
    EXPECT_TRUE(computed.saw(root));
    EXPECT_FALSE(computed.saw(second)); // same size
    EXPECT_TRUE(moved.saw(second));
    EXPECT_TRUE(moved.saw(side));
    EXPECT_EQ(vis.count(), 0u);
}

TEST(UiPass, FollowsHierarchyChanges) {
    Harness h;
    Entity root = h.spawn(sized(300, 50));
    Entity a = h.spawn(sized(40, 20), root);
    h.spawn(sized(10, 10), a);
    Entity b = h.spawn(sized(60, 20), root);
    Entity loose = h.spawn(sized(30, 30));
    h.frame();
    EXPECT_FLOAT_EQ(h.rect(b).x, 40);
    EXPECT_FLOAT_EQ(h.rect(loose).x, 0); // a root of its own
    h.world().despawn(a);
    h.world().set_parent(loose, root);
    h.frame();
    EXPECT_FLOAT_EQ(h.rect(b).x, 0);
    EXPECT_FLOAT_EQ(h.rect(loose).x, 60);
    EXPECT_EQ(h.world().resource<UiStack>().order, (std::vector<Entity>{root, b, loose}));
    // a node that stops being a UI node leaves layout
    h.world().remove<Node>(b);
    h.frame();
    EXPECT_FLOAT_EQ(h.rect(loose).x, 0);
    EXPECT_FALSE(h.world().has<ComputedNode>(b));
    EXPECT_FALSE(h.world().has<UiGlobalTransform>(b));
    // a UI node under a non-UI entity is a root
    Entity plain = h.world().spawn();
    h.world().set_parent(loose, plain);
    h.frame();
    EXPECT_FLOAT_EQ(h.rect(loose).y, 0);
    EXPECT_EQ(h.world().resource<UiStack>().order, (std::vector<Entity>{root, loose}));
}

TEST(UiPass, InheritedVisibility) {
    Harness h;
    Entity root = h.spawn(sized(100, 100));
    Entity panel = h.spawn(sized(50, 50), root);
    Entity inside = h.spawn(sized(10, 10), panel);
    Entity shown = h.spawn(sized(10, 10), panel);
    h.world().insert(shown, Visibility::Visible);
    h.world().insert(panel, Visibility::Hidden);
    h.frame();
    auto visible = [&](Entity e) { return h.world().get<InheritedVisibility>(e)->visible; };
    EXPECT_TRUE(visible(root));
    EXPECT_FALSE(visible(panel));
    EXPECT_FALSE(visible(inside));
    EXPECT_TRUE(visible(shown)); // Visible overrides a hidden parent
    // hidden keeps its room
    EXPECT_FLOAT_EQ(h.world().get<ComputedNode>(panel)->size.x, 50);

    *h.world().get_mut<Visibility>(panel) = Visibility::Inherited;
    h.frame();
    EXPECT_TRUE(visible(panel));
    EXPECT_TRUE(visible(inside));
    h.world().remove<Visibility>(shown);
    *h.world().get_mut<Visibility>(panel) = Visibility::Hidden;
    h.frame();
    EXPECT_FALSE(visible(shown));
}

TEST(UiPass, ComputedValuesArePhysicalWithInverseScale) {
    Harness h(400, 300, 2);
    Node root = sized(200, 100);
    root.padding = UiRect::all(px(10));
    root.border = UiRect::all(px(2));
    Entity r = h.spawn(root);
    h.world().insert(r, BorderRadius::all(px(80))); // too big: shrinks to fit the 100 px side
    h.world().insert(r, Outline{3, 3, Color{}});
    Entity c = h.spawn(sized(50, 20), r);
    h.frame();
    const ComputedNode* cn = h.world().get<ComputedNode>(r);
    EXPECT_FLOAT_EQ(cn->size.x, 400);
    EXPECT_FLOAT_EQ(cn->size.y, 200);
    EXPECT_FLOAT_EQ(cn->inverse_scale_factor, 0.5f);
    EXPECT_FLOAT_EQ(cn->border.left, 4);
    EXPECT_FLOAT_EQ(cn->padding.top, 20);
    EXPECT_FLOAT_EQ(cn->radius[0], 100);
    EXPECT_FLOAT_EQ(cn->outline_width, 6);
    // child at (12, 12) logical, 50 x 20: centre (37, 22) logical
    Vec2 centre = h.world().get<UiGlobalTransform>(c)->center();
    EXPECT_FLOAT_EQ(centre.x, 74);
    EXPECT_FLOAT_EQ(centre.y, 44);
}

TEST(UiPass, TransformsApplyAfterLayoutAndInherit) {
    Harness h;
    Entity root = h.spawn(sized(200, 100));
    Entity a = h.spawn(sized(100, 100), root);
    Entity child = h.spawn(sized(20, 20), a);
    Entity b = h.spawn(sized(50, 50), root);
    h.frame();
    auto before_b = h.rect(b);
    h.world().insert(a, UiTransform{Vec2{10, 0}, float(M_PI / 2), Vec2{2, 1}});
    h.frame();
    // layout unchanged: the sibling stays
    auto after_b = h.rect(b);
    EXPECT_FLOAT_EQ(before_b.x, after_b.x);
    // a: scaled 2x wide then turned a quarter: 100 wide, 200 tall, about its centre moved 10 right
    auto ra = h.rect(a);
    EXPECT_NEAR(ra.width, 100, 1e-3);
    EXPECT_NEAR(ra.height, 200, 1e-3);
    EXPECT_NEAR(ra.x, 10, 1e-3);
    EXPECT_NEAR(ra.y, -50, 1e-3);
    // the child (top-left corner of a, centre (-40, -40) from a's centre) goes along
    Vec2 c = h.world().get<UiGlobalTransform>(child)->center();
    // scale x2: (-80, -40); rotate +90 deg (y down, clockwise): (40, -80); + centre (60, 50)
    EXPECT_NEAR(c.x, 100, 1e-3);
    EXPECT_NEAR(c.y, -30, 1e-3);
}

TEST(UiPass, DrawOrderAndClip) {
    Harness h;
    Node root = sized(200, 200);
    root.overflow = Overflow::clip();
    root.padding = UiRect::all(px(10));
    Entity r = h.spawn(root);
    Entity low = h.spawn(sized(300, 20), r);
    Entity high = h.spawn(sized(20, 20), r);
    Entity mid = h.spawn(sized(20, 20), r);
    h.world().insert(high, ZIndex{2});
    h.world().insert(mid, ZIndex{1});
    Entity low_child = h.spawn(sized(5, 5), low);
    Entity overlay = h.spawn(sized(10, 10), low_child);
    h.world().insert(overlay, GlobalZIndex{5});
    Entity later_root = h.spawn(sized(10, 10));
    h.frame();
    std::vector<Entity> want{r, low, low_child, mid, high, later_root, overlay};
    EXPECT_EQ(h.world().resource<UiStack>().order, want);
    EXPECT_EQ(h.world().get<ComputedNode>(overlay)->stack_index, 6u);
    // children are clipped to the root's padding box; the root itself is not
    EXPECT_FALSE(h.world().has<CalculatedClip>(r));
    const CalculatedClip* clip = h.world().get<CalculatedClip>(low);
    ASSERT_NE(clip, nullptr);
    EXPECT_FLOAT_EQ(clip->min_x, 0);
    EXPECT_FLOAT_EQ(clip->max_x, 200);
    EXPECT_NE(h.world().get<CalculatedClip>(overlay), nullptr); // clips are inherited
    // leaving the clip area removes the clip
    h.world().get_mut<Node>(r)->overflow = Overflow::visible();
    h.frame();
    EXPECT_FALSE(h.world().has<CalculatedClip>(low));
    // display none leaves the draw order
    h.world().get_mut<Node>(low)->display = Display::None;
    h.frame();
    auto& order = h.world().resource<UiStack>().order;
    EXPECT_EQ(std::count(order.begin(), order.end(), low_child), 0);
    EXPECT_FLOAT_EQ(h.world().get<ComputedNode>(low)->size.x, 0);
}

TEST(UiPass, TextLinesAsMeasured) {
    Harness h(400, 300, 2);
    h.load_font();
    Node box = sized(130, 200);
    box.flex_direction = FlexDirection::Column;
    box.padding = UiRect::all(px(5));
    Entity r = h.spawn(box);
    Entity t = h.text("Play  again\u00a0now\nok", 18, r);
    h.world().insert(t, TextLayout{JustifyText::Center, LineBreak::WordBoundary});
    h.frame();
    const TextLayoutInfo* info = h.world().get<TextLayoutInfo>(t);
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->lines.size(), 3u);
    EXPECT_EQ(info->lines[0].text, "Play");           // the spaces ending a wrapped line go
    EXPECT_EQ(info->lines[1].text, "again\u00a0now"); // no break at the no-break space
    EXPECT_EQ(info->lines[2].text, "ok");
    EXPECT_EQ(info->font_px, 36);
    EXPECT_FLOAT_EQ(info->line_height, 18 * 1.2f * 2);
    EXPECT_FLOAT_EQ(info->lines[1].position.y, info->line_height);
    // the text node is stretched over the 120 px content box; lines centred in it
    for (auto& l : info->lines)
        EXPECT_NEAR(l.position.x + l.width / 2, 60 * 2.f, 0.01f);
    EXPECT_GT(info->baseline, 0);
    EXPECT_LT(info->baseline, info->line_height);

    // a font that is not loaded yet measures as nothing wide, one line tall
    Harness late;
    auto& server = late.world().emplace_resource<AssetServer>(ui_test::outfit_dir());
    Handle<Font> font = server.load_font("Outfit_400Regular.ttf");
    Entity txt = late.world().spawn(Text{"Hello"}, TextFont{font, 20, {}});
    late.frame();
    EXPECT_FLOAT_EQ(late.rect(txt).width, 0);
    EXPECT_FLOAT_EQ(late.rect(txt).height, 24);
    server.finish_loading();
    late.frame();
    EXPECT_GT(late.rect(txt).width, 30);
}

TEST(UiPass, WordsMeasureByTheirAdvanceAsABrowserDoes) {
    // The ink of a "j" hangs left of its pen and an "f" reaches past its
    // advance; a browser's width of a word is the advance alone (Outfit's
    // advances at 100 px, kerning and ligatures applied).
    struct Case {
        const char* word;
        float width;
    } cases[] = {{"jump", 218.3f}, {"off", 123.3f}, {"if", 62.3f}, {"signing", 312.9f}};
    for (const Case& c : cases) {
        Harness h(1000, 300);
        h.load_font();
        Entity t = h.text(c.word, 100);
        h.world().insert(t, TextLayout{JustifyText::Left, LineBreak::NoWrap});
        h.frame();
        EXPECT_NEAR(h.rect(t).width, c.width, 0.2f) << c.word;
    }
}

TEST(UiPass, ScrollPositionClampedAndScrollIntoView) {
    Harness h;
    Node list = sized(100, 100);
    list.flex_direction = FlexDirection::Column;
    list.overflow = Overflow::scroll_y();
    list.padding = UiRect::all(px(4));
    Entity l = h.spawn(list);
    std::vector<Entity> rows;
    for (int i = 0; i < 10; ++i) {
        Node row = sized(50, 30);
        row.flex_shrink = 0;
        rows.push_back(h.spawn(row, l));
    }
    h.world().insert(l, ScrollPosition{Vec2{0, 1000}});
    h.frame();
    const ComputedNode* cn = h.world().get<ComputedNode>(l);
    EXPECT_FLOAT_EQ(cn->content_size.y, 308); // 4 + 300 + 4
    EXPECT_FLOAT_EQ(h.world().get<ScrollPosition>(l)->offset.y, 208);
    EXPECT_FLOAT_EQ(h.rect(rows[9]).y, 4 + 270 - 208);

    h.world().get_mut<ScrollPosition>(l)->offset.y = 0;
    h.frame();
    h.world().send(ScrollIntoView{rows[5]}); // at 154..184 in a 100 tall view
    h.frame();
    EXPECT_FLOAT_EQ(h.world().get<ScrollPosition>(l)->offset.y, 184 - 100);
    h.world().send(ScrollIntoView{rows[0]});
    h.frame();
    EXPECT_FLOAT_EQ(h.world().get<ScrollPosition>(l)->offset.y, 4);
    // A margin brings a band around the box into view as well (a focus ring), within the scroll range.
    h.world().send(ScrollIntoView{rows[5], 6});
    h.frame();
    EXPECT_FLOAT_EQ(h.world().get<ScrollPosition>(l)->offset.y, 184 + 6 - 100);
    h.world().send(ScrollIntoView{rows[2], 6});
    h.frame();
    EXPECT_FLOAT_EQ(h.world().get<ScrollPosition>(l)->offset.y, 64 - 6);
    h.world().send(ScrollIntoView{rows[9], 6});
    h.frame();
    EXPECT_FLOAT_EQ(h.world().get<ScrollPosition>(l)->offset.y, 208); // the end of the range
}

TEST(UiPass, BadInputNeverBreaksLayout) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (auto [w, h_, s] :
         {std::tuple{400.f, 300.f, 1.f}, {0.f, 0.f, 1.f}, {nan, inf, nan}, {-5.f, 10.f, -1.f}}) {
        Harness h(w, h_, s);
        h.load_font();
        Node bad;
        bad.width = px(nan);
        bad.height = px(-50);
        bad.min_width = px(inf);
        bad.padding = UiRect::all(px(-3));
        bad.margin = UiRect::all(px(nan));
        bad.flex_grow = inf;
        bad.flex_shrink = -1;
        bad.aspect_ratio = 0.f;
        bad.row_gap = px(nan);
        bad.grid_template_columns = {GridTrack::Px(nan), GridTrack::Fr(inf), GridTrack::Px(-4)};
        Entity a = h.spawn(bad);
        Node grid = bad;
        grid.display = Display::Grid;
        Entity g = h.spawn(grid, a);
        for (int i = 0; i < 5; ++i)
            h.spawn(Node{}, g);
        Node huge_span;
        huge_span.grid_row = GridPlacement::StartSpan(1 << 30, 1 << 30);
        huge_span.grid_column = GridPlacement::Span(-7);
        h.spawn(huge_span, g);
        Node tiny = sized(10, 10);
        Entity box = h.spawn(tiny, a);
        Entity t = h.text(std::string(2000, 'W') + " and more words that never fit", 16, box);
        h.world().insert(t, TextFont{h.font, nan, LineHeight::Px(inf)});
        Entity huge = h.text("x", 1e9f, a);
        (void)huge;
        h.world().insert(a, UiTransform{Vec2{nan, inf}, nan, Vec2{0, 0}});
        h.frame();
        h.frame();
        // a chain far deeper than any screen is cut off, not a crash
        Entity deep = a;
        for (int i = 0; i < 5000; ++i)
            deep = h.spawn(Node{}, deep);
        h.frame();
        EXPECT_FALSE(h.world().has<ComputedNode>(deep));
        for (Entity e : {a, g, box, t}) {
            const ComputedNode* cn = h.world().get<ComputedNode>(e);
            ASSERT_NE(cn, nullptr);
            EXPECT_TRUE(std::isfinite(cn->size.x) && cn->size.x >= 0);
            EXPECT_TRUE(std::isfinite(cn->size.y) && cn->size.y >= 0);
        }
    }
}

} // namespace
