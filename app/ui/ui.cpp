// The UI kit's builders: text elements, layout nodes, cards and the one button.
#include "app/ui/ui.hpp"

#include "app/shell/focus.hpp"

namespace ui {

using namespace engine;

// The size of the code point picks one to four bytes: the lead byte holds the highest bits, each
// following byte six more. The range is not checked, so the caller must pass a valid code point.
std::string utf8(char32_t cp) {
    std::string out;
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // For example U+E10A gives EE 84 8A: the top four bits are 0xE, the middle six 0x04, the
        // last six 0x0A.
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
    return out;
}

std::string group_digits(std::uint64_t n) {
    std::string digits = std::to_string(n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // `digits.size() - i` counts the digits still to be written, so for 1234567 a comma goes
        // in before index 1 (six left) and index 4 (three left). The test on `i` keeps 123456 from
        // starting with a comma.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string key_help(std::initializer_list<std::string_view> items) {
    constexpr std::string_view NO_BREAK = "\u00a0";
    std::string out = "Keys:";
    out += NO_BREAK;
    std::size_t i = 0;
    for (std::string_view item : items) {
        if (i > 0) {
            out += NO_BREAK;
            out += "\u00b7";
            // The only ordinary space, and so the only place meant for a line break, follows the
            // dot. With three items the first gap gets it and the second gets a no-break space;
            // with two items there is none.
            out += i + 1 == items.size() ? NO_BREAK : std::string_view(" ");
        }
        for (char ch : item) {
            // Going byte by byte works on UTF-8, because the byte of a space never occurs inside a
            // longer character.
            if (ch == ' ')
                out += NO_BREAK;
            else
                out += ch;
        }
        ++i;
    }
    return out;
}

TextElement text_bundle(std::string_view text, Handle<Font> font, float size, Color color) {
    TextElement out;
    out.text = Text{std::string(text)};
    out.font.font = font;
    out.font.size = size;
    out.color = TextColor{color};
    return out;
}

EntityCommands text(Commands& c, Entity parent, std::string_view s, Handle<Font> font, float size,
                    Color color, const TextOptions& options) {
    TextElement t = text_bundle(s, font, size, color);
    if (options.line_height > 0) t.font.line_height = LineHeight::RelativeToFont(options.line_height);
    EntityCommands e = child(c, parent, std::move(t.text), std::move(t.font), t.color, t.pickable);
    // One TextLayout carries both settings, so asking for just one must also fill in the other:
    // left-aligned, or wrapping at words.
    if (options.centred || options.no_wrap)
        e.insert(TextLayout{options.centred ? JustifyText::Center : JustifyText::Left,
                            options.no_wrap ? LineBreak::NoWrap : LineBreak::WordBoundary});
    if (options.max_width) {
        Node n;
        n.max_width = px(*options.max_width);
        e.insert(std::move(n));
    }
    return e;
}

Node row(float column_gap) {
    Node n;
    n.flex_direction = FlexDirection::Row;
    n.align_items = AlignItems::Center;
    n.column_gap = px(column_gap);
    return n;
}

Node column(float row_gap) {
    Node n;
    n.flex_direction = FlexDirection::Column;
    n.row_gap = px(row_gap);
    return n;
}

Node fill() {
    Node n;
    n.position_type = PositionType::Absolute;
    n.left = px(0);
    n.top = px(0);
    n.width = percent(100);
    n.height = percent(100);
    return n;
}

Node overlay(float padding, float row_gap) {
    Node n = fill();
    n.flex_direction = FlexDirection::Column;
    n.padding = UiRect::all(px(padding));
    n.row_gap = px(row_gap);
    n.align_items = AlignItems::Center;
    n.justify_content = JustifyContent::Center;
    return n;
}

EntityCommands card(Commands& c, Entity parent, Node node, const CardLook& look) {
    // A positive width replaces the border the caller set in `node`; at zero the node keeps its
    // own.
    if (look.border_width > 0) node.border = UiRect::all(px(look.border_width));
    return child(c, parent, std::move(node), BorderRadius::all(px(look.radius)),
                 BackgroundColor{look.background}, BorderColor::all(look.border));
}

// The values fill ButtonStyle in field order: background, border, ink, pad_x, pad_y, size.
// Reordering those fields would shift them; the fields after `size` keep their defaults.
ButtonStyle style(Look look) {
    switch (look) {
    case Look::Primary:
        return {GREEN, GREEN, GREEN_INK, 22, 12, 18};
    case Look::Secondary:
        return {CLEAR, PANEL_EDGE, LIGHT_TEXT, 14, 9, 15};
    case Look::Quiet:
        return {CLEAR, FAINT_EDGE, MUTED_TEXT, 14, 9, 15};
    case Look::Danger:
        return {RED, RED, RED_INK, 12, 8, 15};
    }
    return {CLEAR, PANEL_EDGE, LIGHT_TEXT};
}

// Each observer holds its own copy of `action`, so state captured by value is not shared between
// clicks and keys.
void on_activate(EntityCommands& e, std::function<void(World&, Via)> action, const std::string& name) {
    e.observe<Click>([action](Trigger<Click>& t) { action(t.world, Via::Pointer); }, name);
    e.observe<shell::KeyActivate>([action](Trigger<shell::KeyActivate>& t) { action(t.world, Via::Keys); },
                                  name);
}

void on_activate(EntityCommands& e, std::function<void(World&)> action, const std::string& name) {
    on_activate(e,
                std::function<void(World&, Via)>([action = std::move(action)](World& w, Via) { action(w); }),
                name);
}

EntityCommands button(Commands& c, Entity parent, const ButtonOptions& o,
                      std::function<void(World&, Via)> action) {
    const ButtonStyle& s = o.style;
    // A node given by the caller replaces row(8) entirely, yet its padding and border are still
    // overwritten below.
    Node n = o.node.value_or(row(8));
    n.padding = UiRect::axes(px(s.pad_x), px(s.pad_y));
    n.border = UiRect::all(px(s.border_width));
    EntityCommands b = child(c, parent, Button{}, std::move(n), BorderRadius::all(px(s.radius)),
                             BackgroundColor{s.background}, BorderColor::all(s.border));
    if (o.focusable) {
        b.insert(shell::Focusable{});
        if (o.auto_focus) b.insert(shell::AutoFocus{});
    }
    // Calling an empty std::function throws, so no observer is added for one.
    if (action) on_activate(b, std::move(action), o.name);
    TextOptions looks{.line_height = s.line_height};
    // The icon is spawned before the label because children are appended, which puts it first in
    // the row.
    if (!o.icon.empty())
        text(c, b.id(), o.icon, o.icon_font, s.icon_size > 0 ? s.icon_size : s.size, s.ink, looks);
    if (!o.label.empty()) text(c, b.id(), o.label, o.font, s.size, s.ink, looks);
    return b;
}

EntityCommands button(Commands& c, Entity parent, const ButtonOptions& options,
                      std::function<void(World&)> action) {
    std::function<void(World&, Via)> via;
    // Wrapped only when set: a lambda around an empty action would itself count as non-empty, and
    // the other overload would then add observers that throw when run.
    if (action) via = [action = std::move(action)](World& w, Via) { action(w); };
    return button(c, parent, options, std::move(via));
}

} // namespace ui
