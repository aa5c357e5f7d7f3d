// The sign-in screen: the shared header, then the form in its name step
// (name box, on-screen keyboard, "Next: your PIN", play as a guest, sign out)
// or its PIN step (dots, keypad, "Change name"). The content under FormRoot is
// rebuilt whole when the form or the family status changed; `refocus` then
// puts the keyboard focus back on the rebuilt button that had it.
#include "app/desktop/desktop.hpp"
#include "app/family/family.hpp"
#include "app/family/screens.hpp"
#include "app/shell/focus.hpp"
#include "app/shell/pieces.hpp"
#include "app/ui/ui.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

namespace family {

using namespace engine;
using shell::Fonts;
using FontHandle = engine::Handle<engine::Font>;
using K = FormKey::Kind;

namespace {

// The one action of every enabled form button and key.
std::function<void(World&)> press(FormKey action) {
    // The action is captured by value because the button outlives this call. Whether it has any
    // effect is decided when it is pressed: FormPress checks the form's state at that moment, so a
    // key drawn earlier can't act on a form that is now waiting.
    return [action](World& w) { FormPress{w}.press(action); };
}

// Keys have no disabled look. One that doesn't apply, such as a letter once the name is full or a
// digit while the sign-in is checked, is ignored by FormPress. The font is a parameter because the
// backspace key's label is a code point of the icon font.
void spawn_form_key(Commands& c, Entity parent, FormKey action, std::string_view label, FontHandle font,
                    float width, float height, float text_size) {
    Node n;
    n.width = px(width);
    n.height = px(height);
    n.justify_content = JustifyContent::Center;
    n.align_items = AlignItems::Center;
    ui::ButtonStyle look = ui::style(ui::Look::Secondary);
    look.background = ui::PANEL;
    // Without padding the label has the key's whole fixed size to be centred in, which matters for
    // narrow keys.
    look.pad_x = look.pad_y = 0;
    look.size = text_size;
    look.radius = 8;
    // Keys take no keyboard focus: the physical keyboard types into the form directly.
    ui::button(
        c, parent,
        {.style = look, .label = label, .font = font, .focusable = false, .node = n, .name = "on_form_key"},
        press(action));
}

// The looks of the form's own buttons. Primary starts from the kit's primary look; Secondary and
// Quiet both start from its secondary one, and Quiet then drops the border and side padding and
// takes the error colour.
enum class Style { Primary, Secondary, Quiet };

void spawn_form_button(Commands& c, Entity parent, const Fonts& fonts, FontHandle icons, FormKey action,
                       const char* icon_cp, std::string_view label, Style style, bool enabled) {
    ui::ButtonStyle look =
        style == Style::Primary ? ui::style(ui::Look::Primary) : ui::style(ui::Look::Secondary);
    if (style == Style::Primary) {
        look.background = look.border = ui::ACCENT;
        look.ink = ui::DARK;
        look.pad_x = 20;
    } else if (style == Style::Quiet) {
        look.border = ui::CLEAR;
        look.ink = ui::ERROR_TEXT;
        look.pad_x = 0;
        look.pad_y = 6;
    }
    // This comes after the style's colours so that it overrides them: a disabled Primary button
    // loses its accent too.
    if (!enabled) {
        look.background = ui::PANEL;
        look.ink = ui::MUTED_TEXT;
        look.border = ui::PANEL_EDGE;
    }
    Node n = ui::row(8);
    n.align_self = AlignSelf::Start;
    spawn_button(c, parent, fonts, icons,
                 {.look = look,
                  .icon = icon_cp,
                  .label = label,
                  .node = n,
                  .tag = enabled ? std::optional(FocusTag::form(action)) : std::nullopt,
                  .name = "on_form_button"},
                 enabled ? press(action) : std::function<void(World&)>{});
}

void spawn_form_error(Commands& c, Entity parent, const Form& form, const Fonts& fonts) {
    if (form.error) ui::text(c, parent, *form.error, fonts.bold, 15, ui::ERROR_TEXT);
}

// Strips the same characters as the trimming done when Next is pressed, so the button is enabled
// exactly when the name would be accepted. "Ann " gives b = 0 and e = 2, hence three characters,
// "Ann". A blank name has to return early, since substr from npos would throw.
std::string trimmed_name(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t\n\r\v\f");
    if (b == std::string::npos) return {};
    std::size_t e = s.find_last_not_of(" \t\n\r\v\f");
    return s.substr(b, e - b + 1);
}

void build_name_step(Commands& c, Entity root, const Form& form, const Status& s, const Fonts& fonts,
                     FontHandle icons, float W) {
    ui::text(c, root, "Your name", fonts.bold, 17, ui::LIGHT_TEXT);

    Node box = ui::row(0);
    box.height = px(54);
    box.padding = UiRect::axes(px(14), px(0));
    Entity name_box = ui::card(c, root, std::move(box), {.border = ui::ACCENT, .border_width = 2}).id();
    if (!form.name.empty()) {
        // The name is drawn untrimmed with the cursor bar after it. In the empty box the bar comes
        // first and the hint follows.
        ui::text(c, name_box, form.name, fonts.bold, 24, ui::LIGHT_TEXT);
        ui::text(c, name_box, "|", fonts.regular, 24, ui::ACCENT);
    } else {
        ui::text(c, name_box, "|", fonts.regular, 24, ui::ACCENT);
        ui::text(c, name_box, " The name a parent set up for you", fonts.regular, 17, ui::MUTED_TEXT);
    }

    spawn_form_error(c, root, form, fonts);

    // The longest row has ten keys and nine gaps of 5, which is the 45. With W = 460 this gives
    // floor(41.5) = 41, and the row takes 10 * 41 + 45 = 455. The shorter rows use the same k and
    // are centred.
    float k = std::floor((W - 45) / 10);
    Node keyboard_node = ui::column(8);
    keyboard_node.margin = UiRect::axes(px(0), px(4));
    keyboard_node.align_items = AlignItems::Center;
    Entity keyboard = ui::child(c, root, std::move(keyboard_node)).id();
    const char* rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    for (int r = 0; r < 3; ++r) {
        Node row_node;
        row_node.column_gap = px(5);
        Entity row = ui::child(c, keyboard, std::move(row_node)).id();
        // The label is a capital but the action carries the lower-case letter. FormPress picks the
        // case by position in the name, so the keys "A", "N", "N" give "Ann".
        for (const char* p = rows[r]; *p; ++p)
            spawn_form_key(c, row, FormKey::letter_key(*p), std::string(1, char(*p - 'a' + 'A')), fonts.bold,
                           k, 46, 20);
        if (r == 2)
            spawn_form_key(c, row, FormKey::of(K::Backspace), icon::BACKSPACE, icons, 1.5f * k, 46, 20);
    }
    Entity space_row = ui::child(c, keyboard, Node{}).id();
    spawn_form_key(c, space_row, FormKey::of(K::Space), "space", fonts.regular, 5 * k, 46, 20);

    Node next_row;
    next_row.justify_content = JustifyContent::End;
    Entity next = ui::child(c, root, std::move(next_row)).id();
    // Enter on the physical keyboard can send Next even while this button is disabled; FormPress
    // then sets the "Type your name." error.
    spawn_form_button(c, next, fonts, icons, FormKey::of(K::Next), icon::NEXT, "Next: your PIN",
                      Style::Primary, !trimmed_name(form.name).empty());

    Node guest_node = ui::column(6);
    guest_node.margin = UiRect::ltrb(px(0), px(6), px(0), px(0));
    Entity guest = ui::child(c, root, std::move(guest_node)).id();
    spawn_form_button(c, guest, fonts, icons, FormKey::of(K::Cancel), icon::PLAY_AS_GUEST,
                      "Play without signing in", Style::Secondary, true);
    ui::text(c, guest,
             "You can play any game without signing in. Your scores are kept on this device and go to the "
             "family board once someone signs in.",
             fonts.regular, 13, ui::MUTED_TEXT);

    // This error comes from the family status, not from the form, so clearing the form's error by
    // typing doesn't remove it.
    if (s.sign_out_error) ui::text(c, root, *s.sign_out_error, fonts.bold, 15, ui::ERROR_TEXT);

    if (s.name) {
        // The empty growing node takes up the spare height and pushes the signed-in member's part
        // to the bottom. It relies on FormRoot itself growing to fill the screen.
        Node spacer;
        spacer.flex_grow = 1;
        ui::child(c, root, std::move(spacer));
        Entity member = ui::child(c, root, ui::column(4)).id();
        ui::text(c, member, fmt::format("{} is signed in on this device now.", *s.name), fonts.regular, 13,
                 ui::MUTED_TEXT);
        spawn_form_button(c, member, fonts, icons, FormKey::of(K::SignOut), icon::SIGN_OUT,
                          fmt::format("Sign {} out", *s.name), Style::Quiet, true);
        if (s.mine > 0)
            ui::text(c, member, kept_scores_text(*s.name, s.mine), fonts.regular, 12, ui::MUTED_TEXT);
    }
}

void build_pin_step(Commands& c, Entity root, const Form& form, const Fonts& fonts, FontHandle icons, float W,
                    std::string_view host) {
    Node title_node = ui::row(0);
    title_node.justify_content = JustifyContent::SpaceBetween;
    Entity title = ui::child(c, root, std::move(title_node)).id();
    ui::text(c, title, fmt::format("{}'s PIN", trimmed_name(form.name)), fonts.bold, 20, ui::LIGHT_TEXT);
    // Disabled during the check, when FormPress would ignore the action anyway. The name and PIN
    // being checked thus stay as they were sent.
    spawn_form_button(c, title, fonts, icons, FormKey::of(K::ChangeName), icon::CHANGE_NAME, "Change name",
                      Style::Secondary, !form.waiting);

    ui::text(c, root, "The 4 numbers a parent gave you.", fonts.regular, 14, ui::MUTED_TEXT);

    Node dots_node = ui::row(18);
    dots_node.margin = UiRect::axes(px(0), px(8));
    dots_node.justify_content = JustifyContent::Center;
    Entity dots = ui::child(c, root, std::move(dots_node)).id();
    // Only how many digits were typed shows, never the digits.
    for (std::size_t i = 0; i < PIN_DIGITS; ++i) {
        // With two digits typed, dots 0 and 1 are filled and the other two show only their
        // outline.
        bool filled = i < form.pin.size();
        Node dot;
        dot.width = px(20);
        dot.height = px(20);
        dot.border = UiRect::all(px(2));
        ui::child(c, dots, std::move(dot), BorderRadius::all(px(10)),
                  BackgroundColor{filled ? ui::ACCENT : ui::CLEAR},
                  BorderColor::all(filled ? ui::ACCENT : ui::MUTED_TEXT));
    }

    // The progress line takes the place of the error. The fourth digit clears any earlier error
    // before it sets `waiting`, so the two don't compete.
    if (form.waiting) {
        ui::text(c, root, fmt::format("Checking with {}...", host), fonts.regular, 15, ui::ACCENT,
                 {.centred = true});
    } else {
        spawn_form_error(c, root, form, fonts);
    }

    // Three keys and two gaps of 12, which is the 24, share the width, with a cap of 110. W = 300
    // gives 92; W = 460 would give about 145 and is held at 110.
    float p = std::min((W - 24) / 3, 110.f);
    Node pad_node = ui::column(10);
    pad_node.align_items = AlignItems::Center;
    Entity pad = ui::child(c, root, std::move(pad_node)).id();
    for (int r = 0; r < 3; ++r) {
        Node row_node;
        row_node.column_gap = px(12);
        Entity row = ui::child(c, pad, std::move(row_node)).id();
        for (int d = 1; d <= 3; ++d) {
            // Row 1, column 2 gives 1 * 3 + 2 = 5.
            int digit = r * 3 + d;
            spawn_form_key(c, row, FormKey::digit_key(std::uint8_t(digit)), std::to_string(digit), fonts.bold,
                           p, 58, 26);
        }
    }
    Node last_node;
    last_node.column_gap = px(12);
    Entity last = ui::child(c, pad, std::move(last_node)).id();
    // A blank cell as wide as a key stands where the left column is, which puts 0 under the 8 and
    // backspace under the 9.
    Node empty;
    empty.width = px(p);
    ui::child(c, last, std::move(empty));
    spawn_form_key(c, last, FormKey::digit_key(0), "0", fonts.bold, p, 58, 26);
    spawn_form_key(c, last, FormKey::of(K::Backspace), icon::BACKSPACE, icons, p, 58, 26);
}

} // namespace

std::string kept_scores_text(std::string_view name, std::size_t mine) {
    if (mine == 1)
        return fmt::format("{}'s 1 waiting score stays here and goes once {} signs in again.", name, name);
    return fmt::format("{}'s {} waiting scores stay here and go once {} signs in again.", name, mine, name);
}

void setup_sign_in_screen(World& w) {
    Form& form = w.resource_mut<Form>();
    // The wipe has to come before the assignment, which replaces the string but doesn't promise to
    // overwrite the old bytes. The fresh Form also clears `done`; left set from an earlier
    // sign-in, it would make watch_sign_in go straight back to the picker.
    wipe(form.pin);
    form = Form{};
    const Fonts& fonts = w.resource<Fonts>();
    Commands& c = w.commands();

    Node root_node = ui::column(14);
    root_node.width = percent(100);
    root_node.height = percent(100);
    root_node.padding = UiRect::all(px(16));
    // A small window can't hold the name step with a member signed in and scores waiting: the screen
    // scrolls by the wheel and to the button that takes the keyboard focus.
    root_node.overflow = Overflow{OverflowAxis::Clip, OverflowAxis::Scroll};
    Entity root =
        c.spawn(StateScoped<shell::Screen>{shell::Screen::SignIn}, std::move(root_node), ScrollPosition{})
            .id();

    Entity header = ui::child(c, root, ui::row(14)).id();
    shell::back_button(c, header, fonts);
    ui::text(c, header, "Who's playing?", fonts.bold, 24, ui::LIGHT_TEXT);

    Node form_node = ui::column(12);
    // Takes the height left under the header, which the spacer in the name step shares out.
    form_node.flex_grow = 1;
    // Left empty here. Resetting the form above counts as a change, so rebuild_form fills this
    // node on its next run even if the status revision happens to equal the reset value of 0.
    ui::child(c, root, FormRoot{}, std::move(form_node));
}

void rebuild_form(World& w) {
    const FamilyLink& link = w.resource<FamilyLink>();
    Status s = link.family.handle().status();
    // Nothing is rebuilt when the form is untouched and the revision is the one last drawn. The
    // form is only read here, because resource_mut would count as a change.
    if (!w.resource_changed<Form>() && w.resource<Form>().shown_revision == s.revision) return;
    // The stored revision belongs to the same Status copy the content is built from. If the sync
    // thread changes the status in the meantime, the revisions differ and the next frame rebuilds
    // again.
    w.resource_mut<Form>().shown_revision = s.revision;
    const Form& form = w.resource<Form>();

    // This must happen before the old buttons are despawned, as the tag sits on the focused one.
    // Focus on something without a FocusTag saves nothing, and `refocus` then leaves it alone.
    if (const auto* focus = w.try_resource<shell::KeyFocus>(); focus && focus->entity)
        if (const FocusTag* tag = w.get<FocusTag>(*focus->entity))
            w.resource_mut<Refocus>().saved = std::pair{*tag, focus->shown};

    auto roots = w.query<FormRoot>().entities();
    if (roots.size() != 1)
        throw std::runtime_error(fmt::format("expected one FormRoot, found {}", roots.size()));
    Entity root = roots.front();
    Commands& c = w.commands();
    // The loop walks a copy of the child list, so despawning can't disturb the list being
    // iterated.
    for (Entity old : std::vector<Entity>(w.children(root)))
        c.despawn(old);

    const Window& win = w.resource<Window>();
    // Physical pixels divided by the scale give layout pixels, and 32 is the screen's padding of
    // 16 on both sides. A window 1170 wide at scale 3 gives 390 - 32 = 358; wide windows stop at
    // 460.
    float W = std::min(win.physical_width() / win.scale_factor - 32, 460.f);
    const Fonts& fonts = w.resource<Fonts>();
    FontHandle icons = w.resource<ui::IconFont>().font;
    if (form.pin_step)
        build_pin_step(c, root, form, fonts, icons, W, link.host);
    else
        build_name_step(c, root, form, s, fonts, icons, W);
}

void refocus(World& w) {
    auto& slot = w.resource<Refocus>();
    // Most frames have nothing saved and leave here, before resource_mut would mark the resource
    // as changed.
    if (!slot.saved) return;
    auto [tag, shown] = *w.resource_mut<Refocus>().saved;
    // Cleared before the search, so a tag that finds no button is dropped and can't pull the focus
    // over in a later frame.
    w.resource_mut<Refocus>().saved.reset();
    if (!w.has_resource<shell::KeyFocus>()) return;
    // Only buttons tagged since the last run are candidates. After a typed letter the new Next
    // button matches the old one's tag and gets the focus. After the move to the PIN step no
    // button has that tag, so the loop ends and KeyFocus is left as it was.
    for (Entity e : w.query<FocusTag>().added<FocusTag>().entities()) {
        if (!(*w.get<FocusTag>(e) == tag)) continue;
        w.resource_mut<shell::KeyFocus>() = shell::KeyFocus{e, shown};
        // The outline is put on only if the ring showed before the rebuild, so the rebuild doesn't
        // make a hidden ring appear.
        if (shown) w.insert(e, Outline{desktop::RING_WIDTH, desktop::RING_OFFSET, ui::ACCENT});
        return;
    }
}

} // namespace family
