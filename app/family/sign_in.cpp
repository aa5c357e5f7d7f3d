// The sign-in screen: the shared header, then the form in its name step
// (name box, on-screen keyboard, "Next: your PIN", play as a guest, sign out)
// or its PIN step (dots, keypad, "Change name"). The content under FormRoot is
// rebuilt whole when the form or the family status changed; `refocus` then
// puts the keyboard focus back on the rebuilt button that had it.
#include "app/desktop/desktop.hpp"
#include "app/family/family.hpp"
#include "app/family/nodes.hpp"
#include "app/family/screens.hpp"
#include "app/shell/focus.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

namespace family {

using namespace engine;
using shell::Fonts;
using FontHandle = engine::Handle<engine::Font>;
using K = FormKey::Kind;

namespace {

constexpr Color TRANSPARENT{0, 0, 0, 0};

enum class Style { Primary, Secondary, Quiet };

// The two observers every enabled form button and every key share.
void on_form_action(EntityCommands& e, FormKey action, bool key_activation) {
    e.observe<Click>([action](Trigger<Click>& t) { FormPress{t.world}.press(action); }, "on_form_key");
    if (key_activation)
        e.observe<shell::KeyActivate>(
            [action](Trigger<shell::KeyActivate>& t) { FormPress{t.world}.press(action); }, "on_form_button");
}

void spawn_form_key(Commands& c, Entity parent, FormKey action, std::string_view label, FontHandle font,
                    float width, float height, float text_size) {
    Node n;
    n.width = px(width);
    n.height = px(height);
    n.border = UiRect::all(px(1));
    n.justify_content = JustifyContent::Center;
    n.align_items = AlignItems::Center;
    // Keys take no keyboard focus: the physical keyboard types into the form directly.
    auto key = nodes::child(c, parent, Button{}, std::move(n), BorderRadius::all(px(8)),
                            BackgroundColor{shell::PANEL}, BorderColor::all(shell::PANEL_EDGE));
    on_form_action(key, action, false);
    nodes::text(c, key.id(), label, font, text_size, shell::LIGHT_TEXT);
}

void spawn_form_button(Commands& c, Entity parent, const Fonts& fonts, FontHandle icons, FormKey action,
                       const char* icon_cp, std::string_view label, Style style, bool enabled) {
    struct Look {
        Color background, text, border;
        float size, pad_x, pad_y;
    };
    Look look = style == Style::Primary ? Look{shell::ACCENT, shell::DARK, shell::ACCENT, 18, 20, 12}
                : style == Style::Secondary
                    ? Look{TRANSPARENT, shell::LIGHT_TEXT, shell::PANEL_EDGE, 15, 14, 9}
                    : Look{TRANSPARENT, shell::ERROR_TEXT, TRANSPARENT, 15, 0, 6};
    if (!enabled) {
        look.background = shell::PANEL;
        look.text = shell::MUTED_TEXT;
        look.border = shell::PANEL_EDGE;
    }
    Node n;
    n.border = UiRect::all(px(1));
    n.column_gap = px(8);
    n.align_items = AlignItems::Center;
    n.align_self = AlignSelf::Start;
    n.padding = UiRect::axes(px(look.pad_x), px(look.pad_y));
    auto b = nodes::child(c, parent, Button{}, std::move(n), BorderRadius::all(px(12)),
                          BackgroundColor{look.background}, BorderColor::all(look.border));
    if (enabled) {
        b.insert(shell::Focusable{});
        b.insert(FocusTag::form(action));
        on_form_action(b, action, true);
    }
    nodes::text(c, b.id(), icon_cp, icons, look.size, look.text);
    nodes::text(c, b.id(), label, fonts.bold, look.size, look.text);
}

void spawn_form_error(Commands& c, Entity parent, const Form& form, const Fonts& fonts) {
    if (form.error) nodes::text(c, parent, *form.error, fonts.bold, 15, shell::ERROR_TEXT);
}

std::string trimmed_name(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t\n\r\v\f");
    if (b == std::string::npos) return {};
    std::size_t e = s.find_last_not_of(" \t\n\r\v\f");
    return s.substr(b, e - b + 1);
}

void build_name_step(Commands& c, Entity root, const Form& form, const Status& s, const Fonts& fonts,
                     FontHandle icons, float W) {
    nodes::text(c, root, "Your name", fonts.bold, 17, shell::LIGHT_TEXT);

    Node box = nodes::row(0);
    box.height = px(54);
    box.padding = UiRect::axes(px(14), px(0));
    box.border = UiRect::all(px(2));
    Entity name_box = nodes::child(c, root, std::move(box), BorderRadius::all(px(12)),
                                   BackgroundColor{shell::PANEL}, BorderColor::all(shell::ACCENT))
                          .id();
    if (!form.name.empty()) {
        nodes::text(c, name_box, form.name, fonts.bold, 24, shell::LIGHT_TEXT);
        nodes::text(c, name_box, "|", fonts.regular, 24, shell::ACCENT);
    } else {
        nodes::text(c, name_box, "|", fonts.regular, 24, shell::ACCENT);
        nodes::text(c, name_box, " The name a parent set up for you", fonts.regular, 17, shell::MUTED_TEXT);
    }

    spawn_form_error(c, root, form, fonts);

    float k = std::floor((W - 45) / 10);
    Node keyboard_node = nodes::column(8);
    keyboard_node.margin = UiRect::axes(px(0), px(4));
    keyboard_node.align_items = AlignItems::Center;
    Entity keyboard = nodes::child(c, root, std::move(keyboard_node)).id();
    const char* rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    for (int r = 0; r < 3; ++r) {
        Node row_node;
        row_node.column_gap = px(5);
        Entity row = nodes::child(c, keyboard, std::move(row_node)).id();
        for (const char* p = rows[r]; *p; ++p)
            spawn_form_key(c, row, FormKey::letter_key(*p), std::string(1, char(*p - 'a' + 'A')), fonts.bold,
                           k, 46, 20);
        if (r == 2)
            spawn_form_key(c, row, FormKey::of(K::Backspace), icon::BACKSPACE, icons, 1.5f * k, 46, 20);
    }
    Entity space_row = nodes::child(c, keyboard, Node{}).id();
    spawn_form_key(c, space_row, FormKey::of(K::Space), "space", fonts.regular, 5 * k, 46, 20);

    Node next_row;
    next_row.justify_content = JustifyContent::End;
    Entity next = nodes::child(c, root, std::move(next_row)).id();
    spawn_form_button(c, next, fonts, icons, FormKey::of(K::Next), icon::NEXT, "Next: your PIN",
                      Style::Primary, !trimmed_name(form.name).empty());

    Node guest_node = nodes::column(6);
    guest_node.margin = UiRect::ltrb(px(0), px(6), px(0), px(0));
    Entity guest = nodes::child(c, root, std::move(guest_node)).id();
    spawn_form_button(c, guest, fonts, icons, FormKey::of(K::Cancel), icon::PLAY_AS_GUEST,
                      "Play without signing in", Style::Secondary, true);
    nodes::text(c, guest,
                "You can play any game without signing in. Your scores are kept on this device and go to the "
                "family board once someone signs in.",
                fonts.regular, 13, shell::MUTED_TEXT);

    if (s.sign_out_error) nodes::text(c, root, *s.sign_out_error, fonts.bold, 15, shell::ERROR_TEXT);

    if (s.name) {
        Node spacer;
        spacer.flex_grow = 1;
        nodes::child(c, root, std::move(spacer));
        Entity member = nodes::child(c, root, nodes::column(4)).id();
        nodes::text(c, member, fmt::format("{} is signed in on this device now.", *s.name), fonts.regular, 13,
                    shell::MUTED_TEXT);
        spawn_form_button(c, member, fonts, icons, FormKey::of(K::SignOut), icon::SIGN_OUT,
                          fmt::format("Sign {} out", *s.name), Style::Quiet, true);
        if (s.mine > 0)
            nodes::text(c, member, kept_scores_text(*s.name, s.mine), fonts.regular, 12, shell::MUTED_TEXT);
    }
}

void build_pin_step(Commands& c, Entity root, const Form& form, const Fonts& fonts, FontHandle icons, float W,
                    std::string_view host) {
    Node title_node = nodes::row(0);
    title_node.justify_content = JustifyContent::SpaceBetween;
    Entity title = nodes::child(c, root, std::move(title_node)).id();
    nodes::text(c, title, fmt::format("{}'s PIN", trimmed_name(form.name)), fonts.bold, 20,
                shell::LIGHT_TEXT);
    spawn_form_button(c, title, fonts, icons, FormKey::of(K::ChangeName), icon::CHANGE_NAME, "Change name",
                      Style::Secondary, !form.waiting);

    nodes::text(c, root, "The 4 numbers a parent gave you.", fonts.regular, 14, shell::MUTED_TEXT);

    Node dots_node = nodes::row(18);
    dots_node.margin = UiRect::axes(px(0), px(8));
    dots_node.justify_content = JustifyContent::Center;
    Entity dots = nodes::child(c, root, std::move(dots_node)).id();
    // Only how many digits were typed shows, never the digits.
    for (std::size_t i = 0; i < PIN_DIGITS; ++i) {
        bool filled = i < form.pin.size();
        Node dot;
        dot.width = px(20);
        dot.height = px(20);
        dot.border = UiRect::all(px(2));
        nodes::child(c, dots, std::move(dot), BorderRadius::all(px(10)),
                     BackgroundColor{filled ? shell::ACCENT : TRANSPARENT},
                     BorderColor::all(filled ? shell::ACCENT : shell::MUTED_TEXT));
    }

    if (form.waiting) {
        auto checking =
            shell::text_bundle(fmt::format("Checking with {}...", host), fonts.regular, 15, shell::ACCENT);
        Entity e = shell::spawn_text(c, root, std::move(checking));
        c.entity(e).insert(TextLayout{JustifyText::Center, LineBreak::WordBoundary});
    } else {
        spawn_form_error(c, root, form, fonts);
    }

    float p = std::min((W - 24) / 3, 110.f);
    Node pad_node = nodes::column(10);
    pad_node.align_items = AlignItems::Center;
    Entity pad = nodes::child(c, root, std::move(pad_node)).id();
    for (int r = 0; r < 3; ++r) {
        Node row_node;
        row_node.column_gap = px(12);
        Entity row = nodes::child(c, pad, std::move(row_node)).id();
        for (int d = 1; d <= 3; ++d) {
            int digit = r * 3 + d;
            spawn_form_key(c, row, FormKey::digit_key(std::uint8_t(digit)), std::to_string(digit), fonts.bold,
                           p, 58, 26);
        }
    }
    Node last_node;
    last_node.column_gap = px(12);
    Entity last = nodes::child(c, pad, std::move(last_node)).id();
    Node empty;
    empty.width = px(p);
    nodes::child(c, last, std::move(empty));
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
    wipe(form.pin);
    form = Form{};
    const Fonts& fonts = w.resource<Fonts>();
    Commands& c = w.commands();

    Node root_node = nodes::column(14);
    root_node.width = percent(100);
    root_node.height = percent(100);
    root_node.padding = UiRect::all(px(16));
    Entity root = c.spawn(StateScoped<shell::Screen>{shell::Screen::SignIn}, std::move(root_node)).id();

    Entity header = nodes::child(c, root, nodes::row(14)).id();
    shell::back_button(c, header, fonts);
    nodes::text(c, header, "Who's playing?", fonts.bold, 24, shell::LIGHT_TEXT);

    Node form_node = nodes::column(12);
    form_node.flex_grow = 1;
    nodes::child(c, root, FormRoot{}, std::move(form_node));
}

void rebuild_form(World& w) {
    const FamilyLink& link = w.resource<FamilyLink>();
    Status s = link.family.handle().status();
    if (!w.resource_changed<Form>() && w.resource<Form>().shown_revision == s.revision) return;
    w.resource_mut<Form>().shown_revision = s.revision;
    const Form& form = w.resource<Form>();

    if (const auto* focus = w.try_resource<shell::KeyFocus>(); focus && focus->entity)
        if (const FocusTag* tag = w.get<FocusTag>(*focus->entity))
            w.resource_mut<Refocus>().saved = std::pair{*tag, focus->shown};

    auto roots = w.query<FormRoot>().entities();
    if (roots.size() != 1)
        throw std::runtime_error(fmt::format("expected one FormRoot, found {}", roots.size()));
    Entity root = roots.front();
    Commands& c = w.commands();
    for (Entity old : std::vector<Entity>(w.children(root)))
        c.despawn(old);

    const Window& win = w.resource<Window>();
    float W = std::min(win.physical_width() / win.scale_factor - 32, 460.f);
    const Fonts& fonts = w.resource<Fonts>();
    FontHandle icons = w.resource<FamilyIcons>().font;
    if (form.pin_step)
        build_pin_step(c, root, form, fonts, icons, W, link.host);
    else
        build_name_step(c, root, form, s, fonts, icons, W);
}

void refocus(World& w) {
    auto& slot = w.resource<Refocus>();
    if (!slot.saved) return;
    auto [tag, shown] = *w.resource_mut<Refocus>().saved;
    w.resource_mut<Refocus>().saved.reset();
    if (!w.has_resource<shell::KeyFocus>()) return;
    for (Entity e : w.query<FocusTag>().added<FocusTag>().entities()) {
        if (!(*w.get<FocusTag>(e) == tag)) continue;
        w.resource_mut<shell::KeyFocus>() = shell::KeyFocus{e, shown};
        if (shown) w.insert(e, Outline{desktop::RING_WIDTH, desktop::RING_OFFSET, shell::ACCENT});
        return;
    }
}

} // namespace family
