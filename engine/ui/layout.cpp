// Flexbox and grid as browsers compute them, for the subset of CSS that
// `Node` has. The flex part follows the flex layout algorithm step by step
// (base sizes, hypothetical sizes, lines, flexible lengths with freezing,
// cross sizes, alignment); the grid part places items (explicit lines, then
// sparse auto placement) and sizes tracks (fixed, content, fractions).
// Conventions: "inner" sizes are content boxes; every size passed between
// nodes is a border box; positions are relative to the parent's border box.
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

struct Edges {
    float l = 0, r = 0, t = 0, b = 0;
    float h() const { return l + r; }
    float v() const { return t + b; }
};
Edges edges(const UiRect& r, float base) {
    return Edges{res0(r.left, base), res0(r.right, base), res0(r.top, base), res0(r.bottom, base)};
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
           same_space(a.avail_h, b.avail_h) && a.content_only == b.content_only;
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

int Tree::add(const Node& style, bool measured) {
    Box& b = boxes_.emplace_back();
    b.style = sanitise(style);
    b.measured = measured;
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
        b.cache_used = b.cache_next = 0;
        b.has_layout = false;
        id = b.parent;
    }
}

void Tree::clear_all_caches() {
    for (auto& b : boxes_) {
        b.cache_used = b.cache_next = 0;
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
    Box& b = box(root);
    if (b.style.display == Display::None) {
        hide_subtree(root);
        measure_ = nullptr;
        return;
    }
    const Node& s = b.style;
    // The window is the containing block of an absolutely positioned root.
    float l = res(s.left, window_w), r = res(s.right, window_w), t = res(s.top, window_h),
          bt = res(s.bottom, window_h);
    Edges m = edges(s.margin, window_w);
    float sw = res(s.width, window_w), sh = res(s.height, window_h);
    Input in;
    in.parent_w = window_w;
    in.parent_h = window_h;
    if (!defined(sw) && defined(l) && defined(r))
        in.known_w =
            clampf(max0(window_w - l - r - m.h()), res(s.min_width, window_w), res(s.max_width, window_w));
    if (!defined(sh) && defined(t) && defined(bt))
        in.known_h =
            clampf(max0(window_h - t - bt - m.v()), res(s.min_height, window_h), res(s.max_height, window_h));
    in.avail_w = AvailableSpace::definite(max0(window_w - or0(l) - or0(r) - m.h()));
    in.avail_h = AvailableSpace::definite(max0(window_h - or0(t) - or0(bt) - m.v()));
    in.perform = true;
    Output o = compute(root, in);
    Box& rb = box(root);
    placed_.push_back(root);
    rb.x = defined(l) ? l + m.l : defined(r) ? window_w - r - m.r - o.w : m.l;
    rb.y = defined(t) ? t + m.t : defined(bt) ? window_h - bt - m.b - o.h : m.t;
    measure_ = nullptr;
}

Output Tree::compute(int id, const Input& given) {
    Box& b = box(id);
    // Inputs that cannot change this node's result are dropped from the key.
    Input in = given;
    if (!b.uses_parent_w) in.parent_w = UNDEF;
    if (!b.uses_parent_h) in.parent_h = UNDEF;
    if (!b.has_own_size) in.content_only = false;
    // A fixed size makes the space around it irrelevant; and in the block
    // (vertical) axis min-content and max-content are one size, as in CSS.
    if (defined(in.known_w)) in.avail_w = AvailableSpace::definite(in.known_w);
    if (defined(in.known_h)) in.avail_h = AvailableSpace::definite(in.known_h);
    if (in.avail_h.kind == AvailableSpace::Kind::MinContent) in.avail_h = AvailableSpace::max_content();
    if (b.has_layout && same_input(b.layout_in, in)) return b.layout_out;
    if (!in.perform) {
        for (std::size_t i = 0; i < b.cache_used; ++i)
            if (same_input(b.cache[i].in, in)) return b.cache[i].out;
    }
    Output o = compute_uncached(id, in);
    Box& bb = box(id); // the vector is not resized during layout, but keep the access fresh
    if (in.perform) {
        placed_.push_back(id);
        bb.has_layout = true;
        bb.layout_in = in;
        bb.layout_out = o;
        bb.w = o.w;
        bb.h = o.h;
        bb.baseline = o.baseline;
    } else {
        bb.cache[bb.cache_next] = Box::Entry{in, o};
        bb.cache_next = std::uint8_t((bb.cache_next + 1) % Box::CACHE);
        if (bb.cache_used < Box::CACHE) ++bb.cache_used;
    }
    return o;
}

Output Tree::compute_uncached(int id, const Input& in) {
    Box& b = box(id);
    const Node& s = b.style;
    if (s.display == Display::None) {
        if (in.perform) hide_subtree(id);
        return Output{0, 0, UNDEF};
    }
    if (in.perform) b.hidden = false;
    float pw = in.parent_w, ph = in.parent_h;
    Edges pad = edges(s.padding, pw), bor = edges(s.border, pw);
    float pbw = pad.h() + bor.h(), pbh = pad.v() + bor.v();
    float minw = res(s.min_width, pw), maxw = res(s.max_width, pw);
    float minh = res(s.min_height, ph), maxh = res(s.max_height, ph);
    float kw = in.known_w, kh = in.known_h;
    if (in.content_only) {
        // The content's own size (a flex item's automatic minimum): the
        // node's sizes and limits do not count, its padding and border do.
        minw = maxw = minh = maxh = UNDEF;
    } else {
        if (!defined(kw)) kw = clampf(res(s.width, pw), minw, maxw);
        if (!defined(kh)) kh = clampf(res(s.height, ph), minh, maxh);
    }
    if (s.aspect_ratio && !in.content_only) {
        float ar = *s.aspect_ratio;
        if (defined(kw) && !defined(kh))
            kh = clampf(kw / ar, minh, maxh);
        else if (defined(kh) && !defined(kw))
            kw = clampf(kh * ar, minw, maxw);
    }
    if (defined(kw)) kw = std::max(kw, pbw);
    if (defined(kh)) kh = std::max(kh, pbh);

    // A width left to content in a definite space shrinks to fit:
    // min(max-content, max(min-content, available)).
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
        kw = std::max(clampf(w, minw, maxw), pbw);
        if (s.aspect_ratio && !defined(kh)) kh = std::max(clampf(kw / *s.aspect_ratio, minh, maxh), pbh);
    }
    if (!in.perform && defined(kw) && defined(kh)) return Output{kw, kh, UNDEF};

    bool has_flow_children = false;
    for (int c : b.children)
        if (box(c).style.display != Display::None) has_flow_children = true;
    if (b.measured || !has_flow_children) return leaf(id, in, kw, kh);
    if (s.display == Display::Grid) return grid(id, in, kw, kh);
    return flex(id, in, kw, kh);
}

// ------------------------------------------------------------ leaves

Output Tree::leaf(int id, const Input& in, float kw, float kh) {
    Box& b = box(id);
    const Node& s = b.style;
    float pw = in.parent_w, ph = in.parent_h;
    Edges pad = edges(s.padding, pw), bor = edges(s.border, pw);
    float pbw = pad.h() + bor.h(), pbh = pad.v() + bor.v();
    float minw = res(s.min_width, pw), maxw = res(s.max_width, pw);
    float minh = res(s.min_height, ph), maxh = res(s.max_height, ph);
    if (in.content_only) minw = maxw = minh = maxh = UNDEF;

    auto content_space = [](float known, AvailableSpace a, float pb) {
        if (defined(known)) return AvailableSpace::definite(max0(known - pb));
        return sub(a, pb);
    };
    ContentSize c{0, 0, UNDEF};
    bool measured = b.measured && measure_;
    if (measured)
        c = (*measure_)(id, defined(kw) ? max0(kw - pbw) : UNDEF, defined(kh) ? max0(kh - pbh) : UNDEF,
                        content_space(kw, in.avail_w, pbw), content_space(kh, in.avail_h, pbh));
    float w = defined(kw) ? kw : std::max(clampf(c.width + pbw, minw, maxw), pbw);
    float h = kh;
    if (!defined(h)) {
        if (s.aspect_ratio) {
            h = w / *s.aspect_ratio;
        } else {
            if (measured && !defined(kw))
                c = (*measure_)(id, max0(w - pbw), UNDEF, AvailableSpace::definite(max0(w - pbw)),
                                content_space(kh, in.avail_h, pbh));
            h = c.height + pbh;
        }
        h = std::max(clampf(h, minh, maxh), pbh);
    }
    if (in.perform) {
        b.content_w = c.width + pbw - bor.h();
        b.content_h = c.height + pbh - bor.v();
        // a box laid out as a leaf has no child on show (all are display None)
        for (int child : b.children)
            hide_subtree(child);
    }
    float baseline = defined(c.baseline) ? bor.t + pad.t + c.baseline : UNDEF;
    return Output{w, h, baseline};
}

// ------------------------------------------------------------ flexbox

namespace {

struct FlexItem {
    int id = -1;
    // margins along the main axis (start, end) and cross axis (start, end)
    float m_ms = 0, m_me = 0, m_cs = 0, m_ce = 0;
    bool a_ms = false, a_me = false, a_cs = false, a_ce = false;
    float pb_main = 0, pb_cross = 0;
    float style_main = UNDEF, style_cross = UNDEF, measure_cross = UNDEF;
    float min_main = UNDEF, max_main = UNDEF, min_cross = UNDEF, max_cross = UNDEF;
    float base = 0, hypo = 0, target = 0, cross = 0;
    float baseline = UNDEF;
    AlignSelf align = AlignSelf::Stretch;
    bool frozen = false;
    float violation = 0;
    float main_pos = 0, cross_pos = 0;

    float m_main() const { return m_ms + m_me; }
    float m_cross() const { return m_cs + m_ce; }
    float outer_target() const { return target + m_main(); }
    float outer_cross() const { return cross + m_cross(); }
};

struct FlexLine {
    std::size_t begin = 0, end = 0;
    float cross = 0;
    float pos = 0;
    float max_above = 0;
};

AlignSelf item_align(const Node& parent, const Node& child, bool row) {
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
    if (a == AlignSelf::Baseline && !row) a = AlignSelf::FlexStart; // no column baselines here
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
    case JustifyContent::SpaceAround:
        if (free > 0 && n > 0) {
            between = free / float(n);
            start = between / 2;
        } else {
            start = free / 2;
        }
        break;
    case JustifyContent::SpaceEvenly:
        if (free > 0 && n > 0) {
            between = free / float(n + 1);
            start = between;
        } else {
            start = free / 2;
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

Output Tree::flex(int id, const Input& in, float kw, float kh) {
    const Node& s = box(id).style;
    float pw = in.parent_w, ph = in.parent_h;
    Edges pad = edges(s.padding, pw), bor = edges(s.border, pw);
    float pbw = pad.h() + bor.h(), pbh = pad.v() + bor.v();
    float minw = res(s.min_width, pw), maxw = res(s.max_width, pw);
    float minh = res(s.min_height, ph), maxh = res(s.max_height, ph);
    if (in.content_only) minw = maxw = minh = maxh = UNDEF;

    const bool row = s.flex_direction == FlexDirection::Row || s.flex_direction == FlexDirection::RowReverse;
    const bool reverse =
        s.flex_direction == FlexDirection::RowReverse || s.flex_direction == FlexDirection::ColumnReverse;
    const bool wrap = s.flex_wrap != FlexWrap::NoWrap;
    const bool wrap_rev = s.flex_wrap == FlexWrap::WrapReverse;

    float inner_w = defined(kw) ? max0(kw - pbw) : UNDEF;
    float inner_h = defined(kh) ? max0(kh - pbh) : UNDEF;
    auto inner_avail = [](AvailableSpace a, float pb, float known) {
        if (defined(known)) return AvailableSpace::definite(max0(known - pb));
        return sub(a, pb);
    };
    AvailableSpace aiw = inner_avail(in.avail_w, pbw, kw), aih = inner_avail(in.avail_h, pbh, kh);
    float gap_w = res(s.column_gap, inner_w), gap_h = res(s.row_gap, inner_h);
    gap_w = defined(gap_w) ? max0(gap_w) : 0;
    gap_h = defined(gap_h) ? max0(gap_h) : 0;
    const float main_gap = row ? gap_w : gap_h, cross_gap = row ? gap_h : gap_w;
    float main_known = row ? inner_w : inner_h;
    float cross_known = row ? inner_h : inner_w;
    AvailableSpace avail_main = row ? aiw : aih, avail_cross = row ? aih : aiw;
    float c_min_main = row ? minw : minh, c_max_main = row ? maxw : maxh;
    float c_min_cross = row ? minh : minw, c_max_cross = row ? maxh : maxw;
    float pb_main = row ? pbw : pbh, pb_cross = row ? pbh : pbw;

    auto child_in = [&](float cw, float ch, AvailableSpace aw, AvailableSpace ah) {
        Input q;
        q.known_w = cw;
        q.known_h = ch;
        q.parent_w = inner_w;
        q.parent_h = inner_h;
        q.avail_w = aw;
        q.avail_h = ah;
        return q;
    };

    // ---- items, base sizes and hypothetical main sizes
    std::vector<FlexItem> items;
    for (int c : box(id).children) {
        const Node& cs = box(c).style;
        if (cs.display == Display::None || cs.position_type == PositionType::Absolute) continue;
        FlexItem it;
        it.id = c;
        float ml = res(cs.margin.left, inner_w), mr = res(cs.margin.right, inner_w);
        float mt = res(cs.margin.top, inner_w), mb = res(cs.margin.bottom, inner_w);
        bool al = cs.margin.left.is_auto(), ar_ = cs.margin.right.is_auto(), at = cs.margin.top.is_auto(),
             ab = cs.margin.bottom.is_auto();
        ml = or0(ml), mr = or0(mr), mt = or0(mt), mb = or0(mb);
        if (row) {
            it.m_ms = reverse ? mr : ml, it.m_me = reverse ? ml : mr, it.m_cs = mt, it.m_ce = mb;
            it.a_ms = reverse ? ar_ : al, it.a_me = reverse ? al : ar_, it.a_cs = at, it.a_ce = ab;
        } else {
            it.m_ms = reverse ? mb : mt, it.m_me = reverse ? mt : mb, it.m_cs = ml, it.m_ce = mr;
            it.a_ms = reverse ? ab : at, it.a_me = reverse ? at : ab, it.a_cs = al, it.a_ce = ar_;
        }
        Edges cp = edges(cs.padding, inner_w), cb = edges(cs.border, inner_w);
        float cpbw = cp.h() + cb.h(), cpbh = cp.v() + cb.v();
        it.pb_main = row ? cpbw : cpbh;
        it.pb_cross = row ? cpbh : cpbw;
        float cminw = res(cs.min_width, inner_w), cmaxw = res(cs.max_width, inner_w);
        float cminh = res(cs.min_height, inner_h), cmaxh = res(cs.max_height, inner_h);
        float sw = clampf(res(cs.width, inner_w), cminw, cmaxw),
              sh = clampf(res(cs.height, inner_h), cminh, cmaxh);
        if (defined(sw)) sw = std::max(sw, cpbw);
        if (defined(sh)) sh = std::max(sh, cpbh);
        if (cs.aspect_ratio) {
            if (defined(sw) && !defined(sh)) sh = clampf(sw / *cs.aspect_ratio, cminh, cmaxh);
            if (defined(sh) && !defined(sw)) sw = clampf(sh * *cs.aspect_ratio, cminw, cmaxw);
        }
        it.style_main = row ? sw : sh;
        it.style_cross = row ? sh : sw;
        it.min_main = row ? cminw : cminh;
        it.max_main = row ? cmaxw : cmaxh;
        it.min_cross = row ? cminh : cminw;
        it.max_cross = row ? cmaxh : cmaxw;
        it.align = item_align(s, cs, row);

        // The cross size used while measuring: the given one, or the
        // stretched one when the line's cross size is known up front.
        it.measure_cross = it.style_cross;
        if (!defined(it.measure_cross) && it.align == AlignSelf::Stretch && !it.a_cs && !it.a_ce &&
            defined(cross_known) && !wrap)
            it.measure_cross =
                std::max(clampf(cross_known - it.m_cross(), it.min_cross, it.max_cross), it.pb_cross);

        AvailableSpace cross_space = sub(avail_cross, it.m_cross());
        auto measure_main = [&](AvailableSpace mode, bool content_only = false) {
            Input q = row ? child_in(UNDEF, it.measure_cross, mode, cross_space)
                          : child_in(it.measure_cross, UNDEF, cross_space, mode);
            q.content_only = content_only;
            Output o = compute(c, q);
            return row ? o.w : o.h;
        };
        float basis = res(cs.flex_basis, main_known);
        AvailableSpace content_mode = avail_main.kind == AvailableSpace::Kind::MinContent
                                          ? AvailableSpace::min_content()
                                          : AvailableSpace::max_content();
        float ratio_main = UNDEF;
        if (cs.aspect_ratio && defined(it.measure_cross))
            ratio_main = row ? it.measure_cross * *cs.aspect_ratio : it.measure_cross / *cs.aspect_ratio;
        if (defined(basis))
            it.base = basis;
        else if (defined(it.style_main))
            it.base = it.style_main;
        else if (defined(ratio_main))
            it.base = ratio_main;
        else
            it.base = measure_main(content_mode);
        it.base = std::max(it.base, it.pb_main);

        // Automatic minimum size: the content's min-content size, capped by a
        // given size (or one transferred through the aspect ratio) and the maximum.
        OverflowAxis main_overflow = row ? cs.overflow.x : cs.overflow.y;
        if ((row ? cs.min_width : cs.min_height).is_auto() && !is_scroll_container(main_overflow)) {
            float content_min = measure_main(AvailableSpace::min_content(), true);
            if (defined(it.style_main))
                content_min = std::min(content_min, it.style_main);
            else if (defined(ratio_main))
                content_min = std::min(content_min, ratio_main);
            if (defined(it.max_main)) content_min = std::min(content_min, it.max_main);
            it.min_main = content_min;
        }
        it.min_main = defined(it.min_main) ? std::max(it.min_main, it.pb_main) : it.pb_main;
        it.hypo = clampf(it.base, it.min_main, it.max_main);
        items.push_back(it);
    }

    // ---- the container's main size
    float limit = INF;
    if (defined(main_known))
        limit = main_known;
    else if (avail_main.is_definite())
        limit = avail_main.value;
    else if (avail_main.kind == AvailableSpace::Kind::MinContent)
        limit = 0;
    if (!defined(main_known) && defined(c_max_main)) limit = std::min(limit, max0(c_max_main - pb_main));

    std::vector<FlexLine> lines;
    {
        FlexLine cur;
        float len = 0;
        for (std::size_t i = 0; i < items.size(); ++i) {
            float outer = items[i].hypo + items[i].m_main();
            if (wrap && cur.end > cur.begin && len + main_gap + outer > limit + 0.001f) {
                lines.push_back(cur);
                cur = FlexLine{i, i};
                len = 0;
            }
            len += (cur.end > cur.begin ? main_gap : 0) + outer;
            cur.end = i + 1;
        }
        lines.push_back(cur);
    }

    float inner_main = main_known;
    if (!defined(inner_main)) {
        float size = 0;
        if (row && !avail_main.is_definite()) {
            // Intrinsic width: the items' content contributions (sizes, not bases).
            bool min_mode = avail_main.kind == AvailableSpace::Kind::MinContent;
            float sum = 0, biggest = 0;
            for (std::size_t i = 0; i < items.size(); ++i) {
                auto& it = items[i];
                float contrib = it.style_main;
                if (!defined(contrib))
                    contrib = compute(it.id, child_in(UNDEF, it.measure_cross,
                                                      min_mode ? AvailableSpace::min_content()
                                                               : AvailableSpace::max_content(),
                                                      sub(avail_cross, it.m_cross())))
                                  .w;
                contrib = clampf(std::max(contrib, it.pb_main), it.min_main, it.max_main) + it.m_main();
                if (!min_mode) contrib = std::max(contrib, it.hypo + it.m_main());
                sum += contrib + (i > 0 ? main_gap : 0);
                biggest = std::max(biggest, contrib);
            }
            size = (min_mode && wrap) ? biggest : sum;
        } else {
            for (auto& line : lines) {
                float len = 0;
                for (std::size_t i = line.begin; i < line.end; ++i)
                    len += items[i].hypo + items[i].m_main() + (i > line.begin ? main_gap : 0);
                size = std::max(size, len);
            }
        }
        inner_main = max0(clampf(size + pb_main, c_min_main, c_max_main) - pb_main);
    }

    // ---- flexible lengths
    for (auto& line : lines) {
        std::size_t n = line.end - line.begin;
        if (n == 0) continue;
        float gaps = main_gap * float(n - 1);
        float used = gaps;
        for (std::size_t i = line.begin; i < line.end; ++i)
            used += items[i].hypo + items[i].m_main();
        bool growing = used < inner_main;
        for (std::size_t i = line.begin; i < line.end; ++i) {
            auto& it = items[i];
            const Node& cs = box(it.id).style;
            float factor = growing ? cs.flex_grow : cs.flex_shrink;
            it.target = it.hypo;
            it.frozen = factor == 0 || (growing && it.base > it.hypo) || (!growing && it.base < it.hypo);
        }
        auto free_space = [&] {
            float f = inner_main - gaps;
            for (std::size_t i = line.begin; i < line.end; ++i)
                f -= (items[i].frozen ? items[i].target : items[i].base) + items[i].m_main();
            return f;
        };
        float initial_free = free_space();
        for (std::size_t round = 0; round <= n + 1; ++round) {
            bool any = false;
            float sum_grow = 0, sum_shrink = 0, sum_factor = 0;
            for (std::size_t i = line.begin; i < line.end; ++i) {
                auto& it = items[i];
                if (it.frozen) continue;
                any = true;
                const Node& cs = box(it.id).style;
                sum_grow += cs.flex_grow;
                sum_shrink += cs.flex_shrink * max0(it.base - it.pb_main);
                sum_factor += growing ? cs.flex_grow : cs.flex_shrink;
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
                const Node& cs = box(it.id).style;
                if (growing) {
                    it.target = sum_grow > 0 ? it.base + free * cs.flex_grow / sum_grow : it.base;
                } else {
                    float scaled = cs.flex_shrink * max0(it.base - it.pb_main);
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

    // ---- cross sizes
    for (auto& it : items) {
        const Node& cs = box(it.id).style;
        AvailableSpace cross_space = sub(avail_cross, it.m_cross());
        if (defined(it.style_cross))
            it.cross = it.style_cross;
        else if (cs.aspect_ratio)
            it.cross = row ? it.target / *cs.aspect_ratio : it.target * *cs.aspect_ratio;
        else if (defined(it.measure_cross))
            it.cross = it.measure_cross;
        else if (row)
            it.cross =
                compute(it.id, child_in(it.target, UNDEF, AvailableSpace::definite(it.target), cross_space))
                    .h;
        else
            it.cross =
                compute(it.id, child_in(UNDEF, it.target, cross_space, AvailableSpace::definite(it.target)))
                    .w;
        it.cross = std::max(clampf(it.cross, it.min_cross, it.max_cross), it.pb_cross);
        if (it.align == AlignSelf::Baseline) {
            Input q = child_in(it.target, it.cross, AvailableSpace::definite(it.target),
                               AvailableSpace::definite(it.cross));
            q.perform = true;
            Output o = compute(it.id, q);
            it.baseline = defined(o.baseline) ? o.baseline : it.cross;
        }
    }
    for (auto& line : lines) {
        float biggest = 0, above = 0, below = 0;
        for (std::size_t i = line.begin; i < line.end; ++i) {
            auto& it = items[i];
            if (it.align == AlignSelf::Baseline && !it.a_cs && !it.a_ce) {
                float a = it.baseline + it.m_cs;
                above = std::max(above, a);
                below = std::max(below, it.outer_cross() - a);
            } else {
                biggest = std::max(biggest, it.outer_cross());
            }
        }
        line.max_above = above;
        line.cross = std::max(biggest, above + below);
    }
    if (!wrap && defined(cross_known)) {
        lines[0].cross = cross_known;
    } else if (!wrap) {
        float lo = defined(c_min_cross) ? c_min_cross - pb_cross : UNDEF;
        float hi = defined(c_max_cross) ? c_max_cross - pb_cross : UNDEF;
        lines[0].cross = max0(clampf(lines[0].cross, lo, hi));
    }
    float inner_cross = cross_known;
    if (!defined(inner_cross)) {
        float sum = 0;
        for (std::size_t l = 0; l < lines.size(); ++l)
            sum += lines[l].cross + (l > 0 ? cross_gap : 0);
        inner_cross = max0(clampf(sum + pb_cross, c_min_cross, c_max_cross) - pb_cross);
    }

    // ---- align-content: lines in the cross axis
    float line_start = 0, line_between = 0;
    if (wrap) {
        float sum = 0;
        for (std::size_t l = 0; l < lines.size(); ++l)
            sum += lines[l].cross + (l > 0 ? cross_gap : 0);
        float free = inner_cross - sum;
        JustifyContent ac = content_as_justify(s.align_content);
        if (ac == JustifyContent::Stretch) {
            if (free > 0)
                for (auto& line : lines)
                    line.cross += free / float(lines.size());
        } else {
            if (wrap_rev) {
                if (ac == JustifyContent::FlexStart)
                    ac = JustifyContent::FlexEnd;
                else if (ac == JustifyContent::FlexEnd)
                    ac = JustifyContent::FlexStart;
            }
            distribute(ac, free, lines.size(), line_start, line_between);
        }
    }
    {
        float pos = line_start;
        for (std::size_t k = 0; k < lines.size(); ++k) {
            FlexLine& line = wrap_rev ? lines[lines.size() - 1 - k] : lines[k];
            line.pos = pos;
            pos += line.cross + cross_gap + line_between;
        }
    }

    // ---- stretch, then alignment in both axes
    JustifyContent jc = s.justify_content;
    if (reverse) {
        if (jc == JustifyContent::Start)
            jc = JustifyContent::FlexEnd;
        else if (jc == JustifyContent::End)
            jc = JustifyContent::FlexStart;
    }
    for (auto& line : lines) {
        for (std::size_t i = line.begin; i < line.end; ++i) {
            auto& it = items[i];
            if (it.align == AlignSelf::Stretch && !defined(it.style_cross) && !it.a_cs && !it.a_ce)
                it.cross =
                    std::max(clampf(line.cross - it.m_cross(), it.min_cross, it.max_cross), it.pb_cross);
        }
        std::size_t n = line.end - line.begin;
        float free = inner_main - main_gap * float(n > 0 ? n - 1 : 0);
        int autos = 0;
        for (std::size_t i = line.begin; i < line.end; ++i) {
            free -= items[i].outer_target();
            autos += int(items[i].a_ms) + int(items[i].a_me);
        }
        float start = 0, between = 0;
        if (free > 0 && autos > 0) {
            float each = free / float(autos);
            for (std::size_t i = line.begin; i < line.end; ++i) {
                if (items[i].a_ms) items[i].m_ms += each;
                if (items[i].a_me) items[i].m_me += each;
            }
        } else {
            distribute(jc, free, n, start, between);
        }
        float pos = start;
        for (std::size_t i = line.begin; i < line.end; ++i) {
            auto& it = items[i];
            it.main_pos = pos + it.m_ms;
            pos += it.outer_target() + main_gap + between;

            float cfree = line.cross - it.outer_cross();
            float off = 0;
            if (cfree > 0 && (it.a_cs || it.a_ce)) {
                if (it.a_cs && it.a_ce)
                    off = cfree / 2;
                else if (it.a_cs)
                    off = cfree;
            } else {
                AlignSelf a = it.align;
                if (wrap_rev) {
                    if (a == AlignSelf::FlexStart || a == AlignSelf::Stretch)
                        a = AlignSelf::FlexEnd;
                    else if (a == AlignSelf::FlexEnd)
                        a = AlignSelf::FlexStart;
                }
                switch (a) {
                case AlignSelf::End:
                case AlignSelf::FlexEnd:
                    off = cfree;
                    break;
                case AlignSelf::Center:
                    off = cfree / 2;
                    break;
                case AlignSelf::Baseline:
                    off = line.max_above - (it.baseline + it.m_cs);
                    break;
                default:
                    off = 0;
                }
            }
            it.cross_pos = line.pos + off + it.m_cs;
        }
    }

    float w = defined(kw) ? kw : std::max(clampf((row ? inner_main : inner_cross) + pbw, minw, maxw), pbw);
    float h = defined(kh) ? kh : std::max(clampf((row ? inner_cross : inner_main) + pbh, minh, maxh), pbh);
    float baseline = UNDEF;
    if (in.perform) {
        float fin_w = max0(w - pbw), fin_h = max0(h - pbh);
        float fin_main = row ? fin_w : fin_h;
        // The container's baseline: that of the first item on the first line
        // that is aligned by baseline, else of the first item.
        bool have_baseline = false, from_baseline_item = false;
        for (std::size_t idx = 0; idx < items.size(); ++idx) {
            auto& it = items[idx];
            const Node& cs = box(it.id).style;
            float main_coord = reverse ? fin_main - it.main_pos - it.target : it.main_pos;
            float cross_coord = it.cross_pos;
            float cw = row ? it.target : it.cross, ch = row ? it.cross : it.target;
            float x = bor.l + pad.l + (row ? main_coord : cross_coord);
            float y = bor.t + pad.t + (row ? cross_coord : main_coord);
            float l = res(cs.left, fin_w), r = res(cs.right, fin_w), t = res(cs.top, fin_h),
                  bt = res(cs.bottom, fin_h);
            if (defined(l))
                x += l;
            else if (defined(r))
                x -= r;
            if (defined(t))
                y += t;
            else if (defined(bt))
                y -= bt;
            Input q;
            q.known_w = cw;
            q.known_h = ch;
            q.parent_w = fin_w;
            q.parent_h = fin_h;
            q.avail_w = AvailableSpace::definite(cw);
            q.avail_h = AvailableSpace::definite(ch);
            q.perform = true;
            Output o = compute(it.id, q);
            Box& cb = box(it.id);
            cb.x = x;
            cb.y = y;
            bool is_line0 = idx < lines[0].end;
            if (is_line0) {
                bool wants = it.align == AlignSelf::Baseline;
                if (!have_baseline || (wants && !from_baseline_item)) {
                    have_baseline = true;
                    baseline = y + (defined(o.baseline) ? o.baseline : o.h);
                    from_baseline_item = wants;
                }
            }
        }
        for (int c : box(id).children)
            if (box(c).style.display == Display::None) hide_subtree(c);
        layout_absolute(id, w, h, pw);
        // scrollable extent, from the padding box's top-left
        Box& b = box(id);
        float ew = pad.h(), eh = pad.v();
        for (int c : b.children) {
            const Box& cb = box(c);
            if (cb.hidden) continue;
            ew = std::max(ew, cb.x + cb.w - bor.l + pad.r);
            eh = std::max(eh, cb.y + cb.h - bor.t + pad.b);
        }
        b.content_w = ew;
        b.content_h = eh;
    }
    return Output{w, h, baseline};
}

// ------------------------------------------------------------ absolute children

void Tree::layout_absolute(int id, float w, float h, float parent_w) {
    const Node& s = box(id).style;
    Edges bor = edges(s.border, parent_w);
    Edges pad = edges(s.padding, parent_w);
    float cb_w = max0(w - bor.h()), cb_h = max0(h - bor.v());
    float inner_w = max0(w - bor.h() - pad.h()), inner_h = max0(h - bor.v() - pad.v());
    const bool row = s.flex_direction == FlexDirection::Row || s.flex_direction == FlexDirection::RowReverse;
    const bool reverse =
        s.flex_direction == FlexDirection::RowReverse || s.flex_direction == FlexDirection::ColumnReverse;
    for (int c : box(id).children) {
        const Node& cs = box(c).style;
        if (cs.display == Display::None || cs.position_type != PositionType::Absolute) continue;
        float l = res(cs.left, cb_w), r = res(cs.right, cb_w), t = res(cs.top, cb_h),
              bt = res(cs.bottom, cb_h);
        float ml = res0(cs.margin.left, cb_w), mr = res0(cs.margin.right, cb_w),
              mt = res0(cs.margin.top, cb_w), mb = res0(cs.margin.bottom, cb_w);
        float minw = res(cs.min_width, cb_w), maxw = res(cs.max_width, cb_w);
        float minh = res(cs.min_height, cb_h), maxh = res(cs.max_height, cb_h);
        float cw = clampf(res(cs.width, cb_w), minw, maxw), ch = clampf(res(cs.height, cb_h), minh, maxh);
        if (!defined(cw) && defined(l) && defined(r)) cw = clampf(max0(cb_w - l - r - ml - mr), minw, maxw);
        if (!defined(ch) && defined(t) && defined(bt)) ch = clampf(max0(cb_h - t - bt - mt - mb), minh, maxh);
        if (cs.aspect_ratio) {
            if (defined(cw) && !defined(ch)) ch = clampf(cw / *cs.aspect_ratio, minh, maxh);
            if (defined(ch) && !defined(cw)) cw = clampf(ch * *cs.aspect_ratio, minw, maxw);
        }
        Input q;
        q.known_w = cw;
        q.known_h = ch;
        q.parent_w = cb_w;
        q.parent_h = cb_h;
        q.avail_w = AvailableSpace::definite(max0(cb_w - or0(l) - or0(r) - ml - mr));
        q.avail_h = AvailableSpace::definite(max0(cb_h - or0(t) - or0(bt) - mt - mb));
        q.perform = true;
        Output o = compute(c, q);
        // auto margins centre a box held by both insets
        if (defined(l) && defined(r)) {
            float free = cb_w - l - r - o.w - ml - mr;
            bool al = cs.margin.left.is_auto(), ar_ = cs.margin.right.is_auto();
            if (al && ar_)
                ml += free / 2;
            else if (al)
                ml += free;
        }
        if (defined(t) && defined(bt)) {
            float free = cb_h - t - bt - o.h - mt - mb;
            bool at = cs.margin.top.is_auto(), ab = cs.margin.bottom.is_auto();
            if (at && ab)
                mt += free / 2;
            else if (at)
                mt += free;
        }
        // Static position: as if it were the only flex item (grid: the padding box start).
        float sx = bor.l + ml, sy = bor.t + mt;
        if (s.display != Display::Grid) {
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
                if (a == AlignSelf::End || a == AlignSelf::FlexEnd) return free;
                if (a == AlignSelf::Center) return free / 2;
                return 0.f;
            };
            float fx = inner_w - o.w - ml - mr, fy = inner_h - o.h - mt - mb;
            sx = bor.l + pad.l + ml + (row ? justify_off(fx) : align_off(fx));
            sy = bor.t + pad.t + mt + (row ? align_off(fy) : justify_off(fy));
        }
        Box& cb = box(c);
        cb.x = defined(l) ? bor.l + l + ml : defined(r) ? w - bor.r - r - mr - o.w : sx;
        cb.y = defined(t) ? bor.t + t + mt : defined(bt) ? h - bor.b - bt - mb - o.h : sy;
    }
}

// ------------------------------------------------------------ grid

namespace {

struct Track {
    GridTrack def;
    float base = 0;
    float limit = INF;
    float pos = 0;
    bool is_fr() const { return def.kind == GridTrack::Kind::Fr; }
    bool intrinsic() const {
        return def.kind == GridTrack::Kind::Auto || def.kind == GridTrack::Kind::MinContent ||
               def.kind == GridTrack::Kind::MaxContent;
    }
};

struct GridItem {
    int id = -1;
    int row = 0, col = 0, row_span = 1, col_span = 1;
    float ml = 0, mr = 0, mt = 0, mb = 0;
    bool al = false, ar = false, at = false, ab = false;
    float min_content_w = 0, max_content_w = 0;
    float area_w = 0, area_h = 0;
    float w = 0, h = 0;
};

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
        if (t.kind == GridTrack::Kind::Px) tr.base = tr.limit = t.value;
        out[std::size_t(i)] = tr;
    }
    return out;
}

// Sizes the tracks of one axis from the items' contributions.
// `contrib(item, min_mode)` gives an item's outer size along this axis.
template <class Contrib>
void size_tracks(std::vector<Track>& tracks, const std::vector<GridItem>& items, bool cols, float inner,
                 float gap, AvailableSpace avail, JustifyContent justify, Contrib&& contrib) {
    auto start_of = [&](const GridItem& it) { return cols ? it.col : it.row; };
    auto span_of = [&](const GridItem& it) { return cols ? it.col_span : it.row_span; };
    // single-span items first, then spanning ones
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& it : items) {
            int st = start_of(it), sp = span_of(it);
            if ((pass == 0) != (sp == 1)) continue;
            bool crosses_fr = false, has_intrinsic = false;
            for (int k = st; k < st + sp; ++k) {
                crosses_fr |= tracks[std::size_t(k)].is_fr();
                has_intrinsic |= tracks[std::size_t(k)].intrinsic();
            }
            if (sp == 1) {
                Track& t = tracks[std::size_t(st)];
                if (t.def.kind == GridTrack::Kind::Px) continue;
                float mn = contrib(it, true), mx = contrib(it, false);
                switch (t.def.kind) {
                case GridTrack::Kind::Auto:
                    t.base = std::max(t.base, mn);
                    t.limit = t.limit == INF ? std::max(mx, t.base) : std::max(t.limit, mx);
                    break;
                case GridTrack::Kind::MinContent:
                    t.base = std::max(t.base, mn);
                    t.limit = t.limit == INF ? t.base : std::max(t.limit, mn);
                    break;
                case GridTrack::Kind::MaxContent:
                    t.base = std::max(t.base, mx);
                    t.limit = t.limit == INF ? t.base : std::max(t.limit, mx);
                    break;
                case GridTrack::Kind::Fr:
                    t.base = std::max(t.base, mn);
                    break;
                default:
                    break;
                }
            } else if (!crosses_fr && has_intrinsic) {
                float mn = contrib(it, true);
                float have = gap * float(sp - 1);
                int n = 0;
                for (int k = st; k < st + sp; ++k) {
                    have += tracks[std::size_t(k)].base;
                    n += tracks[std::size_t(k)].intrinsic();
                }
                if (mn > have && n > 0)
                    for (int k = st; k < st + sp; ++k)
                        if (tracks[std::size_t(k)].intrinsic())
                            tracks[std::size_t(k)].base += (mn - have) / float(n);
            }
        }
    }
    for (auto& t : tracks)
        if (t.limit == INF && !t.is_fr())
            t.limit = t.base;
        else if (!t.is_fr())
            t.limit = std::max(t.limit, t.base);

    float gaps = tracks.empty() ? 0 : gap * float(tracks.size() - 1);
    // maximise: grow non-flexible tracks towards their limits
    if (defined(inner) || avail.kind == AvailableSpace::Kind::MaxContent || avail.is_definite()) {
        float room = defined(inner) ? inner : avail.is_definite() ? avail.value : INF;
        float free = room - gaps;
        for (auto& t : tracks)
            free -= t.base;
        for (int guard = 0; guard < 64 && free > 1e-4f; ++guard) {
            int n = 0;
            for (auto& t : tracks)
                if (!t.is_fr() && t.limit > t.base) ++n;
            if (n == 0) break;
            float each = free / float(n);
            for (auto& t : tracks)
                if (!t.is_fr() && t.limit > t.base) {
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
    if (any_fr) {
        float fr_size = 0;
        if (defined(inner)) {
            std::vector<bool> flexible(tracks.size());
            for (std::size_t i = 0; i < tracks.size(); ++i)
                flexible[i] = tracks[i].is_fr();
            for (int guard = 0; guard < 64; ++guard) {
                float left = inner - gaps, sum = 0;
                for (std::size_t i = 0; i < tracks.size(); ++i) {
                    if (flexible[i])
                        sum += tracks[i].def.value;
                    else
                        left -= tracks[i].base;
                }
                fr_size = sum > 0 ? max0(left) / std::max(sum, 1.f) : 0;
                bool changed = false;
                for (std::size_t i = 0; i < tracks.size(); ++i)
                    if (flexible[i] && tracks[i].base > fr_size * tracks[i].def.value) {
                        flexible[i] = false;
                        changed = true;
                    }
                if (!changed) break;
            }
        } else if (avail.kind != AvailableSpace::Kind::MinContent) {
            for (auto& t : tracks)
                if (t.is_fr()) fr_size = std::max(fr_size, t.def.value > 1 ? t.base / t.def.value : t.base);
            for (const auto& it : items) {
                int st = start_of(it), sp = span_of(it);
                float sum_fr = 0, fixed = gap * float(sp - 1);
                for (int k = st; k < st + sp; ++k) {
                    if (tracks[std::size_t(k)].is_fr())
                        sum_fr += tracks[std::size_t(k)].def.value;
                    else
                        fixed += tracks[std::size_t(k)].base;
                }
                if (sum_fr > 0)
                    fr_size = std::max(fr_size, max0(contrib(it, false) - fixed) / std::max(sum_fr, 1.f));
            }
        }
        for (auto& t : tracks)
            if (t.is_fr()) t.base = std::max(t.base, fr_size * t.def.value);
    }
    // stretch auto tracks over what is left
    if (defined(inner) && !any_fr &&
        (justify == JustifyContent::Default || justify == JustifyContent::Stretch)) {
        float free = inner - gaps;
        int n = 0;
        for (auto& t : tracks) {
            free -= t.base;
            n += t.def.kind == GridTrack::Kind::Auto;
        }
        if (free > 0 && n > 0)
            for (auto& t : tracks)
                if (t.def.kind == GridTrack::Kind::Auto) t.base += free / float(n);
    }
}

void position_tracks(std::vector<Track>& tracks, float inner, float gap, JustifyContent j) {
    float sum = tracks.empty() ? 0 : gap * float(tracks.size() - 1);
    for (auto& t : tracks)
        sum += t.base;
    float start = 0, between = 0;
    if (defined(inner)) distribute(j, inner - sum, tracks.size(), start, between);
    float pos = start;
    for (auto& t : tracks) {
        t.pos = pos;
        pos += t.base + gap + between;
    }
}

} // namespace

Output Tree::grid(int id, const Input& in, float kw, float kh) {
    const Node& s = box(id).style;
    float pw = in.parent_w, ph = in.parent_h;
    Edges pad = edges(s.padding, pw), bor = edges(s.border, pw);
    float pbw = pad.h() + bor.h(), pbh = pad.v() + bor.v();
    float minw = res(s.min_width, pw), maxw = res(s.max_width, pw);
    float minh = res(s.min_height, ph), maxh = res(s.max_height, ph);
    if (in.content_only) minw = maxw = minh = maxh = UNDEF;
    float inner_w = defined(kw) ? max0(kw - pbw) : UNDEF;
    float inner_h = defined(kh) ? max0(kh - pbh) : UNDEF;
    float gap_w = res(s.column_gap, inner_w), gap_h = res(s.row_gap, inner_h);
    gap_w = defined(gap_w) ? max0(gap_w) : 0;
    gap_h = defined(gap_h) ? max0(gap_h) : 0;
    AvailableSpace aiw = defined(kw) ? AvailableSpace::definite(inner_w) : sub(in.avail_w, pbw);
    AvailableSpace aih = defined(kh) ? AvailableSpace::definite(inner_h) : sub(in.avail_h, pbh);

    // ---- placement (major axis = the auto-flow direction's growing axis)
    const bool flow_row = s.grid_auto_flow == GridAutoFlow::Row;
    std::vector<GridItem> items;
    for (int c : box(id).children) {
        const Node& cs = box(c).style;
        if (cs.display == Display::None || cs.position_type == PositionType::Absolute) continue;
        GridItem it;
        it.id = c;
        it.row_span = cs.grid_row.span;
        it.col_span = cs.grid_column.span;
        it.row = cs.grid_row.start - 1; // -1: auto
        it.col = cs.grid_column.start - 1;
        items.push_back(it);
    }
    int minor_explicit = int(flow_row ? s.grid_template_columns.size() : s.grid_template_rows.size());
    int minor_count = std::max(minor_explicit, 1);
    for (auto& it : items) {
        int ms = flow_row ? it.col : it.row, sp = flow_row ? it.col_span : it.row_span;
        minor_count = std::max(minor_count, (ms >= 0 ? ms : 0) + sp);
    }
    if (minor_explicit == 0) {
        // no explicit tracks on the minor axis: one per item-wide span at least
        minor_count = std::max(minor_count, 1);
    }
    std::vector<std::vector<char>> used; // [major][minor]
    auto fits = [&](int major, int minor, int major_span, int minor_span) {
        if (minor + minor_span > minor_count) return false;
        for (int a = major; a < major + major_span; ++a) {
            if (a >= int(used.size())) continue;
            for (int b = minor; b < minor + minor_span; ++b)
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
    for (auto& it : items) {
        if (!(major_of(it) >= 0 && minor_of(it) < 0)) continue;
        int b = 0;
        while (!fits(major_of(it), b, major_span(it), minor_span(it)) && b + minor_span(it) < minor_count)
            ++b;
        minor_of(it) = b;
        occupy(major_of(it), b, major_span(it), minor_span(it));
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
    int ncols = flow_row ? minor_count : major_count, nrows = flow_row ? major_count : minor_count;
    if (s.grid_template_columns.empty() && ncols == 1 && items.empty()) ncols = 0;
    if (s.grid_template_rows.empty() && nrows == 1 && items.empty()) nrows = 0;

    std::vector<Track> cols = make_tracks(s.grid_template_columns, s.grid_auto_columns, ncols, inner_w);
    std::vector<Track> rows = make_tracks(s.grid_template_rows, s.grid_auto_rows, nrows, inner_h);

    for (auto& it : items) {
        const Node& cs = box(it.id).style;
        it.ml = res0(cs.margin.left, inner_w), it.mr = res0(cs.margin.right, inner_w);
        it.mt = res0(cs.margin.top, inner_w), it.mb = res0(cs.margin.bottom, inner_w);
        it.al = cs.margin.left.is_auto(), it.ar = cs.margin.right.is_auto();
        it.at = cs.margin.top.is_auto(), it.ab = cs.margin.bottom.is_auto();
    }
    auto span_size = [](const std::vector<Track>& t, int start, int span, float gap) {
        float v = gap * float(span - 1);
        for (int k = start; k < start + span; ++k)
            v += t[std::size_t(k)].base;
        return v;
    };
    auto item_in = [&](float cw, float ch, AvailableSpace aw, AvailableSpace ah, float pw_, float ph_) {
        Input q;
        q.known_w = cw;
        q.known_h = ch;
        q.parent_w = pw_;
        q.parent_h = ph_;
        q.avail_w = aw;
        q.avail_h = ah;
        return q;
    };
    // column contributions: widths under min-/max-content
    auto col_contrib = [&](const GridItem& it, bool min_mode) {
        const Node& cs = box(it.id).style;
        float sw = res(cs.width, UNDEF);
        float v;
        if (defined(sw))
            v = sw;
        else {
            v = compute(it.id,
                        item_in(UNDEF, UNDEF,
                                min_mode ? AvailableSpace::min_content() : AvailableSpace::max_content(),
                                AvailableSpace::max_content(), UNDEF, UNDEF))
                    .w;
        }
        v = clampf(v, res(cs.min_width, UNDEF), res(cs.max_width, UNDEF));
        return v + it.ml + it.mr;
    };
    size_tracks(cols, items, true, inner_w, gap_w, aiw, s.justify_content, col_contrib);
    float grid_w = span_size(cols, 0, int(cols.size()), gap_w);
    if (cols.empty()) grid_w = 0;
    if (!defined(inner_w)) inner_w = max0(clampf(grid_w + pbw, minw, maxw) - pbw);
    position_tracks(cols, inner_w, gap_w, s.justify_content);

    auto justify_of = [&](const Node& cs) {
        JustifySelf j = cs.justify_self;
        if (j == JustifySelf::Auto) {
            switch (s.justify_items) {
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
    };
    // item widths within their column areas
    for (auto& it : items) {
        const Node& cs = box(it.id).style;
        it.area_w = span_size(cols, it.col, it.col_span, gap_w);
        float avail = max0(it.area_w - it.ml - it.mr);
        float sw =
            clampf(res(cs.width, it.area_w), res(cs.min_width, it.area_w), res(cs.max_width, it.area_w));
        float sh = res(cs.height, UNDEF);
        if (!defined(sw) && cs.aspect_ratio && defined(sh)) sw = sh * *cs.aspect_ratio;
        bool stretch = justify_of(cs) == JustifySelf::Stretch && !it.al && !it.ar;
        if (defined(sw))
            it.w = sw;
        else if (stretch)
            it.w = std::max(clampf(avail, res(cs.min_width, it.area_w), res(cs.max_width, it.area_w)), 0.f);
        else
            it.w = compute(it.id, item_in(UNDEF, UNDEF, AvailableSpace::definite(avail),
                                          AvailableSpace::max_content(), it.area_w, UNDEF))
                       .w;
    }
    auto row_contrib = [&](const GridItem& it, bool) {
        const Node& cs = box(it.id).style;
        float sh = res(cs.height, UNDEF);
        float v;
        if (defined(sh))
            v = sh;
        else if (cs.aspect_ratio)
            v = it.w / *cs.aspect_ratio;
        else
            v = compute(it.id, item_in(it.w, UNDEF, AvailableSpace::definite(it.w),
                                       AvailableSpace::max_content(), it.area_w, UNDEF))
                    .h;
        v = clampf(v, res(cs.min_height, UNDEF), res(cs.max_height, UNDEF));
        return v + it.mt + it.mb;
    };
    JustifyContent align_c = content_as_justify(s.align_content);
    size_tracks(rows, items, false, inner_h, gap_h, aih, align_c, row_contrib);
    float grid_h = rows.empty() ? 0 : span_size(rows, 0, int(rows.size()), gap_h);
    if (!defined(inner_h)) inner_h = max0(clampf(grid_h + pbh, minh, maxh) - pbh);
    position_tracks(rows, inner_h, gap_h, align_c);

    float w = defined(kw) ? kw : inner_w + pbw;
    float h = defined(kh) ? kh : inner_h + pbh;
    float baseline = UNDEF;
    if (in.perform) {
        for (auto& it : items) {
            const Node& cs = box(it.id).style;
            it.area_h = span_size(rows, it.row, it.row_span, gap_h);
            float area_x = cols[std::size_t(it.col)].pos, area_y = rows[std::size_t(it.row)].pos;
            AlignSelf a = item_align(s, cs, false);
            float sh = clampf(res(cs.height, it.area_h), res(cs.min_height, it.area_h),
                              res(cs.max_height, it.area_h));
            float ih;
            bool vstretch = a == AlignSelf::Stretch && !it.at && !it.ab;
            if (defined(sh))
                ih = sh;
            else if (cs.aspect_ratio)
                ih = it.w / *cs.aspect_ratio;
            else if (vstretch)
                ih = std::max(clampf(max0(it.area_h - it.mt - it.mb), res(cs.min_height, it.area_h),
                                     res(cs.max_height, it.area_h)),
                              0.f);
            else
                ih = compute(it.id, item_in(it.w, UNDEF, AvailableSpace::definite(it.w),
                                            AvailableSpace::definite(it.area_h), it.area_w, it.area_h))
                         .h;
            float fx = it.area_w - it.w - it.ml - it.mr, fy = it.area_h - ih - it.mt - it.mb;
            float ox = 0, oy = 0;
            if (fx > 0 && (it.al || it.ar))
                ox = (it.al && it.ar) ? fx / 2 : it.al ? fx : 0;
            else {
                JustifySelf j = justify_of(cs);
                ox = j == JustifySelf::End ? fx : j == JustifySelf::Center ? fx / 2 : 0;
            }
            if (fy > 0 && (it.at || it.ab))
                oy = (it.at && it.ab) ? fy / 2 : it.at ? fy : 0;
            else
                oy = (a == AlignSelf::End || a == AlignSelf::FlexEnd) ? fy
                     : a == AlignSelf::Center                         ? fy / 2
                                                                      : 0;
            float x = bor.l + pad.l + area_x + ox + it.ml, y = bor.t + pad.t + area_y + oy + it.mt;
            float l = res(cs.left, it.area_w), r = res(cs.right, it.area_w), t = res(cs.top, it.area_h),
                  bt = res(cs.bottom, it.area_h);
            if (defined(l))
                x += l;
            else if (defined(r))
                x -= r;
            if (defined(t))
                y += t;
            else if (defined(bt))
                y -= bt;
            Input q = item_in(it.w, ih, AvailableSpace::definite(it.w), AvailableSpace::definite(ih),
                              it.area_w, it.area_h);
            q.perform = true;
            Output o = compute(it.id, q);
            Box& cb = box(it.id);
            cb.x = x;
            cb.y = y;
            if (!defined(baseline) && it.row == 0) baseline = y + (defined(o.baseline) ? o.baseline : o.h);
        }
        for (int c : box(id).children)
            if (box(c).style.display == Display::None) hide_subtree(c);
        layout_absolute(id, w, h, pw);
        Box& b = box(id);
        float ew = pad.h(), eh = pad.v();
        for (int c : b.children) {
            const Box& cb = box(c);
            if (cb.hidden) continue;
            ew = std::max(ew, cb.x + cb.w - bor.l + pad.r);
            eh = std::max(eh, cb.y + cb.h - bor.t + pad.b);
        }
        b.content_w = ew;
        b.content_h = eh;
    }
    return Output{w, h, baseline};
}

} // namespace engine::layout
