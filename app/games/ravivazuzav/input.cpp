// Raviva Zuzav's input: the keys read into control commands (with Shift as a second hold key), the
// pause on an application suspension, and the observers that turn a press or a key activation of an
// on-screen control into its command.
#include "engine/input/input.hpp"

#include "app/games/ravivazuzav/ravivazuzav.hpp"
#include "app/shell/focus.hpp"
#include "engine/window/events.hpp"

namespace games::ravivazuzav {

using namespace engine;
using shell::KeyActivate;

namespace {

// The key table: each key's command, in the order the keys are read.
struct KeyBinding {
    KeyCode key;
    std::uint8_t command;
};
constexpr KeyBinding KEYS[] = {
    {KeyCode::ArrowLeft, cmd::LEFT},   {KeyCode::ArrowRight, cmd::RIGHT},
    {KeyCode::ArrowDown, cmd::DOWN},   {KeyCode::ArrowUp, cmd::TURN_RIGHT},
    {KeyCode::KeyX, cmd::TURN_RIGHT},  {KeyCode::KeyZ, cmd::TURN_LEFT},
    {KeyCode::Space, cmd::DROP},       {KeyCode::KeyC, cmd::HOLD},
    {KeyCode::KeyP, cmd::PAUSE},       {KeyCode::Escape, cmd::PAUSE},
    {KeyCode::Enter, cmd::PLAY_AGAIN}, {KeyCode::NumpadEnter, cmd::PLAY_AGAIN},
};

// The keys that activate the focused control instead while the focus ring shows.
bool activation_key(KeyCode k) {
    return k == KeyCode::Enter || k == KeyCode::NumpadEnter || k == KeyCode::Space;
}

// The local state of read_keys: Shift as a hold key, unless Tab was pressed with it.
struct ShiftHold {
    bool was_down = false;
    bool tab_used = false;
};

} // namespace

void auto_pause(World& w) {
    auto& cursor = w.local<MessageCursor<AppLifecycle>>();
    bool suspended = false;
    for (const AppLifecycle* m : cursor.read(w))
        if (m->event == Lifecycle::WillSuspend || m->event == Lifecycle::Suspended) suspended = true;
    if (!suspended) return;
    const Play& play = w.resource<Play>();
    if (!play.stack.over && !play.paused) w.resource_mut<Play>().paused = true;
}

void read_keys(World& w) {
    const auto& keys = w.resource<ButtonInput<KeyCode>>();
    const auto* focus = w.try_resource<shell::KeyFocus>();
    bool ring_on_control = focus && focus->shown && focus->entity && w.alive(*focus->entity);
    bool paused = w.resource<Play>().paused;
    bool any = false;
    for (const KeyBinding& k : KEYS)
        any = any || keys.just_pressed(k.key) || keys.just_released(k.key);
    ShiftHold& shift = w.local<ShiftHold>();
    bool shift_down = keys.any_pressed({KeyCode::ShiftLeft, KeyCode::ShiftRight});
    bool shift_pressed = keys.any_just_pressed({KeyCode::ShiftLeft, KeyCode::ShiftRight});
    if (!any && !shift_down && !shift_pressed && !shift.was_down) return;

    Controls& c = w.resource_mut<Controls>();
    for (const KeyBinding& k : KEYS) {
        std::uint8_t command = k.command == cmd::PLAY_AGAIN && paused ? cmd::RESUME : k.command;
        if (keys.just_pressed(k.key) && !(ring_on_control && activation_key(k.key))) {
            c.queue.push_back(command);
            c.held[command] = true;
            c.flash[command] = FLASH_SECS;
        }
        if (keys.just_released(k.key)) {
            c.held[command] = false;
            // Enter's command depends on the pause, which may have changed while it was down.
            if (k.command == cmd::PLAY_AGAIN) c.held[cmd::RESUME] = c.held[cmd::PLAY_AGAIN] = false;
        }
    }

    if (shift_pressed && !shift.was_down) shift.tab_used = false;
    if (keys.just_pressed(KeyCode::Tab) && (shift_down || shift_pressed)) shift.tab_used = true;
    if (!shift_down && (shift.was_down || shift_pressed) && !shift.tab_used) {
        c.queue.push_back(cmd::HOLD);
        c.flash[cmd::HOLD] = FLASH_SECS;
        c.held[cmd::HOLD] = false;
    }
    shift.was_down = shift_down;
}

// The five control observers of a command.
void watch_ctl(EntityCommands& e, std::uint8_t c) {
    e.observe<KeyActivate>(
        [c](Trigger<KeyActivate>& t) {
            Controls& k = t.world.resource_mut<Controls>();
            k.queue.push_back(c);
            k.flash[c] = FLASH_SECS;
            k.held[c] = false;
        },
        "ravivazuzav_ctl_activate");
    e.observe<Press>(
        [c](Trigger<Press>& t) {
            t.stop();
            Controls& k = t.world.resource_mut<Controls>();
            k.queue.push_back(c);
            k.held[c] = true;
            k.flash[c] = FLASH_SECS;
        },
        "ravivazuzav_ctl_press");
    e.observe<Release>(
        [c](Trigger<Release>& t) {
            t.stop();
            t.world.resource_mut<Controls>().held[c] = false;
        },
        "ravivazuzav_ctl_release");
    e.observe<Out>([c](Trigger<Out>& t) { t.world.resource_mut<Controls>().held[c] = false; },
                   "ravivazuzav_ctl_out");
    e.observe<Cancel>([c](Trigger<Cancel>& t) { t.world.resource_mut<Controls>().held[c] = false; },
                      "ravivazuzav_ctl_cancel");
}

} // namespace games::ravivazuzav
