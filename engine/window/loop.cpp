#include "engine/window/loop.hpp"

#include "engine/assets/assets.hpp"
#include "engine/input/gather.hpp"
#include "engine/log.hpp"
#include "engine/render/render.hpp"
#include "engine/window/events.hpp"

#include <SDL.h>
#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <thread>

namespace engine {

bool mode_wakes_on(const UpdateMode& mode, WakeKind kind) {
    if (mode.continuous) return true;
    switch (kind) {
    case WakeKind::Device:
        return mode.react_to_device;
    case WakeKind::User:
        return mode.react_to_user;
    case WakeKind::Window:
        return mode.react_to_window;
    }
    return true;
}

std::chrono::nanoseconds refresh_interval(int refresh_hz) {
    if (refresh_hz <= 0) refresh_hz = 60;
    return std::chrono::nanoseconds(1'000'000'000LL / refresh_hz);
}

std::chrono::nanoseconds next_frame_due(const UpdateMode& mode, std::chrono::nanoseconds previous_start,
                                        bool redraw_requested, std::chrono::nanoseconds interval) {
    interval = std::max(interval, std::chrono::nanoseconds{0});
    if (mode.continuous || redraw_requested) return previous_start + interval;
    return previous_start + std::max(mode.wait, interval);
}

const UpdateMode& current_mode(const World& w) {
    static const UpdateModes defaults;
    const UpdateModes* modes = w.try_resource<UpdateModes>();
    if (!modes) modes = &defaults;
    const Window* win = w.try_resource<Window>();
    return (!win || win->focused) ? modes->focused : modes->unfocused;
}

bool take_redraw_request(const App& app, MessageCursor<RequestRedraw>& cursor) {
    bool asked = !cursor.read(app.world()).empty();
    return asked || app.state_unsettled();
}

namespace {

// ---------------------------------------------------------------- key mapping

KeyCode key_from_scancode(SDL_Scancode sc) {
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z)
        return KeyCode(int(KeyCode::KeyA) + (sc - SDL_SCANCODE_A));
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9)
        return KeyCode(int(KeyCode::Digit1) + (sc - SDL_SCANCODE_1));
    if (sc == SDL_SCANCODE_0) return KeyCode::Digit0;
    if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_9)
        return KeyCode(int(KeyCode::Numpad1) + (sc - SDL_SCANCODE_KP_1));
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12)
        return KeyCode(int(KeyCode::F1) + (sc - SDL_SCANCODE_F1));
    switch (sc) {
    case SDL_SCANCODE_KP_0:
        return KeyCode::Numpad0;
    case SDL_SCANCODE_KP_ENTER:
        return KeyCode::NumpadEnter;
    case SDL_SCANCODE_KP_PLUS:
        return KeyCode::NumpadAdd;
    case SDL_SCANCODE_KP_MINUS:
        return KeyCode::NumpadSubtract;
    case SDL_SCANCODE_KP_MULTIPLY:
        return KeyCode::NumpadMultiply;
    case SDL_SCANCODE_KP_DIVIDE:
        return KeyCode::NumpadDivide;
    case SDL_SCANCODE_KP_PERIOD:
        return KeyCode::NumpadDecimal;
    case SDL_SCANCODE_RETURN:
        return KeyCode::Enter;
    case SDL_SCANCODE_SPACE:
        return KeyCode::Space;
    case SDL_SCANCODE_TAB:
        return KeyCode::Tab;
    case SDL_SCANCODE_ESCAPE:
        return KeyCode::Escape;
    case SDL_SCANCODE_BACKSPACE:
        return KeyCode::Backspace;
    case SDL_SCANCODE_DELETE:
        return KeyCode::Delete;
    case SDL_SCANCODE_INSERT:
        return KeyCode::Insert;
    case SDL_SCANCODE_HOME:
        return KeyCode::Home;
    case SDL_SCANCODE_END:
        return KeyCode::End;
    case SDL_SCANCODE_PAGEUP:
        return KeyCode::PageUp;
    case SDL_SCANCODE_PAGEDOWN:
        return KeyCode::PageDown;
    case SDL_SCANCODE_UP:
        return KeyCode::ArrowUp;
    case SDL_SCANCODE_DOWN:
        return KeyCode::ArrowDown;
    case SDL_SCANCODE_LEFT:
        return KeyCode::ArrowLeft;
    case SDL_SCANCODE_RIGHT:
        return KeyCode::ArrowRight;
    case SDL_SCANCODE_LSHIFT:
        return KeyCode::ShiftLeft;
    case SDL_SCANCODE_RSHIFT:
        return KeyCode::ShiftRight;
    case SDL_SCANCODE_LCTRL:
        return KeyCode::ControlLeft;
    case SDL_SCANCODE_RCTRL:
        return KeyCode::ControlRight;
    case SDL_SCANCODE_LALT:
        return KeyCode::AltLeft;
    case SDL_SCANCODE_RALT:
        return KeyCode::AltRight;
    case SDL_SCANCODE_LGUI:
        return KeyCode::SuperLeft;
    case SDL_SCANCODE_RGUI:
        return KeyCode::SuperRight;
    case SDL_SCANCODE_CAPSLOCK:
        return KeyCode::CapsLock;
    case SDL_SCANCODE_MINUS:
        return KeyCode::Minus;
    case SDL_SCANCODE_EQUALS:
        return KeyCode::Equal;
    case SDL_SCANCODE_LEFTBRACKET:
        return KeyCode::BracketLeft;
    case SDL_SCANCODE_RIGHTBRACKET:
        return KeyCode::BracketRight;
    case SDL_SCANCODE_BACKSLASH:
        return KeyCode::Backslash;
    case SDL_SCANCODE_SEMICOLON:
        return KeyCode::Semicolon;
    case SDL_SCANCODE_APOSTROPHE:
        return KeyCode::Quote;
    case SDL_SCANCODE_GRAVE:
        return KeyCode::Backquote;
    case SDL_SCANCODE_COMMA:
        return KeyCode::Comma;
    case SDL_SCANCODE_PERIOD:
        return KeyCode::Period;
    case SDL_SCANCODE_SLASH:
        return KeyCode::Slash;
    default:
        return KeyCode::Unknown;
    }
}

// The character a key produces in the current layout, or "" for named keys.
std::string logical_from_keycode(SDL_Keycode k, Uint16 mod) {
    if (k < 32 || k >= 127) return {};
    char c = static_cast<char>(k);
    bool shift = (mod & KMOD_SHIFT) != 0;
    bool caps = (mod & KMOD_CAPS) != 0;
    if (c >= 'a' && c <= 'z' && (shift != caps)) c = static_cast<char>(c - 'a' + 'A');
    return std::string(1, c);
}

MouseButton mouse_button(Uint8 b) {
    switch (b) {
    case SDL_BUTTON_LEFT:
        return MouseButton::Left;
    case SDL_BUTTON_RIGHT:
        return MouseButton::Right;
    case SDL_BUTTON_MIDDLE:
        return MouseButton::Middle;
    case SDL_BUTTON_X1:
        return MouseButton::Back;
    case SDL_BUTTON_X2:
        return MouseButton::Forward;
    default:
        return MouseButton::Other;
    }
}

// ---------------------------------------------------------------- the SDL runner

// The first frame's update, and what its drawing needs of the CPU, made on a
// helper thread while this one starts the video system, opens the window and
// makes the renderer: some 80 ms spent waiting on the window system and on a
// software GL driver loading, with the CPU otherwise idle. The helper waits
// for what the app asked to load while it was built (the picker's posters),
// or until the renderer is made. It sees the window the settings ask for, at
// scale 1; should the renderer draw at another size, the frame is updated
// again on this thread. Nothing else touches the world until it is joined,
// and systems make no window-system calls (only this loop does), so the two
// threads share nothing but the asset server's locked queues.
class FirstFrame {
  public:
    explicit FirstFrame(App& app) : assumed_(app.world().resource<Window>()) {
        thread_ = std::thread([this, &app] {
            try {
                World& world = app.world();
                if (AssetServer* assets = world.try_resource_mut<AssetServer>()) assets->wait_idle(give_up_);
                app.update();
                prep_ = FramePrep::of(world, int(std::lround(assumed_.physical_width())),
                                      int(std::lround(assumed_.physical_height())));
            } catch (...) {
                failed_ = std::current_exception();
            }
        });
    }
    ~FirstFrame() { join(); }
    FirstFrame(const FirstFrame&) = delete;
    FirstFrame& operator=(const FirstFrame&) = delete;

    // Joins the helper and hands over what the frame's drawing needs; a
    // failure in the update is thrown again here.
    std::optional<FramePrep> take() {
        join();
        if (failed_) std::rethrow_exception(std::exchange(failed_, nullptr));
        return std::move(prep_);
    }
    // Whether the frame was updated for the window as it is.
    bool fits(const Window& now) const {
        return now.width == assumed_.width && now.height == assumed_.height &&
               now.scale_factor == assumed_.scale_factor;
    }

  private:
    void join() {
        give_up_ = true;
        if (thread_.joinable()) thread_.join();
    }
    const Window assumed_;
    std::atomic<bool> give_up_{false};
    std::optional<FramePrep> prep_;
    std::exception_ptr failed_;
    std::thread thread_;
};

struct SdlLoop {
    WindowSettings settings;
    Uint32 wake_event = 0;
    std::atomic<bool> video_started{false}; // wakes are sent only while it runs
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    bool quit = false;
    std::chrono::nanoseconds interval = refresh_interval(0);

    // Turns one SDL event into the app's input and window messages; returns
    // what kind of wake-up it is, or nothing for events that do not count.
    std::optional<WakeKind> translate(App& app, const SDL_Event& ev) {
        World& w = app.world();
        Window& win = w.resource_mut<Window>();
        switch (ev.type) {
        case SDL_QUIT:
            w.send(WindowCloseRequested{});
            quit = true;
            return WakeKind::Window;
        case SDL_WINDOWEVENT:
            switch (ev.window.event) {
            case SDL_WINDOWEVENT_FOCUS_GAINED:
                win.focused = true;
                w.send(WindowFocused{true});
                break;
            case SDL_WINDOWEVENT_FOCUS_LOST:
                win.focused = false;
                w.send(WindowFocused{false});
                break;
            case SDL_WINDOWEVENT_DISPLAY_CHANGED:
            case SDL_WINDOWEVENT_MOVED:
                refresh_interval_of_display();
                break;
            case SDL_WINDOWEVENT_SIZE_CHANGED:
                refresh_size(win);
                w.send(WindowResized{win.width, win.height});
                break;
            case SDL_WINDOWEVENT_HIDDEN:
            case SDL_WINDOWEVENT_MINIMIZED:
                win.occluded = true;
                w.send(WindowOccluded{true});
                break;
            case SDL_WINDOWEVENT_SHOWN:
            case SDL_WINDOWEVENT_RESTORED:
            case SDL_WINDOWEVENT_EXPOSED:
                if (win.occluded) {
                    win.occluded = false;
                    w.send(WindowOccluded{false});
                }
                break;
            case SDL_WINDOWEVENT_LEAVE:
                inject(w, InputEvent{.kind = InputEvent::Kind::CursorLeft});
                break;
            case SDL_WINDOWEVENT_CLOSE:
                w.send(WindowCloseRequested{});
                quit = true;
                break;
            default:
                break;
            }
            return WakeKind::Window;
        case SDL_APP_WILLENTERBACKGROUND:
            w.send(AppLifecycle{Lifecycle::WillSuspend});
            return WakeKind::Window;
        case SDL_APP_DIDENTERBACKGROUND:
            w.send(AppLifecycle{Lifecycle::Suspended});
            return WakeKind::Window;
        case SDL_APP_WILLENTERFOREGROUND:
            w.send(AppLifecycle{Lifecycle::WillResume});
            return WakeKind::Window;
        case SDL_APP_DIDENTERFOREGROUND:
            w.send(AppLifecycle{Lifecycle::Resumed});
            return WakeKind::Window;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            InputEvent ie;
            ie.kind = ev.type == SDL_KEYDOWN ? InputEvent::Kind::KeyDown : InputEvent::Kind::KeyUp;
            ie.key = key_from_scancode(ev.key.keysym.scancode);
            ie.logical = logical_from_keycode(ev.key.keysym.sym, ev.key.keysym.mod);
            ie.repeat = ev.key.repeat != 0;
            inject(w, std::move(ie));
            return WakeKind::Window;
        }
        case SDL_TEXTINPUT: {
            // Typed text belongs to the key press just before it.
            auto& pending = w.resource_mut<PendingInput>().events;
            for (auto it = pending.rbegin(); it != pending.rend(); ++it)
                if (it->kind == InputEvent::Kind::KeyDown) {
                    it->text += ev.text.text;
                    break;
                }
            return WakeKind::Window;
        }
        case SDL_MOUSEMOTION:
            if (ev.motion.which == SDL_TOUCH_MOUSEID) return std::nullopt; // made from a touch
            inject(w, InputEvent{.kind = InputEvent::Kind::CursorMoved,
                                 .x = float(ev.motion.x),
                                 .y = float(ev.motion.y)});
            return WakeKind::Window;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            if (ev.button.which == SDL_TOUCH_MOUSEID) return std::nullopt;
            InputEvent ie;
            ie.kind =
                ev.type == SDL_MOUSEBUTTONDOWN ? InputEvent::Kind::MouseDown : InputEvent::Kind::MouseUp;
            ie.button = mouse_button(ev.button.button);
            ie.x = float(ev.button.x);
            ie.y = float(ev.button.y);
            inject(w, std::move(ie));
            return WakeKind::Window;
        }
        case SDL_MOUSEWHEEL:
            if (ev.wheel.which == SDL_TOUCH_MOUSEID) return std::nullopt;
            inject(w, InputEvent{
                          .kind = InputEvent::Kind::Wheel, .x = ev.wheel.preciseX, .y = ev.wheel.preciseY});
            return WakeKind::Window;
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            InputEvent ie;
            ie.kind = ev.type == SDL_FINGERDOWN ? InputEvent::Kind::TouchStart
                      : ev.type == SDL_FINGERUP ? InputEvent::Kind::TouchEnd
                                                : InputEvent::Kind::TouchMove;
            ie.touch_id = static_cast<std::uint64_t>(ev.tfinger.fingerId);
            ie.x = ev.tfinger.x * win.width;
            ie.y = ev.tfinger.y * win.height;
            inject(w, std::move(ie));
            return WakeKind::Window;
        }
        default:
            if (ev.type == wake_event) return WakeKind::User;
            return std::nullopt;
        }
    }

    // The refresh interval of the display the window is on (60 Hz when the
    // display does not say).
    void refresh_interval_of_display() {
        SDL_DisplayMode dm{};
        int display = SDL_GetWindowDisplayIndex(window);
        int hz = display >= 0 && SDL_GetCurrentDisplayMode(display, &dm) == 0 ? dm.refresh_rate : 0;
        interval = refresh_interval(hz);
    }

    void refresh_size(Window& win) {
        int lw = 0, lh = 0, pw = 0, ph = 0;
        SDL_GetWindowSize(window, &lw, &lh);
        SDL_GetRendererOutputSize(renderer, &pw, &ph);
        win.width = float(lw);
        win.height = float(lh);
        win.scale_factor = lw > 0 ? float(pw) / float(lw) : 1.f;
    }

    int run(App& app) {
        FirstFrame first(app);
        // The video system starts here, not when the plugin is built: the
        // connection to the display and the probing behind it wait on the
        // window system for some 20 ms, and the pictures and fonts the app
        // asked for while it was built decode on the asset thread meanwhile,
        // instead of beside the renderer's creation, which they slow.
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
            log::error("engine::window", "could not start the video system: {}", SDL_GetError());
        else
            video_started = true;
        unsigned w = std::max(settings.width, 1u), h = std::max(settings.height, 1u);
        SDL_DisplayMode dm;
        if (SDL_GetDesktopDisplayMode(0, &dm) == 0) {
            // Larger than the display: the window facility fits it to the screen.
            w = std::min<unsigned>(w, unsigned(std::max(dm.w, 1)));
            h = std::min<unsigned>(h, unsigned(std::max(dm.h, 1)));
        }
        window = SDL_CreateWindow(settings.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  int(w), int(h), SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_RESIZABLE);
        if (!window) {
            log::error("engine::window", "could not open the window: {}", SDL_GetError());
            return 1;
        }
        if (settings.min_width || settings.min_height)
            SDL_SetWindowMinimumSize(window, int(settings.min_width), int(settings.min_height));
        // Vsync where the renderer has it; the loop keeps its own floor of
        // one refresh interval either way.
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
        if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
        if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        if (!renderer) {
            log::error("engine::window", "could not create a renderer: {}", SDL_GetError());
            SDL_DestroyWindow(window);
            return 1;
        }
        SDL_StartTextInput();
        World& world = app.world();
        std::optional<FramePrep> prep = first.take();
        refresh_size(world.resource_mut<Window>());
        bool updated = first.fits(world.resource<Window>());
        refresh_interval_of_display();
        SDL_RendererInfo info{};
        if (SDL_GetRendererInfo(renderer, &info) == 0)
            log::info("engine::window", "renderer {}, vsync {}, a frame at most every {} us", info.name,
                      (info.flags & SDL_RENDERER_PRESENTVSYNC) ? "on" : "off",
                      std::chrono::duration_cast<std::chrono::microseconds>(interval).count());
        world.resource_mut<Window>().focused = (SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS) != 0;
        auto draw = std::make_unique<Renderer>(renderer);
        if (updated && prep) draw->adopt(std::move(*prep));
        prep.reset();
        MessageCursor<RequestRedraw> redraws;

        while (!quit) {
            auto start = app.now();
            if (!std::exchange(updated, false)) app.update();
            draw->draw(app.world());
            SDL_RenderPresent(renderer);
            if (quit) break;
            bool redraw = take_redraw_request(app, redraws);

            // Wait for the next frame: block until an event that counts or
            // the deadline. After an event that counts, events are still
            // gathered until one refresh has passed since this frame started,
            // so input never runs the loop faster than the display.
            bool woken = false;
            SDL_Event ev;
            while (!quit) {
                auto due = woken ? start + interval
                                 : next_frame_due(current_mode(app.world()), start, redraw, interval);
                auto left = due - app.now();
                if (left <= std::chrono::nanoseconds{0}) {
                    while (!quit && SDL_PollEvent(&ev))
                        translate(app, ev);
                    break;
                }
                auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count();
                if (ms < 1) {
                    std::this_thread::sleep_for(left);
                    continue;
                }
                if (SDL_WaitEventTimeout(&ev, int(std::min<long long>(ms, 1 << 30)))) {
                    auto kind = translate(app, ev);
                    if (kind && mode_wakes_on(current_mode(app.world()), *kind)) woken = true;
                }
            }
        }
        // One last frame so systems see the close request, then tear down.
        app.update();
        // The window goes at once; what the app still does on its way out
        // (stores written when dropped, the family thread finishing a network
        // call) happens after it has gone. Textures go before their renderer.
        draw.reset();
        SDL_DestroyRenderer(renderer);
        SDL_DestroyWindow(window);
        SDL_PumpEvents(); // hands the destruction to the window system now
        app.shutdown();
        video_started = false;
        SDL_Quit();
        return 0;
    }
};

} // namespace

void WindowPlugin::build(App& app) {
    Window win;
    win.title = settings.title;
    win.width = float(settings.width);
    win.height = float(settings.height);
    win.scale_factor = headless ? scale_factor : 1.f;
    win.focused = true;
    app.insert_resource(win);
    app.init_resource<UpdateModes>();
    app.init_resource<ClearColor>();
    app.add_messages<RequestRedraw>();
    if (headless) {
        app.insert_resource(WakeHandle([] {}));
        return;
    }
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    auto loop = std::make_shared<SdlLoop>();
    loop->settings = settings;
    loop->wake_event = SDL_RegisterEvents(1);
    // SDL_PushEvent is safe from any thread. A wake before the loop has
    // started the video system is not needed: the first frame reads
    // everything that was sent before it anyway.
    app.insert_resource(WakeHandle([loop] {
        if (!loop->video_started) return;
        SDL_Event ev{};
        ev.type = loop->wake_event;
        SDL_PushEvent(&ev);
    }));
    app.set_runner([loop](App& a) { return loop->run(a); });
}

} // namespace engine
