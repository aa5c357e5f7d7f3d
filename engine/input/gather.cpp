/*
 * Turns the queued raw events into the input state that systems read. inject() appends to
 * PendingInput, and gather_input drains it once per run, working on copies of the key, mouse and
 * touch resources. Those copies are stored back at the end if they differ, while keyboard and
 * wheel messages go out during the loop in event order.
 */
#include "engine/input/gather.hpp"

#include "engine/window/events.hpp"
#include "engine/window/window.hpp"

namespace engine {

void InputPlugin::build(App& app) {
    app.init_resource<PendingInput>();
    app.init_resource<ButtonInput<KeyCode>>();
    app.init_resource<ButtonInput<MouseButton>>();
    app.init_resource<Touches>();
    app.add_messages<KeyboardInput>();
    app.add_messages<MouseWheel>();
    app.add_messages<WindowFocused>();
    app.add_messages<WindowOccluded>();
    app.add_messages<WindowResized>();
    app.add_messages<WindowCloseRequested>();
    app.add_messages<AppLifecycle>();
    app.add_messages<RequestRedraw>();
    app.add_systems(First, TG_SYSTEM(gather_input));
}

void inject(World& w, InputEvent event) {
    w.template init_resource<PendingInput>().events.push_back(std::move(event));
}

void gather_input(World& w) {
    // Touches and the key state are compared before writing, so their change
    // ticks move only when something really happened.
    ButtonInput<KeyCode> next_keys = w.resource<ButtonInput<KeyCode>>();
    ButtonInput<MouseButton> next_mouse = w.resource<ButtonInput<MouseButton>>();
    Touches next_touches = w.resource<Touches>();
    // Cleared before the events are applied, so the lists hold just this run's changes. In the
    // frame after a press this alone makes the copy differ, and the write back ends
    // just_pressed().
    next_keys.clear_frame();
    next_mouse.clear_frame();
    next_touches.clear_frame();

    // A window that lost the focus gets no key-up events: release everything.
    MessageCursor<WindowFocused>& focus = w.local<MessageCursor<WindowFocused>>();
    // Comes before the queued events, so it releases what earlier frames left held, and
    // just_released() reports those keys and buttons.
    for (const WindowFocused* f : focus.read(w))
        if (!f->focused) {
            next_keys.release_all();
            next_mouse.release_all();
        }

    std::vector<InputEvent> events;
    // The swap empties the queue in one step; an event injected after it waits for the next run.
    events.swap(w.resource_mut<PendingInput>().events);
    // Outer empty means no cursor event, inner empty means the cursor left. The last event wins: a
    // move to (10, 5) followed by CursorLeft ends as left.
    std::optional<std::optional<Vec2>> cursor; // set when the cursor moved or left
    for (InputEvent& ev : events) {
        switch (ev.kind) {
        case InputEvent::Kind::KeyDown:
            // Repeats skip the key state, so one arriving after a focus loss does not hold the key
            // again.
            if (!ev.repeat) next_keys.press(ev.key);
            w.send(KeyboardInput{ev.key, std::move(ev.logical), std::move(ev.text), true, ev.repeat});
            break;
        case InputEvent::Kind::KeyUp:
            // Does nothing for a key that is not held, yet the message below is still sent.
            next_keys.release(ev.key);
            w.send(KeyboardInput{ev.key, std::move(ev.logical), {}, false, false});
            break;
        case InputEvent::Kind::MouseDown:
            cursor = Vec2{ev.x, ev.y};
            next_mouse.press(ev.button);
            break;
        case InputEvent::Kind::MouseUp:
            cursor = Vec2{ev.x, ev.y};
            next_mouse.release(ev.button);
            break;
        case InputEvent::Kind::CursorMoved:
            cursor = Vec2{ev.x, ev.y};
            break;
        case InputEvent::Kind::CursorLeft:
            // Assigning nullopt instead would clear the outer optional and lose the event.
            cursor = std::optional<Vec2>{};
            break;
        case InputEvent::Kind::Wheel:
            w.send(MouseWheel{ev.x, ev.y, false});
            break;
        case InputEvent::Kind::TouchStart: {
            Touch t{ev.touch_id, ev.x, ev.y};
            // Keeps one held entry per id: a second start of id 7 replaces the first.
            std::erase_if(next_touches.held, [&](const Touch& h) { return h.id == t.id; });
            next_touches.held.push_back(t);
            next_touches.started.push_back(t);
            break;
        }
        case InputEvent::Kind::TouchMove: {
            Touch t{ev.touch_id, ev.x, ev.y};
            // A move of an id that is not held is listed in `moved` but adds nothing to `held`.
            for (auto& h : next_touches.held)
                if (h.id == t.id) h = t;
            next_touches.moved.push_back(t);
            break;
        }
        case InputEvent::Kind::TouchEnd:
        case InputEvent::Kind::TouchCancel: {
            Touch t{ev.touch_id, ev.x, ev.y};
            std::erase_if(next_touches.held, [&](const Touch& h) { return h.id == t.id; });
            (ev.kind == InputEvent::Kind::TouchEnd ? next_touches.ended : next_touches.cancelled)
                .push_back(t);
            break;
        }
        }
    }
    w.set_resource_if_neq(next_keys);
    w.set_resource_if_neq(next_mouse);
    w.set_resource_if_neq(next_touches);
    // Several moves in one frame make at most one write to Window, and none if the cursor ends
    // where it was.
    if (cursor)
        if (auto* win = w.try_resource<Window>(); win && win->cursor != *cursor)
            w.resource_mut<Window>().cursor = *cursor;
}

} // namespace engine
