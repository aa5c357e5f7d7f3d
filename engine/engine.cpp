/*
 * Registers the default plugins and drives an App without a real window. Headless calls turn keys,
 * mouse and touches into raw events that wait in PendingInput until the next frame() runs
 * App::update(), where gather_input applies them. Focus and size changes skip that queue: they are
 * written to Window at once and announced by a message. State read before the next frame()
 * therefore still shows the old keys and cursor.
 */
#include "engine/engine.hpp"

#include <cctype>

namespace engine {

void DefaultPlugins::build(App& app) {
    app.add_plugin(WindowPlugin{window, headless, scale_factor});
    app.world().emplace_resource<AssetServer>(asset_root);
    app.add_systems(First, TG_SYSTEM(poll_assets));
    app.add_plugin(InputPlugin{});
    app.add_plugin(UiPlugin{});
    app.add_plugin(RenderPlugin{});
}

void poll_assets(World& w) {
    // Only a real hand-over marks the server changed.
    if (auto* server = w.try_resource<AssetServer>()) {
        // poll() runs on every call, so it is reached through the const lookup; the discarded
        // resource_mut() below is there just for the change mark it leaves.
        auto& s = const_cast<AssetServer&>(*server);
        if (s.poll()) (void)w.resource_mut<AssetServer>();
        // Pixels a drawing asked for again are back: that frame is drawn again.
        if (s.take_pixels_returned()) w.send(RequestRedraw{});
    }
}

Headless::Headless(App& app, float width, float height, float scale_factor, std::string asset_root)
    : app_(app) {
    app_.use_manual_clock();
    WindowSettings ws;
    // Clamped first, because converting a negative float to unsigned is undefined. The fraction is
    // dropped here, 320.5 becoming 320.
    ws.width = unsigned(std::max(width, 0.f));
    ws.height = unsigned(std::max(height, 0.f));
    app_.add_plugin(DefaultPlugins{ws, std::move(asset_root), true, scale_factor});
    // Exact fractional sizes are kept as given.
    app_.world().resource_mut<Window>().width = width;
    app_.world().resource_mut<Window>().height = height;
}

void Headless::frame(std::chrono::nanoseconds dt) {
    app_.advance_clock(dt);
    app_.update();
    // Read after update(), so requests sent by this frame's systems count.
    redraw_ = take_redraw_request(app_, redraws_);
}

void Headless::frames(int n, std::chrono::nanoseconds dt) {
    for (int i = 0; i < n; ++i)
        frame(dt);
}

void Headless::key_down(KeyCode key, std::string logical, bool repeat) {
    InputEvent ev;
    ev.kind = InputEvent::Kind::KeyDown;
    ev.key = key;
    // Copied before `logical` is moved from on the next line; swapping the two would leave the
    // text unspecified.
    ev.text = logical;
    ev.logical = std::move(logical);
    ev.repeat = repeat;
    inject(world(), std::move(ev));
}

void Headless::key_up(KeyCode key) {
    InputEvent ev;
    ev.kind = InputEvent::Kind::KeyUp;
    ev.key = key;
    inject(world(), std::move(ev));
}

void Headless::tap(KeyCode key, std::string logical) {
    key_down(key, std::move(logical));
    // Without this frame, press and release would be gathered together and pressed() would be
    // false for the whole frame.
    frame();
    key_up(key);
    frame();
}

void Headless::type_text(const std::string& text) {
    for (char c : text) {
        KeyCode key = KeyCode::Unknown;
        // The cctype functions need a value in unsigned char range; a negative char would be
        // undefined.
        unsigned char u = static_cast<unsigned char>(c);
        // Letters and digits are offsets into consecutive KeyCode runs: 'c' and 'C' both give KeyA
        // + 2 = KeyC, and the case survives in the string passed to tap().
        if (std::isalpha(u))
            key = KeyCode(int(KeyCode::KeyA) + (std::tolower(u) - 'a'));
        else if (std::isdigit(u))
            key = KeyCode(int(KeyCode::Digit0) + (u - '0'));
        else if (c == ' ')
            key = KeyCode::Space;
        else if (c == '-')
            key = KeyCode::Minus;
        else if (c == '\'')
            key = KeyCode::Quote;
        tap(key, std::string(1, c));
    }
}

void Headless::move_cursor(float x, float y) {
    inject(world(), InputEvent{.kind = InputEvent::Kind::CursorMoved, .x = x, .y = y});
}

void Headless::cursor_left() {
    inject(world(), InputEvent{.kind = InputEvent::Kind::CursorLeft});
}

void Headless::mouse_down(MouseButton b) {
    auto* win = world().try_resource<Window>();
    // gather_input moves the cursor to a button event's position, so the event repeats the current
    // one. A queued move_cursor() reaches Window during a frame, so run one between the two calls.
    Vec2 at = win && win->cursor ? *win->cursor : Vec2{};
    inject(world(), InputEvent{.kind = InputEvent::Kind::MouseDown, .button = b, .x = at.x, .y = at.y});
}

void Headless::mouse_up(MouseButton b) {
    auto* win = world().try_resource<Window>();
    Vec2 at = win && win->cursor ? *win->cursor : Vec2{};
    inject(world(), InputEvent{.kind = InputEvent::Kind::MouseUp, .button = b, .x = at.x, .y = at.y});
}

void Headless::click(float x, float y, MouseButton b) {
    move_cursor(x, y);
    // Carries x and y itself, since the move queued above has not reached Window yet.
    inject(world(), InputEvent{.kind = InputEvent::Kind::MouseDown, .button = b, .x = x, .y = y});
    frame();
    inject(world(), InputEvent{.kind = InputEvent::Kind::MouseUp, .button = b, .x = x, .y = y});
    frame();
}

void Headless::wheel(float dx, float dy) {
    // Here x and y are scroll amounts, so the cursor stays where it is.
    inject(world(), InputEvent{.kind = InputEvent::Kind::Wheel, .x = dx, .y = dy});
}

void Headless::touch(InputEvent::Kind kind, std::uint64_t id, float x, float y) {
    inject(world(), InputEvent{.kind = kind, .x = x, .y = y, .touch_id = id});
}

void Headless::set_focused(bool focused) {
    world().resource_mut<Window>().focused = focused;
    world().send(WindowFocused{focused});
}

void Headless::resize(float width, float height) {
    auto& win = world().resource_mut<Window>();
    win.width = width;
    win.height = height;
    world().send(WindowResized{width, height});
}

void Headless::finish_loading() {
    if (auto* s = world().try_resource_mut<AssetServer>()) s->finish_loading();
}

bool Headless::save_png(const std::string& path) {
    // Qualified, because the member of the same name hides the free function.
    return engine::save_png(world(), path);
}

} // namespace engine
