// Relayout after changes must give what a fresh layout gives: a random tree
// is changed frame after frame (styles, texts, children added and removed,
// visibility, transforms, z orders, scroll offsets) and after each frame
// compared with the same tree built anew: boxes, computed values, transforms,
// clips, visibility, text lines, scroll offsets and the draw order.
#include "ui_harness.hpp"

#include <cmath>
#include <functional>
#include <map>

using namespace engine;
using ui_test::Harness;

namespace {

// The components after layout that a node may carry.
struct Look {
    // Inherited stands for having no Visibility component at all; apply_look() removes it in that
    // case.
    Visibility visibility = Visibility::Inherited;
    std::optional<UiTransform> transform;
    // Zero means no ZIndex component. The global z is optional instead, so a GlobalZIndex of 0 can
    // be told apart from having none.
    int z = 0;
    std::optional<int> global_z;
    std::optional<Vec2> scroll;
};

// A description of a tree that can be built into any world.
struct Desc {
    Node node;
    Look look;
    std::string text; // non-empty: a text node
    // Children are held by value, so adding or removing one can move its siblings and leave
    // pointers to them dangling. The test gathers its pointers anew in each step for this reason.
    std::vector<Desc> children;
};

// The splitmix64 generator. It depends on the seed alone, so a failing seed builds the same trees
// and the same changes on each run and platform.
struct Rng {
    std::uint64_t s;
    std::uint64_t next() {
        s += 0x9E3779B97F4A7C15ull;
        std::uint64_t z = s;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1, and n must be above zero. The remainder is taken unsigned, so the result
    // is never negative.
    int below(int n) { return int(next() % std::uint64_t(n)); }
};

// The order and number of draws decide what a seed produces: adding or moving one changes the
// trees of all the seeds.
Node random_node(Rng& r) {
    Node n;
    // Two of the four cases set no width, so about half of the nodes are sized by their content or
    // their parent.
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
    // Comes after the grid choice and overrides it, so a hidden node may still carry grid columns.
    if (r.below(10) == 0) n.display = Display::None;
    if (r.below(10) == 0) {
        n.position_type = PositionType::Absolute;
        n.left = px(float(r.below(30)));
        n.top = px(float(r.below(30)));
    }
    if (r.below(6) == 0) n.overflow = r.below(2) ? Overflow::clip() : Overflow::scroll();
    return n;
}

Look random_look(Rng& r) {
    Look l;
    // Inherited is listed twice to make it half of the draws.
    const Visibility vis[] = {Visibility::Inherited, Visibility::Inherited, Visibility::Visible,
                              Visibility::Hidden};
    l.visibility = vis[r.below(4)];
    // The offset is -10 to 10 on each axis. One transform in three is also rotated, and half of
    // them are stretched to 1.5 in x.
    if (r.below(4) == 0)
        l.transform = UiTransform{Vec2{float(r.below(21) - 10), float(r.below(21) - 10)},
                                  r.below(3) == 0 ? 0.3f : 0.f, Vec2{r.below(2) ? 1.f : 1.5f, 1.f}};
    if (r.below(4) == 0) l.z = r.below(5) - 2;
    if (r.below(8) == 0) l.global_z = r.below(5) - 2;
    // Offsets of 0 to 39 are drawn without regard to how far the node can scroll, which makes
    // layout clamp some of them.
    if (r.below(4) == 0) l.scroll = Vec2{float(r.below(40)), float(r.below(40))};
    return l;
}

// Inserts the look's components and removes those it does not have.
void apply_look(World& w, Entity e, const Look& l) {
    // T is deduced from the value, so a value must be passed even when the component is to be
    // removed; the value_or() defaults below only serve to name the type.
    auto put = [&]<class T>(bool want, T value) {
        if (want)
            w.insert(e, value);
        else
            w.remove<T>(e);
    };
    put(l.visibility != Visibility::Inherited, l.visibility);
    put(l.transform.has_value(), l.transform.value_or(UiTransform{}));
    put(l.z != 0, ZIndex{l.z});
    put(l.global_z.has_value(), GlobalZIndex{l.global_z.value_or(0)});
    put(l.scroll.has_value(), ScrollPosition{l.scroll.value_or(Vec2{})});
}

// Must keep seven entries, as both places that pick from it draw with below(7).
const char* WORDS[] = {"Play", "again", "Next level", "Keys: arrows move", "Sign in", "0", "1,234,567"};

// The depth falls by one per level and nodes at depth 0 get no children, so a call with 4 gives at
// most five levels. A text node returns early and is always a leaf.
Desc random_tree(Rng& r, int depth) {
    Desc d;
    d.node = random_node(r);
    if (r.below(3) == 0) d.look = random_look(r);
    if (depth > 0 && r.below(5) == 0) {
        // Drops the random style, so that the text is laid out with a default node.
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
    // The node comes before its children, the same order in which build() fills its list; the test
    // relies on this to match descriptions with entities by index.
    f(d);
    for (auto& c : d.children)
        walk(c, f);
}

// Spawns the description below the parent and appends the entities in pre-order, so order[i]
// belongs to the i-th node that walk() visits.
Entity build(Harness& h, const Desc& d, Entity parent, std::vector<Entity>& order) {
    Entity e = h.spawn(d.node, parent);
    if (!d.text.empty()) {
        h.world().insert(e, Text{d.text});
        h.world().insert(e, TextFont{h.font, 15, {}});
    }
    apply_look(h.world(), e, d.look);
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

// The first difference between what the two passes wrote on a node, or "".
std::string differs(const World& a, Entity ea, const World& b, Entity eb) {
    std::string out;
    auto num = [&](const char* what, float x, float y) {
        // NaN counts as equal to NaN, and x == y covers equal infinities, whose difference would
        // be NaN and fail the tolerance test.
        bool same = (std::isnan(x) && std::isnan(y)) || x == y || std::fabs(x - y) <= 1e-3f ||
                    (std::isinf(x) && x == y);
        // Only the first difference is kept; later ones often just follow from it.
        if (same || !out.empty()) return;
        out = std::string(what) + ": " + std::to_string(x) + " vs " + std::to_string(y);
    };
    auto flag = [&](const char* what, bool x, bool y) {
        if (x != y && out.empty())
            out = std::string(what) + ": " + (x ? "yes" : "no") + " vs " + (y ? "yes" : "no");
    };
    const ComputedNode *ca = a.get<ComputedNode>(ea), *cb = b.get<ComputedNode>(eb);
    // The pointers turn into bools here, so a component that only one side has is reported as a
    // difference, and the values are compared only when both have it.
    flag("computed node", ca, cb);
    if (ca && cb) {
        num("width", ca->size.x, cb->size.x);
        num("height", ca->size.y, cb->size.y);
        num("content width", ca->content_size.x, cb->content_size.x);
        num("content height", ca->content_size.y, cb->content_size.y);
        num("padding", ca->padding.left + ca->padding.top, cb->padding.left + cb->padding.top);
        num("stack index", float(ca->stack_index), float(cb->stack_index));
    }
    const UiGlobalTransform *ta = a.get<UiGlobalTransform>(ea), *tb = b.get<UiGlobalTransform>(eb);
    flag("transform", ta, tb);
    if (ta && tb) {
        const Affine2 &x = ta->matrix, &y = tb->matrix;
        // Only the first entry spells out std::tuple, because the list takes its element type from
        // it; the others are converted to that type.
        for (auto [what, p, q] : {std::tuple{"matrix a", x.a, y.a},
                                  {"matrix b", x.b, y.b},
                                  {"matrix c", x.c, y.c},
                                  {"matrix d", x.d, y.d},
                                  {"matrix tx", x.tx, y.tx},
                                  {"matrix ty", x.ty, y.ty}})
            num(what, p, q);
    }
    const InheritedVisibility *va = a.get<InheritedVisibility>(ea), *vb = b.get<InheritedVisibility>(eb);
    flag("inherited visibility", va, vb);
    if (va && vb) flag("visible", va->visible, vb->visible);
    const CalculatedClip *la = a.get<CalculatedClip>(ea), *lb = b.get<CalculatedClip>(eb);
    flag("clip", la, lb);
    if (la && lb) {
        num("clip min x", la->min_x, lb->min_x);
        num("clip min y", la->min_y, lb->min_y);
        num("clip max x", la->max_x, lb->max_x);
        num("clip max y", la->max_y, lb->max_y);
    }
    const ScrollPosition *sa = a.get<ScrollPosition>(ea), *sb = b.get<ScrollPosition>(eb);
    flag("scroll", sa, sb);
    if (sa && sb) {
        num("scroll x", sa->offset.x, sb->offset.x);
        num("scroll y", sa->offset.y, sb->offset.y);
    }
    const TextLayoutInfo *ia = a.get<TextLayoutInfo>(ea), *ib = b.get<TextLayoutInfo>(eb);
    flag("text lines", ia, ib);
    if (ia && ib) {
        num("line count", float(ia->lines.size()), float(ib->lines.size()));
        // A differing line count has been noted but does not return, so the loop must stop at the
        // shorter list.
        for (std::size_t i = 0; i < std::min(ia->lines.size(), ib->lines.size()); ++i) {
            if (ia->lines[i].text != ib->lines[i].text && out.empty())
                out = "line \"" + ia->lines[i].text + "\" vs \"" + ib->lines[i].text + "\"";
            num("line x", ia->lines[i].position.x, ib->lines[i].position.x);
            num("line y", ia->lines[i].position.y, ib->lines[i].position.y);
        }
    }
    return out;
}

// The draw order as positions in `order`.
std::vector<int> drawn(const World& w, const std::vector<Entity>& order) {
    // Entities of two worlds cannot be compared directly, so each is replaced by its place in the
    // pre-order list. If the list is {A, B} and B is drawn first, the result is {1, 0}.
    std::map<Entity, int> at;
    for (std::size_t i = 0; i < order.size(); ++i)
        at[order[i]] = int(i);
    std::vector<int> out;
    // An entity that is drawn but missing from the list shows up as -1.
    for (Entity e : w.resource<UiStack>().order)
        out.push_back(at.count(e) ? at[e] : -1);
    return out;
}

TEST(UiIncremental, ChangesLayOutAsAFreshTreeWould) {
    for (std::uint64_t seed = 1; seed <= 24; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Rng r{seed};
        Desc tree = random_tree(r, 4);
        // The root is pinned to a fixed width, in flow and visible, since a random root could be
        // display none and hide the whole tree.
        tree.node.width = px(380);
        tree.node.position_type = PositionType::Relative;
        tree.node.display = Display::Flex;
        Harness live(400, 600);
        live.load_font();
        std::vector<Entity> order;
        build(live, tree, NO_ENTITY, order);
        // Lays out the unchanged tree first, so that each later change is met by a world that
        // already holds a layout.
        live.frame();
        // the live tree keeps its entities; `where` maps description nodes to them
        for (int step = 0; step < 16; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            // pick a node of the description and change it
            std::vector<Desc*> all;
            // A copy of the entities from before the change: the list itself is rebuilt after the
            // frame, while the removal below still needs the old positions.
            std::vector<Entity> ents = order;
            walk(tree, [&](Desc& d) { all.push_back(&d); });
            std::size_t k = std::size_t(r.below(int(all.size())));
            Desc& d = *all[k];
            Entity e = ents[k];
            // A kind that does not suit the picked node, such as a text change on a container,
            // changes nothing; the frame and the comparison still run.
            int what = r.below(5);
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
                // Depth 1 keeps the added subtree to two levels. It goes into both the description
                // and the live world, which have to stay in step.
                Desc c = random_tree(r, 1);
                d.children.push_back(c);
                std::vector<Entity> added;
                build(live, c, e, added);
            } else if (what == 3 && !d.children.empty()) {
                std::size_t ci = std::size_t(r.below(int(d.children.size())));
                // find the child's entity: the pre-order position of that child
                std::size_t pos = k + 1;
                // Each earlier sibling's whole subtree lies in between and is skipped. With k = 2,
                // ci = 1 and three nodes in the first child, pos goes from 3 to 6.
                for (std::size_t i = 0; i < ci; ++i) {
                    std::size_t n = 0;
                    walk(d.children[i], [&](Desc&) { ++n; });
                    pos += n;
                }
                // The entity is looked up in the old list, which still matches the description
                // because the child is erased only on the next line.
                live.world().despawn(ents[pos]);
                d.children.erase(d.children.begin() + std::ptrdiff_t(ci));
            } else if (what == 4) {
                d.look = random_look(r);
                // Also removes components that the previous look had and the new one lacks, so the
                // live world is tested on removals as well.
                apply_look(live.world(), e, d.look);
            }
            live.frame();
            // the live order after the change
            order.clear();
            // Rebuilds the pre-order list from the live hierarchy itself, which also checks that
            // its children kept the order of the description.
            std::function<void(Entity)> collect = [&](Entity x) {
                order.push_back(x);
                for (Entity c : live.world().children(x))
                    collect(c);
            };
            // The root is a steady starting point, since only children are ever despawned.
            collect(ents[0]);
            // Layout writes clamped scroll offsets back: they are where the
            // tree now stands, so the fresh tree starts from them.
            {
                std::size_t i = 0;
                walk(tree, [&](Desc& x) {
                    // Guards the index if the live tree has fewer nodes than the description; the
                    // size check further down then reports the mismatch.
                    if (i >= order.size()) return;
                    // The index moves on for each node, with or without a scroll offset, to stay
                    // in step with the walk.
                    if (const ScrollPosition* sp = live.world().get<ScrollPosition>(order[i++]))
                        x.look.scroll = sp->offset;
                });
            }

            // A new world with the same window size and font, laid out only once, serves as the
            // reference for this step.
            Harness fresh(400, 600);
            fresh.load_font();
            std::vector<Entity> fresh_order;
            build(fresh, tree, NO_ENTITY, fresh_order);
            fresh.frame();
            // Fatal, because the comparisons below index both lists with the same i.
            ASSERT_EQ(order.size(), fresh_order.size());
            auto a = boxes(live, order), b = boxes(fresh, fresh_order);
            for (std::size_t i = 0; i < a.size(); ++i) {
                SCOPED_TRACE("node " + std::to_string(i));
                EXPECT_NEAR(a[i].x, b[i].x, 1e-3);
                EXPECT_NEAR(a[i].y, b[i].y, 1e-3);
                EXPECT_NEAR(a[i].width, b[i].width, 1e-3);
                EXPECT_NEAR(a[i].height, b[i].height, 1e-3);
                // Ends the test at the first differing node, while the box checks above let the
                // other sides be reported too.
                ASSERT_EQ(differs(live.world(), order[i], fresh.world(), fresh_order[i]), "");
            }
            // Compares the whole drawing sequence, which the checks on single nodes do not do.
            ASSERT_EQ(drawn(live.world(), order), drawn(fresh.world(), fresh_order));
        }
    }
}

} // namespace
