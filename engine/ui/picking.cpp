// Pointer picking over the UI: hit tests the mouse cursor and every touch in
// draw order (front first) against last frame's layout, and triggers the
// bubbling pointer events on the picked entity. A press captures the pointer:
// drags, the drag end and the release's click belong to the pressed entity.
#include "engine/ui/ui.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace engine {

namespace {

// Each run of `ui_picking_system` turns the mouse state, the wheel messages and the touches into
// events on entities, in that order. Every pointer has one entry in `PointerState`, which carries
// its hover, press and drag from one run to the next. For a pointer, `hit_test` finds the entity
// under the point, `move_pointer` stores it as the hover, and only then do `press_pointer` and
// `release_pointer` act, because both read that stored hover. The wheel keeps no entry: it walks
// up from the front-most entity and hands its distance to `scroll_by`.
struct Hit {
    Entity target; // the hoverable entity that receives events, or none
    Entity top;    // the front-most entity under the point, whatever its flags
};

// The point and the clip are in physical pixels. The inverse transform takes the point into the
// node's own space, whose origin is the node's centre, so it is compared with half the size: a 100
// by 40 node holds x from -50 to 50 and y from -20 to 20, edges included. A node without area or
// with a matrix that can't be inverted is never hit.
bool inside(const World& w, Entity e, Vec2 phys) {
    const ComputedNode* cn = w.get<ComputedNode>(e);
    const UiGlobalTransform* gt = w.get<UiGlobalTransform>(e);
    if (!cn || !gt || cn->size.x <= 0 || cn->size.y <= 0) return false;
    if (const CalculatedClip* c = w.get<CalculatedClip>(e); c && !c->contains(phys)) return false;
    auto inv = gt->matrix.inverse();
    if (!inv) return false;
    Vec2 p = inv->apply(phys);
    return std::fabs(p.x) <= cn->size.x / 2 && std::fabs(p.y) <= cn->size.y / 2;
}

Hit hit_test(const World& w, Vec2 logical) {
    Hit h;
    const UiStack* stack = w.try_resource<UiStack>();
    if (!stack) return h;
    float scale = 1;
    if (const Window* win = w.try_resource<Window>())
        scale = std::isfinite(win->scale_factor) && win->scale_factor > 0.01f ? win->scale_factor : 1;
    Vec2 phys{logical.x * scale, logical.y * scale};
    for (auto it = stack->order.rbegin(); it != stack->order.rend(); ++it) {
        Entity e = *it;
        if (!w.alive(e)) continue;
        const InheritedVisibility* iv = w.get<InheritedVisibility>(e);
        if (iv && !iv->visible) continue;
        if (!inside(w, e, phys)) continue;
        // An entity without a `Pickable` gets the defaults of a fresh one.
        Pickable p;
        if (const Pickable* pp = w.get<Pickable>(e)) p = *pp;
        if (h.top.is_null()) h.top = e;
        if (p.is_hoverable && h.target.is_null()) h.target = e;
        // An entity that blocks without being hoverable ends the search with no target, so nothing
        // behind it gets events. One that neither blocks nor is hoverable can become `top`, while
        // the target is still looked for further back.
        if (p.should_block_lower) break;
    }
    return h;
}

template <class E> void fire(World& w, Entity target, PointerId id, Vec2 pos, MouseButton button) {
    // Callers may pass a null or despawned target, for example an old hover that no longer exists;
    // the event is then dropped.
    if (target.is_null() || !w.alive(target)) return;
    E ev;
    ev.pointer = id;
    ev.position = pos;
    ev.button = button;
    w.trigger(target, ev);
}

using Entry = PointerState::Entry;

// A pointer seen for the first time gets a fresh entry. Adding it may reallocate the vector, so a
// reference obtained earlier is not valid after a call that adds a pointer; the touch loops look
// their entry up again between steps.
Entry& entry_for(PointerState& ps, PointerId id) {
    for (auto& p : ps.pointers)
        if (p.pointer == id) return p;
    ps.pointers.push_back(Entry{});
    ps.pointers.back().pointer = id;
    return ps.pointers.back();
}

// Moves the pointer: over/out, drag start and drag.
void move_pointer(World& w, PointerState& ps, Entry& p, Vec2 pos, Entity hovered) {
    p.position = pos;
    if (hovered != p.hovered) {
        Entity old = p.hovered;
        // The new hover is stored before Out and Over fire, so observers of either event already
        // find the updated state.
        p.hovered = hovered;
        fire<Out>(w, old, p.pointer, pos, p.button);
        fire<Over>(w, hovered, p.pointer, pos, p.button);
    }
    if (!p.pressed.is_null() && w.alive(p.pressed)) {
        float dx = pos.x - p.press_position.x, dy = pos.y - p.press_position.y;
        if (!p.dragging && std::sqrt(dx * dx + dy * dy) > ps.drag_threshold) {
            p.dragging = true;
            // Starting from the press position makes the first Drag cover the distance used up by
            // the threshold. With a threshold of 5, a press at (10, 10) and a move to (16, 10)
            // give DragStart at (10, 10) and a Drag of (6, 0); a further move to (18, 10) gives
            // (2, 0). The deltas thus add up to the whole path.
            p.drag_last = p.press_position;
            fire<DragStart>(w, p.pressed, p.pointer, p.press_position, p.button);
        }
        if (p.dragging && (pos.x != p.drag_last.x || pos.y != p.drag_last.y)) {
            Drag d;
            d.pointer = p.pointer;
            d.position = pos;
            d.button = p.button;
            d.delta = Vec2{pos.x - p.drag_last.x, pos.y - p.drag_last.y};
            p.drag_last = pos;
            w.trigger(p.pressed, d);
        }
    }
}

void press_pointer(World& w, Entry& p, MouseButton button) {
    if (!p.pressed.is_null()) return; // one press at a time per pointer
    p.button = button;
    p.press_position = p.position;
    p.dragging = false;
    // With nothing under the pointer `pressed` stays null, so such a press fires no event and can
    // lead to neither a drag nor a click.
    p.pressed = p.hovered;
    fire<Press>(w, p.hovered, p.pointer, p.position, button);
}

void end_drag(World& w, Entry& p) {
    if (p.dragging && w.alive(p.pressed)) {
        DragEnd d;
        d.pointer = p.pointer;
        d.position = p.position;
        d.button = p.button;
        d.distance = Vec2{p.position.x - p.press_position.x, p.position.y - p.press_position.y};
        w.trigger(p.pressed, d);
    }
}

// Release goes to whatever is under the pointer, while DragEnd and Click go to the pressed entity.
// Letting go of a button other than the one that began the press fires Release but leaves the
// press running. Click needs the pointer to be over the pressed entity again; a drag that ends
// there still clicks, after its DragEnd.
void release_pointer(World& w, Entry& p, MouseButton button) {
    if (p.pressed.is_null() && p.hovered.is_null()) return;
    fire<Release>(w, p.hovered, p.pointer, p.position, button);
    if (!p.pressed.is_null() && button == p.button) {
        end_drag(w, p);
        if (p.hovered == p.pressed) fire<Click>(w, p.pressed, p.pointer, p.position, button);
        p.pressed = NO_ENTITY;
        p.dragging = false;
    }
}

// Ends a press without Release or Click: a running drag gets its DragEnd first, then Cancel
// follows. The hover is left alone, so a caller whose pointer disappears has to clear it.
void cancel_pointer(World& w, Entry& p) {
    if (!p.pressed.is_null()) {
        end_drag(w, p);
        fire<Cancel>(w, p.pressed, p.pointer, p.position, p.button);
    }
    p.pressed = NO_ENTITY;
    p.dragging = false;
}

// The mouse wheel scrolls the nearest scroll area at or above the node under the cursor.
void wheel(World& w, Vec2 cursor, const MouseWheel& m) {
    Hit h = hit_test(w, cursor);
    float line = 20;
    if (const WheelSettings* ws = w.try_resource<WheelSettings>()) line = ws->line_height;
    float dx = m.pixels ? m.x : m.x * line, dy = m.pixels ? m.y : m.y * line;
    if (!std::isfinite(dx) || !std::isfinite(dy)) return;
    // The walk starts at `top` rather than `target`, so content that isn't hoverable still scrolls
    // the area around it. An area that doesn't scroll along the wheel's axis is passed over. The
    // first one that does takes the message even when it is already at its limit, so its ancestors
    // don't move.
    for (Entity e = h.top; !e.is_null() && w.alive(e); e = w.parent(e)) {
        const Node* n = w.get<Node>(e);
        if (!n) continue;
        bool sx = n->overflow.x == OverflowAxis::Scroll && dx != 0;
        bool sy = n->overflow.y == OverflowAxis::Scroll && dy != 0;
        if (!sx && !sy) continue;
        // wheel up (positive y) shows what is above: the offset goes down
        scroll_by(w, e, Vec2{-dx, -dy});
        return;
    }
}

} // namespace

bool scroll_by(World& w, Entity area, Vec2 delta) {
    const Node* n = w.get<Node>(area);
    if (!n || !std::isfinite(delta.x) || !std::isfinite(delta.y)) return false;
    ScrollPosition sp;
    if (const ScrollPosition* cur = w.get<ScrollPosition>(area)) sp = *cur;
    const ComputedNode* cn = w.get<ComputedNode>(area);
    // Sizes in `ComputedNode` are physical and offsets logical, hence the factor. Content 500 wide
    // in a node 220 wide with borders of 10 leaves 500 - 200 = 300 physical pixels, or 150 logical
    // at an inverse scale of 0.5. Without a computed node the limit is 0.
    float inv = cn ? cn->inverse_scale_factor : 1;
    // The scrollable extent: content beyond the padding box.
    float max_x =
        cn ? std::max((cn->content_size.x - (cn->size.x - cn->border.left - cn->border.right)) * inv, 0.f)
           : 0;
    float max_y =
        cn ? std::max((cn->content_size.y - (cn->size.y - cn->border.top - cn->border.bottom)) * inv, 0.f)
           : 0;
    ScrollPosition next = sp;
    if (n->overflow.x == OverflowAxis::Scroll) next.offset.x = std::clamp(sp.offset.x + delta.x, 0.f, max_x);
    if (n->overflow.y == OverflowAxis::Scroll) next.offset.y = std::clamp(sp.offset.y + delta.y, 0.f, max_y);
    // An unchanged offset is still written when the area has no `ScrollPosition` yet, which adds
    // the component; the result is false all the same.
    if (next == sp && w.has<ScrollPosition>(area)) return false;
    w.set_if_neq(area, next);
    return next != sp;
}

void ui_picking_system(World& w) {
    PointerState& ps = w.template init_resource<PointerState>();
    auto& wheel_cursor = w.local<MessageCursor<MouseWheel>>();

    // ---- mouse
    const Window* win = w.try_resource<Window>();
    const ButtonInput<MouseButton>* mouse = w.try_resource<ButtonInput<MouseButton>>();
    PointerId mouse_id{PointerKind::Mouse, 0};
    std::optional<Vec2> cursor = win ? win->cursor : std::nullopt;
    if (cursor && (!std::isfinite(cursor->x) || !std::isfinite(cursor->y))) cursor.reset();
    {
        Entry& p = entry_for(ps, mouse_id);
        // Without a cursor the last position is kept for the events, and the hover becomes null
        // below. A button let go outside the window therefore ends the drag but doesn't click.
        Vec2 pos = cursor ? *cursor : p.position;
        // The hit test is skipped while neither the cursor nor anything that
        // decides what is under it has changed since the last run.
        struct Memo {
            std::optional<Vec2> cursor;
            Entity hovered;
            bool valid = false;
        };
        Memo& memo = w.local<Memo>();
        bool same = memo.valid && memo.cursor == cursor && !w.resource_changed<UiStack>() &&
                    !w.any_changed<UiGlobalTransform>() && !w.any_changed<ComputedNode>() &&
                    !w.any_changed<InheritedVisibility>() && !w.any_changed<CalculatedClip>() &&
                    !w.any_changed<Pickable>() && (memo.hovered.is_null() || w.alive(memo.hovered));
        Entity hovered = same ? memo.hovered : cursor ? hit_test(w, *cursor).target : NO_ENTITY;
        memo = Memo{cursor, hovered, true};
        move_pointer(w, ps, p, pos, hovered);
        // A press counts whenever the cursor is over the window, also while
        // another window has the keyboard focus. Buttons let go because the
        // window lost the focus cancel the press instead of clicking.
        struct FocusMemo {
            bool focused = true;
        };
        bool focused = !win || win->focused;
        // The exchange stores the current focus on every run, so this is true only in the run
        // where the focus goes from held to lost.
        bool lost_focus = std::exchange(w.local<FocusMemo>().focused, focused) && !focused;
        if (mouse) {
            // This has to come before the releases: a button reported as released in the same run
            // would otherwise end the press with a click.
            if (lost_focus && !p.pressed.is_null()) cancel_pointer(w, p);
            // Presses go before releases, so a button listed in both within one run still gives a
            // full click.
            for (MouseButton b : mouse->just_pressed())
                if (cursor) press_pointer(w, p, b);
            for (MouseButton b : mouse->just_released())
                release_pointer(w, p, b);
            if (!p.pressed.is_null() && !mouse->pressed(p.button)) {
                // the button went up unseen (for example while the window was unfocused)
                cancel_pointer(w, p);
            }
        }
        // The pressed entity is gone, so the press ends without events. Left in place, it would
        // make `press_pointer` refuse the next press.
        if (!p.pressed.is_null() && !w.alive(p.pressed)) {
            p.pressed = NO_ENTITY;
            p.dragging = false;
        }
    }
    if (cursor)
        for (const MouseWheel* m : wheel_cursor.read(w))
            wheel(w, *cursor, *m);
    else
        wheel_cursor.read(w);

    // ---- touches
    if (const Touches* t = w.try_resource<Touches>();
        t && !(t->started.empty() && t->moved.empty() && t->ended.empty() && t->cancelled.empty() &&
               ps.pointers.size() <= 1)) {
        Touches touches = *t; // observers may change the world
        for (const Touch& s : touches.started) {
            Entry& p = entry_for(ps, PointerId{PointerKind::Touch, s.id});
            Vec2 pos{s.x, s.y};
            p.position = pos;
            // The hover is set first because `press_pointer` takes its target from it.
            move_pointer(w, ps, p, pos, hit_test(w, pos).target);
            press_pointer(w, entry_for(ps, PointerId{PointerKind::Touch, s.id}), MouseButton::Left);
        }
        for (const Touch& m : touches.moved) {
            Entry& p = entry_for(ps, PointerId{PointerKind::Touch, m.id});
            Vec2 pos{m.x, m.y};
            move_pointer(w, ps, p, pos, hit_test(w, pos).target);
        }
        for (const Touch& e : touches.ended) {
            Entry& p = entry_for(ps, PointerId{PointerKind::Touch, e.id});
            Vec2 pos{e.x, e.y};
            move_pointer(w, ps, p, pos, hit_test(w, pos).target);
            Entry& q = entry_for(ps, PointerId{PointerKind::Touch, e.id});
            release_pointer(w, q, MouseButton::Left);
            Entry& r = entry_for(ps, PointerId{PointerKind::Touch, e.id});
            // The hover is cleared only after the release, which compares it with the pressed
            // entity to decide on a click. A lifted finger hovers nothing, so Out comes last.
            Entity old = r.hovered;
            r.hovered = NO_ENTITY;
            fire<Out>(w, old, r.pointer, pos, MouseButton::Left);
        }
        for (const Touch& c : touches.cancelled) {
            Entry& p = entry_for(ps, PointerId{PointerKind::Touch, c.id});
            cancel_pointer(w, p);
            Entry& q = entry_for(ps, PointerId{PointerKind::Touch, c.id});
            Entity old = q.hovered;
            q.hovered = NO_ENTITY;
            fire<Out>(w, old, q.pointer, q.position, MouseButton::Left);
        }
        // forget touches that are gone
        std::erase_if(ps.pointers, [&](const Entry& e) {
            // An entry with a press or hover left is kept, so its closing events can still be
            // sent.
            return e.pointer.kind == PointerKind::Touch && !touches.find(e.pointer.touch_id) &&
                   e.pressed.is_null() && e.hovered.is_null();
        });
    }
}

} // namespace engine
