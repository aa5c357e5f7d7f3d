// The UI pass of PostUpdate: keeps a layout tree in step with the world's UI
// entities, relays out only what changed, and writes back the computed size,
// global transform, clip, text lines, inherited visibility and draw order,
// each only when it really changed.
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

// Which optional components an entity had at the last look, to notice removals.
enum Presence : std::uint32_t {
    P_NODE = 1 << 0,
    P_TEXT = 1 << 1,
    P_FONT = 1 << 2,
    P_TLAYOUT = 1 << 3,
    P_IMAGE = 1 << 4,
    P_TRANSFORM = 1 << 5,
    P_SCROLL = 1 << 6,
    P_Z = 1 << 7,
    P_GZ = 1 << 8,
    P_VIS = 1 << 9,
    P_OUTLINE = 1 << 10,
    P_RADIUS = 1 << 11,
};

struct Rec {
    Entity entity;
    int parent = -1; // record index
    std::vector<int> children;
    std::uint32_t presence = 0;
    // text
    bool is_text = false;
    bool shaped_valid = false;
    text::Shaped shaped;
    // image
    bool is_image = false;
    int image_w = -1, image_h = -1;
};

struct UiLayoutState {
    layout::Tree tree;
    std::vector<Rec> recs; // index == box id
    std::unordered_map<Entity, int> index;
    std::vector<int> roots;
    bool valid = false;
    Tick hierarchy = 0;
    std::size_t counts[3] = {0, 0, 0};
    float window_w = -1, window_h = -1, scale = -1;
    text::WordCache words;
    MessageCursor<ScrollIntoView> scroll_cursor;
    std::vector<Entity> pending_scrolls;
    bool force_output = true;
};

std::uint32_t presence_of(const World& w, Entity e) {
    std::uint32_t p = 0;
    if (w.has<Node>(e)) p |= P_NODE;
    if (w.has<Text>(e)) p |= P_TEXT;
    if (w.has<TextFont>(e)) p |= P_FONT;
    if (w.has<TextLayout>(e)) p |= P_TLAYOUT;
    if (w.has<ImageNode>(e)) p |= P_IMAGE;
    if (w.has<UiTransform>(e)) p |= P_TRANSFORM;
    if (w.has<ScrollPosition>(e)) p |= P_SCROLL;
    if (w.has<ZIndex>(e)) p |= P_Z;
    if (w.has<GlobalZIndex>(e)) p |= P_GZ;
    if (w.has<Visibility>(e)) p |= P_VIS;
    if (w.has<Outline>(e)) p |= P_OUTLINE;
    if (w.has<BorderRadius>(e)) p |= P_RADIUS;
    return p;
}

bool is_ui(const World& w, Entity e) {
    return w.has<Node>(e) || w.has<Text>(e) || w.has<ImageNode>(e);
}

const Node& default_node() {
    static const Node n;
    return n;
}

void build_structure(World& w, UiLayoutState& st) {
    st.tree.clear();
    st.recs.clear();
    st.index.clear();
    st.roots.clear();
    // Walk the whole hierarchy in tree order; a UI entity under a non-UI
    // parent (or none) is a root.
    std::vector<std::pair<Entity, int>> stack; // entity, UI parent record (-1: none)
    auto roots = w.roots();
    for (auto it = roots.rbegin(); it != roots.rend(); ++it)
        stack.push_back({*it, -1});
    while (!stack.empty()) {
        auto [e, parent] = stack.back();
        stack.pop_back();
        int here = parent;
        bool child_of_text = parent >= 0 && st.recs[std::size_t(parent)].is_text;
        if (is_ui(w, e) && !child_of_text) {
            Rec r;
            r.entity = e;
            r.parent = parent;
            r.presence = presence_of(w, e);
            r.is_text = w.has<Text>(e);
            r.is_image = !r.is_text && w.has<ImageNode>(e);
            const Node* n = w.get<Node>(e);
            int id = st.tree.add(n ? *n : default_node(), r.is_text || r.is_image);
            st.recs.push_back(std::move(r));
            st.index[e] = id;
            if (parent >= 0)
                st.recs[std::size_t(parent)].children.push_back(id);
            else
                st.roots.push_back(id);
            here = id;
        } else if (child_of_text) {
            continue; // nothing under a text is laid out
        } else {
            here = -1; // a non-UI entity breaks the UI tree
        }
        const auto& ch = w.children(e);
        for (auto it = ch.rbegin(); it != ch.rend(); ++it)
            stack.push_back({*it, here});
    }
    for (std::size_t i = 0; i < st.recs.size(); ++i) {
        auto& b = st.tree.box(int(i));
        b.parent = st.recs[i].parent;
        b.children = st.recs[i].children;
    }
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
}

// ------------------------------------------------------------ stack (draw order)

struct StackBuilder {
    World& w;
    UiLayoutState& st;
    std::vector<std::pair<int, int>> contexts; // (global z, record)
    std::vector<Entity> order;
    std::vector<std::uint32_t> index_of;

    void collect(int id, bool is_context_root) {
        const auto& b = st.tree.box(id);
        if (b.hidden) return;
        if (!is_context_root) {
            if (const GlobalZIndex* g = w.get<GlobalZIndex>(st.recs[std::size_t(id)].entity)) {
                contexts.push_back({g->value, id});
                return;
            }
        }
        for (int c : st.recs[std::size_t(id)].children)
            collect(c, false);
    }
    void flatten(int id, bool is_context_root) {
        const auto& b = st.tree.box(id);
        if (b.hidden) return;
        Entity e = st.recs[std::size_t(id)].entity;
        if (!is_context_root && w.has<GlobalZIndex>(e)) return;
        index_of[std::size_t(id)] = std::uint32_t(order.size());
        order.push_back(e);
        const auto& ch = st.recs[std::size_t(id)].children;
        std::vector<std::pair<int, int>> sorted; // (z, child)
        sorted.reserve(ch.size());
        bool any_z = false;
        for (int c : ch) {
            const ZIndex* z = w.get<ZIndex>(st.recs[std::size_t(c)].entity);
            any_z |= z != nullptr;
            sorted.push_back({z ? z->value : 0, c});
        }
        if (any_z)
            std::stable_sort(sorted.begin(), sorted.end(),
                             [](const auto& x, const auto& y) { return x.first < y.first; });
        for (auto& [z, c] : sorted)
            flatten(c, false);
    }
    void run() {
        index_of.assign(st.recs.size(), 0);
        for (int r : st.roots) {
            const GlobalZIndex* g = w.get<GlobalZIndex>(st.recs[std::size_t(r)].entity);
            contexts.push_back({g ? g->value : 0, r});
        }
        for (std::size_t i = 0; i < contexts.size(); ++i)
            collect(contexts[i].second, true);
        std::stable_sort(contexts.begin(), contexts.end(),
                         [](const auto& x, const auto& y) { return x.first < y.first; });
        for (auto& [z, id] : contexts)
            flatten(id, true);
    }
};

// ------------------------------------------------------------ output

struct Clip {
    float min_x = -INFINITY, min_y = -INFINITY, max_x = INFINITY, max_y = INFINITY;
    bool any = false;
};

struct Writer {
    World& w;
    UiLayoutState& st;
    float scale;
    const std::vector<std::uint32_t>& stack_index;

    static float resolve(Val v, float base) {
        if (v.kind == Val::Kind::Px) return std::isfinite(v.value) ? std::max(v.value, 0.f) : 0.f;
        if (v.kind == Val::Kind::Percent)
            return std::isfinite(v.value) ? std::max(base * v.value / 100.f, 0.f) : 0.f;
        return 0;
    }

    void visit(int id, const Affine2& parent_m, float parent_w, float parent_h, float parent_inner_w,
               Vec2 scroll, const Clip& clip, bool parent_visible) {
        auto& b = st.tree.box(id);
        Rec& r = st.recs[std::size_t(id)];
        Entity e = r.entity;
        const Node& s = b.style;

        bool visible = parent_visible;
        if (const Visibility* v = w.get<Visibility>(e)) {
            if (*v == Visibility::Visible) visible = true;
            if (*v == Visibility::Hidden) visible = false;
        }
        w.set_if_neq(e, InheritedVisibility{visible});

        // node-local (centre origin, physical) -> window physical
        Vec2 centre{(b.x + b.w / 2 - parent_w / 2 - scroll.x) * scale,
                    (b.y + b.h / 2 - parent_h / 2 - scroll.y) * scale};
        Affine2 local = Affine2::translate(centre);
        if (const UiTransform* t = w.get<UiTransform>(e)) {
            float sx = std::isfinite(t->scale.x) ? t->scale.x : 1,
                  sy = std::isfinite(t->scale.y) ? t->scale.y : 1;
            float rot = std::isfinite(t->rotation) ? t->rotation : 0;
            float tx = std::isfinite(t->translation.x) ? t->translation.x : 0;
            float ty = std::isfinite(t->translation.y) ? t->translation.y : 0;
            float cs = std::cos(rot), sn = std::sin(rot);
            Affine2 rs{cs * sx, sn * sx, -sn * sy, cs * sy, 0, 0};
            local = rs.then(Affine2::translate(Vec2{centre.x + tx * scale, centre.y + ty * scale}));
        }
        Affine2 m = local.then(parent_m);
        if (b.hidden) m = parent_m;
        w.set_if_neq(e, UiGlobalTransform{m});

        ComputedNode cn;
        cn.size = b.hidden ? Vec2{0, 0} : Vec2{b.w * scale, b.h * scale};
        cn.content_size = b.hidden ? Vec2{0, 0} : Vec2{b.content_w * scale, b.content_h * scale};
        float base = parent_inner_w;
        cn.border = BorderWidths{resolve(s.border.left, base) * scale, resolve(s.border.right, base) * scale,
                                 resolve(s.border.top, base) * scale, resolve(s.border.bottom, base) * scale};
        cn.padding =
            BorderWidths{resolve(s.padding.left, base) * scale, resolve(s.padding.right, base) * scale,
                         resolve(s.padding.top, base) * scale, resolve(s.padding.bottom, base) * scale};
        if (const BorderRadius* br = w.get<BorderRadius>(e)) {
            float mn = std::min(cn.size.x, cn.size.y);
            auto rad = [&](Val v) {
                if (v.kind == Val::Kind::Percent) return resolve(v, mn);
                return resolve(v, 0) * scale;
            };
            float tl = rad(br->top_left), tr = rad(br->top_right), brr = rad(br->bottom_right),
                  bl = rad(br->bottom_left);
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
        if (const Outline* o = w.get<Outline>(e)) {
            cn.outline_width = std::isfinite(o->width) ? std::max(o->width, 0.f) * scale : 0;
            cn.outline_offset = std::isfinite(o->offset) ? o->offset * scale : 0;
        }
        cn.inverse_scale_factor = 1 / scale;
        cn.stack_index = stack_index[std::size_t(id)];
        w.set_if_neq(e, cn);

        // clip for this node (from ancestors)
        if (clip.any) {
            CalculatedClip cc{clip.min_x, clip.min_y, clip.max_x, clip.max_y};
            w.set_if_neq(e, cc);
        } else if (w.has<CalculatedClip>(e)) {
            w.remove<CalculatedClip>(e);
        }

        if (r.is_text) write_text(id, cn);

        // children
        Clip child_clip = clip;
        if (!s.overflow.is_visible() && !b.hidden) {
            // padding box of this node in window space (transformed bounds)
            float hw = b.w * scale / 2 - cn.border.left, hh = b.h * scale / 2 - cn.border.top;
            float x0 = -b.w * scale / 2 + cn.border.left, x1 = b.w * scale / 2 - cn.border.right;
            float y0 = -b.h * scale / 2 + cn.border.top, y1 = b.h * scale / 2 - cn.border.bottom;
            (void)hw;
            (void)hh;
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
        if (const ScrollPosition* sp = w.get<ScrollPosition>(e)) {
            float vw = b.w - (cn.border.left + cn.border.right) / scale;
            float vh = b.h - (cn.border.top + cn.border.bottom) / scale;
            float mx = std::max(b.content_w - vw, 0.f), my = std::max(b.content_h - vh, 0.f);
            Vec2 off = sp->offset;
            off.x = std::isfinite(off.x) ? std::clamp(off.x, 0.f, mx) : 0;
            off.y = std::isfinite(off.y) ? std::clamp(off.y, 0.f, my) : 0;
            if (s.overflow.x != OverflowAxis::Scroll) off.x = 0;
            if (s.overflow.y != OverflowAxis::Scroll) off.y = 0;
            if (!b.hidden && (off.x != sp->offset.x || off.y != sp->offset.y) &&
                (s.overflow.x == OverflowAxis::Scroll || s.overflow.y == OverflowAxis::Scroll)) {
                Vec2 kept = sp->offset;
                if (s.overflow.x == OverflowAxis::Scroll) kept.x = off.x;
                if (s.overflow.y == OverflowAxis::Scroll) kept.y = off.y;
                w.set_if_neq(e, ScrollPosition{kept});
            }
            child_scroll = off;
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
        const text::Shaped& sh = r.shaped;
        float content_w =
            b.w - (cn.border.left + cn.border.right + cn.padding.left + cn.padding.right) / scale;
        auto lines = text::break_lines(sh, std::max(content_w, 0.f) + 0.01f);
        JustifyText justify = JustifyText::Left;
        if (const TextLayout* l = w.get<TextLayout>(r.entity)) justify = l->justify;
        TextLayoutInfo info;
        info.font_px = sh.font_px;
        info.line_height = sh.line_height * scale;
        info.baseline = sh.baseline * scale;
        float ox = cn.border.left + cn.padding.left, oy = cn.border.top + cn.padding.top;
        float widest = 0;
        if (!b.hidden) {
            for (std::size_t i = 0; i < lines.size(); ++i) {
                const auto& l = lines[i];
                float lw = l.width;
                float x = 0;
                if (justify == JustifyText::Center) x = (content_w - lw) / 2;
                if (justify == JustifyText::Right) x = content_w - lw;
                TextLine tl;
                tl.text = sh.text.substr(l.begin, l.end - l.begin);
                tl.position = Vec2{ox + x * scale, oy + float(i) * sh.line_height * scale};
                tl.width = lw * scale;
                widest = std::max(widest, lw);
                info.lines.push_back(std::move(tl));
            }
        }
        info.size = Vec2{widest * scale, float(info.lines.size()) * sh.line_height * scale};
        w.set_if_neq(r.entity, info);
    }
};

// Scrolls the nearest scroll area above `target` just enough to show it.
bool scroll_into_view(World& w, UiLayoutState& st, Entity target) {
    auto it = st.index.find(target);
    if (it == st.index.end()) return false;
    int id = it->second;
    const auto& tb = st.tree.box(id);
    if (!tb.has_layout && tb.w == 0 && tb.h == 0) return false;
    float x0 = 0, y0 = 0;
    int cur = id;
    while (true) {
        const auto& cb = st.tree.box(cur);
        x0 += cb.x;
        y0 += cb.y;
        int p = st.recs[std::size_t(cur)].parent;
        if (p < 0) return true; // no scroll area above: nothing to do
        const auto& pb = st.tree.box(p);
        Entity pe = st.recs[std::size_t(p)].entity;
        const Overflow& ov = pb.style.overflow;
        if (ov.x == OverflowAxis::Scroll || ov.y == OverflowAxis::Scroll) {
            // target box relative to the scroll area's padding box, before scrolling
            const ComputedNode* pcn = w.get<ComputedNode>(pe);
            float bl = pcn ? pcn->border.left * pcn->inverse_scale_factor : 0;
            float bt = pcn ? pcn->border.top * pcn->inverse_scale_factor : 0;
            float br = pcn ? pcn->border.right * pcn->inverse_scale_factor : 0;
            float bb = pcn ? pcn->border.bottom * pcn->inverse_scale_factor : 0;
            float vw = pb.w - bl - br, vh = pb.h - bt - bb;
            float lx = x0 - bl, ly = y0 - bt;
            ScrollPosition spos;
            if (const ScrollPosition* sp = w.get<ScrollPosition>(pe)) spos = *sp;
            Vec2 off = spos.offset;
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
            w.set_if_neq(pe, ScrollPosition{off});
            return true;
        }
        // moving up: positions are relative to the parent; subtract its scroll
        if (const ScrollPosition* sp = w.get<ScrollPosition>(pe)) {
            (void)sp; // only scroll areas scroll, handled above
        }
        cur = p;
    }
}

} // namespace

void ui_layout_system(World& w) {
    const Window* win = w.try_resource<Window>();
    if (!win) return;
    auto& st = w.init_resource<UiLayoutState>();
    float scale = sane_scale(win->scale_factor);
    float ww = sane_len(win->width), wh = sane_len(win->height);

    bool structure = !st.valid || w.hierarchy_changed() != st.hierarchy;
    std::size_t counts[3] = {w.query<Node>().count(), w.query<Text>().count(), w.query<ImageNode>().count()};
    if (counts[0] != st.counts[0] || counts[1] != st.counts[1] || counts[2] != st.counts[2]) structure = true;
    bool relayout = false, output = st.force_output;
    if (structure) {
        build_structure(w, st);
        st.hierarchy = w.hierarchy_changed();
        std::copy(std::begin(counts), std::end(counts), st.counts);
        relayout = output = true;
    }
    if (scale != st.scale) {
        st.tree.clear_all_caches();
        st.words.clear();
        for (auto& r : st.recs)
            r.shaped_valid = false;
        relayout = output = true;
    }
    if (ww != st.window_w || wh != st.window_h) relayout = output = true;

    const AssetServer* assets = w.try_resource<AssetServer>();
    if (!structure) {
        for (std::size_t i = 0; i < st.recs.size(); ++i) {
            Rec& r = st.recs[i];
            Entity e = r.entity;
            std::uint32_t p = presence_of(w, e);
            bool moved = p != r.presence;
            if (moved && ((p ^ r.presence) & (P_NODE | P_TEXT | P_IMAGE))) {
                // became or stopped being a text/image: rebuild next time round
                build_structure(w, st);
                relayout = output = true;
                break;
            }
            r.presence = p;
            int id = int(i);
            if (w.changed<Node>(e) || (moved && !(p & P_NODE))) {
                const Node* n = w.get<Node>(e);
                st.tree.set_style(id, n ? *n : default_node());
                relayout = output = true;
            }
            if (r.is_text) {
                bool fresh =
                    w.changed<Text>(e) || w.changed<TextFont>(e) || w.changed<TextLayout>(e) || moved;
                if (!fresh && r.shaped_valid && !r.shaped.font_ready) {
                    const TextFont* f = w.get<TextFont>(e);
                    fresh = f && assets && assets->font(f->font) != nullptr;
                }
                if (fresh) {
                    r.shaped_valid = false;
                    st.tree.mark_dirty(id);
                    relayout = output = true;
                }
            }
            if (r.is_image) {
                const ImageNode* im = w.get<ImageNode>(e);
                const Image* img = (im && assets) ? assets->image(im->image) : nullptr;
                int iw = img ? img->width : 0, ih = img ? img->height : 0;
                if (iw != r.image_w || ih != r.image_h || w.changed<ImageNode>(e)) {
                    r.image_w = iw, r.image_h = ih;
                    st.tree.mark_dirty(id);
                    relayout = output = true;
                }
            }
            if (moved || w.changed<UiTransform>(e) || w.changed<ScrollPosition>(e) || w.changed<ZIndex>(e) ||
                w.changed<GlobalZIndex>(e) || w.changed<Visibility>(e) || w.changed<Outline>(e) ||
                w.changed<BorderRadius>(e))
                output = true;
        }
    }
    if (structure || scale != st.scale) {
        for (auto& r : st.recs)
            if (r.is_image) {
                const ImageNode* im = w.get<ImageNode>(r.entity);
                const Image* img = (im && assets) ? assets->image(im->image) : nullptr;
                r.image_w = img ? img->width : 0, r.image_h = img ? img->height : 0;
            }
    }

    // scroll-into-view requests, against the last layout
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
    st.force_output = false;
    if (!relayout && !output) return;

    if (relayout) {
        layout::MeasureFn measure = [&](int id, float kw, float kh, layout::AvailableSpace aw,
                                        layout::AvailableSpace ah) -> layout::ContentSize {
            (void)ah;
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
                auto lines = text::break_lines(sh, width + 0.01f);
                float used = defined(kw) ? kw : text::widest(lines);
                if (!defined(kw) && aw.kind != layout::AvailableSpace::Kind::Definite) used = width;
                return layout::ContentSize{used, float(lines.size()) * sh.line_height,
                                           lines.empty() ? UNDEF : sh.baseline};
            }
            if (r.is_image) {
                float iw = float(std::max(r.image_w, 0)), ih = float(std::max(r.image_h, 0));
                if (defined(kw) && defined(kh)) return {kw, kh, UNDEF};
                if (defined(kw)) return {kw, iw > 0 ? kw * ih / iw : 0, UNDEF};
                if (defined(kh)) return {ih > 0 ? kh * iw / ih : 0, kh, UNDEF};
                return {iw, ih, UNDEF};
            }
            (void)kh;
            return {};
        };
        for (int root : st.roots)
            st.tree.layout_root(root, ww, wh, measure);
    }

    StackBuilder sb{w, st, {}, {}, {}};
    sb.run();
    UiStack stack{std::move(sb.order)};
    w.set_resource_if_neq(stack);

    Writer writer{w, st, scale, sb.index_of};
    Affine2 window{1, 0, 0, 1, 0, 0};
    for (int root : st.roots) {
        // roots are positioned in the window: the "parent" centre is the window's top-left
        writer.visit(root, window, 0, 0, ww, Vec2{0, 0}, Clip{}, true);
    }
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
