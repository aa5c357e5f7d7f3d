// The one-button input (keys, pointer hold, automatic pause) and the queued intents applied in order
// against the phase: starting a run, buying upgrades and styles, choosing a new course and recording
// a finished run. An intent that does not fit the phase is dropped silently.
#include "engine/input/input.hpp"

#include "app/crashlog/crashlog.hpp"
#include "app/games/roduzedizuz/roduzedizuz.hpp"
#include "app/shell/focus.hpp"
#include "app/shell/screens.hpp"
#include "engine/log.hpp"
#include "engine/window/events.hpp"

#include <fmt/format.h>

namespace games::roduzedizuz {

using namespace engine;

namespace {

// The clock that stamps notes and flashes. update_hud subtracts these stamps from the same clock,
// so both must keep using it.
float real_now(const World& w) {
    return static_cast<float>(w.resource<RealTime>().elapsed_secs());
}

std::string refusal_text(progress::ChangeError error, std::string_view what) {
    switch (error) {
    case progress::ChangeError::NotEnoughCoins:
        return fmt::format("Not enough coins for {} yet. Coins come from runs.", what);
    case progress::ChangeError::TopLevel:
        return fmt::format("{} is already at its top level.", what);
    default:
        return fmt::format("{} can't be picked right now.", what);
    }
}

// Only reports the failure. The callers carry on with whatever progress the store returns, so a
// failed write doesn't interrupt play.
void report_unsaved(const char* what, const core::save::IoError& error) {
    log::warn(LOG_TARGET, "roduzedizuz: {} not saved: {}", what, error.message);
    crashlog::note(fmt::format("roduzedizuz progress: {}", error.message));
}

// The course on the screen begins afresh with the current upgrades (same seed, same hills) unless it
// already has them and has not run yet.
void start_run(Mg& mg) {
    std::uint32_t levels = mg.progress.levels();
    // buy_upgrade already gives the shown course its new levels, so a fresh course normally passes
    // through unchanged. One that has run, or whose levels differ, is rebuilt from its own seed.
    if (levels != mg.glide.packed_levels() || mg.glide.time > 0)
        mg.glide = rules::Glide(mg.glide.seed, levels);
    log::info(LOG_TARGET, "roduzedizuz: run started, seed {}, upgrades [{}, {}, {}]", mg.glide.seed,
              mg.glide.levels[0], mg.glide.levels[1], mg.glide.levels[2]);
    mg.phase = Phase::Rolling;
    mg.step_acc = 0;
    mg.trail.clear();
    mg.shown_score = 0;
}

void buy_upgrade(Mg& mg, Saves& saves, Upgrade u, float now) {
    // The two results are independent: `outcome` tells whether the purchase was allowed, `unsaved`
    // whether writing it failed. A purchase can therefore succeed and still be reported as
    // unsaved.
    auto [outcome, unsaved] = saves.store.change(mg.player, progress::BuyUpgrade{u});
    if (unsaved) report_unsaved("purchase", *unsaved);
    // Read back before the outcome is checked, so Mg mirrors the store after a refusal as well.
    mg.progress = saves.store.get(mg.player);
    if (!outcome) {
        mg.note = Note{refusal_text(outcome.error(), progress::upgrade_label(u)), now};
        return;
    }
    auto level = std::get<progress::UpgradeBought>(*outcome).level;
    log::info(LOG_TARGET, "roduzedizuz: bought {} level {}", progress::upgrade_label(u), level);
    // Starts the "Level n!" flash on this upgrade's card; an older refusal note is cleared so the
    // two don't contradict each other.
    mg.flash = std::make_pair(u, now);
    mg.note.reset();
    // The shown course takes the new levels at once, so that starting it keeps its seed.
    mg.glide.set_levels(mg.progress.levels());
}

// i must be a valid index into STYLES; apply_intents checks it before calling.
void choose_style(Mg& mg, Saves& saves, std::size_t i, float now) {
    const progress::Style& style = progress::STYLES[i];
    std::string key(style.key);
    // One click serves both cases: a style already owned is only picked, any other is bought, and
    // the store decides whether the coins suffice.
    progress::Change change =
        mg.progress.owns(key) ? progress::Change(progress::PickStyle{key}) : progress::BuyStyle{key};
    auto [outcome, unsaved] = saves.store.change(mg.player, change);
    if (unsaved) report_unsaved("style", *unsaved);
    mg.progress = saves.store.get(mg.player);
    if (!outcome) {
        mg.note = Note{refusal_text(outcome.error(), style.name), now};
        return;
    }
    log::info(LOG_TARGET, "roduzedizuz: style {}", key);
    mg.note.reset();
}

// Keys that never press the marble.
bool always_excluded(KeyCode k) {
    switch (k) {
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

// Leaves the phase to the caller. Clearing cam_placed stops redraw_scene and hides the sky label
// until the camera is set for the new course.
void new_course(Mg& mg) {
    mg.glide = rules::Glide(course_seed_from_clock(), mg.progress.levels());
    mg.trail.clear();
    mg.cam_placed = false;
    mg.shown_score = 0;
    mg.banner.reset();
    mg.step_acc = 0;
}

// Closes a run and builds the summary for the Over phase. Points and coins are read from the glide
// first, and the same figures go to the store, the log and the summary.
void record_run(Mg& mg, Saves& saves) {
    std::uint64_t points = whole_points(mg.glide.score);
    std::uint64_t coins = mg.glide.earned_coins();
    auto [outcome, unsaved] = saves.store.change(mg.player, progress::RunOver{coins, points});
    if (unsaved) report_unsaved("run", *unsaved);
    mg.progress = saves.store.get(mg.player);
    log::info(LOG_TARGET, "roduzedizuz: night fell: {} points, {} coins, best x{}", points, coins,
              mg.glide.best_mult);
    // Keeps its default values if the store refuses the change, so a summary is shown in that case
    // too.
    progress::RunRecorded recorded;
    if (outcome)
        if (auto* r = std::get_if<progress::RunRecorded>(&*outcome)) recorded = *r;
    mg.last_run = RunSummary{points, coins, recorded.previous_best, mg.glide.best_mult, recorded.new_best};
    // The displayed score jumps to the final whole points, so the HUD and the summary agree.
    mg.shown_score = double(points);
    mg.phase = Phase::Over;
    mg.held_by_pointer = false;
    mg.held_by_key = false;
}

void apply_intents(World& w) {
    if (w.resource<Intents>().list.empty()) return; // nothing queued: nothing is touched
    std::vector<Intent> list;
    // Swapping empties the queue before the first intent is handled, so anything queued meanwhile
    // waits for the next call and the loop's list can't change under it.
    list.swap(w.resource_mut<Intents>().list);
    w.send(RequestRedraw{});
    Mg& mg = w.resource_mut<Mg>();
    Saves& saves = w.resource_mut<Saves>();
    using K = Intent::Kind;
    // The phase is tested anew for each intent, so earlier ones decide what later ones may do.
    // PressDown followed by Pause in one batch goes from Ready through Rolling to Paused.
    for (const Intent& intent : list) {
        float now = real_now(w);
        switch (intent.kind) {
        case K::PressDown:
            // The press that starts the run also counts as a hold, so the marble is pressed from
            // the start until track_pointer_hold sees the release.
            if (mg.phase == Phase::Ready) {
                mg.held_by_pointer = true;
                start_run(mg);
            } else if (mg.phase == Phase::Rolling) {
                mg.held_by_pointer = true;
            }
            break;
        case K::Start:
            if (mg.phase == Phase::Ready) start_run(mg);
            break;
        case K::Buy:
            if (mg.phase == Phase::Ready) buy_upgrade(mg, saves, intent.upgrade, now);
            break;
        case K::OpenStyles:
            if (mg.phase == Phase::Ready) {
                mg.note.reset();
                mg.phase = Phase::Styles;
            }
            break;
        case K::CloseStyles:
            if (mg.phase == Phase::Styles) mg.phase = Phase::Ready;
            break;
        case K::ChooseStyle:
            if (mg.phase == Phase::Styles && intent.index < progress::STYLES.size())
                choose_style(mg, saves, std::size_t(intent.index), now);
            break;
        case K::Pause:
            if (mg.phase == Phase::Rolling) {
                mg.phase = Phase::Paused;
                // Only the pointer hold is cleared here; read_keys clears the key hold while the
                // phase is Paused.
                mg.held_by_pointer = false;
            }
            break;
        case K::Resume:
            if (mg.phase == Phase::Paused) {
                mg.phase = Phase::Rolling;
                mg.step_acc = 0;
                mg.held_by_pointer = false;
            }
            break;
        case K::EndRun:
            if (mg.phase == Phase::Paused) record_run(mg, saves);
            break;
        case K::Again:
            if (mg.phase == Phase::Over) {
                mg.phase = Phase::Ready;
                mg.last_run.reset();
                // Comes after the old summary is dropped; the new course gets its own seed and the
                // levels owned now.
                new_course(mg);
            }
            break;
        case K::Back:
            // Accepted in every phase, unlike the other kinds.
            set_next_state(w, shell::Screen::Picker);
            break;
        }
    }
}

void auto_pause(World& w) {
    auto& readers = w.local<PauseReaders>();
    bool trigger = false;
    // All three streams are read to the end before the phase is looked at. Otherwise a focus loss
    // in the Ready phase would stay unread and pause the next run as soon as it began.
    for (const AppLifecycle* m : readers.lifecycle.read(w))
        if (m->event == Lifecycle::WillSuspend || m->event == Lifecycle::Suspended) trigger = true;
    for (const WindowFocused* m : readers.focus.read(w))
        if (!m->focused) trigger = true;
    for (const WindowOccluded* m : readers.occlusion.read(w))
        if (m->occluded) trigger = true;
    if (!trigger || w.resource<Mg>().phase != Phase::Rolling) return;
    log::info(LOG_TARGET, "roduzedizuz: paused (app in the background or window left)");
    Mg& mg = w.resource_mut<Mg>();
    mg.phase = Phase::Paused;
    mg.held_by_pointer = false;
}

// Only ends a hold; PressDown begins it. A missing mouse or touch resource counts as not held, so
// the marble can't stay pressed without a device.
void track_pointer_hold(World& w) {
    if (!w.resource<Mg>().held_by_pointer) return;
    const auto* mouse = w.try_resource<ButtonInput<MouseButton>>();
    const auto* touches = w.try_resource<Touches>();
    bool held = (mouse && mouse->pressed(MouseButton::Left)) || (touches && touches->any_held());
    if (!held) w.resource_mut<Mg>().held_by_pointer = false;
}

void read_keys(World& w) {
    // An empty key state for when no keyboard resource exists, so the code below needs no null
    // checks and the key hold is still released.
    static const ButtonInput<KeyCode> no_keys;
    const auto* found = w.try_resource<ButtonInput<KeyCode>>();
    const ButtonInput<KeyCode>& keys = found ? *found : no_keys;
    const Mg& mg = w.resource<Mg>();
    // Keys only queue intents; apply_intents checks them against the phase, so keys and buttons
    // obey the same rules.
    auto queue = [&](Intent i) { w.resource_mut<Intents>().list.push_back(i); };
    auto set_held = [&](bool v) {
        if (w.resource<Mg>().held_by_key != v) w.resource_mut<Mg>().held_by_key = v;
    };

    bool cmd = keys.pressed(KeyCode::SuperLeft) || keys.pressed(KeyCode::SuperRight);
    // Escape goes first and ends the call: it closes the style list if that is open and otherwise
    // leaves the game, and no other key pressed with it counts.
    if (keys.just_pressed(KeyCode::Escape)) {
        queue(Intent::of(mg.phase == Phase::Styles ? Intent::Kind::CloseStyles : Intent::Kind::Back));
        return;
    }
    const auto* focus = w.try_resource<shell::KeyFocus>();
    bool ring = focus && focus->shown && focus->entity.has_value();
    bool held = false;
    // With a Super key down no key counts as a press, so a system shortcut neither pushes the
    // marble nor starts a run.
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
        // Looks at keys pressed just now, not at held ones, so a key still down from the last run
        // doesn't start the next.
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

} // namespace games::roduzedizuz
