// The UI pass of PostUpdate: keeps a layout tree in step with the world's UI
// entities, relays out only what changed, and writes back the computed size,
// global transform, clip, text lines, inherited visibility and draw order,
// each only when it really changed.
//
// Cost model: a frame in which no UI component type was written, the
// hierarchy did not change and the window kept its size does nothing but a
// few tests. Otherwise the change logs of the UI component types name the
// entities to look at, only the dirty branches are laid out again (layout
// caches per node), the draw order is rebuilt only when z orders, display or
// the hierarchy changed, and the write-back visits only the records that were
// touched (laid out, placed by a parent that was laid out, or with a changed
// look) and the subtrees below those whose matrix, clip or visibility moved.
// A new scale factor or window size writes everything.
#include "engine/ui/ui.hpp"

#include "engine/ui/layout.hpp"
#include "engine/ui/text.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace engine {

Affine2 Affine2::then(const Affine2& o) const {
    // o(this(p))
    return Affine2{o.a * a + o.c * b, o.b * a + o.d * b,          o.a * c + o.c * d,
                   o.b * c + o.d * d, o.a * tx + o.c * ty + o.tx, o.b * tx + o.d * ty + o.ty};
}

std::optional<Affine2> Affine2::inverse() const {
    float det = a * d - b * c;
    if (!std::isfinite(det) || std::fabs(det) < 1e-12f) return std::nullopt;
    float ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
    return Affine2{ia, ib, ic, id, -(ia * tx + ic * ty), -(ib * tx + id * ty)};
}

namespace {

using layout::defined;
using layout::UNDEF;

struct Clip {
    float min_x = -INFINITY, min_y = -INFINITY, max_x = INFINITY, max_y = INFINITY;
    bool any = false;
    bool operator==(const Clip&) const = default;
};

// What a record hands its children in the write-back: the matrix, size and
// content width of their parent, its scroll offset, the clip and visibility.
// Children whose frame did not change and that were not touched keep what was
// written on them.
struct Frame {
    Affine2 m;
    float w = 0, h = 0, inner_w = 0;
    Vec2 scroll{0, 0};
    Clip clip;
    bool visible = true;
    bool operator==(const Frame&) const = default;
};

// One UI entity as the pass knows it: its place in the tree, copies of the
// components that steer the write-back, and what was written last.
struct Rec {
    Entity entity;
    int parent = -1; // record index
    std::vector<int> children;
    bool is_text = false, is_image = false;
    // copies, refreshed when their component type was written
    Visibility visibility = Visibility::Inherited;
    std::optional<UiTransform> transform;
    std::optional<BorderRadius> radius;
    std::optional<Outline> outline;
    std::optional<ScrollPosition> scroll;
    int z = 0;
    std::optional<int> global_z;
    JustifyText justify = JustifyText::Left;
    // text
    bool shaped_valid = false;
    text::Shaped shaped;
    std::uint64_t shaped_version = 0;
    // image
    int image_w = -1, image_h = -1;
    // write-back bookkeeping
    bool touched = false;       // its own components are to be written again
    bool touched_below = false; // some descendant is touched (set on every ancestor of one)
    bool hidden = false;        // the box's hidden flag as the draw order last saw it
    Frame passed;               // what it handed its children when last written
    // last written
    bool written = false;
    bool visible = true;
    Affine2 matrix;
    ComputedNode computed;
    Clip clip;
    std::uint64_t text_version = ~0ull;
    float text_width = -1;
    JustifyText text_justify = JustifyText::Left;
};

struct UiLayoutState {
    layout::Tree tree;
    std::vector<Rec> recs; // index == box id
    std::unordered_map<Entity, int> index;
    std::vector<int> roots;
    std::vector<std::uint32_t> stack_index;
    bool valid = false;
    Tick hierarchy = 0;
    std::size_t counts[3] = {0, 0, 0};
    float window_w = -1, window_h = -1, scale = -1;
    text::WordCache words;
    MessageCursor<ScrollIntoView> scroll_cursor;
    std::vector<ScrollIntoView> pending_scrolls;
    std::vector<int> pending_assets; // texts whose font or images whose image is not loaded yet
    std::uint64_t next_version = 1;
    bool write_all = true; // the next write-back visits every record
    bool restack = true;   // the draw order is to be rebuilt
    std::size_t touches = 0;
};

// Marks a record for the next write-back.
void touch(UiLayoutState& st, int id) {
    Rec& r = st.recs[std::size_t(id)];
    r.touched = true;
    ++st.touches;
    for (int p = r.parent; p >= 0 && !st.recs[std::size_t(p)].touched_below;
         p = st.recs[std::size_t(p)].parent)
        st.recs[std::size_t(p)].touched_below = true;
}

const Node& default_node() {
    static const Node n;
    return n;
}

template <class T> std::optional<T> copy_of(const World& w, Entity e) {
    const T* v = w.get<T>(e);
    return v ? std::optional<T>(*v) : std::nullopt;
}

// Which of the look components exist at all, so lookups of absent types are skipped.
struct LookTypes {
    bool vis, transform, radius, outline, scroll, z, gz, tlayout;
    explicit LookTypes(const World& w)
        : vis(w.component_count<Visibility>() > 0), transform(w.component_count<UiTransform>() > 0),
          radius(w.component_count<BorderRadius>() > 0), outline(w.component_count<Outline>() > 0),
          scroll(w.component_count<ScrollPosition>() > 0), z(w.component_count<ZIndex>() > 0),
          gz(w.component_count<GlobalZIndex>() > 0), tlayout(w.component_count<TextLayout>() > 0) {}
};

// Copies the look components; true when the z order changed.
bool refresh_look(const World& w, const LookTypes& t, Rec& r) {
    int old_z = r.z;
    std::optional<int> old_global = r.global_z;
    const Visibility* v = t.vis ? w.get<Visibility>(r.entity) : nullptr;
    r.visibility = v ? *v : Visibility::Inherited;
    r.transform = t.transform ? copy_of<UiTransform>(w, r.entity) : std::nullopt;
    r.radius = t.radius ? copy_of<BorderRadius>(w, r.entity) : std::nullopt;
    r.outline = t.outline ? copy_of<Outline>(w, r.entity) : std::nullopt;
    r.scroll = t.scroll ? copy_of<ScrollPosition>(w, r.entity) : std::nullopt;
    const ZIndex* z = t.z ? w.get<ZIndex>(r.entity) : nullptr;
    r.z = z ? z->value : 0;
    const GlobalZIndex* g = t.gz ? w.get<GlobalZIndex>(r.entity) : nullptr;
    r.global_z = g ? std::optional<int>(g->value) : std::nullopt;
    const TextLayout* tl = t.tlayout ? w.get<TextLayout>(r.entity) : nullptr;
    r.justify = tl ? tl->justify : JustifyText::Left;
    return old_z != r.z || old_global != r.global_z;
}

constexpr int MAX_DEPTH = 256;

// Builds the layout tree from the hierarchy. Entities that were in the last
// tree keep their boxes (with their layout caches) and what was written on
// them; only boxes whose children, parent or style differ are marked dirty,
// so a changed branch does not cost a relayout of everything else.
void build_structure(World& w, UiLayoutState& st) {
    std::vector<layout::Box> old_boxes = st.tree.release();
    std::vector<Rec> old_recs = std::move(st.recs);
    std::unordered_map<Entity, int> old_index = std::move(st.index);
    std::vector<std::vector<Entity>> old_kids(old_recs.size());
    std::vector<Entity> old_parent(old_recs.size());
    for (std::size_t i = 0; i < old_recs.size(); ++i) {
        for (int c : old_recs[i].children)
            old_kids[i].push_back(old_recs[std::size_t(c)].entity);
        int p = old_recs[i].parent;
        old_parent[i] = p >= 0 ? old_recs[std::size_t(p)].entity : NO_ENTITY;
    }
    st.recs.clear();
    st.index.clear();
    st.roots.clear();

    std::size_t most = w.component_count<Node>() + w.component_count<Text>() + w.component_count<ImageNode>();
    st.recs.reserve(most);
    st.tree.reserve(most);
    st.index.reserve(most);
    std::vector<int> carried; // new id -> old id, or -1
    carried.reserve(most);
    std::vector<int> dirty;
    // Walk the whole hierarchy in tree order; a UI entity under a non-UI
    // parent (or none) is a root.
    struct Step {
        Entity e;
        int parent; // UI parent record, -1: none
        int depth;
    };
    std::vector<Step> stack;
    LookTypes types(w);
    auto roots = w.roots();
    for (auto it = roots.rbegin(); it != roots.rend(); ++it)
        stack.push_back({*it, -1, 0});
    while (!stack.empty()) {
        auto [e, parent, depth] = stack.back();
        stack.pop_back();
        // Layout recurses per level: a tree deeper than any screen is cut off
        // rather than allowed to exhaust the stack.
        if (depth > MAX_DEPTH) continue;
        int here = -1; // a non-UI entity breaks the UI tree
        const Node* n = w.get<Node>(e);
        bool is_text = w.has<Text>(e);
        bool is_image = !is_text && w.has<ImageNode>(e);
        if (n || is_text || is_image) {
            auto found = old_index.find(e);
            int old = -1;
            if (found != old_index.end() && old_recs[std::size_t(found->second)].is_text == is_text &&
                old_recs[std::size_t(found->second)].is_image == is_image)
                old = found->second;
            int id;
            if (old >= 0) {
                id = st.tree.add_box(std::move(old_boxes[std::size_t(old)]));
                st.recs.push_back(std::move(old_recs[std::size_t(old)]));
                st.recs.back().children.clear();
                st.recs.back().touched = st.recs.back().touched_below = false;
                const Node& want = n ? *n : default_node();
                if (!(layout::Tree::sanitise(want) == st.tree.box(id).style)) {
                    st.tree.replace_style(id, want);
                    dirty.push_back(id);
                }
            } else {
                id = st.tree.add(n ? *n : default_node(), is_text || is_image, is_image);
                st.recs.emplace_back();
            }
            carried.push_back(old);
            Rec& r = st.recs.back();
            r.entity = e;
            r.parent = parent;
            r.is_text = is_text;
            r.is_image = is_image;
            refresh_look(w, types, r);
            st.index[e] = id;
            if (parent >= 0)
                st.recs[std::size_t(parent)].children.push_back(id);
            else
                st.roots.push_back(id);
            here = id;
            if (is_text) continue; // nothing under a text is laid out
        }
        const auto& ch = w.children(e);
        for (auto it = ch.rbegin(); it != ch.rend(); ++it)
            stack.push_back({*it, here, depth + 1});
    }
    for (std::size_t i = 0; i < st.recs.size(); ++i) {
        auto& b = st.tree.box(int(i));
        b.parent = st.recs[i].parent;
        b.children = st.recs[i].children;
        int old = carried[i];
        if (old < 0) continue;
        int p = st.recs[i].parent;
        Entity parent_entity = p >= 0 ? st.recs[std::size_t(p)].entity : NO_ENTITY;
        bool same = parent_entity == old_parent[std::size_t(old)] &&
                    b.children.size() == old_kids[std::size_t(old)].size();
        for (std::size_t k = 0; same && k < b.children.size(); ++k)
            same = st.recs[std::size_t(b.children[k])].entity == old_kids[std::size_t(old)][k];
        if (!same) dirty.push_back(int(i));
    }
    // New records and those with a changed style, parent or children are
    // written; the rest keep what they have unless layout moves them.
    for (int id : dirty) {
        st.tree.mark_dirty(id);
        touch(st, id);
    }
    for (std::size_t i = 0; i < st.recs.size(); ++i)
        if (carried[i] < 0) touch(st, int(i));
    // Entities that left the UI lose what the pass wrote on them.
    for (const auto& [e, old] : old_index) {
        if (!w.alive(e) || st.index.count(e)) continue;
        w.remove<ComputedNode>(e);
        w.remove<UiGlobalTransform>(e);
        w.remove<InheritedVisibility>(e);
        w.remove<CalculatedClip>(e);
        w.remove<TextLayoutInfo>(e);
    }
    st.pending_assets.clear();
    for (std::size_t i = 0; i < st.recs.size(); ++i)
        if (st.recs[i].is_text || st.recs[i].is_image) st.pending_assets.push_back(int(i));
    st.valid = true;
    st.restack = true;
}

float sane_scale(float s) {
    return std::isfinite(s) && s > 0.01f ? std::min(s, 100.f) : 1.f;
}
float sane_len(float v) {
    return std::isfinite(v) && v > 0 ? std::min(v, 1e6f) : 0.f;
}

void ensure_shaped(World& w, UiLayoutState& st, int id, float scale) {
    Rec& r = st.recs[std::size_t(id)];
    if (!r.is_text || r.shaped_valid) return;
    static const TextFont no_font;
    static const TextLayout no_layout;
    const Text* t = w.get<Text>(r.entity);
    const TextFont* f = w.get<TextFont>(r.entity);
    const TextLayout* l = w.get<TextLayout>(r.entity);
    r.shaped = text::shape(t ? t->text : std::string(), f ? *f : no_font, l ? *l : no_layout,
                           w.try_resource<AssetServer>(), scale, st.words);
    r.shaped_valid = true;
    r.shaped_version = st.next_version++;
}

// ------------------------------------------------------------ stack (draw order)

struct StackBuilder {
    UiLayoutState& st;
    std::vector<std::pair<int, int>> contexts; // (global z, record)
    std::vector<Entity> order;

    void collect(int id, bool is_context_root) {
        if (st.tree.box(id).hidden) return;
        const Rec& r = st.recs[std::size_t(id)];
        if (!is_context_root && r.global_z) {
            contexts.push_back({*r.global_z, id});
            return;
        }
        for (int c : r.children)
            collect(c, false);
    }
    void flatten(int id, bool is_context_root) {
        if (st.tree.box(id).hidden) return;
        const Rec& r = st.recs[std::size_t(id)];
        if (!is_context_root && r.global_z) return;
        st.stack_index[std::size_t(id)] = std::uint32_t(order.size());
        order.push_back(r.entity);
        bool any_z = false;
        for (int c : r.children)
            any_z |= st.recs[std::size_t(c)].z != 0;
        if (!any_z) {
            for (int c : r.children)
                flatten(c, false);
            return;
        }
        std::vector<int> sorted = r.children;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [&](int x, int y) { return st.recs[std::size_t(x)].z < st.recs[std::size_t(y)].z; });
        for (int c : sorted)
            flatten(c, false);
    }
    void run() {
        st.stack_index.assign(st.recs.size(), 0);
        for (int r : st.roots)
            contexts.push_back({st.recs[std::size_t(r)].global_z.value_or(0), r});
        for (std::size_t i = 0; i < contexts.size(); ++i)
            collect(contexts[i].second, true);
        std::stable_sort(contexts.begin(), contexts.end(),
                         [](const auto& x, const auto& y) { return x.first < y.first; });
        for (auto& [z, id] : contexts)
            flatten(id, true);
    }
};

// ------------------------------------------------------------ output

struct Writer {
    World& w;
    UiLayoutState& st;
    float scale;
    bool all; // write every record, touched or not

    static float resolve(Val v, float base) {
        if (v.kind == Val::Kind::Px) return std::isfinite(v.value) ? std::max(v.value, 0.f) : 0.f;
        if (v.kind == Val::Kind::Percent)
            return std::isfinite(v.value) && std::isfinite(base) ? std::max(base * v.value / 100.f, 0.f)
                                                                 : 0.f;
        return 0;
    }

    // Writes the record when it is touched or its frame changed (`framed`),
    // then goes on to the children that need it.
    void visit(int id, const Frame& in, bool framed) {
        Rec& r = st.recs[std::size_t(id)];
        if (!all && !framed && !r.touched) {
            if (!r.touched_below) return;
            r.touched_below = false;
            for (int c : r.children)
                visit(c, r.passed, false);
            return;
        }
        r.touched = r.touched_below = false;
        auto& b = st.tree.box(id);
        Entity e = r.entity;
        const Node& s = b.style;
        const Affine2& parent_m = in.m;
        const float parent_w = in.w, parent_h = in.h, parent_inner_w = in.inner_w;
        const Vec2 scroll = in.scroll;
        const Clip& clip = in.clip;
        const bool parent_visible = in.visible;
        const bool first = !r.written;

        bool visible = r.visibility == Visibility::Visible  ? true
                       : r.visibility == Visibility::Hidden ? false
                                                            : parent_visible;
        if (!r.written || visible != r.visible) w.set_if_neq(e, InheritedVisibility{visible});

        // node-local (centre origin, physical) -> window physical
        Vec2 centre{(b.x + b.w / 2 - parent_w / 2 - scroll.x) * scale,
                    (b.y + b.h / 2 - parent_h / 2 - scroll.y) * scale};
        Affine2 local = Affine2::translate(centre);
        if (r.transform) {
            const UiTransform& t = *r.transform;
            float sx = std::isfinite(t.scale.x) ? t.scale.x : 1,
                  sy = std::isfinite(t.scale.y) ? t.scale.y : 1;
            float rot = std::isfinite(t.rotation) ? t.rotation : 0;
            float tx = std::isfinite(t.translation.x) ? t.translation.x : 0;
            float ty = std::isfinite(t.translation.y) ? t.translation.y : 0;
            float cs = std::cos(rot), sn = std::sin(rot);
            Affine2 rs{cs * sx, sn * sx, -sn * sy, cs * sy, 0, 0};
            local = rs.then(Affine2::translate(Vec2{centre.x + tx * scale, centre.y + ty * scale}));
        }
        Affine2 m = b.hidden ? parent_m : local.then(parent_m);
        if (!r.written || !(m == r.matrix)) w.set_if_neq(e, UiGlobalTransform{m});

        ComputedNode cn;
        cn.size = b.hidden ? Vec2{0, 0} : Vec2{b.w * scale, b.h * scale};
        cn.content_size = b.hidden ? Vec2{0, 0} : Vec2{b.content_w * scale, b.content_h * scale};
        float base = parent_inner_w;
        cn.border = BorderWidths{resolve(s.border.left, base) * scale, resolve(s.border.right, base) * scale,
                                 resolve(s.border.top, base) * scale, resolve(s.border.bottom, base) * scale};
        cn.padding =
            BorderWidths{resolve(s.padding.left, base) * scale, resolve(s.padding.right, base) * scale,
                         resolve(s.padding.top, base) * scale, resolve(s.padding.bottom, base) * scale};
        if (r.radius) {
            float mn = std::min(cn.size.x, cn.size.y);
            auto rad = [&](Val v) {
                if (v.kind == Val::Kind::Percent) return resolve(v, mn);
                return resolve(v, 0) * scale;
            };
            const BorderRadius& br = *r.radius;
            float tl = rad(br.top_left), tr = rad(br.top_right), brr = rad(br.bottom_right),
                  bl = rad(br.bottom_left);
            // Radii too big for the box shrink together, as in CSS.
            float f = 1;
            auto fit = [&](float side, float a, float c) {
                if (a + c > side && a + c > 0) f = std::min(f, side / (a + c));
            };
            fit(cn.size.x, tl, tr);
            fit(cn.size.x, bl, brr);
            fit(cn.size.y, tl, bl);
            fit(cn.size.y, tr, brr);
            cn.radius = {tl * f, tr * f, brr * f, bl * f};
        }
        if (r.outline) {
            cn.outline_width = std::isfinite(r.outline->width) ? std::max(r.outline->width, 0.f) * scale : 0;
            cn.outline_offset = std::isfinite(r.outline->offset) ? r.outline->offset * scale : 0;
        }
        cn.inverse_scale_factor = 1 / scale;
        cn.stack_index = st.stack_index[std::size_t(id)];
        if (!r.written || !(cn == r.computed)) w.set_if_neq(e, cn);

        // the clip from the ancestors
        if (!r.written || !(clip == r.clip)) {
            if (clip.any)
                w.set_if_neq(e, CalculatedClip{clip.min_x, clip.min_y, clip.max_x, clip.max_y});
            else if (w.has<CalculatedClip>(e))
                w.remove<CalculatedClip>(e);
        }

        if (r.is_text) write_text(id, cn);
        r.written = true;
        r.visible = visible;
        r.matrix = m;
        r.computed = cn;
        r.clip = clip;

        // children
        Clip child_clip = clip;
        if (!s.overflow.is_visible() && !b.hidden) {
            // padding box of this node in window space (transformed bounds)
            float x0 = -b.w * scale / 2 + cn.border.left, x1 = b.w * scale / 2 - cn.border.right;
            float y0 = -b.h * scale / 2 + cn.border.top, y1 = b.h * scale / 2 - cn.border.bottom;
            Vec2 pts[4] = {m.apply({x0, y0}), m.apply({x1, y0}), m.apply({x0, y1}), m.apply({x1, y1})};
            float mnx = INFINITY, mny = INFINITY, mxx = -INFINITY, mxy = -INFINITY;
            for (auto& p : pts) {
                mnx = std::min(mnx, p.x), mny = std::min(mny, p.y), mxx = std::max(mxx, p.x),
                mxy = std::max(mxy, p.y);
            }
            if (s.overflow.x != OverflowAxis::Visible) {
                child_clip.min_x = std::max(child_clip.min_x, mnx);
                child_clip.max_x = std::min(child_clip.max_x, mxx);
                child_clip.any = true;
            }
            if (s.overflow.y != OverflowAxis::Visible) {
                child_clip.min_y = std::max(child_clip.min_y, mny);
                child_clip.max_y = std::min(child_clip.max_y, mxy);
                child_clip.any = true;
            }
        }
        Vec2 child_scroll{0, 0};
        if (r.scroll) {
            float vw = b.w - (cn.border.left + cn.border.right) / scale;
            float vh = b.h - (cn.border.top + cn.border.bottom) / scale;
            float mx = std::max(b.content_w - vw, 0.f), my = std::max(b.content_h - vh, 0.f);
            Vec2 want = r.scroll->offset;
            Vec2 off{std::isfinite(want.x) ? std::clamp(want.x, 0.f, mx) : 0.f,
                     std::isfinite(want.y) ? std::clamp(want.y, 0.f, my) : 0.f};
            bool sx = s.overflow.x == OverflowAxis::Scroll, sy = s.overflow.y == OverflowAxis::Scroll;
            if (!b.hidden && (sx || sy)) {
                Vec2 kept{sx ? off.x : want.x, sy ? off.y : want.y};
                if (!(kept == want)) {
                    r.scroll = ScrollPosition{kept};
                    w.set_if_neq(e, *r.scroll);
                }
            }
            child_scroll = Vec2{sx ? off.x : 0.f, sy ? off.y : 0.f};
        }
        float inner_w = std::max(
            b.w - (cn.border.left + cn.border.right + cn.padding.left + cn.padding.right) / scale, 0.f);
        Frame out{m, b.w, b.h, inner_w, child_scroll, child_clip, visible};
        bool moved = first || !(out == r.passed);
        r.passed = out;
        for (int c : r.children)
            visit(c, out, moved);
    }

    void write_text(int id, const ComputedNode& cn) {
        auto& b = st.tree.box(id);
        Rec& r = st.recs[std::size_t(id)];
        ensure_shaped(w, st, id, scale);
        float content_w =
            b.w - (cn.border.left + cn.border.right + cn.padding.left + cn.padding.right) / scale;
        if (b.hidden) content_w = -1;
        if (r.text_version == r.shaped_version && r.text_width == content_w && r.text_justify == r.justify &&
            r.computed.border == cn.border && r.computed.padding == cn.padding)
            return;
        r.text_version = r.shaped_version;
        r.text_width = content_w;
        r.text_justify = r.justify;
        const text::Shaped& sh = r.shaped;
        TextLayoutInfo info;
        info.font_px = sh.font_px;
        info.line_height = sh.line_height * scale;
        info.baseline = sh.baseline * scale;
        float widest = 0;
        if (!b.hidden) {
            auto lines = text::break_lines(sh, std::max(content_w, 0.f) + 0.01f);
            float ox = cn.border.left + cn.padding.left, oy = cn.border.top + cn.padding.top;
            for (std::size_t i = 0; i < lines.size(); ++i) {
                const auto& l = lines[i];
                float x = 0;
                if (r.justify == JustifyText::Center) x = (content_w - l.width) / 2;
                if (r.justify == JustifyText::Right) x = content_w - l.width;
                TextLine tl;
                tl.text = sh.text.substr(l.begin, l.end - l.begin);
                tl.position = Vec2{ox + x * scale, oy + float(i) * sh.line_height * scale};
                tl.width = l.width * scale;
                widest = std::max(widest, l.width);
                info.lines.push_back(std::move(tl));
            }
        }
        info.size = Vec2{widest * scale, float(info.lines.size()) * sh.line_height * scale};
        w.set_if_neq(r.entity, info);
    }
};

// Scrolls the nearest scroll area above `target` just enough to show it.
// False while the target has no layout yet (the request is kept).
bool scroll_into_view(World& w, UiLayoutState& st, const ScrollIntoView& request) {
    auto it = st.index.find(request.target);
    if (it == st.index.end()) return false;
    int id = it->second;
    if (!st.recs[std::size_t(id)].written) return false;
    const auto& tb = st.tree.box(id);
    float x0 = 0, y0 = 0;
    for (int cur = id;;) {
        const auto& cb = st.tree.box(cur);
        x0 += cb.x;
        y0 += cb.y;
        int p = st.recs[std::size_t(cur)].parent;
        if (p < 0) return true; // no scroll area above: nothing to do
        const auto& pb = st.tree.box(p);
        Rec& pr = st.recs[std::size_t(p)];
        const Overflow& ov = pb.style.overflow;
        if (ov.x == OverflowAxis::Scroll || ov.y == OverflowAxis::Scroll) {
            // the target's box in the scroll area's padding box, before scrolling
            float inv = pr.computed.inverse_scale_factor;
            float bl = pr.computed.border.left * inv, bt = pr.computed.border.top * inv;
            float vw = pb.w - bl - pr.computed.border.right * inv,
                  vh = pb.h - bt - pr.computed.border.bottom * inv;
            float m = std::max(request.margin, 0.f);
            float lx = x0 - bl - m, ly = y0 - bt - m, th = tb.h + 2 * m, tw = tb.w + 2 * m;
            Vec2 off = pr.scroll ? pr.scroll->offset : Vec2{0, 0};
            if (ov.y == OverflowAxis::Scroll) {
                if (ly < off.y)
                    off.y = ly;
                else if (ly + th > off.y + vh)
                    off.y = std::min(ly, ly + th - vh);
            }
            if (ov.x == OverflowAxis::Scroll) {
                if (lx < off.x)
                    off.x = lx;
                else if (lx + tw > off.x + vw)
                    off.x = std::min(lx, lx + tw - vw);
            }
            off.x = std::max(off.x, 0.f);
            off.y = std::max(off.y, 0.f);
            pr.scroll = ScrollPosition{off};
            w.set_if_neq(pr.entity, *pr.scroll);
            touch(st, p);
            return true;
        }
        cur = p;
    }
}

void measure_image(const AssetServer* assets, const World& w, Rec& r) {
    const ImageNode* im = w.get<ImageNode>(r.entity);
    const Image* img = (im && assets) ? assets->image(im->image) : nullptr;
    r.image_w = img ? img->width : 0;
    r.image_h = img ? img->height : 0;
}

// Entities whose UI components changed since the pass last ran, by what they
// steer. Where a change log could not say (`known` false), the records are
// looked at one by one.
struct Changed {
    std::vector<Entity> entities;
    bool any = false;
    bool known = true;

    // Logs the given types from the first run on.
    template <class... Ts> void gather(World& w) { (gather_one<Ts>(w), ...); }
    template <class T> void gather_one(World& w) {
        w.track_changes<T>();
        if (!w.any_changed<T>()) return;
        any = true;
        if (known && !w.each_changed<T>([&](Entity e) { entities.push_back(e); })) known = false;
    }
    // Calls `f(record)` for each changed entity that has one; without a log,
    // for each record that `test` picks.
    template <class Test, class F> void each(const UiLayoutState& st, Test&& test, F&& f) const {
        if (!any) return;
        if (known) {
            for (Entity e : entities)
                if (auto it = st.index.find(e); it != st.index.end()) f(it->second);
            return;
        }
        for (std::size_t i = 0; i < st.recs.size(); ++i)
            if (test(st.recs[i].entity)) f(int(i));
    }
};

// Whether the changed entities of `c` still have the kind of record they
// had (a text stays a text, a node a node) and no entity outside the tree
// became a UI entity; false when the tree must be built again.
bool same_kinds(const World& w, const UiLayoutState& st, const Changed& c) {
    for (Entity e : c.entities) {
        bool is_text = w.has<Text>(e), is_image = !is_text && w.has<ImageNode>(e);
        bool is_ui = is_text || is_image || w.has<Node>(e);
        if (auto it = st.index.find(e); it != st.index.end()) {
            const Rec& r = st.recs[std::size_t(it->second)];
            if (!is_ui || r.is_text != is_text || r.is_image != is_image) return false;
        } else if (is_ui) {
            // nothing under a text is laid out: such an entity stays outside
            auto p = st.index.find(w.parent(e));
            if (p == st.index.end() || !st.recs[std::size_t(p->second)].is_text) return false;
        }
    }
    return true;
}

} // namespace

void ui_layout_system(World& w) {
    const Window* win = w.try_resource<Window>();
    if (!win) return;
    auto& st = w.template init_resource<UiLayoutState>();
    const AssetServer* assets = w.try_resource<AssetServer>();
    float scale = sane_scale(win->scale_factor);
    float ww = sane_len(win->width), wh = sane_len(win->height);

    // ---- what changed since the last run, by what it steers
    Changed node, txt, image, look;
    node.gather<Node>(w);
    txt.gather<Text, TextFont, TextLayout>(w);
    image.gather<ImageNode>(w);
    look.gather<Visibility, UiTransform, BorderRadius, Outline, ScrollPosition, ZIndex, GlobalZIndex,
                TextLayout>(w);

    bool structure = !st.valid || w.hierarchy_changed() != st.hierarchy;
    std::size_t counts[3] = {w.component_count<Node>(), w.component_count<Text>(),
                             w.component_count<ImageNode>()};
    if (counts[0] != st.counts[0] || counts[1] != st.counts[1] || counts[2] != st.counts[2]) structure = true;
    if (!structure)
        structure = !same_kinds(w, st, node) || !same_kinds(w, st, txt) || !same_kinds(w, st, image);
    bool relayout = structure;
    if (structure) {
        build_structure(w, st);
        st.hierarchy = w.hierarchy_changed();
        std::copy(std::begin(counts), std::end(counts), st.counts);
    }
    if (scale != st.scale) {
        st.tree.clear_all_caches();
        for (auto& r : st.recs)
            r.shaped_valid = false;
        relayout = st.write_all = true;
    }
    if (ww != st.window_w || wh != st.window_h) relayout = st.write_all = true;

    // A box whose content changed: laid out again and written.
    auto redo = [&](int id) {
        st.tree.mark_dirty(id);
        touch(st, id);
        relayout = true;
    };
    // A rebuild has taken every style as it is; carried-over records keep
    // their text shapes, image sizes and what was written, so the other
    // changes count.
    if (structure) node.any = false;
    node.each(
        st, [&](Entity e) { return w.changed<Node>(e); },
        [&](int id) {
            const Node* n = w.get<Node>(st.recs[std::size_t(id)].entity);
            const Node& want = n ? *n : default_node();
            if (layout::Tree::sanitise(want) == st.tree.box(id).style) return;
            st.tree.set_style(id, want);
            touch(st, id);
            relayout = true;
        });
    txt.each(
        st,
        [&](Entity e) { return w.changed<Text>(e) || w.changed<TextFont>(e) || w.changed<TextLayout>(e); },
        [&](int id) {
            Rec& r = st.recs[std::size_t(id)];
            if (!r.is_text) return;
            r.shaped_valid = false;
            redo(id);
        });
    image.each(
        st, [&](Entity e) { return w.changed<ImageNode>(e); },
        [&](int id) {
            Rec& r = st.recs[std::size_t(id)];
            if (!r.is_image) return;
            measure_image(assets, w, r);
            redo(id);
        });
    if (look.any) {
        LookTypes types(w);
        look.each(
            st, [](Entity) { return true; },
            [&](int id) {
                if (refresh_look(w, types, st.recs[std::size_t(id)])) st.restack = true;
                touch(st, id);
            });
    }
    // ---- fonts and images that were still loading
    if (!st.pending_assets.empty()) {
        std::vector<int> still;
        for (int id : st.pending_assets) {
            Rec& r = st.recs[std::size_t(id)];
            if (r.is_text) {
                const TextFont* f = w.get<TextFont>(r.entity);
                bool ready = f && assets && assets->font(f->font);
                if (ready) {
                    if (r.shaped_valid && !r.shaped.font_ready) {
                        r.shaped_valid = false;
                        redo(id);
                    }
                } else {
                    still.push_back(id);
                }
            } else if (r.is_image) {
                int ow = r.image_w, oh = r.image_h;
                measure_image(assets, w, r);
                if (ow != r.image_w || oh != r.image_h) redo(id);
                if (r.image_w == 0) still.push_back(id);
            }
        }
        st.pending_assets = std::move(still);
    }

    // ---- scroll-into-view requests, against the last layout
    for (const ScrollIntoView* m : st.scroll_cursor.read(w))
        st.pending_scrolls.push_back(*m);
    if (!st.pending_scrolls.empty()) {
        std::vector<ScrollIntoView> keep;
        for (const ScrollIntoView& r : st.pending_scrolls)
            if (w.alive(r.target) && !scroll_into_view(w, st, r) && keep.size() < 64) keep.push_back(r);
        st.pending_scrolls = std::move(keep);
    }

    st.scale = scale;
    st.window_w = ww;
    st.window_h = wh;
    if (!relayout && !st.write_all && !st.restack && st.touches == 0) return;

    if (relayout) {
        layout::MeasureFn measure = [&](int id, float kw, float kh, layout::AvailableSpace aw,
                                        layout::AvailableSpace) -> layout::ContentSize {
            Rec& r = st.recs[std::size_t(id)];
            if (r.is_text) {
                ensure_shaped(w, st, id, scale);
                const text::Shaped& sh = r.shaped;
                float width;
                if (defined(kw))
                    width = kw;
                else if (aw.kind == layout::AvailableSpace::Kind::MinContent)
                    width = sh.nowrap ? sh.max_content : sh.min_content;
                else if (aw.kind == layout::AvailableSpace::Kind::MaxContent)
                    width = sh.max_content;
                else
                    width = std::min(sh.max_content, std::max(sh.min_content, aw.value));
                std::size_t lines = text::count_lines(sh, width + 0.01f);
                return layout::ContentSize{width, float(lines) * sh.line_height, lines ? sh.baseline : UNDEF};
            }
            if (r.is_image) {
                if (r.image_w < 0) measure_image(assets, w, r);
                float iw = float(std::max(r.image_w, 0)), ih = float(std::max(r.image_h, 0));
                if (defined(kw) && defined(kh)) return {kw, kh, UNDEF};
                if (defined(kw)) return {kw, iw > 0 ? kw * ih / iw : 0, UNDEF};
                if (defined(kh)) return {ih > 0 ? kh * iw / ih : 0, kh, UNDEF};
                return {iw, ih, UNDEF};
            }
            return {};
        };
        for (int root : st.roots)
            st.tree.layout_root(root, ww, wh, measure);
    }
    // Boxes laid out anew or hidden may have moved, and so may the children
    // a laid-out box placed; a box shown or hidden changes the draw order.
    if (!st.write_all) {
        for (int id : st.tree.placed()) {
            Rec& r = st.recs[std::size_t(id)];
            touch(st, id);
            if (r.hidden != st.tree.box(id).hidden) st.restack = true;
            for (int c : r.children)
                touch(st, c);
        }
    }
    st.tree.clear_placed();

    if (st.restack) {
        StackBuilder sb{st, {}, {}};
        sb.run();
        if (const UiStack* cur = w.try_resource<UiStack>(); !cur || cur->order != sb.order)
            w.insert_resource(UiStack{std::move(sb.order)});
        for (std::size_t i = 0; i < st.recs.size(); ++i) {
            Rec& r = st.recs[i];
            r.hidden = st.tree.box(int(i)).hidden;
            if (!st.write_all && r.computed.stack_index != st.stack_index[i]) touch(st, int(i));
        }
    }

    Writer writer{w, st, scale, st.write_all};
    Frame window;
    window.inner_w = ww; // a root's "parent" is the window, its centre origin at the window's top-left
    for (int root : st.roots)
        writer.visit(root, window, false);
    st.write_all = st.restack = false;
    st.touches = 0;
}

std::optional<LogicalRect> node_rect(const World& w, Entity e) {
    const ComputedNode* cn = w.get<ComputedNode>(e);
    const UiGlobalTransform* gt = w.get<UiGlobalTransform>(e);
    if (!cn || !gt) return std::nullopt;
    float hw = cn->size.x / 2, hh = cn->size.y / 2;
    Vec2 pts[4] = {gt->matrix.apply({-hw, -hh}), gt->matrix.apply({hw, -hh}), gt->matrix.apply({-hw, hh}),
                   gt->matrix.apply({hw, hh})};
    float mnx = INFINITY, mny = INFINITY, mxx = -INFINITY, mxy = -INFINITY;
    for (auto& p : pts) {
        mnx = std::min(mnx, p.x), mny = std::min(mny, p.y), mxx = std::max(mxx, p.x),
        mxy = std::max(mxy, p.y);
    }
    float s = cn->inverse_scale_factor;
    return LogicalRect{mnx * s, mny * s, (mxx - mnx) * s, (mxy - mny) * s};
}

void UiPlugin::build(App& app) {
    app.add_messages<ScrollIntoView>();
    app.init_resource<UiStack>();
    app.init_resource<PointerState>();
    app.init_resource<WheelSettings>();
    app.add_systems(First, System("ui_picking_system", ui_picking_system));
    app.add_systems(PostUpdate, System("ui_layout_system", ui_layout_system));
}

} // namespace engine
