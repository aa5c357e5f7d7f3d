// Relayout after changes must give the boxes a fresh layout gives: a random
// tree is changed frame after frame (styles, texts, children added and
// removed) and after each frame compared with the same tree built anew.
#include "ui_harness.hpp"

#include <functional>

using namespace engine;
using ui_test::Harness;

namespace {

// A description of a tree that can be built into any world.
struct Desc {
    Node node;
    std::string text; // non-empty: a text node
    std::vector<Desc> children;
};

struct Rng {
    std::uint64_t s;
    std::uint64_t next() {
        s += 0x9E3779B97F4A7C15ull;
        std::uint64_t z = s;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int below(int n) { return int(next() % std::uint64_t(n)); }
};

Node random_node(Rng& r) {
    Node n;
    switch (r.below(4)) {
    case 0:
        n.width = px(float(10 + r.below(120)));
        break;
    case 1:
        n.width = percent(float(20 + r.below(80)));
        break;
    default:
        break;
    }
    if (r.below(3) == 0) n.height = px(float(10 + r.below(60)));
    n.flex_direction = r.below(2) ? FlexDirection::Row : FlexDirection::Column;
    if (r.below(4) == 0) n.flex_wrap = FlexWrap::Wrap;
    n.flex_grow = float(r.below(3));
    if (r.below(3) == 0) n.flex_basis = px(0);
    n.padding = UiRect::all(px(float(r.below(8))));
    n.column_gap = px(float(r.below(10)));
    n.row_gap = px(float(r.below(10)));
    const AlignItems al[] = {AlignItems::Default, AlignItems::Center, AlignItems::FlexEnd,
                             AlignItems::Baseline};
    n.align_items = al[r.below(4)];
    const JustifyContent jc[] = {JustifyContent::Default, JustifyContent::Center,
                                 JustifyContent::SpaceBetween};
    n.justify_content = jc[r.below(3)];
    if (r.below(8) == 0) {
        n.display = Display::Grid;
        n.grid_template_columns = {GridTrack::Px(40), GridTrack::Fr(1), GridTrack::Auto()};
    }
    if (r.below(10) == 0) n.display = Display::None;
    if (r.below(10) == 0) {
        n.position_type = PositionType::Absolute;
        n.left = px(float(r.below(30)));
        n.top = px(float(r.below(30)));
    }
    return n;
}

const char* WORDS[] = {"Play", "again", "Next level", "Keys: arrows move", "Sign in", "0", "1,234,567"};

Desc random_tree(Rng& r, int depth) {
    Desc d;
    d.node = random_node(r);
    if (depth > 0 && r.below(5) == 0) {
        d.node = Node{};
        d.text = WORDS[r.below(7)];
        return d;
    }
    int kids = depth > 0 ? r.below(4) : 0;
    for (int i = 0; i < kids; ++i)
        d.children.push_back(random_tree(r, depth - 1));
    return d;
}

// Every node of a description, in pre-order.
void walk(Desc& d, const std::function<void(Desc&)>& f) {
    f(d);
    for (auto& c : d.children)
        walk(c, f);
}

Entity build(Harness& h, const Desc& d, Entity parent, std::vector<Entity>& order) {
    Entity e = h.spawn(d.node, parent);
    if (!d.text.empty()) {
        h.world().insert(e, Text{d.text});
        h.world().insert(e, TextFont{h.font, 15, {}});
    }
    order.push_back(e);
    for (auto& c : d.children)
        build(h, c, e, order);
    return e;
}

std::vector<LogicalRect> boxes(Harness& h, const std::vector<Entity>& order) {
    std::vector<LogicalRect> out;
    for (Entity e : order)
        out.push_back(h.rect(e));
    return out;
}

TEST(UiIncremental, ChangesLayOutAsAFreshTreeWould) {
    for (std::uint64_t seed = 1; seed <= 24; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Rng r{seed};
        Desc tree = random_tree(r, 4);
        tree.node.width = px(380);
        tree.node.position_type = PositionType::Relative;
        tree.node.display = Display::Flex;
        Harness live(400, 600);
        live.load_font();
        std::vector<Entity> order;
        build(live, tree, NO_ENTITY, order);
        live.frame();
        // the live tree keeps its entities; `where` maps description nodes to them
        for (int step = 0; step < 16; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            // pick a node of the description and change it
            std::vector<Desc*> all;
            std::vector<Entity> ents = order;
            walk(tree, [&](Desc& d) { all.push_back(&d); });
            std::size_t k = std::size_t(r.below(int(all.size())));
            Desc& d = *all[k];
            Entity e = ents[k];
            int what = r.below(4);
            if (what == 0 && d.text.empty()) {
                d.node = random_node(r);
                if (k == 0)
                    d.node.width = px(380), d.node.display = Display::Flex,
                    d.node.position_type = PositionType::Relative;
                *live.world().get_mut<Node>(e) = d.node;
            } else if (what == 1 && !d.text.empty()) {
                d.text = WORDS[r.below(7)];
                live.world().get_mut<Text>(e)->text = d.text;
            } else if (what == 2 && d.text.empty()) {
                Desc c = random_tree(r, 1);
                d.children.push_back(c);
                std::vector<Entity> added;
                build(live, c, e, added);
            } else if (what == 3 && !d.children.empty()) {
                std::size_t ci = std::size_t(r.below(int(d.children.size())));
                // find the child's entity: the pre-order position of that child
                std::size_t pos = k + 1;
                for (std::size_t i = 0; i < ci; ++i) {
                    std::size_t n = 0;
                    walk(d.children[i], [&](Desc&) { ++n; });
                    pos += n;
                }
                live.world().despawn(ents[pos]);
                d.children.erase(d.children.begin() + std::ptrdiff_t(ci));
            }
            live.frame();
            // the live order after the change
            order.clear();
            std::function<void(Entity)> collect = [&](Entity x) {
                order.push_back(x);
                for (Entity c : live.world().children(x))
                    collect(c);
            };
            collect(ents[0]);

            Harness fresh(400, 600);
            fresh.load_font();
            std::vector<Entity> fresh_order;
            build(fresh, tree, NO_ENTITY, fresh_order);
            fresh.frame();
            ASSERT_EQ(order.size(), fresh_order.size());
            auto a = boxes(live, order), b = boxes(fresh, fresh_order);
            for (std::size_t i = 0; i < a.size(); ++i) {
                SCOPED_TRACE("node " + std::to_string(i));
                EXPECT_NEAR(a[i].x, b[i].x, 1e-3);
                EXPECT_NEAR(a[i].y, b[i].y, 1e-3);
                EXPECT_NEAR(a[i].width, b[i].width, 1e-3);
                EXPECT_NEAR(a[i].height, b[i].height, 1e-3);
            }
        }
    }
}

} // namespace
