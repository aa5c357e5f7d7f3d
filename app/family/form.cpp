// The sign-in form's state machine: the actions that edit the name and the
// PIN, the physical keyboard mapped onto them, and the wait for the sync
// thread's answer. The PIN is handed to the sync thread once, never logged,
// and wiped as soon as the sign-in it was typed for has finished.
#include "app/family/family.hpp"
#include "app/family/screens.hpp"
#include "app/shell/focus.hpp"
#include "engine/input/input.hpp"
#include "engine/log.hpp"
#include "engine/window/window.hpp"

#include <algorithm>

namespace family {

using engine::KeyCode;
using engine::World;
using shell::Screen;

namespace {

constexpr const char* LOG_TARGET = "family";

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string trimmed(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && is_space(s[b]))
        ++b;
    while (e > b && is_space(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

// At the start of the name or after a space a-z goes up; elsewhere A-Z goes down.
char capitalised(const std::string& name, char c) {
    bool word_start = name.empty() || name.back() == ' ';
    if (word_start && c >= 'a' && c <= 'z') return char(c - 'a' + 'A');
    if (!word_start && c >= 'A' && c <= 'Z') return char(c - 'A' + 'a');
    return c;
}

void back_to_name_step(Form& form) {
    form.pin_step = false;
    wipe(form.pin);
    form.error.reset();
}

} // namespace

void wipe(std::string& secret) {
    // Through a volatile pointer, so the stores are not dropped as dead.
    volatile char* p = secret.data();
    for (std::size_t i = 0; i < secret.size(); ++i)
        p[i] = 0;
    secret.clear();
}

void FormPress::press(FormKey action) {
    using K = FormKey::Kind;
    // Every action counts as a change of the form (the screen rebuilds), even an ignored one.
    Form& form = world.resource_mut<Form>();
    if (form.waiting) return;
    switch (action.kind) {
    case K::Letter:
        if (form.pin_step || form.name.size() >= FORM_NAME_MAX) return;
        form.name.push_back(capitalised(form.name, action.letter));
        form.error.reset();
        return;
    case K::Space:
        if (form.pin_step) return;
        if (!form.name.empty() && form.name.back() != ' ' && form.name.size() < FORM_NAME_MAX)
            form.name.push_back(' ');
        return;
    case K::Backspace: {
        std::string& text = form.pin_step ? form.pin : form.name;
        if (!text.empty()) {
            text.back() = 0;
            text.pop_back();
        }
        form.error.reset();
        return;
    }
    case K::Next:
        if (form.pin_step) return;
        if (trimmed(form.name).empty()) {
            form.error = "Type your name.";
            return;
        }
        form.pin_step = true;
        wipe(form.pin);
        form.error.reset();
        return;
    case K::Digit:
        if (!form.pin_step || form.pin.size() >= PIN_DIGITS || action.digit > 9) return;
        form.pin.push_back(char('0' + action.digit));
        form.error.reset();
        if (form.pin.size() == PIN_DIGITS) {
            form.waiting = true;
            world.resource<FamilyLink>().family.sign_in(trimmed(form.name), form.pin);
        }
        return;
    case K::ChangeName:
        back_to_name_step(form);
        return;
    case K::Cancel:
        engine::set_next_state(world, Screen::Picker);
        return;
    case K::SignOut:
        world.resource<FamilyLink>().family.sign_out();
        form.name.clear();
        back_to_name_step(form);
        return;
    }
}

void type_on_form(World& w) {
    using engine::KeyboardInput;
    auto& cursor = w.local<engine::MessageCursor<KeyboardInput>>();
    const auto& keys = w.resource<engine::ButtonInput<KeyCode>>();
    if (keys.any_pressed({KeyCode::SuperLeft, KeyCode::SuperRight})) {
        cursor.read(w); // a shortcut of the system's, never typing
        return;
    }
    if (keys.just_pressed(KeyCode::Escape)) {
        cursor.read(w);
        const Form& form = w.resource<Form>();
        if (form.pin_step && !form.waiting)
            back_to_name_step(w.resource_mut<Form>());
        else
            engine::set_next_state(w, Screen::Picker);
        return;
    }
    const auto* focus = w.try_resource<shell::KeyFocus>();
    bool ring_on = focus && focus->entity && focus->shown;
    FormPress form{w};
    for (const KeyboardInput* m : cursor.read(w)) {
        if (!m->pressed) continue;
        switch (m->key) {
        case KeyCode::Backspace:
        case KeyCode::Delete:
            form.press(FormKey::of(FormKey::Kind::Backspace));
            continue;
        case KeyCode::Enter:
        case KeyCode::NumpadEnter:
            if (!ring_on) form.press(FormKey::of(FormKey::Kind::Next));
            continue; // with the ring on, key activation of the focused button has it
        case KeyCode::Space:
            if (!ring_on) form.press(FormKey::of(FormKey::Kind::Space));
            continue;
        default:
            break;
        }
        if (m->logical.empty()) continue;
        char c = m->logical.front();
        if (c >= '0' && c <= '9')
            form.press(FormKey::digit_key(std::uint8_t(c - '0')));
        else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '\'')
            form.press(FormKey::letter_key(c));
    }
}

void watch_sign_in(World& w) {
    const Form& form = w.resource<Form>();
    if (form.done) {
        engine::set_next_state(w, Screen::Picker); // again every frame until the screen changes
        return;
    }
    if (!form.waiting) return;
    const FamilyLink& link = w.resource<FamilyLink>();
    Status status = link.family.handle().status();
    if (status.busy) {
        // The sync thread holds the other copy of the handle while it runs.
        if (link.family.handle().copies() <= 1) {
            engine::log::error(LOG_TARGET, "family: the sync thread has stopped");
            link.family.sync_gone();
            status = link.family.handle().status();
        }
        if (status.busy) {
            w.send(engine::RequestRedraw{}); // frames keep coming while the form waits
            return;
        }
    }
    Form& f = w.resource_mut<Form>();
    f.waiting = false;
    wipe(f.pin);
    if (status.name && !status.sign_in_error) {
        engine::log::info(LOG_TARGET, "family: signed in, back to the games");
        f.done = true;
        w.send(engine::RequestRedraw{});
        return;
    }
    std::string text = status.sign_in_error.value_or("That didn't work. Try again.");
    if (text.find("account with that name") != std::string::npos) f.pin_step = false;
    f.error = std::move(text);
}

void forget_pin(World& w) {
    if (auto* form = w.try_resource<Form>(); form && !form->pin.empty()) wipe(w.resource_mut<Form>().pin);
}

} // namespace family
