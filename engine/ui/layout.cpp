// Flexbox and grid as browsers compute them, for the subset of CSS that
// `Node` has. `compute_uncached` resolves a node's own sizes and hands it to
// `leaf`, `flex` or `grid`. `flex` runs the flex layout algorithm one function
// per step (items and base sizes, lines, the container's main size, flexible
// lengths with freezing, cross sizes, align-content, alignment, placing);
// `grid` places items (explicit lines, then sparse auto placement) and sizes
// columns, item widths and rows (fixed, content, fractions) before placing.
// Both end in `finish_container` (hidden children, absolute children, scroll
// extent). Conventions: "inner" sizes are content boxes; every size passed
// between nodes is a border box; positions are relative to the parent's
// border box.
#include "engine/ui/layout.hpp"

#include <algorithm>
#include <cmath>

namespace engine::layout {

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();

float res(Val v, float base) {
    switch (v.kind) {
    case Val::Kind::Px:
        return v.value;
    case Val::Kind::Percent:
        return defined(base) ? base * v.value / 100.f : UNDEF;
    case Val::Kind::Auto:
        break;
    }
    return UNDEF;
}
float res0(Val v, float base) {
    float r = res(v, base);
    return defined(r) ? r : 0.f;
}
// CSS clamping: the minimum wins over the maximum; undefined bounds are ignored.
float clampf(float v, float lo, float hi) {
    if (!defined(v)) return v;
    if (defined(hi)) v = std::min(v, hi);
    if (defined(lo)) v = std::max(v, lo);
    return v;
}
float max0(float v) {
    return v > 0 ? v : 0;
}
float or0(float v) {
    return defined(v) ? v : 0;
}
// The larger and smaller of two limits, either of which may be unset.
float more(float a, float b) {
    return defined(a) ? (defined(b) ? std::max(a, b) : a) : b;
}
float less(float a, float b) {
    return defined(a) ? (defined(b) ? std::min(a, b) : a) : b;
}

struct Edges {
    float l = 0, r = 0, t = 0, b = 0;
    float h() const { return l + r; }
    float v() const { return t + b; }
};
Edges edges(const UiRect& r, float base) {
    return Edges{res0(r.left, base), res0(r.right, base), res0(r.top, base), res0(r.bottom, base)};
}
// Padding and border together, resolved against the containing block's width.
Edges pad_border(const Node& s, float base) {
    Edges p = edges(s.padding, base), b = edges(s.border, base);
    return Edges{p.l + b.l, p.r + b.r, p.t + b.t, p.b + b.b};
}

// A box with a ratio carries the limits of one axis over to the other when
// the other's size is not given: min-height 30 at a ratio of 2 makes
// min-width 60; padding and border (`pbw`, `pbh`) count as minimums. A
// transferred minimum never exceeds the axis's own maximum.
void transfer_limits(float ratio, bool w_auto, bool h_auto, float pbw, float pbh, float& minw, float& maxw,
                     float& minh, float& maxh) {
    const float minw0 = more(minw, pbw > 0 ? pbw : UNDEF), maxw0 = maxw;
    const float minh0 = more(minh, pbh > 0 ? pbh : UNDEF), maxh0 = maxh;
    if (w_auto) {
        float t_min = defined(minh0) ? clampf(minh0 * ratio, UNDEF, maxw0) : UNDEF;
        minw = more(minw, t_min);
        maxw = less(maxw0, defined(maxh0) ? maxh0 * ratio : UNDEF);
    }
    if (h_auto) {
        float t_min = defined(minw0) ? clampf(minw0 / ratio, UNDEF, maxh0) : UNDEF;
        minh = more(minh, t_min);
        maxh = less(maxh0, defined(maxw0) ? maxw0 / ratio : UNDEF);
    }
}

// A relatively positioned box moves by its insets from where layout put it
// (left wins over right, top over bottom); percentages of an unknown size count as 0.
void offset_relative(const Node& s, float pct_w, float pct_h, float& x, float& y) {
    float l = res(s.left, pct_w), r = res(s.right, pct_w), t = res(s.top, pct_h), b = res(s.bottom, pct_h);
    if (defined(l))
        x += l;
    else if (defined(r))
        x -= r;
    if (defined(t))
        y += t;
    else if (defined(b))
        y -= b;
}

// What a container asks of an item: known border-box sizes, the space
// around it, and the containing block for its percentages.
Input item_input(float cw, float ch, AvailableSpace aw, AvailableSpace ah, float pw, float ph) {
    Input q;
    q.known_w = cw;
    q.known_h = ch;
    q.parent_w = pw;
    q.parent_h = ph;
    q.avail_w = aw;
    q.avail_h = ah;
    return q;
}

bool same_f(float a, float b) {
    return (std::isnan(a) && std::isnan(b)) || a == b;
}
bool same_space(AvailableSpace a, AvailableSpace b) {
    return a.kind == b.kind && (a.kind != AvailableSpace::Kind::Definite || a.value == b.value);
}
bool same_input(const Input& a, const Input& b) {
    return same_f(a.known_w, b.known_w) && same_f(a.known_h, b.known_h) && same_f(a.parent_w, b.parent_w) &&
           same_f(a.parent_h, b.parent_h) && same_space(a.avail_w, b.avail_w) &&
           same_space(a.avail_h, b.avail_h) && a.content_only == b.content_only &&
           a.indefinite_h == b.indefinite_h;
}
template <std::size_t N> const Output* find(const Box::Measurements<N>& m, const Input& in) {
    for (std::size_t i = 0; i < m.used; ++i)
        if (same_input(m.entries[i].in, in)) return &m.entries[i].out;
    return nullptr;
}

AvailableSpace sub(AvailableSpace a, float m) {
    if (a.is_definite()) return AvailableSpace::definite(max0(a.value - m));
    return a;
}

bool is_scroll_container(OverflowAxis a) {
    return a == OverflowAxis::Scroll || a == OverflowAxis::Hidden;
}

Val clean_size(Val v) {
    if (v.kind == Val::Kind::Auto) return v;
    if (!std::isfinite(v.value)) return Val::Auto();
    if (v.value < 0) v.value = 0;
    return v;
}
Val clean_edge(Val v, bool allow_negative, bool allow_auto) {
    if (v.kind == Val::Kind::Auto) return allow_auto ? v : px(0);
    if (!std::isfinite(v.value)) return px(0);
    if (!allow_negative && v.value < 0) v.value = 0;
    return v;
}
Val clean_inset(Val v) {
    if (v.kind == Val::Kind::Auto) return v;
    if (!std::isfinite(v.value)) return Val::Auto();
    return v;
}
float clean_factor(float f) {
    return std::isfinite(f) && f > 0 ? f : 0;
}
GridTrack clean_track(GridTrack t) {
    if (!std::isfinite(t.value) || t.value < 0) t.value = 0;
    return t;
}

} // namespace

Node Tree::sanitise(const Node& in) {
    Node s = in;
    for (Val* v :
         {&s.width, &s.height, &s.min_width, &s.min_height, &s.max_width, &s.max_height, &s.flex_basis})
        *v = clean_size(*v);
    for (Val* v : {&s.left, &s.right, &s.top, &s.bottom})
        *v = clean_inset(*v);
    for (Val* v : {&s.margin.left, &s.margin.right, &s.margin.top, &s.margin.bottom})
        *v = clean_edge(*v, true, true);
    for (Val* v : {&s.padding.left, &s.padding.right, &s.padding.top, &s.padding.bottom, &s.border.left,
                   &s.border.right, &s.border.top, &s.border.bottom})
        *v = clean_edge(*v, false, false);
    s.row_gap = clean_edge(s.row_gap, false, false);
    s.column_gap = clean_edge(s.column_gap, false, false);
    s.flex_grow = clean_factor(s.flex_grow);
    s.flex_shrink = clean_factor(s.flex_shrink);
    if (s.aspect_ratio && !(std::isfinite(*s.aspect_ratio) && *s.aspect_ratio > 0)) s.aspect_ratio.reset();
    for (auto* list :
         {&s.grid_template_rows, &s.grid_template_columns, &s.grid_auto_rows, &s.grid_auto_columns}) {
        if (list->size() > 1000) list->resize(1000); // a sane bound on tracks
        for (auto& t : *list)
            t = clean_track(t);
    }
    for (GridPlacement* g : {&s.grid_row, &s.grid_column}) {
        g->start = std::clamp(g->start, 0, 1000);
        g->span = std::clamp(g->span, 1, 1000);
    }
    return s;
}

namespace {
void classify(Box& b) {
    const Node& s = b.style;
    auto pct = [](Val v) { return v.kind == Val::Kind::Percent; };
    b.uses_parent_w = pct(s.width) || pct(s.min_width) || pct(s.max_width) || pct(s.padding.left) ||
                      pct(s.padding.right) || pct(s.padding.top) || pct(s.padding.bottom) ||
                      pct(s.border.left) || pct(s.border.right) || pct(s.border.top) ||
                      pct(s.border.bottom) || pct(s.left) || pct(s.right);
    b.uses_parent_h = pct(s.height) || pct(s.min_height) || pct(s.max_height) || pct(s.top) || pct(s.bottom);
    b.has_own_size = !s.width.is_auto() || !s.height.is_auto() || !s.min_width.is_auto() ||
                     !s.min_height.is_auto() || !s.max_width.is_auto() || !s.max_height.is_auto() ||
                     s.aspect_ratio.has_value();
}
} // namespace

int Tree::add(const Node& style, bool measured, bool replaced) {
    Box& b = boxes_.emplace_back();
    b.style = sanitise(style);
    b.measured = measured;
    b.replaced = replaced;
    classify(b);
    return int(boxes_.size() - 1);
}

void Tree::replace_style(int id, const Node& style) {
    box(id).style = sanitise(style);
    classify(box(id));
}

void Tree::set_style(int id, const Node& style) {
    box(id).style = sanitise(style);
    classify(box(id));
    mark_dirty(id);
}

void Tree::set_children(int id, std::vector<int> children) {
    for (int c : children)
        box(c).parent = id;
    box(id).children = std::move(children);
    mark_dirty(id);
}

void Tree::mark_dirty(int id) {
    while (id >= 0) {
        Box& b = box(id);
        b.cache.clear();
        b.grid_cache.clear();
        b.has_layout = false;
        id = b.parent;
    }
}

void Tree::clear_all_caches() {
    for (auto& b : boxes_) {
        b.cache.clear();
        b.grid_cache.clear();
        b.has_layout = false;
    }
}

void Tree::hide_subtree(int id) {
    Box& b = box(id);
    placed_.push_back(id);
    b.hidden = true;
    b.has_layout = false;
    b.w = b.h = b.x = b.y = 0;
    b.content_w = b.content_h = 0;
    for (int c : b.children)
        hide_subtree(c);
}

void Tree::layout_root(int root, float window_w, float window_h, const MeasureFn& measure) {
    measure_ = &measure;
    window_w = std::isfinite(window_w) ? max0(window_w) : 0;
    window_h = std::isfinite(window_h) ? max0(window_h) : 0;
    if (box(root).style.display == Display::None) {
        hide_subtree(root);
        measure_ = nullptr;
        return;
    }
    // The window is the containing block of the root, an absolutely
    // positioned box with no container: its static position is the window's corner.
    AbsoluteBlock cb{0, 0, window_w, window_h, 0, window_w, 0, window_h};
    place_absolute(root, cb, [](float, float) { return std::pair<float, float>{0, 0}; });
    placed_.push_back(root);
    measure_ = nullptr;
}

Output Tree::compute(int id, const Input& given) {
    Box& b = box(id);
    // Inputs that cannot change this node's result are dropped from the key.
    Input in = given;
    if (!b.uses_parent_w) in.parent_w = UNDEF;
    if (!b.uses_parent_h) in.parent_h = UNDEF;
    if (!b.has_own_size) in.content_only = false;
    if (!defined(in.known_h)) in.indefinite_h = false;
    // A fixed size makes the space around it irrelevant; and in the block
    // (vertical) axis min-content and max-content are one size, as in CSS.
    if (defined(in.known_w)) in.avail_w = AvailableSpace::definite(in.known_w);
    if (defined(in.known_h)) in.avail_h = AvailableSpace::definite(in.known_h);
    if (in.avail_h.kind == AvailableSpace::Kind::MinContent) in.avail_h = AvailableSpace::max_content();
    if (b.has_layout && same_input(b.layout_in, in)) return b.layout_out;
    if (!in.perform) {
        if (const Output* o = find(b.cache, in)) return *o;
    }
    // A box laid out while an ancestor is only being measured (for a
    // baseline) is laid out again for real: the measuring may resolve its
    // percentages against other sizes.
    if (!in.perform) ++measuring_;
    Output o = compute_uncached(id, in);
    if (!in.perform) --measuring_;
    Box& bb = box(id); // the vector is not resized during layout, but keep the access fresh
    if (in.perform) {
        placed_.push_back(id);
        bb.has_layout = measuring_ == 0;
        bb.layout_in = in;
        bb.layout_out = o;
        bb.w = o.w;
        bb.h = o.h;
        bb.baseline = o.baseline;
    } else {
        bb.cache.store(in, o);
    }
    return o;
}

// What a node's own style comes to in one layout call: padding and border
// (against the containing block's width) and the limits of its border box.
struct OwnBox {
    Edges pad, bor;
    float pbw = 0, pbh = 0;
    float minw = UNDEF, maxw = UNDEF, minh = UNDEF, maxh = UNDEF;
};

namespace {
OwnBox own_box(const Node& s, const Input& in) {
    OwnBox o;
    float pw = in.parent_w, ph = in.parent_h;
    o.pad = edges(s.padding, pw);
    o.bor = edges(s.border, pw);
    o.pbw = o.pad.h() + o.bor.h();
    o.pbh = o.pad.v() + o.bor.v();
    if (in.content_only) return o; // the content's own size: the node's limits do not count
    o.minw = res(s.min_width, pw), o.maxw = res(s.max_width, pw);
    o.minh = res(s.min_height, ph), o.maxh = res(s.max_height, ph);
    if (s.aspect_ratio)
        transfer_limits(*s.aspect_ratio, !defined(res(s.width, pw)), !defined(res(s.height, ph)), o.pbw,
                        o.pbh, o.minw, o.maxw, o.minh, o.maxh);
    return o;
}
} // namespace

Output Tree::compute_uncached(int id, const Input& in) {
    Box& b = box(id);
    const Node& s = b.style;
    if (s.display == Display::None) {
        if (in.perform) hide_subtree(id);
        return Output{0, 0, UNDEF};
    }
    if (in.perform) b.hidden = false;
    const OwnBox own = own_box(s, in);
    float pw = in.parent_w, ph = in.parent_h;
    float kw = in.known_w, kh = in.known_h;
    if (!in.content_only) {
        if (!defined(kw)) kw = clampf(res(s.width, pw), own.minw, own.maxw);
        if (!defined(kh)) kh = clampf(res(s.height, ph), own.minh, own.maxh);
        if (defined(kw)) kw = std::max(kw, own.pbw);
        if (defined(kh)) kh = std::max(kh, own.pbh);
        if (s.aspect_ratio) {
            float ar = *s.aspect_ratio;
            if (defined(kw) && !defined(kh))
                kh = clampf(kw / ar, own.minh, own.maxh);
            else if (defined(kh) && !defined(kw))
                kw = clampf(kh * ar, own.minw, own.maxw);
        }
    }
    if (defined(kw)) kw = std::max(kw, own.pbw);
    if (defined(kh)) kh = std::max(kh, own.pbh);

    // A width left to content in a definite space shrinks to fit:
    // min(max-content, max(min-content, available)). The content's own
    // height is then at least what the ratio makes of that width.
    float ratio_floor_h = UNDEF;
    if (!defined(kw) && in.avail_w.is_definite()) {
        Input q = in;
        q.perform = false;
        q.known_h = kh;
        q.avail_w = AvailableSpace::max_content();
        float avail = max0(in.avail_w.value);
        float w = compute(id, q).w;
        if (w > avail) {
            q.avail_w = AvailableSpace::min_content();
            w = std::max(compute(id, q).w, avail);
        }
        kw = std::max(clampf(w, own.minw, own.maxw), own.pbw);
        if (s.aspect_ratio && !defined(kh))
            (in.content_only ? ratio_floor_h : kh) =
                std::max(clampf(kw / *s.aspect_ratio, own.minh, own.maxh), own.pbh);
    }
    if (s.aspect_ratio && !in.content_only) apply_ratio_minimum(id, in, kw, kh);
    if (!in.perform && defined(kw) && defined(kh)) return Output{kw, kh, UNDEF};

    bool has_flow_children = false;
    for (int c : b.children)
        if (box(c).style.display != Display::None) has_flow_children = true;
    // A grid sizes its explicit tracks even with no items.
    Output o;
    if (b.measured || (!has_flow_children && s.display != Display::Grid))
        o = leaf(id, in, own, kw, kh);
    else if (s.display == Display::Grid)
        o = grid(id, in, own, kw, kh); // a grid ends itself
    else {
        o = flex(id, in, own, kw, kh);
        if (in.perform) finish_container(id, own, o.w, o.h, pw);
    }
    // a scroll container's baseline stays within its box
    if (!b.measured && defined(o.baseline) &&
        (is_scroll_container(s.overflow.x) || is_scroll_container(s.overflow.y)))
        o.baseline = std::clamp(o.baseline, 0.f, o.h);
    if (defined(ratio_floor_h)) o.h = std::max(o.h, ratio_floor_h);
    return o;
}

// A box with a ratio and an automatic minimum is never smaller than its
// content along the axis the ratio sets: the width when its height is given,
// else the height, held by that axis's maximum (and by the other's carried
// over where the height is not given, out of a grid, whose areas stretch
// such an item instead). Scroll containers have no such minimum.
void Tree::apply_ratio_minimum(int id, const Input& in, float& kw, float& kh) {
    const Box& b = box(id);
    const Node& s = b.style;
    if (is_scroll_container(s.overflow.x) || is_scroll_container(s.overflow.y)) return;
    const float ar = *s.aspect_ratio;
    Input q = in;
    q.perform = false;
    q.content_only = true;
    const bool given_h = defined(res(s.height, in.parent_h));
    const bool grid_item = b.parent >= 0 && box(b.parent).style.display == Display::Grid &&
                           s.position_type != PositionType::Absolute;
    if (given_h || (defined(in.known_h) && !defined(in.known_w))) {
        if (!s.min_width.is_auto() || defined(in.known_w) || !defined(kw) || !defined(kh)) return;
        q.known_w = UNDEF;
        q.known_h = kh;
        q.avail_w = AvailableSpace::min_content();
        kw = std::max(kw, clampf(compute(id, q).w, UNDEF,
                                 less(res(s.max_width, in.parent_w),
                                      given_h || grid_item ? UNDEF : res(s.max_height, in.parent_h) * ar)));
    } else {
        if (!s.min_height.is_auto() || !s.height.is_auto() || defined(in.known_h) || !defined(kw) ||
            !defined(kh))
            return;
        q.known_w = kw;
        q.known_h = UNDEF;
        kh = std::max(kh, clampf(compute(id, q).h, UNDEF, res(s.max_height, in.parent_h)));
    }
}

// The end of every container's layout, flex or grid: display-none children
// are hidden, absolute children placed, and the scrollable extent measured
// from the padding box's top-left.
void Tree::finish_container(int id, const OwnBox& own, float w, float h, float parent_w,
                            const std::vector<GridArea>* areas) {
    for (int c : box(id).children)
        if (box(c).style.display == Display::None) hide_subtree(c);
    layout_absolute(id, w, h, parent_w, areas);
    Box& b = box(id);
    float ew = own.pad.h(), eh = own.pad.v();
    for (int c : b.children) {
        const Box& cb = box(c);
        if (cb.hidden) continue;
        ew = std::max(ew, cb.x + cb.w - own.bor.l + own.pad.r);
        eh = std::max(eh, cb.y + cb.h - own.bor.t + own.pad.b);
    }
    b.content_w = ew;
    b.content_h = eh;
}

// ------------------------------------------------------------ leaves

Output Tree::leaf(int id, const Input& in, const OwnBox& own, float kw, float kh) {
    Box& b = box(id);
    const Node& s = b.style;
    const float pbw = own.pbw, pbh = own.pbh;
    auto content_space = [](float known, AvailableSpace a, float pb) {
        if (defined(known)) return AvailableSpace::definite(max0(known - pb));
        return sub(a, pb);
    };
    ContentSize c{0, 0, UNDEF};
    // An image whose width is a percentage of a width not known yet gives
    // nothing to the smallest size of what holds it.
    bool compressed = b.replaced && !defined(kw) && in.avail_w.kind == AvailableSpace::Kind::MinContent &&
                      (s.width.kind == Val::Kind::Percent || s.max_width.kind == Val::Kind::Percent);
    bool measured = b.measured && measure_ && !compressed;
    if (measured)
        c = (*measure_)(id, defined(kw) ? max0(kw - pbw) : UNDEF, defined(kh) ? max0(kh - pbh) : UNDEF,
                        content_space(kw, in.avail_w, pbw), content_space(kh, in.avail_h, pbh));
    float w = defined(kw) ? kw : std::max(clampf(c.width + pbw, own.minw, own.maxw), pbw);
    float h = kh;
    if (!defined(h)) {
        if (s.aspect_ratio && !in.content_only) {
            h = w / *s.aspect_ratio;
        } else {
            if (measured && !defined(kw))
                c = (*measure_)(id, max0(w - pbw), UNDEF, AvailableSpace::definite(max0(w - pbw)),
                                content_space(kh, in.avail_h, pbh));
            h = c.height + pbh;
        }
        h = std::max(clampf(h, own.minh, own.maxh), pbh);
    }
    if (in.perform) {
        b.content_w = c.width + pbw - own.bor.h();
        b.content_h = c.height + pbh - own.bor.v();
        // a box laid out as a leaf has no child on show (all are display None)
        for (int child : b.children)
            hide_subtree(child);
    }
    float baseline = defined(c.baseline) ? own.bor.t + own.pad.t + c.baseline : UNDEF;
    return Output{w, h, baseline};
}

// ------------------------------------------------------------ flexbox

struct FlexItem {
    int id = -1;
    // margins along the main axis (start, end) and cross axis (start, end)
    float m_ms = 0, m_me = 0, m_cs = 0, m_ce = 0;
    bool a_ms = false, a_me = false, a_cs = false, a_ce = false;
    float pb_main = 0, pb_cross = 0;
    float specified_main = UNDEF; // the main size given by the style, before the ratio
    float unclamped_main = UNDEF; // the same before its limits: the flex base size when given
    float style_main = UNDEF, style_cross = UNDEF, measure_cross = UNDEF;
    float min_main = UNDEF, max_main = UNDEF, min_cross = UNDEF, max_cross = UNDEF;
    float base = 0, hypo = 0, target = 0, cross = 0;
    // The content's minimum alone where the automatic minimum also holds
    // what the ratio makes of a line height that only layout gave the row.
    float intrinsic_min_cap = UNDEF;
    float hypo_cross = 0;         // the cross size before stretching
    float ratio_min_main = UNDEF; // the minimum a ratio carries over, which a content size never undercuts
    float ratio_max_main = UNDEF; // the maximum a ratio carries over: caps what the content gives
    bool cross_by_ratio = false;  // `style_cross` is what the ratio makes of a given main size
    float baseline = UNDEF;
    float grow = 0, shrink = 1;
    AlignSelf align = AlignSelf::Stretch;
    bool frozen = false;
    // a flex basis of a known length, or auto over a given size: the flexed size is definite
    bool definite_basis = false;
    float violation = 0;
    float main_pos = 0, cross_pos = 0;

    float m_main() const { return m_ms + m_me; }
    float m_cross() const { return m_cs + m_ce; }
    float outer_target() const { return target + m_main(); }
    float outer_cross() const { return cross + m_cross(); }
    bool cross_auto = true; // the cross size is auto in the style (a percentage of nothing is not)
    // stretched across the line (no auto margin across; a given size wins where there is one)
    bool stretched() const { return align == AlignSelf::Stretch && !a_cs && !a_ce && cross_auto; }
};

struct FlexLine {
    std::size_t begin = 0, end = 0;
    float cross = 0;
    float pos = 0;
    float max_above = 0, max_below = 0; // of the baseline-aligned items' margin boxes
};

namespace {

// `baselines`: whether the container aligns by baseline (a grid here does not).
AlignSelf item_align(const Node& parent, const Node& child, bool baselines) {
    AlignSelf a = child.align_self;
    if (a == AlignSelf::Auto) {
        switch (parent.align_items) {
        case AlignItems::Default:
        case AlignItems::Stretch:
            a = AlignSelf::Stretch;
            break;
        case AlignItems::Start:
            a = AlignSelf::Start;
            break;
        case AlignItems::End:
            a = AlignSelf::End;
            break;
        case AlignItems::FlexStart:
            a = AlignSelf::FlexStart;
            break;
        case AlignItems::FlexEnd:
            a = AlignSelf::FlexEnd;
            break;
        case AlignItems::Center:
            a = AlignSelf::Center;
            break;
        case AlignItems::Baseline:
            a = AlignSelf::Baseline;
            break;
        }
    }
    if (a == AlignSelf::Baseline && !baselines) a = AlignSelf::FlexStart;
    return a;
}

// Offset of the first item and extra space between items for a distribution.
void distribute(JustifyContent j, float free, std::size_t n, float& start, float& between) {
    start = 0;
    between = 0;
    switch (j) {
    case JustifyContent::Default:
    case JustifyContent::Start:
    case JustifyContent::FlexStart:
    case JustifyContent::Stretch:
        break;
    case JustifyContent::End:
    case JustifyContent::FlexEnd:
        start = free;
        break;
    case JustifyContent::Center:
        start = free / 2;
        break;
    case JustifyContent::SpaceBetween:
        if (free > 0 && n > 1) between = free / float(n - 1);
        break;
    // With no room to share (free space negative), these fall back to the
    // start. With nothing to share it out between, the space around is
    // centred and the space evenly comes first.
    case JustifyContent::SpaceAround:
        if (free > 0 && n > 0) {
            between = free / float(n);
            start = between / 2;
        } else if (free > 0) {
            start = free / 2;
        }
        break;
    case JustifyContent::SpaceEvenly:
        if (free > 0) {
            between = free / float(n + 1);
            start = between;
        }
        break;
    }
}

JustifyContent content_as_justify(AlignContent a) {
    switch (a) {
    case AlignContent::Default:
    case AlignContent::Stretch:
        return JustifyContent::Stretch;
    case AlignContent::Start:
        return JustifyContent::Start;
    case AlignContent::End:
        return JustifyContent::End;
    case AlignContent::FlexStart:
        return JustifyContent::FlexStart;
    case AlignContent::FlexEnd:
        return JustifyContent::FlexEnd;
    case AlignContent::Center:
        return JustifyContent::Center;
    case AlignContent::SpaceBetween:
        return JustifyContent::SpaceBetween;
    case AlignContent::SpaceAround:
        return JustifyContent::SpaceAround;
    case AlignContent::SpaceEvenly:
        return JustifyContent::SpaceEvenly;
    }
    return JustifyContent::Stretch;
}

} // namespace

// One flex container being laid out: its axes, its inner sizes and spaces,
// and the items and lines as the steps fill them in. "main" and "cross" are
// the flex axes; inner sizes are content boxes (NaN when not known yet).
struct FlexState {
    int id = -1;
    const Node* style = nullptr;
    const Input* in = nullptr;
    const OwnBox* own = nullptr;
    bool row = true, reverse = false, wrap = false, wrap_rev = false;
    float inner_w = UNDEF, inner_h = UNDEF;
    bool definite_h = false; // percentage heights of the items resolve only against a definite height
    // The content height of a single-line row whose height its ratio sets:
    // that height counts as definite, so stretched items add nothing to it.
    // (Not as an item of a column, whose automatic minimum is the content's.)
    bool ratio_height = false;
    // Percentage heights of the items resolve against the height the ratio
    // makes of the width, whatever the box's content or its line make of it.
    bool ratio_pct = false;
    // A wrapping column whose height is only what its ratio makes of its
    // width breaks its lines at that height, then grows to its longest line.
    float break_main = UNDEF;
    // A row in a column whose height is its flexed size there, not one of
    // its own: its width by content is the column's to find before that height.
    bool cross_laid_out = false;
    float pct_h = UNDEF; // inner_h when definite
    float main_gap = 0, cross_gap = 0;
    float main_known = UNDEF, cross_known = UNDEF;
    AvailableSpace avail_main, avail_cross;
    float c_min_main = UNDEF, c_max_main = UNDEF, c_min_cross = UNDEF, c_max_cross = UNDEF;
    float pb_main = 0, pb_cross = 0;
    float inner_main = UNDEF, inner_cross = UNDEF; // once sized
    std::vector<FlexItem> items;
    std::vector<FlexLine> lines;

    Input child_in(float cw, float ch, AvailableSpace aw, AvailableSpace ah) const {
        return item_input(cw, ch, aw, ah, inner_w, pct_h);
    }
};

namespace {

// Whether an item's flexed main size is definite: always in a row; in a
// column when the column's height is (a height its ratio makes of its width
// counts, whatever its content then makes of it), the item's basis is a
// length (a given size counts only under an automatic basis), or it has a
// ratio (its width, and so its height, is known when it is laid out).
bool main_definite(const FlexState& f, const FlexItem& it, bool ratio) {
    return f.row || f.definite_h || f.ratio_pct || it.definite_basis || ratio;
}

// `sized_by_column`: the box's height is its main size in a column around it.
FlexState flex_state(int id, const Node& s, const Input& in, const OwnBox& own, float kw, float kh,
                     bool sized_by_column) {
    FlexState f;
    f.id = id;
    f.style = &s;
    f.in = &in;
    f.own = &own;
    f.row = s.flex_direction == FlexDirection::Row || s.flex_direction == FlexDirection::RowReverse;
    f.reverse =
        s.flex_direction == FlexDirection::RowReverse || s.flex_direction == FlexDirection::ColumnReverse;
    f.wrap = s.flex_wrap != FlexWrap::NoWrap;
    f.wrap_rev = s.flex_wrap == FlexWrap::WrapReverse;
    f.inner_w = defined(kw) ? max0(kw - own.pbw) : UNDEF;
    f.inner_h = defined(kh) ? max0(kh - own.pbh) : UNDEF;
    auto inner_avail = [](AvailableSpace a, float pb, float known) {
        if (defined(known)) return AvailableSpace::definite(max0(known - pb));
        return sub(a, pb);
    };
    AvailableSpace aiw = inner_avail(in.avail_w, own.pbw, kw), aih = inner_avail(in.avail_h, own.pbh, kh);
    f.definite_h = defined(kh) && !in.indefinite_h;
    f.cross_laid_out = f.row && sized_by_column && defined(in.known_h) && !s.aspect_ratio &&
                       !defined(res(s.height, in.parent_h));
    f.ratio_height = in.content_only && s.aspect_ratio && f.row && !f.wrap && !defined(kh) && defined(kw) &&
                     !sized_by_column;
    f.pct_h = f.definite_h ? f.inner_h : UNDEF;
    if (s.aspect_ratio && !defined(res(s.height, in.parent_h)) && defined(kw) &&
        (!defined(in.known_h) || in.indefinite_h) && !sized_by_column) {
        f.ratio_pct = true;
        f.pct_h = max0(clampf(kw / *s.aspect_ratio, own.minh, own.maxh) - own.pbh);
    }
    if (s.aspect_ratio && !f.row && f.wrap && !in.content_only && !defined(res(s.height, in.parent_h)) &&
        defined(kw) && (!defined(in.known_h) || in.indefinite_h))
        f.break_main = max0(std::max(clampf(kw / *s.aspect_ratio, own.minh, own.maxh), own.pbh) - own.pbh);
    float gap_w = res(s.column_gap, f.inner_w), gap_h = res(s.row_gap, f.pct_h);
    gap_w = defined(gap_w) ? max0(gap_w) : 0;
    gap_h = defined(gap_h) ? max0(gap_h) : 0;
    const bool row = f.row;
    f.main_gap = row ? gap_w : gap_h;
    f.cross_gap = row ? gap_h : gap_w;
    f.main_known = row ? f.inner_w : f.inner_h;
    f.cross_known = row ? f.inner_h : f.inner_w;
    f.avail_main = row ? aiw : aih;
    f.avail_cross = row ? aih : aiw;
    f.c_min_main = row ? own.minw : own.minh;
    f.c_max_main = row ? own.maxw : own.maxh;
    f.c_min_cross = row ? own.minh : own.minw;
    f.c_max_cross = row ? own.maxh : own.maxw;
    f.pb_main = row ? own.pbw : own.pbh;
    f.pb_cross = row ? own.pbh : own.pbw;
    return f;
}

// Margins and limits of an item along the flex axes, and its given sizes.
FlexItem flex_item(const FlexState& f, int c, const Node& cs) {
    FlexItem it;
    it.id = c;
    const bool row = f.row, reverse = f.reverse;
    float ml = or0(res(cs.margin.left, f.inner_w)), mr = or0(res(cs.margin.right, f.inner_w));
    float mt = or0(res(cs.margin.top, f.inner_w)), mb = or0(res(cs.margin.bottom, f.inner_w));
    bool al = cs.margin.left.is_auto(), ar_ = cs.margin.right.is_auto(), at = cs.margin.top.is_auto(),
         ab = cs.margin.bottom.is_auto();
    if (row) {
        it.m_ms = reverse ? mr : ml, it.m_me = reverse ? ml : mr, it.m_cs = mt, it.m_ce = mb;
        it.a_ms = reverse ? ar_ : al, it.a_me = reverse ? al : ar_, it.a_cs = at, it.a_ce = ab;
    } else {
        it.m_ms = reverse ? mb : mt, it.m_me = reverse ? mt : mb, it.m_cs = ml, it.m_ce = mr;
        it.a_ms = reverse ? ab : at, it.a_me = reverse ? at : ab, it.a_cs = al, it.a_ce = ar_;
    }
    Edges pb = pad_border(cs, f.inner_w);
    it.pb_main = row ? pb.h() : pb.v();
    it.pb_cross = row ? pb.v() : pb.h();
    float cminw = res(cs.min_width, f.inner_w), cmaxw = res(cs.max_width, f.inner_w);
    float cminh = res(cs.min_height, f.pct_h), cmaxh = res(cs.max_height, f.pct_h);
    it.align = item_align(*f.style, cs, true);
    it.cross_auto = (row ? cs.height : cs.width).is_auto();
    if (cs.aspect_ratio) {
        // Limits carry through the ratio into the main axis, and into the
        // cross axis unless the line stretches the item.
        bool w_auto = !defined(res(cs.width, f.inner_w)), h_auto = !defined(res(cs.height, f.pct_h));
        if (it.stretched()) (row ? h_auto : w_auto) = false;
        const float own_min_main = row ? cminw : cminh, own_max_main = row ? cmaxw : cmaxh;
        // the minimum carried over alone, without the item's own
        float carried_minw = row ? UNDEF : cminw, carried_maxw = cmaxw, carried_minh = row ? cminh : UNDEF,
              carried_maxh = cmaxh;
        transfer_limits(*cs.aspect_ratio, w_auto, h_auto, pb.h(), pb.v(), carried_minw, carried_maxw,
                        carried_minh, carried_maxh);
        transfer_limits(*cs.aspect_ratio, w_auto, h_auto, pb.h(), pb.v(), cminw, cmaxw, cminh, cmaxh);
        // A maximum across carried over holds the size the content gives
        // (base size, automatic minimum, contribution), not the flexed size.
        if (!same_f(row ? cmaxw : cmaxh, own_max_main)) {
            it.ratio_max_main = row ? cmaxw : cmaxh;
            (row ? cmaxw : cmaxh) = own_max_main;
        }
        // What the ratio carries over sizes the item, but where it has a
        // minimum of its own, flexing may shrink it down to that (and its
        // own minimum, unlike what is carried over, does not size its base).
        it.ratio_min_main = row ? carried_minw : carried_minh;
        if (defined(own_min_main))
            it.min_main = own_min_main;
        else if (is_scroll_container(row ? cs.overflow.x : cs.overflow.y))
            it.min_main = 0; // a scroll container's minimum is its padding and border alone
    }
    float sw = clampf(res(cs.width, f.inner_w), cminw, cmaxw),
          sh = clampf(res(cs.height, f.pct_h), cminh, cmaxh);
    if (defined(sw)) sw = std::max(sw, pb.h());
    if (defined(sh)) sh = std::max(sh, pb.v());
    it.specified_main = row ? sw : sh;
    it.unclamped_main = res(row ? cs.width : cs.height, row ? f.inner_w : f.pct_h);
    // A given cross size carries through the ratio to the main size; the
    // other way round the cross size stays auto (stretching wins over the ratio).
    if (cs.aspect_ratio && row && defined(sh) && !defined(sw)) {
        it.unclamped_main = std::max(sh * *cs.aspect_ratio, pb.h());
        sw = std::max(clampf(sh * *cs.aspect_ratio, cminw, cmaxw), pb.h());
    }
    // In a column of no width yet, a given height carries through the ratio
    // too (for measuring; the width laid out keeps the content's minimum).
    if (cs.aspect_ratio && !row && defined(sh) && !defined(sw) && !defined(f.cross_known)) {
        sw = std::max(clampf(sh * *cs.aspect_ratio, cminw, cmaxw), pb.h());
        it.cross_by_ratio = true;
    }
    if (cs.aspect_ratio && !row && defined(sw) && !defined(sh)) {
        it.unclamped_main = std::max(sw / *cs.aspect_ratio, pb.v());
        sh = std::max(clampf(sw / *cs.aspect_ratio, cminh, cmaxh), pb.v());
    }
    it.style_main = row ? sw : sh;
    it.style_cross = row ? sh : sw;
    if (!defined(it.min_main)) it.min_main = row ? cminw : cminh;
    it.max_main = row ? cmaxw : cmaxh;
    it.min_cross = row ? cminh : cminw;
    it.max_cross = row ? cmaxh : cmaxw;
    it.grow = cs.flex_grow;
    it.shrink = cs.flex_shrink;
    // The cross size used while measuring: the given one, or the stretched
    // one when the line's cross size is known and definite up front.
    // (A row whose height its ratio sets counts that height, not what its
    // content then made of it.)
    it.measure_cross = it.style_cross;
    const float line = f.row && f.ratio_pct ? f.pct_h : f.cross_known;
    if (!defined(it.measure_cross) && it.stretched() && defined(line) && !f.wrap &&
        (!f.row || f.definite_h || f.ratio_pct))
        it.measure_cross = std::max(clampf(line - it.m_cross(), it.min_cross, it.max_cross), it.pb_cross);
    // A width is not held by what a maximum makes of a known height.
    if (row && defined(it.measure_cross)) it.ratio_max_main = UNDEF;
    return it;
}

// Breaks the items into lines no longer than the container's main size.
void collect_lines(FlexState& f) {
    float limit = INF;
    if (defined(f.break_main))
        limit = f.break_main;
    else if (defined(f.main_known))
        limit = f.main_known;
    else if (f.row && f.avail_main.is_definite())
        limit = f.avail_main.value;
    else if (f.row && f.avail_main.kind == AvailableSpace::Kind::MinContent)
        limit = 0; // a column of indefinite height never wraps
    // limited like the size itself: the minimum wins over the maximum
    if (!defined(f.main_known)) {
        float lo = f.c_min_main, hi = f.c_max_main;
        if (!f.row && f.in->content_only) {
            // measured for its content, a column still breaks its lines
            // where its own height and limits would
            const Node& s = *f.style;
            const float ph = f.in->parent_h;
            lo = res(s.min_height, ph), hi = res(s.max_height, ph);
            float given = clampf(res(s.height, ph), lo, hi);
            // (with a ratio, where the ratio would, as in `break_main`)
            if (!defined(given) && s.aspect_ratio && defined(f.inner_w))
                given = clampf((f.inner_w + f.pb_cross) / *s.aspect_ratio, lo, hi);
            if (defined(given)) limit = std::max(given, f.pb_main) - f.pb_main;
        }
        limit = max0(clampf(limit, lo - f.pb_main, hi - f.pb_main));
    }
    // a column measured for its min-content width makes one line
    if (!f.row && f.avail_cross.kind == AvailableSpace::Kind::MinContent) limit = INF;
    FlexLine cur;
    float len = 0;
    for (std::size_t i = 0; i < f.items.size(); ++i) {
        float outer = f.items[i].hypo + f.items[i].m_main();
        if (f.wrap && cur.end > cur.begin && len + f.main_gap + outer > limit + 0.001f) {
            f.lines.push_back(cur);
            cur = FlexLine{i, i};
            len = 0;
        }
        len += (cur.end > cur.begin ? f.main_gap : 0) + outer;
        cur.end = i + 1;
    }
    f.lines.push_back(cur);
}

// Grows or shrinks the items of one line to fill the main size, freezing
// those that hit a limit, until the free space is shared out.
void resolve_flexible_lengths(FlexState& f, const FlexLine& line) {
    auto& items = f.items;
    std::size_t n = line.end - line.begin;
    if (n == 0) return;
    float gaps = f.main_gap * float(n - 1);
    float used = gaps;
    for (std::size_t i = line.begin; i < line.end; ++i)
        used += items[i].hypo + items[i].m_main();
    bool growing = used < f.inner_main;
    for (std::size_t i = line.begin; i < line.end; ++i) {
        auto& it = items[i];
        float factor = growing ? it.grow : it.shrink;
        it.target = it.hypo;
        it.frozen = factor == 0 || (growing && it.base > it.hypo) || (!growing && it.base < it.hypo);
    }
    auto free_space = [&] {
        float free = f.inner_main - gaps;
        for (std::size_t i = line.begin; i < line.end; ++i)
            free -= (items[i].frozen ? items[i].target : items[i].base) + items[i].m_main();
        return free;
    };
    float initial_free = free_space();
    for (std::size_t round = 0; round <= n + 1; ++round) {
        bool any = false;
        float sum_grow = 0, sum_shrink = 0, sum_factor = 0;
        for (std::size_t i = line.begin; i < line.end; ++i) {
            auto& it = items[i];
            if (it.frozen) continue;
            any = true;
            sum_grow += it.grow;
            sum_shrink += it.shrink * max0(it.base - it.pb_main);
            sum_factor += growing ? it.grow : it.shrink;
        }
        if (!any) break;
        float free = free_space();
        if (sum_factor < 1) {
            float v = initial_free * sum_factor;
            if (std::fabs(v) < std::fabs(free)) free = v;
        }
        for (std::size_t i = line.begin; i < line.end; ++i) {
            auto& it = items[i];
            if (it.frozen) continue;
            if (growing) {
                it.target = sum_grow > 0 ? it.base + free * it.grow / sum_grow : it.base;
            } else {
                float scaled = it.shrink * max0(it.base - it.pb_main);
                it.target = sum_shrink > 0 ? it.base + free * scaled / sum_shrink : it.base;
            }
        }
        float total = 0;
        for (std::size_t i = line.begin; i < line.end; ++i) {
            auto& it = items[i];
            if (it.frozen) continue;
            float clamped = std::max(clampf(it.target, it.min_main, it.max_main), 0.f);
            it.violation = clamped - it.target;
            total += it.violation;
            it.target = clamped;
        }
        for (std::size_t i = line.begin; i < line.end; ++i) {
            auto& it = items[i];
            if (it.frozen) continue;
            if (std::fabs(total) < 1e-4f || (total > 0 && it.violation > 0) ||
                (total < 0 && it.violation < 0))
                it.frozen = true;
        }
    }
}

// Each line's cross size from its items (baseline-aligned ones by their
// baselines), then the container's inner cross size.
void line_cross_sizes(FlexState& f) {
    for (auto& line : f.lines) {
        float biggest = 0, above = -INF, below = -INF;
        for (std::size_t i = line.begin; i < line.end; ++i) {
            auto& it = f.items[i];
            if (it.align == AlignSelf::Baseline && !it.a_cs && !it.a_ce) {
                float a = it.baseline + it.m_cs;
                above = std::max(above, a);
                below = std::max(below, it.outer_cross() - a);
            }
            // across a column the start edges line up, but a single line is as
            // wide as its widest item
            if (it.align != AlignSelf::Baseline || it.a_cs || it.a_ce || !f.row)
                biggest = std::max(biggest, it.outer_cross());
        }
        line.max_above = above;
        line.max_below = below;
        line.cross = above > -INF && (f.row || f.wrap) ? std::max(biggest, above + below) : biggest;
    }
    if (!f.wrap && defined(f.cross_known)) {
        f.lines[0].cross = f.cross_known;
    } else if (!f.wrap) {
        float lo = defined(f.c_min_cross) ? f.c_min_cross - f.pb_cross : UNDEF;
        float hi = defined(f.c_max_cross) ? f.c_max_cross - f.pb_cross : UNDEF;
        f.lines[0].cross = max0(clampf(f.lines[0].cross, lo, hi));
    }
    f.inner_cross = f.cross_known;
    if (!defined(f.inner_cross)) {
        float sum = 0;
        for (std::size_t l = 0; l < f.lines.size(); ++l)
            sum += f.lines[l].cross + (l > 0 ? f.cross_gap : 0);
        f.inner_cross = max0(clampf(sum + f.pb_cross, f.c_min_cross, f.c_max_cross) - f.pb_cross);
    }
}

// A distribution that has no room to share falls back to the start: that of
// the axis (`start_is_flex_end` when the flex start is the far side) for
// space-around and space-evenly, the flex start for the others.
JustifyContent with_fallback(JustifyContent j, float free, bool start_is_flex_end) {
    if (start_is_flex_end) {
        if (j == JustifyContent::Start)
            j = JustifyContent::FlexEnd;
        else if (j == JustifyContent::End)
            j = JustifyContent::FlexStart;
    }
    if (free < 0 && (j == JustifyContent::SpaceAround || j == JustifyContent::SpaceEvenly))
        j = start_is_flex_end ? JustifyContent::FlexEnd : JustifyContent::FlexStart;
    return j;
}

// align-content: the lines along the cross axis, from the cross start
// (the far side under wrap-reverse).
void align_lines(FlexState& f) {
    float line_start = 0, line_between = 0;
    if (f.wrap) {
        float sum = 0;
        for (std::size_t l = 0; l < f.lines.size(); ++l)
            sum += f.lines[l].cross + (l > 0 ? f.cross_gap : 0);
        float free = f.inner_cross - sum;
        JustifyContent ac = content_as_justify(f.style->align_content);
        if (ac == JustifyContent::Stretch) {
            if (free > 0)
                for (auto& line : f.lines)
                    line.cross += free / float(f.lines.size());
        } else {
            distribute(with_fallback(ac, free, f.wrap_rev), free, f.lines.size(), line_start, line_between);
        }
    }
    float pos = line_start;
    for (auto& line : f.lines) {
        line.pos = f.wrap_rev ? f.inner_cross - pos - line.cross : pos;
        pos += line.cross + f.cross_gap + line_between;
    }
}

// Where an item sits across its line.
float cross_offset(const FlexState& f, const FlexLine& line, const FlexItem& it) {
    float cfree = line.cross - it.outer_cross();
    if (it.a_cs || it.a_ce) {
        // auto margins take free space; with none, the item sits at the start
        if (cfree > 0 && it.a_cs && it.a_ce) return cfree / 2;
        if (cfree > 0 && it.a_cs) return cfree;
        return 0;
    }
    AlignSelf a = it.align;
    if (f.wrap_rev) {
        if (a == AlignSelf::FlexStart || a == AlignSelf::Stretch)
            a = AlignSelf::FlexEnd;
        else if (a == AlignSelf::FlexEnd)
            a = AlignSelf::FlexStart;
    }
    switch (a) {
    case AlignSelf::End:
    case AlignSelf::FlexEnd:
        return cfree;
    case AlignSelf::Center:
        return cfree / 2;
    case AlignSelf::Baseline:
        // the group sits at the cross start, which wrap-reverse puts at the far side
        if (f.wrap_rev) return line.cross - line.max_below - (it.baseline + it.m_cs);
        return line.max_above - (it.baseline + it.m_cs);
    default:
        return 0;
    }
}

// Stretches items across their lines, then places them along both axes:
// main-axis auto margins or justify-content, then the cross offset.
void align_items(FlexState& f) {
    for (auto& line : f.lines) {
        for (std::size_t i = line.begin; i < line.end; ++i) {
            auto& it = f.items[i];
            if (it.stretched() && !defined(it.style_cross))
                it.cross =
                    std::max(clampf(line.cross - it.m_cross(), it.min_cross, it.max_cross), it.pb_cross);
        }
        std::size_t n = line.end - line.begin;
        float free = f.inner_main - f.main_gap * float(n > 0 ? n - 1 : 0);
        int autos = 0;
        for (std::size_t i = line.begin; i < line.end; ++i) {
            free -= f.items[i].outer_target();
            autos += int(f.items[i].a_ms) + int(f.items[i].a_me);
        }
        float start = 0, between = 0;
        if (free > 0 && autos > 0) {
            float each = free / float(autos);
            for (std::size_t i = line.begin; i < line.end; ++i) {
                if (f.items[i].a_ms) f.items[i].m_ms += each;
                if (f.items[i].a_me) f.items[i].m_me += each;
            }
        } else {
            distribute(with_fallback(f.style->justify_content, free, f.reverse), free, n, start, between);
        }
        float pos = start;
        for (std::size_t i = line.begin; i < line.end; ++i) {
            auto& it = f.items[i];
            it.main_pos = pos + it.m_ms;
            pos += it.outer_target() + f.main_gap + between;
            it.cross_pos = line.pos + cross_offset(f, line, it) + it.m_cs;
        }
    }
}

} // namespace

// Flex base size and hypothetical main size of an item, with its automatic
// minimum size.
void Tree::flex_base_size(FlexState& f, FlexItem& it) {
    const Node& cs = box(it.id).style;
    const bool row = f.row;
    AvailableSpace cross_space = sub(f.avail_cross, it.m_cross());
    // `content_only`: the content alone, without the item's own sizes and
    // limits. In a column the content is measured at the width the item
    // takes with its width limits, since that decides how tall wrapped
    // content is (a box with a ratio is measured with all its limits).
    const bool width_first = !row && !cs.aspect_ratio && !defined(it.measure_cross);
    auto measure_main = [&](AvailableSpace mode, bool content_only, float cross) {
        if (width_first && content_only)
            cross = compute(it.id, f.child_in(UNDEF, UNDEF, cross_space, mode)).w;
        Input q =
            row ? f.child_in(UNDEF, cross, mode, cross_space) : f.child_in(cross, UNDEF, cross_space, mode);
        q.content_only = content_only;
        Output o = compute(it.id, q);
        return row ? o.w : o.h;
    };
    float basis = res(cs.flex_basis, row ? f.inner_w : f.pct_h);
    AvailableSpace content_mode = f.avail_main.kind == AvailableSpace::Kind::MinContent
                                      ? AvailableSpace::min_content()
                                      : AvailableSpace::max_content();
    float ratio_main = UNDEF;
    if (cs.aspect_ratio && defined(it.measure_cross))
        ratio_main = row ? it.measure_cross * *cs.aspect_ratio : it.measure_cross / *cs.aspect_ratio;
    const bool pct_of_nothing = !row && cs.flex_basis.kind == Val::Kind::Percent && !defined(basis);
    it.definite_basis = defined(basis) || (cs.flex_basis.is_auto() && defined(it.style_main));
    if (defined(basis))
        it.base = basis;
    else if (pct_of_nothing && !cs.aspect_ratio)
        // a percentage of no height: the content, not the size
        it.base = measure_main(content_mode, true, it.measure_cross);
    else if (defined(it.unclamped_main) && !pct_of_nothing)
        it.base = it.unclamped_main; // limits apply to the hypothetical size, not the base
    else if (defined(it.style_main) && !pct_of_nothing)
        it.base = it.style_main;
    else if (defined(ratio_main))
        it.base = ratio_main;
    else {
        // the content (a row's limits come after, in the hypothetical size),
        // no smaller than the minimum a ratio carries over; with a ratio and
        // a percentage of no height, what the ratio makes of the width the
        // item takes (its given height does not count)
        const float content =
            pct_of_nothing
                ? compute(it.id, f.child_in(UNDEF, UNDEF, cross_space, content_mode)).w / *cs.aspect_ratio
                : measure_main(content_mode, row || !cs.aspect_ratio, it.measure_cross);
        it.base = std::max(less(content, it.ratio_max_main), or0(it.ratio_min_main));
    }
    it.base = std::max(it.base, it.pb_main);

    // Automatic minimum size: the content's min-content size (at least what
    // the ratio makes of a known cross size), capped by a given size (an
    // image's by the ratio's too) and the maximum.
    OverflowAxis main_overflow = row ? cs.overflow.x : cs.overflow.y;
    if ((row ? cs.min_width : cs.min_height).is_auto() && !is_scroll_container(main_overflow)) {
        // (a ratio item's height of a percentage of nothing has none from its content)
        float content_min = !row && cs.aspect_ratio && !cs.height.is_auto() && !defined(it.specified_main)
                                ? 0
                                : measure_main(AvailableSpace::min_content(), true, it.measure_cross);
        // (what the ratio makes of a line height that layout gave the row
        // is left out of what the item gives the row's width by content)
        if (defined(ratio_main)) {
            if (f.cross_laid_out && !defined(it.style_cross)) it.intrinsic_min_cap = content_min;
            content_min = std::max(content_min, ratio_main);
        }
        // the limits across (padding and border a minimum) carry through the
        // ratio, a maximum height not to the width of a row's item of known height
        if (cs.aspect_ratio) {
            const float ar = row ? *cs.aspect_ratio : 1 / *cs.aspect_ratio;
            float min_cross =
                std::max(or0(row ? res(cs.min_height, f.pct_h) : res(cs.min_width, f.inner_w)), it.pb_cross);
            float max_cross = row ? res(cs.max_height, f.pct_h) : res(cs.max_width, f.inner_w);
            if (row && defined(it.measure_cross)) max_cross = UNDEF;
            content_min = std::max(less(content_min, max_cross * ar), min_cross * ar);
        }
        if (defined(it.specified_main))
            content_min = std::min(content_min, it.specified_main);
        else if (defined(ratio_main) && box(it.id).replaced)
            content_min = std::min(content_min, ratio_main);
        if (defined(it.max_main)) content_min = std::min(content_min, it.max_main);
        it.min_main = defined(it.min_main) ? std::max(it.min_main, content_min) : content_min;
    }
    it.min_main = defined(it.min_main) ? std::max(it.min_main, it.pb_main) : it.pb_main;
    it.hypo = clampf(it.base, it.min_main, it.max_main);
}

// The container's inner main size when not given: a row's width by content
// sums the items' content contributions, held to at most the hypothetical
// size of an item that cannot grow and at least that of one that cannot
// shrink; a wrapping row is at least as wide as its widest item's min-content
// contribution, which alone makes its min-content width. Otherwise the
// longest line of hypothetical sizes.
void Tree::flex_container_main_size(FlexState& f) {
    f.inner_main = f.main_known;
    if (defined(f.inner_main)) return;
    float size = 0;
    if (f.row && !f.avail_main.is_definite()) {
        bool min_mode = f.avail_main.kind == AvailableSpace::Kind::MinContent;
        auto contribution = [&](const FlexItem& it, AvailableSpace mode, bool held_by_flexing) {
            float c = it.style_main;
            if (!defined(c))
                c = compute(it.id,
                            f.child_in(UNDEF, it.measure_cross, mode, sub(f.avail_cross, it.m_cross())))
                        .w;
            float lo = it.min_main, hypo = it.hypo;
            if (defined(it.intrinsic_min_cap)) {
                lo = std::max(std::min(lo, it.intrinsic_min_cap), it.pb_main);
                hypo = clampf(it.base, lo, it.max_main);
            }
            c = clampf(std::max(c, it.pb_main), lo, less(it.max_main, it.ratio_max_main));
            if (held_by_flexing && it.grow == 0) c = std::min(c, hypo);
            if (held_by_flexing && it.shrink == 0) c = std::max(c, hypo);
            return c + it.m_main();
        };
        float sum = 0, widest = 0;
        for (std::size_t i = 0; i < f.items.size(); ++i) {
            const auto& it = f.items[i];
            if (!f.wrap || !min_mode)
                sum +=
                    contribution(it, min_mode ? AvailableSpace::min_content() : AvailableSpace::max_content(),
                                 true) +
                    (i > 0 ? f.main_gap : 0);
            if (f.wrap) widest = std::max(widest, contribution(it, AvailableSpace::min_content(), false));
        }
        size = !f.wrap ? sum : min_mode ? widest : std::max(sum, widest);
    } else {
        for (auto& line : f.lines) {
            float len = 0;
            for (std::size_t i = line.begin; i < line.end; ++i)
                len += f.items[i].hypo + f.items[i].m_main() + (i > line.begin ? f.main_gap : 0);
            size = std::max(size, len);
        }
    }
    f.inner_main = max0(clampf(size + f.pb_main, f.c_min_main, f.c_max_main) - f.pb_main);
}

// Hypothetical cross sizes: given, through the ratio, stretched up front, or
// by laying the item out at its main size; and baselines where wanted.
void Tree::flex_item_cross_sizes(FlexState& f) {
    for (auto& it : f.items) {
        const Node& cs = box(it.id).style;
        AvailableSpace cross_space = sub(f.avail_cross, it.m_cross());
        // A box with a ratio laid out at its main size has its limits applied
        // already, its content minimum winning over those the ratio carries.
        bool limited = false;
        if (it.cross_by_ratio) { // the given height's width, never below the content's
            it.cross = compute(it.id, f.child_in(UNDEF, it.style_main, cross_space,
                                                 AvailableSpace::definite(it.style_main)))
                           .w;
            limited = true;
        } else if (defined(it.style_cross))
            it.cross = it.style_cross;
        else if (f.ratio_height && it.stretched())
            it.cross = it.pb_cross;
        else if (defined(it.measure_cross) && !cs.aspect_ratio)
            it.cross = it.measure_cross;
        else {
            limited = cs.aspect_ratio.has_value();
            const AvailableSpace at_main = AvailableSpace::definite(it.target);
            if (f.row)
                it.cross = compute(it.id, f.child_in(it.target, UNDEF, at_main, cross_space)).h;
            else if (!defined(f.cross_known) && !defined(it.style_main))
                // a column sized by its content: a flexed height gives nothing to the widths
                it.cross = compute(it.id, f.child_in(UNDEF, UNDEF, cross_space, f.avail_main)).w;
            else {
                // a height the column does not make definite is only where layout put the item
                Input q = f.child_in(UNDEF, it.target, cross_space, at_main);
                q.indefinite_h = !main_definite(f, it, cs.aspect_ratio.has_value());
                it.cross = compute(it.id, q).w;
            }
        }
        if (!limited) it.cross = std::max(clampf(it.cross, it.min_cross, it.max_cross), it.pb_cross);
        it.hypo_cross = it.cross;
        if (it.align == AlignSelf::Baseline && !f.row) {
            it.baseline = 0; // across a column, the baseline is the box's start edge
        } else if (it.align == AlignSelf::Baseline) {
            Input q = f.child_in(it.target, it.cross, AvailableSpace::definite(it.target),
                                 AvailableSpace::definite(it.cross));
            q.indefinite_h = !defined(it.style_cross);
            q.perform = true;
            Output o = compute(it.id, q);
            it.baseline = defined(o.baseline) ? o.baseline : it.cross;
        }
    }
}

// Lays every item out at its final size and position; returns the
// container's baseline: that of the first item on the first line that is
// aligned by baseline, else of the first item, both in visual order (a
// reversed direction starts from the last item, wrap-reverse from the last line).
float Tree::flex_place_items(FlexState& f, float w, float h) {
    const OwnBox& own = *f.own;
    float fin_w = max0(w - own.pbw), fin_h = max0(h - own.pbh);
    float fin_main = f.row ? fin_w : fin_h;
    const float item_pct_h = f.ratio_pct ? f.pct_h : f.definite_h ? fin_h : UNDEF;
    // the line that comes first on screen: the last one under wrap-reverse
    const FlexLine& first = f.wrap_rev ? f.lines.back() : f.lines.front();
    float baseline = UNDEF;
    bool have_baseline = false, from_baseline_item = false;
    for (std::size_t idx = 0; idx < f.items.size(); ++idx) {
        auto& it = f.items[idx];
        const Node& cs = box(it.id).style;
        float main_coord = f.reverse ? fin_main - it.main_pos - it.target : it.main_pos;
        float cw = f.row ? it.target : it.cross, ch = f.row ? it.cross : it.target;
        float x = own.bor.l + own.pad.l + (f.row ? main_coord : it.cross_pos);
        float y = own.bor.t + own.pad.t + (f.row ? it.cross_pos : main_coord);
        const float static_y = y; // baselines are of where layout put the item
        offset_relative(cs, fin_w, item_pct_h, x, y);
        Input q;
        q.known_w = cw;
        q.known_h = ch;
        q.parent_w = fin_w;
        q.parent_h = item_pct_h;
        q.avail_w = AvailableSpace::definite(cw);
        q.avail_h = AvailableSpace::definite(ch);
        // A height is definite when given, stretched, or flexed to a definite
        // size. A box with a ratio stretched across a line of indefinite
        // height (any line of a wrapping container) keeps the height its
        // ratio gave it unless stretching changed it.
        const bool stretch_definite =
            it.stretched() && (!cs.aspect_ratio || (f.definite_h && !f.wrap) || it.cross != it.hypo_cross);
        q.indefinite_h = f.row ? !defined(it.style_cross) && !stretch_definite
                               : !main_definite(f, it, cs.aspect_ratio.has_value());
        q.perform = true;
        Output o = compute(it.id, q);
        Box& cb = box(it.id);
        cb.x = x;
        cb.y = y;
        if (idx >= first.begin && idx < first.end) {
            // in visual order: a reversed line starts from its last item;
            // across a column, baseline alignment is of another axis, and an
            // auto margin across keeps an item out of it
            bool wants = it.align == AlignSelf::Baseline && f.row && !it.a_cs && !it.a_ce;
            bool better = wants && !from_baseline_item;
            if (f.reverse) better = better || wants == from_baseline_item;
            if (!have_baseline || better) {
                have_baseline = true;
                baseline = static_y + (defined(o.baseline) ? o.baseline : o.h);
                from_baseline_item = wants;
            }
        }
    }
    return baseline;
}

bool Tree::in_flex_column(int id) const {
    const Box& b = box(id);
    if (b.parent < 0 || b.style.position_type == PositionType::Absolute) return false;
    const Node& p = box(b.parent).style;
    return p.display != Display::Grid &&
           (p.flex_direction == FlexDirection::Column || p.flex_direction == FlexDirection::ColumnReverse);
}

Output Tree::flex(int id, const Input& in, const OwnBox& own, float kw, float kh) {
    const Node& s = box(id).style;
    FlexState f = flex_state(id, s, in, own, kw, kh, in_flex_column(id));
    for (int c : box(id).children) {
        const Node& cs = box(c).style;
        if (cs.display == Display::None || cs.position_type == PositionType::Absolute) continue;
        FlexItem it = flex_item(f, c, cs);
        flex_base_size(f, it);
        f.items.push_back(it);
    }
    collect_lines(f);
    flex_container_main_size(f);
    for (auto& line : f.lines)
        resolve_flexible_lengths(f, line);
    flex_item_cross_sizes(f);
    line_cross_sizes(f);
    align_lines(f);
    align_items(f);

    float inner_w = f.row ? f.inner_main : f.inner_cross, inner_h = f.row ? f.inner_cross : f.inner_main;
    float w = defined(kw) ? kw : std::max(clampf(inner_w + own.pbw, own.minw, own.maxw), own.pbw);
    float h = defined(kh) ? kh : std::max(clampf(inner_h + own.pbh, own.minh, own.maxh), own.pbh);
    float baseline = in.perform ? flex_place_items(f, w, h) : UNDEF;
    return Output{w, h, baseline};
}

// ------------------------------------------------------------ absolute children

namespace {
// A grid item's justify-self, its parent's justify-items standing in for auto.
JustifySelf justify_of(const Node& grid, const Node& cs) {
    JustifySelf j = cs.justify_self;
    if (j == JustifySelf::Auto) {
        switch (grid.justify_items) {
        case JustifyItems::Start:
            return JustifySelf::Start;
        case JustifyItems::End:
            return JustifySelf::End;
        case JustifyItems::Center:
            return JustifySelf::Center;
        case JustifyItems::Baseline:
            return JustifySelf::Start;
        default:
            return JustifySelf::Stretch;
        }
    }
    return j == JustifySelf::Baseline ? JustifySelf::Start : j;
}

AlignSelf justify_as_align(JustifySelf j) {
    switch (j) {
    case JustifySelf::Start:
        return AlignSelf::Start;
    case JustifySelf::End:
        return AlignSelf::End;
    case JustifySelf::Center:
        return AlignSelf::Center;
    case JustifySelf::Stretch:
        return AlignSelf::Stretch;
    case JustifySelf::Auto:
    case JustifySelf::Baseline:
        break;
    }
    return AlignSelf::Auto;
}
} // namespace

void Tree::layout_absolute(int id, float w, float h, float parent_w, const std::vector<GridArea>* areas) {
    const Node& s = box(id).style;
    Edges bor = edges(s.border, parent_w);
    Edges pad = edges(s.padding, parent_w);
    const float pad_w = max0(w - bor.h()), pad_h = max0(h - bor.v());
    float inner_w = max0(w - bor.h() - pad.h()), inner_h = max0(h - bor.v() - pad.v());
    const bool row = s.flex_direction == FlexDirection::Row || s.flex_direction == FlexDirection::RowReverse;
    const bool reverse =
        s.flex_direction == FlexDirection::RowReverse || s.flex_direction == FlexDirection::ColumnReverse;
    // A scroll container's content overflows towards the end of each axis,
    // or towards the start where a reversed flex direction starts at the end.
    const bool wrap_rev = s.display != Display::Grid && s.flex_wrap == FlexWrap::WrapReverse;
    const bool rev_x = s.display != Display::Grid && (row ? reverse : wrap_rev),
               rev_y = s.display != Display::Grid && (row ? wrap_rev : reverse);
    using Open = AbsoluteBlock::Open;
    const Open open_x = !is_scroll_container(s.overflow.x) ? Open::None
                        : rev_x                            ? Open::Start
                                                           : Open::End,
               open_y = !is_scroll_container(s.overflow.y) ? Open::None
                        : rev_y                            ? Open::Start
                                                           : Open::End;
    const std::vector<int>& children = box(id).children;
    for (std::size_t ci = 0; ci < children.size(); ++ci) {
        const int c = children[ci];
        const Node& cs = box(c).style;
        if (cs.display == Display::None || cs.position_type != PositionType::Absolute) continue;
        // The containing block: the padding box, or in a grid the area
        // between the lines the box names. A box too big for its inset area
        // stays within the padding box (in a grid too, not only the area).
        AbsoluteBlock cb{bor.l, bor.t, pad_w, pad_h, 0, pad_w, 0, pad_h, open_x, open_y};
        if (areas) {
            const GridArea& a = (*areas)[ci];
            cb.x = a.x, cb.y = a.y, cb.w = a.w, cb.h = a.h;
            cb.lo_x = bor.l - a.x, cb.hi_x = bor.l + pad_w - a.x;
            cb.lo_y = bor.t - a.y, cb.hi_y = bor.t + pad_h - a.y;
        }
        // Static position: as if it were the only flex item, or in a grid
        // the only item of its area, aligned by justify-self and align-self.
        auto static_pos = [&](float outer_w, float outer_h) -> std::pair<float, float> {
            if (s.display == Display::Grid) {
                float fx = cb.w - outer_w, fy = cb.h - outer_h;
                JustifySelf j = justify_of(s, cs);
                AlignSelf a = item_align(s, cs, false);
                return {cb.x + (j == JustifySelf::End      ? fx
                                : j == JustifySelf::Center ? fx / 2
                                                           : 0),
                        cb.y + (a == AlignSelf::End || a == AlignSelf::FlexEnd ? fy
                                : a == AlignSelf::Center                       ? fy / 2
                                                                               : 0)};
            }
            auto justify_off = [&](float free) {
                JustifyContent j = s.justify_content;
                bool end = j == JustifyContent::End || j == JustifyContent::FlexEnd;
                if (reverse && (j == JustifyContent::FlexStart || j == JustifyContent::Default ||
                                j == JustifyContent::SpaceBetween || j == JustifyContent::Stretch))
                    end = true;
                if (reverse && j == JustifyContent::FlexEnd) end = false;
                if (reverse && j == JustifyContent::End) end = true;
                if (j == JustifyContent::Center || j == JustifyContent::SpaceAround ||
                    j == JustifyContent::SpaceEvenly)
                    return free / 2;
                return end ? free : 0.f;
            };
            auto align_off = [&](float free) {
                AlignSelf a = item_align(s, cs, true);
                if (wrap_rev) // the cross start is the far side
                    a = a == AlignSelf::FlexEnd                                ? AlignSelf::FlexStart
                        : a == AlignSelf::FlexStart || a == AlignSelf::Stretch ? AlignSelf::FlexEnd
                                                                               : a;
                if (a == AlignSelf::End || a == AlignSelf::FlexEnd) return free;
                if (a == AlignSelf::Center) return free / 2;
                return 0.f;
            };
            float fx = inner_w - outer_w, fy = inner_h - outer_h;
            return {bor.l + pad.l + (row ? justify_off(fx) : align_off(fx)),
                    bor.t + pad.t + (row ? align_off(fy) : justify_off(fy))};
        };
        place_absolute(c, cb, static_pos);
    }
}

void Tree::place_absolute(int c, const AbsoluteBlock& cb, const StaticPosition& static_pos) {
    const Node& cs = box(c).style;
    const float cb_w = cb.w, cb_h = cb.h;
    float l = res(cs.left, cb_w), r = res(cs.right, cb_w), t = res(cs.top, cb_h), bt = res(cs.bottom, cb_h);
    float ml = res0(cs.margin.left, cb_w), mr = res0(cs.margin.right, cb_w), mt = res0(cs.margin.top, cb_w),
          mb = res0(cs.margin.bottom, cb_w);
    float minw = res(cs.min_width, cb_w), maxw = res(cs.max_width, cb_w);
    float minh = res(cs.min_height, cb_h), maxh = res(cs.max_height, cb_h);
    const Edges cpb = pad_border(cs, cb_w);
    if (cs.aspect_ratio)
        transfer_limits(*cs.aspect_ratio, !defined(res(cs.width, cb_w)), !defined(res(cs.height, cb_h)),
                        cpb.h(), cpb.v(), minw, maxw, minh, maxh);
    float cw = clampf(res(cs.width, cb_w), minw, maxw), ch = clampf(res(cs.height, cb_h), minh, maxh);
    const bool w_given = defined(cw), h_given = defined(ch);
    AlignSelf self_x = justify_as_align(cs.justify_self), self_y = cs.align_self;
    float area_w = max0(cb_w - or0(l) - or0(r)), area_h = max0(cb_h - or0(t) - or0(bt));
    // Held by both insets, a size still auto fills the inset area (never
    // below zero; negative margins then widen it), unless the box aligns
    // itself. Asked to stretch, it does so before any ratio; else a given
    // size carries through the ratio first (no smaller than the padding and
    // border). What the ratio makes is left to the box's own layout, which
    // keeps its content minimum, as are given sizes.
    const bool stretch_x = self_x == AlignSelf::Stretch && !w_given && defined(l) && defined(r),
               stretch_y = self_y == AlignSelf::Stretch && !h_given && defined(t) && defined(bt);
    if (stretch_x) cw = clampf(max0(area_w - ml - mr), minw, maxw);
    if (stretch_y) ch = clampf(max0(area_h - mt - mb), minh, maxh);
    bool w_by_ratio = false, h_by_ratio = false;
    auto through_ratio = [&] {
        if (!cs.aspect_ratio) return;
        if (defined(cw) && !defined(ch)) {
            ch = clampf(std::max(cw, cpb.h()) / *cs.aspect_ratio, minh, maxh);
            h_by_ratio = true;
        }
        if (defined(ch) && !defined(cw)) {
            cw = clampf(std::max(ch, cpb.v()) * *cs.aspect_ratio, minw, maxw);
            w_by_ratio = true;
        }
    };
    through_ratio();
    auto fills = [](AlignSelf a) { return a == AlignSelf::Auto || a == AlignSelf::Stretch; };
    if (!defined(cw) && defined(l) && defined(r) && fills(self_x))
        cw = clampf(max0(area_w - ml - mr), minw, maxw);
    through_ratio();
    if (!defined(ch) && defined(t) && defined(bt) && fills(self_y))
        ch = clampf(max0(area_h - mt - mb), minh, maxh);
    through_ratio();
    Input q;
    q.known_w = w_by_ratio || w_given ? UNDEF : cw;
    q.known_h = h_by_ratio || h_given ? UNDEF : ch;
    // A width the ratio makes of the inset area's height is never below
    // the content's, and the height then follows the width (keeping its
    // own content minimum).
    if (w_by_ratio && !h_given && !stretch_y && defined(ch) && cs.min_width.is_auto() &&
        !is_scroll_container(cs.overflow.x) && !is_scroll_container(cs.overflow.y)) {
        Input m =
            item_input(UNDEF, ch, AvailableSpace::min_content(), AvailableSpace::definite(ch), cb_w, cb_h);
        m.content_only = true;
        q.known_w = std::max(cw, clampf(compute(c, m).w, UNDEF, maxw));
        q.known_h = UNDEF;
    } else if (w_given && h_by_ratio && defined(t) && defined(bt) && cs.min_width.is_auto() &&
               !is_scroll_container(cs.overflow.x) && !is_scroll_container(cs.overflow.y)) {
        // Held by both vertical insets, a given width whose height the
        // ratio makes is never below the content's either.
        Input m = item_input(UNDEF, UNDEF, AvailableSpace::min_content(), AvailableSpace::max_content(), cb_w,
                             cb_h);
        m.content_only = true;
        const float content_w = clampf(compute(c, m).w, UNDEF, maxw);
        if (content_w > cw) q.known_w = content_w;
    }
    q.parent_w = cb_w;
    q.parent_h = cb_h;
    q.avail_w = AvailableSpace::definite(max0(area_w - ml - mr));
    q.avail_h = AvailableSpace::definite(max0(area_h - mt - mb));
    q.perform = true;
    Output o = compute(c, q);
    // In a box held by both insets, auto margins take the free space
    // (two of them share it; across, they never go negative: the box then
    // starts); else the box aligns itself in the inset area.
    // A box aligned to the end or centre, or given any alignment of its
    // own, and too big for the inset area stays inside the inset area and
    // the block's bounds together where it fits, else starts at their
    // start. `lo`/`hi`: those bounds from the containing block's start.
    auto place = [](float free, bool auto_start, bool auto_end, bool across, AlignSelf a, float inset,
                    float area, float outer, float cb_lo, float cb_hi, AbsoluteBlock::Open open) {
        if (auto_start && auto_end) return across && free < 0 ? 0.f : free / 2;
        if (auto_start) return free;
        if (auto_end) return 0.f;
        float off = 0;
        if (a == AlignSelf::End || a == AlignSelf::FlexEnd)
            off = free;
        else if (a == AlignSelf::Center)
            off = free / 2;
        if (free < 0 && (off != 0 || a != AlignSelf::Auto)) {
            // a scroll container lets it run past the side its content overflows to
            float lo = open == AbsoluteBlock::Open::Start ? -INF : std::min(cb_lo, inset),
                  hi = open == AbsoluteBlock::Open::End ? INF : std::max(cb_hi, inset + area);
            off = std::max(std::min(off, hi - inset - outer), lo - inset);
        }
        return off;
    };
    if (defined(l) && defined(r))
        ml += place(area_w - o.w - ml - mr, cs.margin.left.is_auto(), cs.margin.right.is_auto(), true, self_x,
                    l, area_w, o.w + ml + mr, cb.lo_x, cb.hi_x, cb.open_x);
    if (defined(t) && defined(bt))
        mt += place(area_h - o.h - mt - mb, cs.margin.top.is_auto(), cs.margin.bottom.is_auto(), false,
                    self_y, t, area_h, o.h + mt + mb, cb.lo_y, cb.hi_y, cb.open_y);
    auto [sx, sy] = static_pos(o.w + ml + mr, o.h + mt + mb);
    Box& b = box(c);
    b.x = defined(l) ? cb.x + l + ml : defined(r) ? cb.x + cb_w - r - mr - o.w : sx + ml;
    b.y = defined(t) ? cb.y + t + mt : defined(bt) ? cb.y + cb_h - bt - mb - o.h : sy + mt;
}

// ------------------------------------------------------------ grid
//
// Track sizing follows the browser algorithm: initialise base sizes and
// growth limits, fit the items that span one track, then the spanning items
// by increasing span (base sizes first, then growth limits, with "infinitely
// growable" tracks), then the items that cross flexible tracks (space given
// to the fractions by their ratios); maximise towards the growth limits,
// expand the fractions, stretch auto tracks. Columns are sized, then rows,
// then both again once the rows are known. Percentage tracks and gaps of a
// size not known yet count as auto and 0 for the container's own size and
// resolve against it afterwards.

struct Track {
    GridTrack def;
    float base = 0;
    float limit = INF;
    float pos = 0;
    float planned = 0, inc = 0; // scratch of the space distribution
    bool touched = false;       // spanned by an item of the group being distributed
    bool growable = false;      // growth limit just set from infinite: may still grow without bound
    bool is_fr() const { return def.kind == GridTrack::Kind::Fr; }
    bool fixed() const { return def.kind == GridTrack::Kind::Px; }
    bool min_auto() const { return def.kind == GridTrack::Kind::Auto || is_fr(); }
    bool min_intrinsic() const { return !fixed(); }
    bool max_intrinsic() const { return !fixed() && !is_fr(); }
    bool max_max_content() const {
        return def.kind == GridTrack::Kind::Auto || def.kind == GridTrack::Kind::MaxContent;
    }
};

// The three sizes an item gives a track: the smallest it can be (its
// automatic minimum or min size), its min-content and its max-content size,
// all outer (margins included).
enum class Contribution : std::uint8_t { Minimum, MinContent, MaxContent };

struct GridItem {
    int id = -1;
    int row = 0, col = 0, row_span = 1, col_span = 1;
    float ml = 0, mr = 0, mt = 0, mb = 0;
    bool al = false, ar = false, at = false, ab = false;
    float area_w = 0, area_h = UNDEF; // the area's sizes; the height when known
    float rows_h = UNDEF;             // the area's height as the rows were first sized
    float w = 0, h = 0;
    float contrib[3] = {UNDEF, UNDEF, UNDEF};     // this pass's contributions, filled on demand
    float col_contrib[3] = {UNDEF, UNDEF, UNDEF}; // the column contributions last used
    bool crosses_fr = false;                      // along the axis being sized
    bool baseline_aligned = false;
    bool late_baseline = false;   // its height waits for the rows: aligned once placed
    float baseline = 0, shim = 0; // from the area's top; the offset that lines it up with its row
};

// How one axis of a grid is being sized: for layout, or as the grid's
// min-content or max-content size.
enum class GridSizing : std::uint8_t { Layout, MinContent, MaxContent };

namespace {

std::vector<Track> make_tracks(const std::vector<GridTrack>& explicit_tracks,
                               const std::vector<GridTrack>& auto_tracks, int count, float inner) {
    std::vector<Track> out(std::size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        GridTrack t = GridTrack::Auto();
        if (i < int(explicit_tracks.size()))
            t = explicit_tracks[std::size_t(i)];
        else if (!auto_tracks.empty())
            t = auto_tracks[std::size_t(i - int(explicit_tracks.size())) % auto_tracks.size()];
        if (t.kind == GridTrack::Kind::Percent) {
            if (defined(inner))
                t = GridTrack::Px(inner * t.value / 100.f);
            else
                t = GridTrack::Auto();
        }
        Track tr;
        tr.def = t;
        out[std::size_t(i)] = tr;
    }
    return out;
}

float sum_bases(const std::vector<Track>& tracks, float gap) {
    float v = tracks.empty() ? 0 : gap * float(tracks.size() - 1);
    for (const auto& t : tracks)
        v += t.base;
    return v;
}

// The size of one fraction for `space` over the tracks [start, start+span):
// fractions whose share is below their base size count as fixed.
float fr_size(const std::vector<Track>& tracks, int start, int span, float space) {
    std::vector<char> inflexible(std::size_t(span), 0);
    float hypo = 0;
    for (int guard = 0; guard <= span; ++guard) {
        float left = space, factors = 0;
        for (int k = 0; k < span; ++k) {
            const Track& t = tracks[std::size_t(start + k)];
            if (t.is_fr() && !inflexible[std::size_t(k)])
                factors += t.def.value;
            else
                left -= t.base;
        }
        hypo = max0(left) / std::max(factors, 1.f);
        bool changed = false;
        for (int k = 0; k < span; ++k) {
            const Track& t = tracks[std::size_t(start + k)];
            if (t.is_fr() && !inflexible[std::size_t(k)] && hypo * t.def.value < t.base) {
                inflexible[std::size_t(k)] = 1;
                changed = true;
            }
        }
        if (!changed) break;
    }
    return hypo;
}

// One axis of a grid being sized: its tracks, gap and items, and the
// function giving an item's contribution along it.
template <class Contrib> struct AxisSizer {
    std::vector<Track>& tracks;
    std::vector<GridItem>& items;
    bool cols;
    float gap;
    Contrib& contrib;

    int start(const GridItem& it) const { return cols ? it.col : it.row; }
    int span(const GridItem& it) const { return cols ? it.col_span : it.row_span; }
    Track& at(const GridItem& it, int k) const { return tracks[std::size_t(start(it) + k)]; }

    // Grows the base sizes (or growth limits) of the tracks `affected` picks
    // so that each of `group`'s items gets its contribution `kind`; the
    // space beyond the tracks' limits goes to those `beyond` picks.
    template <class Pick, class Beyond>
    void distribute(const std::vector<GridItem*>& group, bool limits, Contribution kind, Pick&& affected,
                    Beyond&& beyond) {
        for (auto& t : tracks)
            t.planned = 0, t.touched = false;
        for (GridItem* it : group) {
            const int n = span(*it);
            float have = gap * float(n - 1);
            int count = 0;
            for (int k = 0; k < n; ++k) {
                Track& t = at(*it, k);
                have += limits && t.limit != INF ? t.limit : t.base;
                t.inc = 0;
                count += affected(t);
            }
            if (count == 0) continue;
            for (int k = 0; k < n; ++k)
                at(*it, k).touched |= affected(at(*it, k));
            float extra = contrib(*it, kind) - have;
            if (!(extra > 0)) continue;
            auto size_of = [&](const Track& t) { return limits && t.limit != INF ? t.limit : t.base; };
            auto cap = [&](const Track& t) { return limits ? (t.growable ? INF : t.limit) : t.limit; };
            // equally, up to each track's limit
            for (int guard = 0; guard <= n && extra > 1e-4f; ++guard) {
                int open = 0;
                for (int k = 0; k < n; ++k) {
                    Track& t = at(*it, k);
                    if (affected(t) && size_of(t) + t.inc < cap(t)) ++open;
                }
                if (open == 0) break;
                float share = extra / float(open);
                for (int k = 0; k < n; ++k) {
                    Track& t = at(*it, k);
                    if (!affected(t) || !(size_of(t) + t.inc < cap(t))) continue;
                    float g = std::min(share, cap(t) - size_of(t) - t.inc);
                    t.inc += g;
                    extra -= g;
                }
            }
            // then beyond the limits
            if (extra > 1e-4f) {
                int targets = 0;
                for (int k = 0; k < n; ++k)
                    targets += affected(at(*it, k)) && beyond(at(*it, k));
                for (int k = 0; k < n; ++k) {
                    Track& t = at(*it, k);
                    if (affected(t) && (targets == 0 || beyond(t)))
                        t.inc += extra / float(targets ? targets : count);
                }
            }
            for (int k = 0; k < n; ++k) {
                Track& t = at(*it, k);
                if (affected(t)) t.planned = std::max(t.planned, t.inc);
            }
        }
        // an infinite growth limit becomes finite once an item spans it
        for (auto& t : tracks) {
            if (!t.touched) continue;
            if (!limits)
                t.base += t.planned;
            else if (t.limit == INF)
                t.limit = t.base + t.planned;
            else
                t.limit += t.planned;
        }
    }

    // Items crossing a fraction give their extra space to the fractions
    // alone, by their ratios (beyond a total of one, equally).
    void distribute_fr(const std::vector<GridItem*>& group, Contribution kind) {
        for (auto& t : tracks)
            t.planned = 0;
        for (GridItem* it : group) {
            const int n = span(*it);
            float have = gap * float(n - 1), factors = 0;
            int count = 0;
            for (int k = 0; k < n; ++k) {
                const Track& t = at(*it, k);
                have += t.base;
                if (t.is_fr()) factors += t.def.value, ++count;
            }
            float extra = contrib(*it, kind) - have;
            if (!(extra > 0) || count == 0) continue;
            for (int k = 0; k < n; ++k) {
                Track& t = at(*it, k);
                if (!t.is_fr()) continue;
                float inc = factors >= 1  ? extra * t.def.value / factors
                            : factors > 0 ? extra * t.def.value + extra * (1 - factors) / float(count)
                                          : extra / float(count);
                t.planned = std::max(t.planned, inc);
            }
        }
        for (auto& t : tracks)
            t.base += t.planned;
    }

    void fit_single_span_items() {
        for (auto& it : items) {
            if (span(it) != 1) continue;
            Track& t = at(it, 0);
            if (t.fixed() || t.is_fr()) continue;
            float mn = 0;
            switch (t.def.kind) {
            case GridTrack::Kind::MinContent:
                mn = contrib(it, Contribution::MinContent);
                break;
            case GridTrack::Kind::MaxContent:
                mn = contrib(it, Contribution::MaxContent);
                break;
            default:
                mn = contrib(it, Contribution::Minimum);
                break;
            }
            t.base = std::max(t.base, mn);
            float mx = t.def.kind == GridTrack::Kind::MinContent ? contrib(it, Contribution::MinContent)
                                                                 : contrib(it, Contribution::MaxContent);
            t.limit = t.limit == INF ? mx : std::max(t.limit, mx);
        }
        for (auto& t : tracks)
            if (t.limit != INF && t.limit < t.base) t.limit = t.base;
    }

    void fit_spanning_items() {
        int longest = 1;
        for (auto& it : items)
            longest = std::max(longest, span(it));
        const Contribution least = Contribution::Minimum;
        for (int n = 2; n <= longest; ++n) {
            std::vector<GridItem*> group;
            for (auto& it : items)
                if (span(it) == n && !it.crosses_fr) group.push_back(&it);
            if (group.empty()) continue;
            auto intrinsic_max = [](const Track& t) { return t.max_intrinsic(); };
            auto max_content_max = [](const Track& t) { return t.max_max_content(); };
            distribute(
                group, false, least, [](const Track& t) { return t.min_intrinsic(); }, intrinsic_max);
            distribute(
                group, false, Contribution::MinContent,
                [](const Track& t) {
                    return t.def.kind == GridTrack::Kind::MinContent ||
                           t.def.kind == GridTrack::Kind::MaxContent;
                },
                intrinsic_max);
            // Only max-content minimums take the max-content contributions, even
            // while the grid is measured for its max-content size: auto minimums
            // of a spanned track stay at what the minimum contributions gave them.
            distribute(
                group, false, Contribution::MaxContent,
                [](const Track& t) { return t.def.kind == GridTrack::Kind::MaxContent; }, max_content_max);
            for (auto& t : tracks)
                if (t.limit != INF && t.limit < t.base) t.limit = t.base;
            std::vector<char> was_inf(tracks.size());
            for (std::size_t i = 0; i < tracks.size(); ++i)
                was_inf[i] = tracks[i].limit == INF;
            distribute(group, true, Contribution::MinContent, intrinsic_max,
                       [](const Track&) { return true; });
            for (std::size_t i = 0; i < tracks.size(); ++i)
                tracks[i].growable = was_inf[i] && tracks[i].limit != INF;
            distribute(group, true, Contribution::MaxContent, max_content_max,
                       [](const Track&) { return true; });
            for (auto& t : tracks)
                t.growable = false;
        }
        std::vector<GridItem*> crossing;
        for (auto& it : items)
            if (it.crosses_fr) crossing.push_back(&it);
        if (!crossing.empty()) {
            distribute_fr(crossing, least);
        }
        for (auto& t : tracks)
            if (t.limit == INF || t.limit < t.base) t.limit = t.base;
    }
};

} // namespace

// One grid container being laid out: inner sizes, gaps, items and tracks.
struct GridState {
    const Node* style = nullptr;
    const OwnBox* own = nullptr;
    float kw = UNDEF, kh = UNDEF;
    float inner_w = UNDEF, inner_h = UNDEF;
    float used_w = UNDEF, used_h = UNDEF; // the inner sizes once the tracks are sized
    float placed_h = UNDEF;               // the inner height given, definite or not
    // The minimum inner sizes auto tracks stretch to while a size is not known.
    float stretch_w = UNDEF, stretch_h = UNDEF;
    float gap_w = 0, gap_h = 0;
    GridSizing sizing_w = GridSizing::Layout, sizing_h = GridSizing::Layout;
    int ncols = 0, nrows = 0;
    std::vector<GridItem> items;
    std::vector<Track> cols, rows;
    float cols_start = 0, rows_start = 0; // the first line's offset, where content distribution put it
    std::vector<float> row_baselines;     // per row, the lowest baseline of its aligned items
};

namespace {

// Sizes one axis's tracks: intrinsic sizes, maximising, fractions and
// stretching of auto tracks. `inner` is the content size when known;
// `min_inner`/`max_inner` the container's limits on it; `stretch_min` the
// definite minimum auto tracks stretch to when `inner` is not known.
template <class Contrib>
void size_tracks(std::vector<Track>& tracks, std::vector<GridItem>& items, bool cols, float inner, float gap,
                 GridSizing sizing, JustifyContent justify, float min_inner, float max_inner,
                 float stretch_min, Contrib&& contrib) {
    for (auto& t : tracks) {
        t.base = t.fixed() ? t.def.value : 0;
        t.limit = t.fixed() ? t.def.value : INF;
        t.growable = false;
    }
    for (auto& it : items) {
        for (auto& c : it.contrib)
            c = UNDEF;
        int st = cols ? it.col : it.row, sp = cols ? it.col_span : it.row_span;
        it.crosses_fr = false;
        for (int k = st; k < st + sp; ++k)
            it.crosses_fr |= tracks[std::size_t(k)].is_fr();
    }
    AxisSizer<Contrib> ax{tracks, items, cols, gap, contrib};
    ax.fit_single_span_items();
    ax.fit_spanning_items();

    const float gaps = tracks.empty() ? 0 : gap * float(tracks.size() - 1);
    // maximise: grow the tracks towards their growth limits
    float room = defined(inner)                     ? inner
                 : sizing == GridSizing::MinContent ? 0
                 : defined(max_inner)               ? max_inner
                                                    : INF;
    if (room == INF) {
        for (auto& t : tracks)
            t.base = std::max(t.base, t.limit);
    } else {
        float free = room - sum_bases(tracks, gap);
        for (int guard = 0; guard <= int(tracks.size()) && free > 1e-4f; ++guard) {
            int n = 0;
            for (auto& t : tracks)
                if (t.limit > t.base) ++n;
            if (n == 0) break;
            float each = free / float(n);
            for (auto& t : tracks)
                if (t.limit > t.base) {
                    float g = std::min(each, t.limit - t.base);
                    t.base += g;
                    free -= g;
                }
        }
    }
    // fractions
    bool any_fr = false;
    for (auto& t : tracks)
        any_fr |= t.is_fr();
    if (any_fr && sizing != GridSizing::MinContent) {
        const int n = int(tracks.size());
        float fr = 0;
        if (defined(inner)) {
            fr = fr_size(tracks, 0, n, inner - gaps);
        } else {
            for (auto& t : tracks)
                if (t.is_fr()) fr = std::max(fr, t.def.value > 1 ? t.base / t.def.value : t.base);
            for (auto& it : items) {
                if (!it.crosses_fr) continue;
                int st = cols ? it.col : it.row, sp = cols ? it.col_span : it.row_span;
                fr = std::max(
                    fr, fr_size(tracks, st, sp, contrib(it, Contribution::MaxContent) - gap * float(sp - 1)));
            }
            float total = gaps;
            for (auto& t : tracks)
                total += t.is_fr() ? std::max(t.base, fr * t.def.value) : t.base;
            if (defined(min_inner) && total < min_inner)
                fr = fr_size(tracks, 0, n, min_inner - gaps);
            else if (defined(max_inner) && total > max_inner)
                fr = fr_size(tracks, 0, n, max_inner - gaps);
        }
        for (auto& t : tracks)
            if (t.is_fr()) t.base = std::max(t.base, fr * t.def.value);
    }
    // stretch auto tracks over what is left
    if ((sizing == GridSizing::Layout || defined(stretch_min)) &&
        (justify == JustifyContent::Default || justify == JustifyContent::Stretch)) {
        float size = defined(inner) ? inner : stretch_min;
        if (defined(size)) {
            float free = size - sum_bases(tracks, gap);
            int n = 0;
            for (auto& t : tracks)
                n += t.def.kind == GridTrack::Kind::Auto;
            if (free > 0 && n > 0)
                for (auto& t : tracks)
                    if (t.def.kind == GridTrack::Kind::Auto) t.base += free / float(n);
        }
    }
}

// `twice`: the space between the tracks is shared out, kept, and what is
// left shared out again, as a browser does for the rows of a grid with a
// ratio (whatever sets its height) and no percentage rows or row gap.
// Returns where the first line lies, tracks or not.
float position_tracks(std::vector<Track>& tracks, float inner, float gap, JustifyContent j,
                      bool twice = false) {
    float start = 0, between = 0;
    if (defined(inner)) {
        const float free = inner - sum_bases(tracks, gap);
        distribute(j, free, tracks.size(), start, between);
        if (twice && between > 0 && !tracks.empty()) {
            float again = 0;
            distribute(j, free - between * float(tracks.size() - 1), tracks.size(), start, again);
            between += again;
        }
    }
    float pos = start;
    for (auto& t : tracks) {
        t.pos = pos;
        pos += t.base + gap + between;
    }
    return start;
}

// Places the items in the grid: explicit lines first, then items fixed on
// the flow's major axis, then sparse auto placement in flow order; gives
// the number of columns and rows.
void place_grid_items(const Node& s, std::vector<GridItem>& items, int& ncols, int& nrows) {
    const bool flow_row = s.grid_auto_flow == GridAutoFlow::Row;
    int minor_explicit = int(flow_row ? s.grid_template_columns.size() : s.grid_template_rows.size());
    int minor_count = std::max(minor_explicit, 1);
    for (auto& it : items) {
        int ms = flow_row ? it.col : it.row, sp = flow_row ? it.col_span : it.row_span;
        minor_count = std::max(minor_count, (ms >= 0 ? ms : 0) + sp);
    }
    std::vector<std::vector<char>> used; // [major][minor]
    // `grow`: the area may reach past the last minor track (adding tracks)
    auto fits = [&](int major, int minor, int major_span, int minor_span, bool grow = false) {
        if (!grow && minor + minor_span > minor_count) return false;
        for (int a = major; a < major + major_span; ++a) {
            if (a >= int(used.size())) continue;
            for (int b = minor; b < std::min(minor + minor_span, minor_count); ++b)
                if (used[std::size_t(a)][std::size_t(b)]) return false;
        }
        return true;
    };
    auto occupy = [&](int major, int minor, int major_span, int minor_span) {
        while (int(used.size()) < major + major_span)
            used.emplace_back(std::size_t(minor_count), 0);
        for (int a = major; a < major + major_span; ++a)
            for (int b = minor; b < minor + minor_span; ++b)
                used[std::size_t(a)][std::size_t(b)] = 1;
    };
    auto major_of = [&](GridItem& it) -> int& { return flow_row ? it.row : it.col; };
    auto minor_of = [&](GridItem& it) -> int& { return flow_row ? it.col : it.row; };
    auto major_span = [&](GridItem& it) { return flow_row ? it.row_span : it.col_span; };
    auto minor_span = [&](GridItem& it) { return flow_row ? it.col_span : it.row_span; };
    for (auto& it : items)
        if (major_of(it) >= 0 && minor_of(it) >= 0)
            occupy(major_of(it), minor_of(it), major_span(it), minor_span(it));
    // Items locked to a major track go after those placed there before,
    // adding minor tracks when the explicit ones are full.
    std::vector<int> cursor;
    for (auto& it : items) {
        if (!(major_of(it) >= 0 && minor_of(it) < 0)) continue;
        const int m = major_of(it);
        if (int(cursor.size()) <= m) cursor.resize(std::size_t(m + 1), 0);
        int b = cursor[std::size_t(m)];
        while (!fits(m, b, major_span(it), minor_span(it), true))
            ++b;
        if (b + minor_span(it) > minor_count) {
            minor_count = b + minor_span(it);
            for (auto& u : used)
                u.resize(std::size_t(minor_count), 0);
        }
        minor_of(it) = b;
        cursor[std::size_t(m)] = b + minor_span(it);
        occupy(m, b, major_span(it), minor_span(it));
    }
    int cur_major = 0, cur_minor = 0;
    for (auto& it : items) {
        if (major_of(it) >= 0) continue;
        int ms = minor_span(it);
        if (minor_of(it) >= 0) {
            if (minor_of(it) < cur_minor) ++cur_major;
            cur_minor = minor_of(it);
            while (!fits(cur_major, cur_minor, major_span(it), ms))
                ++cur_major;
        } else {
            for (int guard = 0; guard < 1000000; ++guard) {
                if (cur_minor + ms > minor_count) {
                    ++cur_major;
                    cur_minor = 0;
                    continue;
                }
                if (fits(cur_major, cur_minor, major_span(it), ms)) break;
                ++cur_minor;
            }
        }
        major_of(it) = cur_major;
        minor_of(it) = cur_minor;
        occupy(cur_major, cur_minor, major_span(it), ms);
        cur_minor += ms;
    }
    int major_explicit = int(flow_row ? s.grid_template_rows.size() : s.grid_template_columns.size());
    int major_count = std::max(major_explicit, int(used.size()));
    ncols = flow_row ? minor_count : major_count;
    nrows = flow_row ? major_count : minor_count;
    if (s.grid_template_columns.empty() && ncols == 1 && items.empty()) ncols = 0;
    if (s.grid_template_rows.empty() && nrows == 1 && items.empty()) nrows = 0;
}

// The size of the area over tracks [start, start+span) once they are placed.
float span_area(const std::vector<Track>& t, int start, int span) {
    const Track& last = t[std::size_t(start + span - 1)];
    return last.pos + last.base - t[std::size_t(start)].pos;
}

// The same before placing, when every track it spans has a fixed size.
float fixed_area(const std::vector<Track>& t, int start, int span, float gap) {
    float v = gap * float(span - 1);
    for (int k = start; k < start + span; ++k) {
        if (!t[std::size_t(k)].fixed()) return UNDEF;
        v += t[std::size_t(k)].def.value;
    }
    return v;
}

// The size of tracks [start, start+span) once sized, before placing.
float fixed_or_sized_area(const std::vector<Track>& t, int start, int span, float gap) {
    float v = gap * float(span - 1);
    for (int k = start; k < start + span; ++k)
        v += t[std::size_t(k)].base;
    return v;
}

bool justify_normal(const Node& grid, const Node& cs) {
    return cs.justify_self == JustifySelf::Auto && grid.justify_items == JustifyItems::Default;
}

// Whether an item's height fills its area: normal alignment stretches a box
// unless it has a ratio, an explicit stretch does either way; auto margins
// and a given height keep it.
bool stretches_vertically(const Node& grid, const Node& cs, const GridItem& it) {
    const bool normal = cs.align_self == AlignSelf::Auto && grid.align_items == AlignItems::Default;
    return item_align(grid, cs, false) == AlignSelf::Stretch && !it.at && !it.ab && cs.height.is_auto() &&
           !(cs.aspect_ratio && normal);
}

} // namespace

// Sizes and positions the columns from the items' width contributions;
// fixes the used inner width when it was not given.
void Tree::grid_columns(GridState& g) {
    const Node& s = *g.style;
    auto size_of = [&](GridItem& it, bool min_content) {
        const Node& cs = box(it.id).style;
        const float pb = pad_border(cs, UNDEF).h();
        float sw = res(cs.width, UNDEF);
        if (defined(sw)) return std::max(clampf(sw, res(cs.min_width, UNDEF), res(cs.max_width, UNDEF)), pb);
        // Under normal or stretch alignment a known row makes the item's height
        // (less its margins; percentages of a width not known yet are 0).
        const float mv = res0(cs.margin.top, UNDEF) + res0(cs.margin.bottom, UNDEF);
        float kh = UNDEF;
        bool vstretch = item_align(s, cs, false) == AlignSelf::Stretch && !it.at && !it.ab &&
                        cs.height.is_auto() && defined(it.area_h);
        if (vstretch)
            kh = std::max(
                clampf(max0(it.area_h - mv), res(cs.min_height, it.area_h), res(cs.max_height, it.area_h)),
                pad_border(cs, UNDEF).v());
        AvailableSpace ah = defined(it.area_h) ? AvailableSpace::definite(max0(it.area_h - mv))
                                               : AvailableSpace::max_content();
        float v = compute(it.id, item_input(UNDEF, kh,
                                            min_content ? AvailableSpace::min_content()
                                                        : AvailableSpace::max_content(),
                                            ah, UNDEF, it.area_h))
                      .w;
        // a width made by the ratio from that height is never below the content's
        if (cs.aspect_ratio && defined(kh) && cs.min_width.is_auto() && !is_scroll_container(cs.overflow.x)) {
            Input q = item_input(UNDEF, kh, AvailableSpace::min_content(), ah, UNDEF, it.area_h);
            q.content_only = true;
            v = std::max(v, compute(it.id, q).w);
        }
        return std::max(clampf(v, res(cs.min_width, UNDEF), res(cs.max_width, UNDEF)), pb);
    };
    auto contrib = [&](GridItem& it, Contribution kind) {
        float& slot = it.contrib[int(kind)];
        if (defined(slot)) return slot;
        const Node& cs = box(it.id).style;
        const float m = res0(cs.margin.left, UNDEF) + res0(cs.margin.right, UNDEF);
        if (kind == Contribution::Minimum && !defined(res(cs.width, UNDEF))) {
            const float pb = pad_border(cs, UNDEF).h();
            if (!cs.min_width.is_auto())
                slot = std::max(or0(res(cs.min_width, UNDEF)), pb) + m;
            else if (is_scroll_container(cs.overflow.x) || (it.col_span > 1 && it.crosses_fr))
                slot = pb + m;
            else
                slot = size_of(it, true) + m;
        } else {
            slot = size_of(it, kind != Contribution::MaxContent) + m;
        }
        return slot;
    };
    const OwnBox& own = *g.own;
    float min_inner = defined(own.minw) ? max0(own.minw - own.pbw) : UNDEF;
    float max_inner = defined(own.maxw) ? max0(own.maxw - own.pbw) : UNDEF;
    size_tracks(g.cols, g.items, true, g.inner_w, g.gap_w, g.sizing_w, s.justify_content, min_inner,
                max_inner, g.stretch_w, contrib);
    g.used_w = g.inner_w;
    if (!defined(g.used_w))
        g.used_w = max0(clampf(sum_bases(g.cols, g.gap_w) + own.pbw, own.minw, own.maxw) - own.pbw);
    g.cols_start = position_tracks(g.cols, g.used_w, g.gap_w, s.justify_content);
}

// Each item's width within its column area (given, stretched, through its
// ratio, or by content), and its margins against the area's width.
void Tree::grid_item_widths(GridState& g) {
    const Node& s = *g.style;
    for (auto& it : g.items) {
        const Node& cs = box(it.id).style;
        it.area_w = span_area(g.cols, it.col, it.col_span);
        const float aw = it.area_w;
        it.ml = res0(cs.margin.left, aw), it.mr = res0(cs.margin.right, aw);
        it.mt = res0(cs.margin.top, aw), it.mb = res0(cs.margin.bottom, aw);
        const Edges pb = pad_border(cs, aw);
        float minw = res(cs.min_width, aw), maxw = res(cs.max_width, aw);
        float minh = res(cs.min_height, it.area_h), maxh = res(cs.max_height, it.area_h);
        float sw = clampf(res(cs.width, aw), minw, maxw);
        float sh = clampf(res(cs.height, it.area_h), minh, maxh);
        // The height a known area gives the item to size its content by
        // (a box with a ratio too, though it is not stretched in the end).
        bool fills = defined(it.area_h) && item_align(s, cs, false) == AlignSelf::Stretch && !it.at &&
                     !it.ab && cs.height.is_auto();
        float stretched_h =
            fills ? std::max(clampf(max0(it.area_h - it.mt - it.mb), minh, maxh), pb.v()) : UNDEF;
        // Under normal justification a ratio makes the width from a height
        // that is given or explicitly stretched.
        float ratio_h = defined(sh)                                             ? std::max(sh, pb.v())
                        : defined(it.area_h) && stretches_vertically(s, cs, it) ? stretched_h
                                                                                : UNDEF;
        float avail = max0(aw - it.ml - it.mr);
        if (defined(sw)) {
            it.w = std::max(sw, pb.h());
        } else if (cs.aspect_ratio && justify_normal(s, cs) && defined(ratio_h)) {
            it.w = compute(it.id, item_input(UNDEF, ratio_h, AvailableSpace::definite(avail),
                                             AvailableSpace::definite(ratio_h), aw, it.area_h))
                       .w;
        } else if (justify_of(s, cs) == JustifySelf::Stretch && !it.al && !it.ar) {
            // a ratio carries the height's limits (and padding) over to the
            // width; an explicit stretch takes none from it, only its own
            if (cs.aspect_ratio && justify_normal(s, cs))
                transfer_limits(*cs.aspect_ratio, true, !defined(sh), pb.h(), pb.v(), minw, maxw, minh, maxh);
            it.w = std::max(clampf(avail, minw, maxw), pb.h());
        } else if (cs.aspect_ratio && defined(stretched_h) && cs.align_self == AlignSelf::Auto &&
                   s.align_items == AlignItems::Default) {
            // Not stretched across, a box with a ratio and normal alignment
            // takes its width from the height of its area through the ratio,
            // whatever its content's width (its height still grows to its content).
            it.w = std::max(clampf(stretched_h * *cs.aspect_ratio, minw, maxw), pb.h());
        } else {
            it.w = compute(it.id, item_input(UNDEF, stretched_h, AvailableSpace::definite(avail),
                                             defined(it.area_h)
                                                 ? AvailableSpace::definite(max0(it.area_h - it.mt - it.mb))
                                                 : AvailableSpace::max_content(),
                                             aw, it.area_h))
                       .w;
        }
    }
}

// Sizes and positions the rows from the items' heights at their widths.
// A height not given is first found with percentage rows and gaps as auto
// and 0; they then resolve against it and the rows are sized again.
void Tree::grid_rows(GridState& g) {
    const Node& s = *g.style;
    const OwnBox& own = *g.own;
    auto size_of = [&](GridItem& it) {
        const Node& cs = box(it.id).style;
        const float pb = pad_border(cs, it.area_w).v();
        float ph = it.area_h;
        float minh = res(cs.min_height, ph), maxh = res(cs.max_height, ph);
        float sh = res(cs.height, ph);
        if (defined(sh)) return std::max(clampf(sh, minh, maxh), pb);
        AvailableSpace ah =
            defined(ph) ? AvailableSpace::definite(max0(ph - it.mt - it.mb)) : AvailableSpace::max_content();
        float v =
            compute(it.id, item_input(it.w, UNDEF, AvailableSpace::definite(it.w), ah, it.area_w, ph)).h;
        return std::max(clampf(v, minh, maxh), pb);
    };
    auto contrib = [&](GridItem& it, Contribution kind) {
        float& slot = it.contrib[int(kind)];
        if (defined(slot)) return slot;
        const Node& cs = box(it.id).style;
        const float m = it.mt + it.mb + it.shim;
        if (kind == Contribution::Minimum && !defined(res(cs.height, it.area_h))) {
            const float pb = pad_border(cs, it.area_w).v();
            if (!cs.min_height.is_auto())
                slot = std::max(or0(res(cs.min_height, it.area_h)), pb) + m;
            else if (is_scroll_container(cs.overflow.y) || (it.row_span > 1 && it.crosses_fr))
                slot = pb + m;
            else
                slot = size_of(it) + m;
        } else {
            slot = size_of(it) + m;
        }
        return slot;
    };
    const JustifyContent align_c = content_as_justify(s.align_content);
    const float min_inner = defined(own.minh) ? max0(own.minh - own.pbh) : UNDEF;
    const float max_inner = defined(own.maxh) ? max0(own.maxh - own.pbh) : UNDEF;
    auto size_at = [&](float inner) {
        g.rows = make_tracks(s.grid_template_rows, s.grid_auto_rows, g.nrows, inner);
        g.gap_h = max0(or0(res(s.row_gap, inner)));
        // percentages of the item's height resolve against fixed rows only
        // the widths the items have while the rows are not known
        for (auto& it : g.items)
            it.area_h = fixed_area(g.rows, it.row, it.row_span, g.gap_h);
        grid_item_widths(g);
        grid_baselines(g);
        size_tracks(g.rows, g.items, false, inner, g.gap_h, GridSizing::Layout, align_c, min_inner, max_inner,
                    g.stretch_h, contrib);
    };
    g.used_h = g.inner_h;
    bool again = true;
    auto has_percent = [](const std::vector<GridTrack>& t) {
        return std::any_of(t.begin(), t.end(),
                           [](const GridTrack& k) { return k.kind == GridTrack::Kind::Percent; });
    };
    const bool percent_rows = s.row_gap.kind == Val::Kind::Percent || has_percent(s.grid_template_rows) ||
                              has_percent(s.grid_auto_rows);
    if (!defined(g.used_h)) {
        size_at(UNDEF);
        for (auto& it : g.items)
            it.rows_h = fixed_or_sized_area(g.rows, it.row, it.row_span, g.gap_h);
        const float content = sum_bases(g.rows, g.gap_h);
        g.used_h =
            defined(g.placed_h) ? g.placed_h : max0(clampf(content + own.pbh, own.minh, own.maxh) - own.pbh);
        // Sized again at the height found only if that can change a row:
        // fractions of a total below one share that height otherwise than
        // they made it.
        again = g.used_h != content || percent_rows ||
                std::any_of(g.rows.begin(), g.rows.end(), [](const Track& t) { return t.is_fr(); });
    }
    // Measuring the grid's own width, its height is not known yet.
    if (again && (defined(g.inner_h) || g.sizing_w == GridSizing::Layout)) size_at(g.used_h);
    g.rows_start = position_tracks(g.rows, g.used_h, g.gap_h, align_c, s.aspect_ratio && !percent_rows);
    for (auto& it : g.items) {
        it.area_h = span_area(g.rows, it.row, it.row_span);
        if (defined(g.inner_h)) it.rows_h = it.area_h;
    }
    grid_item_widths(g);
}

// Items aligned by their baselines share them with the others that start in
// the same row: each is shifted down by how far its baseline (its bottom
// when it has none) lies above the lowest, and contributes that to its rows.
void Tree::grid_baselines(GridState& g) {
    const Node& s = *g.style;
    auto has_content = [&](int id) {
        const auto& kids = box(id).children;
        return std::any_of(kids.begin(), kids.end(), [&](int c) {
            const Node& k = box(c).style;
            return k.display != Display::None && k.position_type != PositionType::Absolute;
        });
    };
    std::vector<float>& lowest = g.row_baselines;
    lowest.assign(std::size_t(g.nrows), -INF);
    bool any = false;
    for (auto& it : g.items) {
        const Node& cs = box(it.id).style;
        it.shim = 0;
        // An item whose height depends on the rows takes part with the
        // baseline of its content height while they are sized, and is lined
        // up again by that of its final height once placed; without content
        // to give it a baseline it stays out (it starts).
        const bool pct = cs.height.kind == Val::Kind::Percent || cs.min_height.kind == Val::Kind::Percent ||
                         cs.max_height.kind == Val::Kind::Percent;
        const bool by_rows = pct && !defined(it.area_h);
        it.baseline_aligned = (cs.align_self == AlignSelf::Baseline ||
                               (cs.align_self == AlignSelf::Auto && s.align_items == AlignItems::Baseline)) &&
                              !it.at && !it.ab && (!by_rows || has_content(it.id));
        it.late_baseline = it.baseline_aligned && by_rows;
        if (!it.baseline_aligned) continue;
        any = true;
        // laid out, as only a layout finds the item's own baseline
        Input q = item_input(it.w, UNDEF, AvailableSpace::definite(it.w), AvailableSpace::max_content(),
                             it.area_w, it.area_h);
        q.perform = true;
        Output o = compute(it.id, q);
        it.baseline = it.mt + (defined(o.baseline) ? o.baseline : o.h);
        lowest[std::size_t(it.row)] = std::max(lowest[std::size_t(it.row)], it.baseline);
    }
    if (!any) return;
    for (auto& it : g.items)
        if (it.baseline_aligned) it.shim = lowest[std::size_t(it.row)] - it.baseline;
}

// Lays every item out in its area, aligned by its margins or by
// justify-self and align-self; returns the grid's baseline, taken from the
// first row that holds any item (empty rows before it do not count).
float Tree::grid_place_items(GridState& g) {
    const Node& s = *g.style;
    const OwnBox& own = *g.own;
    // The height an item is laid out at in its area, and whether it is definite.
    auto area_input = [&](const GridItem& it) {
        const Node& cs = box(it.id).style;
        const Edges pb = pad_border(cs, it.area_w);
        float minh = res(cs.min_height, it.area_h), maxh = res(cs.max_height, it.area_h);
        float sh = clampf(res(cs.height, it.area_h), minh, maxh);
        bool vstretch = stretches_vertically(s, cs, it);
        float ih;
        bool definite = true;
        if (defined(sh))
            ih = std::max(sh, pb.v());
        else if (vstretch)
            ih = std::max(clampf(max0(it.area_h - it.mt - it.mb), minh, maxh), pb.v());
        else {
            // by content, or through the ratio and never below the content;
            // percentages inside resolve against the ratio's height, not the content's
            ih = compute(it.id, item_input(it.w, UNDEF, AvailableSpace::definite(it.w),
                                           AvailableSpace::definite(it.area_h), it.area_w, it.area_h))
                     .h;
            definite = false;
        }
        Input q = item_input(it.w, ih, AvailableSpace::definite(it.w), AvailableSpace::definite(ih),
                             it.area_w, it.area_h);
        q.indefinite_h = !definite;
        q.perform = true;
        return q;
    };
    // Items whose height waited for the rows are lined up by the baseline
    // of their final size: a lower one moves the row's other aligned items
    // down.
    std::vector<float>& lowest = g.row_baselines;
    std::fill(lowest.begin(), lowest.end(), -INF);
    for (const auto& it : g.items)
        if (it.baseline_aligned && !it.late_baseline)
            lowest[std::size_t(it.row)] = std::max(lowest[std::size_t(it.row)], it.baseline);
    for (auto& it : g.items) {
        if (!it.late_baseline) continue;
        Output o = compute(it.id, area_input(it));
        it.baseline = it.mt + (defined(o.baseline) ? o.baseline : o.h);
        lowest[std::size_t(it.row)] = std::max(lowest[std::size_t(it.row)], it.baseline);
    }
    for (auto& it : g.items)
        if (it.baseline_aligned) it.shim = lowest[std::size_t(it.row)] - it.baseline;

    float baseline = UNDEF;
    // The grid's baseline: of the first row that holds items, the items
    // aligned by baseline share theirs; without any, the first column's item.
    const GridItem* first = nullptr;
    auto before = [](const GridItem& a, const GridItem& b) {
        if (a.row != b.row) return a.row < b.row;
        if (a.baseline_aligned != b.baseline_aligned) return a.baseline_aligned;
        return a.col < b.col;
    };
    for (const auto& it : g.items)
        if (!first || before(it, *first)) first = &it;
    for (auto& it : g.items) {
        const Node& cs = box(it.id).style;
        float area_x = g.cols[std::size_t(it.col)].pos, area_y = g.rows[std::size_t(it.row)].pos;
        AlignSelf a = item_align(s, cs, false);
        const Input q = area_input(it);
        const float ih = q.known_h;
        float fx = it.area_w - it.w - it.ml - it.mr, fy = it.area_h - ih - it.mt - it.mb;
        float ox = 0, oy = 0;
        // auto margins take positive free space; with none they are 0
        if (it.al || it.ar) {
            ox = fx <= 0 ? 0 : (it.al && it.ar) ? fx / 2 : it.al ? fx : 0;
        } else {
            JustifySelf j = justify_of(s, cs);
            ox = j == JustifySelf::End ? fx : j == JustifySelf::Center ? fx / 2 : 0;
        }
        if (it.at || it.ab)
            oy = fy <= 0 ? 0 : (it.at && it.ab) ? fy / 2 : it.at ? fy : 0;
        else
            oy = it.baseline_aligned                                ? it.shim
                 : (a == AlignSelf::End || a == AlignSelf::FlexEnd) ? fy
                 : a == AlignSelf::Center                           ? fy / 2
                                                                    : 0;
        float x = own.bor.l + own.pad.l + area_x + ox + it.ml,
              y = own.bor.t + own.pad.t + area_y + oy + it.mt;
        const float static_y = y; // baselines are of where layout put the item
        offset_relative(cs, it.area_w, it.area_h, x, y);
        Output o = compute(it.id, q);
        Box& cb = box(it.id);
        cb.x = x;
        cb.y = y;
        if (&it == first) baseline = static_y + (defined(o.baseline) ? o.baseline : o.h);
    }
    return baseline;
}

// The containing block of each absolute child: the padding box, narrowed to
// the lines its grid-column and grid-row name where those lines exist
// (auto or missing lines are the padding edges).
std::vector<GridArea> Tree::grid_absolute_areas(const GridState& g, int id) {
    const OwnBox& own = *g.own;
    const std::vector<int>& children = box(id).children;
    std::vector<GridArea> areas(children.size());
    // Offset of line `line` (1-based) from the content box start, or NaN
    // when the grid has no such line; `first` is where the only line of an
    // axis without tracks lies.
    auto line_at = [](const std::vector<Track>& t, int line, float first) {
        if (line < 1 || line > int(t.size()) + 1) return UNDEF;
        if (t.empty()) return first;
        if (line <= int(t.size())) return t[std::size_t(line - 1)].pos;
        return t.back().pos + t.back().base;
    };
    auto range = [&](const std::vector<Track>& t, float first, GridPlacement p, float pad_start,
                     float content_start, float pad_end, float& from, float& size) {
        float a = UNDEF, b = UNDEF;
        if (p.start > 0) {
            a = line_at(t, p.start, first);
            // A single line leaves the end auto (the padding edge); a span
            // from it names the end line, which closes the track before it.
            if (p.span > 1 && p.start + p.span <= int(t.size()) + 1) {
                const Track& before = t[std::size_t(p.start + p.span - 2)];
                b = before.pos + before.base;
            }
        }
        from = defined(a) ? content_start + a : pad_start;
        float to = defined(b) ? content_start + b : pad_end;
        size = max0(to - from);
    };
    const float w = g.used_w + own.pbw, h = g.used_h + own.pbh;
    for (std::size_t i = 0; i < children.size(); ++i) {
        const Node& cs = box(children[i]).style;
        if (cs.position_type != PositionType::Absolute) continue;
        GridArea& a = areas[i];
        range(g.cols, g.cols_start, cs.grid_column, own.bor.l, own.bor.l + own.pad.l, w - own.bor.r, a.x,
              a.w);
        range(g.rows, g.rows_start, cs.grid_row, own.bor.t, own.bor.t + own.pad.t, h - own.bor.b, a.y, a.h);
    }
    return areas;
}

namespace {
// What a grid's layout reads of its input: its own resolved sizes, whether a
// given height is definite, how its width is sized, and what its own box
// resolves against.
Input grid_key(const Input& in, float kw, float kh) {
    Input k;
    k.known_w = kw;
    k.known_h = kh;
    k.parent_w = in.parent_w;
    k.parent_h = in.parent_h;
    k.avail_w = defined(kw) || in.avail_w.is_definite() ? AvailableSpace::definite(0) : in.avail_w;
    k.content_only = in.content_only;
    k.indefinite_h = defined(kh) && in.indefinite_h;
    return k;
}
} // namespace

Output Tree::grid(int id, const Input& in, const OwnBox& own, float kw, float kh) {
    const Input key = grid_key(in, kw, kh);
    if (!in.perform) {
        const Box& b = box(id);
        if (const Output* o = find(b.grid_cache, key)) return *o;
    }
    const Node& s = box(id).style;
    GridState g;
    g.style = &s;
    g.own = &own;
    g.inner_w = defined(kw) ? max0(kw - own.pbw) : UNDEF;
    // A height where the parent put the box is not definite for its rows.
    g.inner_h = defined(kh) && !in.indefinite_h ? max0(kh - own.pbh) : UNDEF;
    // Asked for its content's height under a ratio, the rows still size
    // against the height the ratio gives; not where that height is the main
    // size of a column, whose content height is the grid's own.
    float ratio_h = UNDEF;
    if (in.content_only && s.aspect_ratio && defined(kw) && !defined(kh) && !in_flex_column(id)) {
        ratio_h = max0(kw / *s.aspect_ratio - own.pbh);
        g.inner_h = ratio_h;
    }
    // Placed at the height its ratio makes of its width, that height is definite for its rows.
    if (!defined(g.inner_h) && in.indefinite_h && s.aspect_ratio && defined(kw) && defined(kh) &&
        same_f(kh, std::max(kw / *s.aspect_ratio, own.pbh)))
        g.inner_h = max0(kh - own.pbh);
    g.placed_h = defined(kh) ? max0(kh - own.pbh) : UNDEF;
    // Auto tracks stretch to a definite min-width or min-height even while
    // the grid is measured by its content alone: its content size counts them
    // (a percentage min-height only once the grid is laid out, as the height
    // it is of is not known while the content is measured).
    {
        const float minw = in.content_only ? res(s.min_width, in.parent_w) : own.minw;
        const float minh = !in.content_only                          ? own.minh
                           : s.min_height.kind == Val::Kind::Percent ? UNDEF
                                                                     : res(s.min_height, in.parent_h);
        g.stretch_w = defined(minw) ? max0(minw - own.pbw) : UNDEF;
        g.stretch_h = defined(minh) ? max0(minh - own.pbh) : UNDEF;
    }
    g.gap_w = max0(or0(res(s.column_gap, g.inner_w)));
    g.sizing_w = defined(kw) || in.avail_w.is_definite()               ? GridSizing::Layout
                 : in.avail_w.kind == AvailableSpace::Kind::MinContent ? GridSizing::MinContent
                                                                       : GridSizing::MaxContent;

    g.items.reserve(box(id).children.size());
    for (int c : box(id).children) {
        const Node& cs = box(c).style;
        if (cs.display == Display::None || cs.position_type == PositionType::Absolute) continue;
        GridItem it;
        it.id = c;
        it.row_span = cs.grid_row.span;
        it.col_span = cs.grid_column.span;
        it.row = cs.grid_row.start - 1; // -1: auto
        it.col = cs.grid_column.start - 1;
        it.al = cs.margin.left.is_auto(), it.ar = cs.margin.right.is_auto();
        it.at = cs.margin.top.is_auto(), it.ab = cs.margin.bottom.is_auto();
        it.mt = res0(cs.margin.top, UNDEF), it.mb = res0(cs.margin.bottom, UNDEF);
        g.items.push_back(it);
    }
    place_grid_items(s, g.items, g.ncols, g.nrows);
    g.cols = make_tracks(s.grid_template_columns, s.grid_auto_columns, g.ncols, g.inner_w);
    {
        // rows of a fixed size already give their items a height
        std::vector<Track> rows = make_tracks(s.grid_template_rows, s.grid_auto_rows, g.nrows, g.inner_h);
        float gap = max0(or0(res(s.row_gap, g.inner_h)));
        for (auto& it : g.items)
            it.area_h = fixed_area(rows, it.row, it.row_span, gap);
    }
    grid_columns(g);
    grid_rows(g);
    // Once the rows are known, items whose width depends on their height
    // may contribute differently to the columns: size both once more.
    // (Percentage rows of a height found from the content count as the
    // auto rows they were then.) A height found from the content is that of
    // the first sizing of the rows: sized again, they place the items only.
    const float content_h = g.used_h, rows_h = sum_bases(g.rows, g.gap_h);
    std::vector<float> areas_h;
    areas_h.reserve(g.items.size());
    for (auto& it : g.items) {
        std::copy(std::begin(it.contrib), std::end(it.contrib), std::begin(it.col_contrib));
        areas_h.push_back(std::exchange(it.area_h, it.rows_h));
    }
    grid_columns(g);
    bool changed = false;
    for (auto& it : g.items)
        for (int k = 0; k < 3; ++k)
            changed |= defined(it.contrib[k]) && !same_f(it.contrib[k], it.col_contrib[k]);
    if (changed) {
        grid_rows(g);
    } else {
        for (std::size_t i = 0; i < g.items.size(); ++i)
            g.items[i].area_h = areas_h[i];
    }
    float w = defined(kw) ? kw : g.used_w + own.pbw;
    float h = defined(ratio_h) ? rows_h + own.pbh : defined(kh) ? kh : content_h + own.pbh;
    float baseline = UNDEF;
    if (in.perform) {
        baseline = grid_place_items(g);
        std::vector<GridArea> areas = grid_absolute_areas(g, id);
        finish_container(id, own, w, h, in.parent_w, &areas);
    } else {
        Box& b = box(id);
        b.grid_cache.store(key, Output{w, h, baseline});
    }
    return Output{w, h, baseline};
}

} // namespace engine::layout
