// The UI pass of PostUpdate: keeps a layout tree in step with the world's UI
// entities, relays out only what changed, and writes back the computed size,
// global transform, clip, text lines, inherited visibility and draw order,
// each only when it really changed.
//
// Cost model: a frame in which no UI component type was written, the
// hierarchy did not change and the window kept its size does nothing but a
// few tests. Otherwise only the changed component types are looked at, only
// the dirty branches are laid out again (layout caches per node), and the
// write-back compares with what it wrote last before touching the world.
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
    std::vector<Entity> pending_scrolls;
    std::vector<int> pending_assets; // texts whose font or images whose image is not loaded yet
    std::uint64_t next_version = 1;
};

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

void refresh_look(const World& w, const LookTypes& t, Rec& r) {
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
    for (int id : dirty)
        st.tree.mark_dirty(id);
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

    static float resolve(Val v, float base) {
        if (v.kind == Val::Kind::Px) return std::isfinite(v.value) ? std::max(v.value, 0.f) : 0.f;
        if (v.kind == Val::Kind::Percent)
            return std::isfinite(v.value) && std::isfinite(base) ? std::max(base * v.value / 100.f, 0.f)
                                                                 : 0.f;
        return 0;
    }

    void visit(int id, const Affine2& parent_m, float parent_w, float parent_h, float parent_inner_w,
               Vec2 scroll, const Clip& clip, bool parent_visible) {
        auto& b = st.tree.box(id);
        Rec& r = st.recs[std::size_t(id)];
        Entity e = r.entity;
        const Node& s = b.style;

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
        for (int c : r.children)
            visit(c, m, b.w, b.h, inner_w, child_scroll, child_clip, visible);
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
bool scroll_into_view(World& w, UiLayoutState& st, Entity target) {
    auto it = st.index.find(target);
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
            float lx = x0 - bl, ly = y0 - bt;
            Vec2 off = pr.scroll ? pr.scroll->offset : Vec2{0, 0};
            if (ov.y == OverflowAxis::Scroll) {
                if (ly < off.y)
                    off.y = ly;
                else if (ly + tb.h > off.y + vh)
                    off.y = std::min(ly, ly + tb.h - vh);
            }
            if (ov.x == OverflowAxis::Scroll) {
                if (lx < off.x)
                    off.x = lx;
                else if (lx + tb.w > off.x + vw)
                    off.x = std::min(lx, lx + tb.w - vw);
            }
            off.x = std::max(off.x, 0.f);
            off.y = std::max(off.y, 0.f);
            pr.scroll = ScrollPosition{off};
            w.set_if_neq(pr.entity, *pr.scroll);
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

} // namespace

void ui_layout_system(World& w) {
    const Window* win = w.try_resource<Window>();
    if (!win) return;
    auto& st = w.template init_resource<UiLayoutState>();
    const AssetServer* assets = w.try_resource<AssetServer>();
    float scale = sane_scale(win->scale_factor);
    float ww = sane_len(win->width), wh = sane_len(win->height);

    bool structure = !st.valid || w.hierarchy_changed() != st.hierarchy;
    std::size_t counts[3] = {w.component_count<Node>(), w.component_count<Text>(),
                             w.component_count<ImageNode>()};
    if (counts[0] != st.counts[0] || counts[1] != st.counts[1] || counts[2] != st.counts[2]) structure = true;
    bool relayout = structure, output = structure;
    if (structure) {
        build_structure(w, st);
        st.hierarchy = w.hierarchy_changed();
        std::copy(std::begin(counts), std::end(counts), st.counts);
    }
    if (scale != st.scale) {
        st.tree.clear_all_caches();
        for (auto& r : st.recs)
            r.shaped_valid = false;
        relayout = output = true;
    }
    if (ww != st.window_w || wh != st.window_h) relayout = output = true;

    // ---- what changed since the last run, by component type (also after a
    // rebuild: carried-over boxes keep their caches)
    {
        const bool node = w.any_changed<Node>();
        const bool txt = w.any_changed<Text>() || w.any_changed<TextFont>() || w.any_changed<TextLayout>();
        const bool image = w.any_changed<ImageNode>();
        const bool look = w.any_changed<Visibility>() || w.any_changed<UiTransform>() ||
                          w.any_changed<BorderRadius>() || w.any_changed<Outline>() ||
                          w.any_changed<ScrollPosition>() || w.any_changed<ZIndex>() ||
                          w.any_changed<GlobalZIndex>() || w.any_changed<TextLayout>();
        // Whether a text or image entity stopped being one (or a node became one)
        // shows in the counts or the hierarchy; a changed kind rebuilds.
        if (node || txt || image || look) {
            LookTypes types(w);
            for (std::size_t i = 0; i < st.recs.size(); ++i) {
                Rec& r = st.recs[i];
                Entity e = r.entity;
                int id = int(i);
                if (node && w.changed<Node>(e)) {
                    const Node* n = w.get<Node>(e);
                    st.tree.set_style(id, n ? *n : default_node());
                    relayout = output = true;
                }
                if (txt && r.is_text &&
                    (w.changed<Text>(e) || w.changed<TextFont>(e) || w.changed<TextLayout>(e))) {
                    r.shaped_valid = false;
                    st.tree.mark_dirty(id);
                    relayout = output = true;
                }
                if (image && r.is_image && w.changed<ImageNode>(e)) {
                    measure_image(assets, w, r);
                    st.tree.mark_dirty(id);
                    relayout = output = true;
                }
                if (look) {
                    refresh_look(w, types, r);
                    output = true;
                }
            }
        }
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
                        st.tree.mark_dirty(id);
                        relayout = output = true;
                    }
                } else {
                    still.push_back(id);
                }
            } else if (r.is_image) {
                int ow = r.image_w, oh = r.image_h;
                measure_image(assets, w, r);
                if (ow != r.image_w || oh != r.image_h) {
                    st.tree.mark_dirty(id);
                    relayout = output = true;
                }
                if (r.image_w == 0) still.push_back(id);
            }
        }
        st.pending_assets = std::move(still);
    }

    // ---- scroll-into-view requests, against the last layout
    for (const ScrollIntoView* m : st.scroll_cursor.read(w))
        st.pending_scrolls.push_back(m->target);
    if (!st.pending_scrolls.empty()) {
        std::vector<Entity> keep;
        for (Entity t : st.pending_scrolls)
            if (w.alive(t) && !scroll_into_view(w, st, t) && keep.size() < 64) keep.push_back(t);
        st.pending_scrolls = std::move(keep);
        output = true;
    }

    st.scale = scale;
    st.window_w = ww;
    st.window_h = wh;
    if (!relayout && !output) return;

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

    StackBuilder sb{st, {}, {}};
    sb.run();
    if (const UiStack* cur = w.try_resource<UiStack>(); !cur || cur->order != sb.order)
        w.insert_resource(UiStack{std::move(sb.order)});

    Writer writer{w, st, scale};
    Affine2 window{1, 0, 0, 1, 0, 0};
    for (int root : st.roots) // a root's "parent" is the window, its centre origin at the window's top-left
        writer.visit(root, window, 0, 0, ww, Vec2{0, 0}, Clip{}, true);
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
