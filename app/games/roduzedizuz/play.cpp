// The running game: the fixed-step physics tick with its banners and the end of a run, the one-button
// input (keys, pointer hold, automatic pause), the camera that follows the marble, and the frame
// pacing of the game screen.
#include "app/games/roduzedizuz/mod.hpp"
#include "app/games/roduzedizuz/panels.hpp"
#include "app/shell/focus.hpp"
#include "app/shell/pacing.hpp"
#include "engine/input/input.hpp"
#include "engine/log.hpp"
#include "engine/ui/ui.hpp"
#include "engine/window/events.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

namespace games::roduzedizuz {

using namespace engine;

namespace {

// Carries the shared state Mg through one frame, from input to camera. auto_pause,
// track_pointer_hold and read_keys settle the hold flags and either change the phase or queue
// intents. physics_tick then merges the two flags into one press, feeds it to the glide in fixed
// steps and turns the returned events into banners or a recorded run. follow_camera eases toward
// what camera_target works out from the marble's position, so it belongs after the tick.
// pace_redraw judges from the resulting banner, flash, note and phase how soon another frame is
// needed.
constexpr double STEP = rules::STEP;
constexpr double FRAME_CAP = 0.25;
// Bounds the work of one frame, so a slow frame cannot pile up steps that make the next one slower
// still.
constexpr int STEPS_PER_FRAME = 40;
constexpr float BANNER_LIFE = 1.4f;

const Color SMOOTH_GOLD = Color::srgb8(245, 197, 66);
const Color ROUGH_CORAL = Color::srgb8(255, 154, 138);
const Color SKY_BLUE = Color::srgb8(159, 216, 255);

// Turns one step's events into banners; true when night fell.
bool handle_events(Mg& mg, const std::vector<rules::Event>& events) {
    bool fell = false;
    for (const rules::Event& e : events) {
        if (const auto* landed = std::get_if<rules::Landed>(&e)) {
            // A plain landing leaves the current banner standing. Any other landing or a sky bonus
            // replaces it, so the last such event of a step wins.
            if (landed->kind == rules::Landing::Plain) continue;
            std::string text = landed->kind == rules::Landing::Smooth
                                   ? fmt::format("Smooth landing!  x{}", landed->mult)
                                   : std::string("Rough landing");
            Color colour = landed->kind == rules::Landing::Smooth ? SMOOTH_GOLD : ROUGH_CORAL;
            mg.banner = Banner{text, colour, 0};
            log::info(LOG, "roduzedizuz: {}", text);
        } else if (const auto* sky = std::get_if<rules::SkyHigh>(&e)) {
            log::info(LOG, "roduzedizuz: sky high +{}", sky->points);
            mg.banner = Banner{fmt::format("Sky high!  +{}", with_commas(sky->points)), SKY_BLUE, 0};
        } else if (std::holds_alternative<rules::NightFell>(e)) {
            fell = true;
        }
    }
    return fell;
}

// Keys that never press the marble.
bool always_excluded(KeyCode k) {
    switch (k) {
    // P pauses and resumes in read_keys; counted as a press it would also start a run from Ready.
    case KeyCode::KeyP:
    case KeyCode::AltLeft:
    case KeyCode::AltRight:
    case KeyCode::CapsLock:
    case KeyCode::ControlLeft:
    case KeyCode::ControlRight:
    case KeyCode::SuperLeft:
    case KeyCode::SuperRight:
    case KeyCode::ShiftLeft:
    case KeyCode::ShiftRight:
    case KeyCode::Tab:
    case KeyCode::ArrowDown:
    case KeyCode::ArrowLeft:
    case KeyCode::ArrowRight:
    case KeyCode::ArrowUp:
    case KeyCode::Escape:
    case KeyCode::Fn:
    case KeyCode::Unknown:
        return true;
    default:
        return false;
    }
}

// While the focus ring shows, the activation keys belong to the focused button.
bool press_key(KeyCode k, bool ring_shown) {
    if (always_excluded(k)) return false;
    if (ring_shown && (k == KeyCode::Enter || k == KeyCode::Space || k == KeyCode::NumpadEnter)) return false;
    return true;
}

struct PauseReaders {
    MessageCursor<AppLifecycle> lifecycle;
    MessageCursor<WindowFocused> focus;
    MessageCursor<WindowOccluded> occlusion;
};

} // namespace

void physics_tick(World& w) {
    double dt = w.resource<Time>().delta_secs();
    if (!(dt <= FRAME_CAP)) dt = FRAME_CAP; // a NaN counts as a full capped frame too
    const Mg& seen = w.resource<Mg>();
    if (!seen.banner && seen.phase != Phase::Rolling) return; // idle: nothing to touch
    Mg& mg = w.resource_mut<Mg>();
    // Aged before the phase check, so a banner still runs out while the game is paused or the run
    // is over.
    if (mg.banner) {
        mg.banner->age += static_cast<float>(dt);
        if (mg.banner->age > BANNER_LIFE) mg.banner.reset();
    }
    if (mg.phase != Phase::Rolling) return;

    bool press = mg.held_by_pointer || mg.held_by_key;
    bool fell = false;
    // Frame time is saved up and spent in whole steps: a frame worth 2.5 steps runs two and leaves
    // half a step for the next frame, which keeps the physics independent of the frame rate.
    mg.step_acc += dt;
    int steps = 0;
    while (mg.step_acc >= STEP) {
        mg.step_acc -= STEP;
        fell = handle_events(mg, mg.glide.step(press));
        // Leaving at once on nightfall keeps a later step from overwriting `fell` and from moving
        // a finished run.
        if (++steps >= STEPS_PER_FRAME || fell) break;
    }
    if (mg.step_acc > STEP) mg.step_acc = 0; // a stalled frame's backlog is dropped, not carried

    std::pair<double, double> at{mg.glide.pos.x, mg.glide.pos.y};
    // A point is added only after a move of at least 1 world unit on either axis since the last
    // one. From (100, 50), a marble at (100.6, 50.7) adds nothing, while (101, 50.7) does.
    if (mg.trail.empty() || std::abs(mg.trail.back().first - at.first) >= 1 ||
        std::abs(mg.trail.back().second - at.second) >= 1)
        mg.trail.push_back(at);
    while (mg.trail.size() > TRAIL_POINTS)
        mg.trail.pop_front();

    double score = mg.glide.score;
    // Closes a share of the gap each frame: at dt 0.05 the share is 0.4, so 100 shown against a
    // score of 200 becomes 140. From dt 0.125 on it arrives at once, and a score below the shown
    // one is taken over immediately.
    mg.shown_score =
        std::min(mg.shown_score + std::min(8 * dt, 1.0) * std::max(score - mg.shown_score, 0.0), score);

    if (fell) record_run(mg, w.resource_mut<Saves>());
}

// Reads all three message kinds before looking at the phase, so a focus loss that arrives outside
// a run is used up then and does not pause a run started later.
void auto_pause(World& w) {
    auto& readers = w.local<PauseReaders>();
    bool trigger = false;
    for (const AppLifecycle* m : readers.lifecycle.read(w))
        if (m->event == Lifecycle::WillSuspend || m->event == Lifecycle::Suspended) trigger = true;
    for (const WindowFocused* m : readers.focus.read(w))
        if (!m->focused) trigger = true;
    for (const WindowOccluded* m : readers.occlusion.read(w))
        if (m->occluded) trigger = true;
    if (!trigger || w.resource<Mg>().phase != Phase::Rolling) return;
    log::info(LOG, "roduzedizuz: paused (app in the background or window left)");
    Mg& mg = w.resource_mut<Mg>();
    mg.phase = Phase::Paused;
    // Only the pointer flag is cleared here; read_keys clears held_by_key when it handles the
    // Paused phase.
    mg.held_by_pointer = false;
}

// Only ever ends a hold. It asks the devices for their state instead of waiting for a release
// event, and a missing mouse or touch resource counts as not held.
void track_pointer_hold(World& w) {
    if (!w.resource<Mg>().held_by_pointer) return;
    const auto* mouse = w.try_resource<ButtonInput<MouseButton>>();
    const auto* touches = w.try_resource<Touches>();
    bool held = (mouse && mouse->pressed(MouseButton::Left)) || (touches && touches->any_held());
    if (!held) w.resource_mut<Mg>().held_by_pointer = false;
}

void read_keys(World& w) {
    static const ButtonInput<KeyCode> no_keys;
    const auto* found = w.try_resource<ButtonInput<KeyCode>>();
    const ButtonInput<KeyCode>& keys = found ? *found : no_keys;
    const Mg& mg = w.resource<Mg>();
    auto queue = [&](Intent i) { w.resource_mut<Intents>().list.push_back(i); };
    auto set_held = [&](bool v) {
        // Mg is taken for writing only when the flag really changes.
        if (w.resource<Mg>().held_by_key != v) w.resource_mut<Mg>().held_by_key = v;
    };

    bool cmd = keys.pressed(KeyCode::SuperLeft) || keys.pressed(KeyCode::SuperRight);
    if (keys.just_pressed(KeyCode::Escape)) {
        queue(Intent::of(mg.phase == Phase::Styles ? Intent::Kind::CloseStyles : Intent::Kind::Back));
        // Escape takes the whole frame: no other key is looked at and held_by_key keeps its value.
        return;
    }
    const auto* focus = w.try_resource<shell::KeyFocus>();
    bool ring = focus && focus->shown && focus->entity.has_value();
    bool held = false;
    // Any one accepted key is enough, so changing from one key to another without a gap keeps the
    // marble pressed. With a Super key down nothing counts, which leaves shortcuts alone.
    if (!cmd)
        for (KeyCode k : keys.held())
            if (press_key(k, ring)) held = true;

    switch (mg.phase) {
    case Phase::Rolling:
        set_held(held);
        if (keys.just_pressed(KeyCode::KeyP)) queue(Intent::of(Intent::Kind::Pause));
        break;
    case Phase::Paused:
        set_held(false);
        if (keys.just_pressed(KeyCode::KeyP)) queue(Intent::of(Intent::Kind::Resume));
        break;
    case Phase::Ready: {
        set_held(false);
        if (cmd) break;
        // Looks at fresh presses, not held keys, so a key still down from the previous run does
        // not start the next one.
        bool starts = std::any_of(keys.just_pressed().begin(), keys.just_pressed().end(),
                                  [&](KeyCode k) { return press_key(k, ring); });
        if (starts) {
            queue(Intent::of(Intent::Kind::Start));
            set_held(true); // pressed from the first step while that key stays down
        }
        break;
    }
    case Phase::Styles:
    case Phase::Over:
        set_held(false);
        break;
    }
}

// z must not be 0, since the visible width is w / z. It is the zoom in use now, so the ground is
// searched over what is on screen, not over what the returned zoom will show.
CameraTarget camera_target(const rules::Terrain& terrain, double x, double y, double w, double h, double z) {
    double base = std::min(w / 600, h / 950);
    CameraTarget out;
    // Puts the marble 0.18 of the window width left of the centre, leaving more room ahead: with w
    // 1200 and z 1 the centre lies 216 units in front of it.
    out.cx = x + 0.18 * w / z;
    double half = 0.5 * w / z;
    double left = out.cx - half, right = out.cx + half;
    double low = std::min(terrain.height(left), terrain.height(right));
    for (const rules::Key& k : terrain.keys)
        if (k.x > left && k.x < right) low = std::min(low, k.y);
    double bottom = low - 40;
    double top = y + 18 + 120;
    // The span from 40 below the lowest ground to 120 above the marble's top fills 78% of the
    // height. With h 950, low 200 and y 800 it is 938 - 160 = 778, giving about 0.95. The lower
    // limit of 1 keeps the divisor positive.
    double fit = 0.78 * h / std::max(top - bottom, 1.0);
    out.zoom = std::max(std::min(base, fit), 0.35 * base);
    // Sets the lower window edge exactly on `bottom` at the new zoom.
    out.cam_y = bottom + 0.5 * h / out.zoom;
    return out;
}

void follow_camera(World& w) {
    const Window* window = w.try_resource<Window>();
    if (!window) return;
    double width = double(window->physical_width() / window->scale_factor);
    double height = double(window->physical_height() / window->scale_factor);
    double dt = w.resource<Time>().delta_secs();
    const Mg& seen = w.resource<Mg>();
    double base = std::min(width / 600, height / 950);
    // Before the first placement the stored zoom is 0 and would be divided by, so the base zoom
    // stands in.
    double z = seen.cam_placed ? seen.zoom : base;
    CameraTarget t = camera_target(seen.glide.terrain, seen.glide.pos.x, seen.glide.pos.y, width, height, z);

    double cam_y = t.cam_y, zoom = t.zoom;
    if (seen.cam_placed) {
        // Height and zoom are eased while x is taken over directly. The share is capped at 1, so a
        // long frame lands on the target and does not overshoot it.
        cam_y = seen.cam_y + std::min(4 * dt, 1.0) * (t.cam_y - seen.cam_y);
        zoom = seen.zoom + std::min(2.5 * dt, 1.0) * (t.zoom - seen.zoom);
    }
    if (seen.cam_placed && seen.cam_x == t.cx && seen.cam_y == cam_y && seen.zoom == zoom) return;
    Mg& mg = w.resource_mut<Mg>();
    mg.cam_x = t.cx;
    mg.cam_y = cam_y;
    mg.zoom = zoom;
    mg.cam_placed = true;
}

void pace_redraw(World& w) {
    const Mg& mg = w.resource<Mg>();
    float now = static_cast<float>(w.resource<RealTime>().elapsed_secs());
    // A banner needs no time test here because physics_tick removes it when it is too old, which
    // also ends the redraws. Flash and note are compared with the real clock, the one they are
    // stamped with.
    bool animating = mg.banner.has_value() || (mg.flash && now - mg.flash->second < 1.6f) ||
                     (mg.note && now - mg.note->at < 4.0f) || !mg.cam_placed;
    if (animating) w.send(RequestRedraw{});

    bool rolling = mg.phase == Phase::Rolling;
    UpdateModes wanted;
    wanted.focused =
        UpdateMode::Reactive(rolling ? shell::STEADY_WAIT : shell::IDLE_FOCUSED_WAIT, false, true, true);
    wanted.unfocused =
        UpdateMode::Reactive(rolling ? shell::STEADY_WAIT : shell::IDLE_UNFOCUSED_WAIT, false, true, true);
    w.set_resource_if_neq(wanted);
}

} // namespace games::roduzedizuz
