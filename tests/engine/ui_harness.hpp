// A headless app with the UI plugin and a window, for the UI tests; plus a
// reader of the CSS values that the layout fixtures are written in.
#pragma once

#include "engine/ui/ui.hpp"

#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace ui_test {

// The folder comes from the TG_SOURCE_DIR macro, which the build has to define as a string; the
// font files are read from node_modules below it, so the npm packages must be installed before a
// test loads a font.
inline std::string outfit_dir() {
    return std::string(TG_SOURCE_DIR) + "/node_modules/@expo-google-fonts/outfit/400Regular";
}

// A test builds one of these, calls load_font() if it needs text, spawns nodes, sets the input and
// then calls frame(). Spawning and input calls only write to the world; rect() reads back what the
// last frame left there.
struct Harness {
    engine::App app;
    // Holds a default handle until load_font() runs. text() copies it into each TextFont, so text
    // spawned earlier keeps the default handle.
    engine::Handle<engine::Font> font;

    explicit Harness(float w = 400, float h = 300, float scale = 1) {
        app.use_manual_clock();
        engine::Window win;
        win.width = w;
        win.height = h;
        win.scale_factor = scale;
        // The window starts without a cursor, so a test has a pointer position only after calling
        // cursor().
        win.cursor.reset();
        app.insert_resource(win);
        // The input resources are put in by hand, because press(), release() and idle_input()
        // fetch them with resource_mut and change them directly.
        app.insert_resource(engine::ButtonInput<engine::MouseButton>{});
        app.insert_resource(engine::Touches{});
        app.add_messages<engine::MouseWheel>();
        app.add_plugin(engine::UiPlugin{});
        // The world stamps a change made between frames with the tick of the
        // frame's last system, which that system then never sees as new; a
        // system after the UI pass (as every app has) keeps the UI pass clear of that.
        app.add_systems(engine::Last, engine::System("after_ui", [](engine::World&) {}));
    }
    engine::World& world() { return app.world(); }
    // Call this before text(). The server becomes a resource of the world, and the method returns
    // only after finish_loading(), so the first frame does not have to wait for the font.
    void load_font() {
        auto& server = app.world().emplace_resource<engine::AssetServer>(outfit_dir());
        font = server.load_font("Outfit_400Regular.ttf");
        server.finish_loading();
    }
    // With the default NO_ENTITY parent the node stays a root; otherwise it is attached to the
    // parent right after it is spawned.
    engine::Entity spawn(engine::Node node, engine::Entity parent = engine::NO_ENTITY) {
        engine::Entity e = world().spawn(std::move(node));
        if (!parent.is_null()) world().set_parent(e, parent);
        return e;
    }
    engine::Entity text(const std::string& s, float size, engine::Entity parent = engine::NO_ENTITY) {
        engine::Entity e = world().spawn(engine::Text{s}, engine::TextFont{font, size, {}});
        if (!parent.is_null()) world().set_parent(e, parent);
        return e;
    }
    void frame() { app.update(); }
    // A node without a rectangle marks the test as failed but does not stop it: EXPECT_TRUE is not
    // fatal, and the caller goes on with a default rectangle.
    engine::LogicalRect rect(engine::Entity e) {
        auto r = engine::node_rect(world(), e);
        EXPECT_TRUE(r.has_value());
        return r.value_or(engine::LogicalRect{});
    }
    // Input for picking: the cursor and the mouse buttons as the input gathering leaves them.
    void cursor(float x, float y) { world().resource_mut<engine::Window>().cursor = engine::Vec2{x, y}; }
    void no_cursor() { world().resource_mut<engine::Window>().cursor.reset(); }
    // The frame state is cleared before the press is recorded; the other way round, the clearing
    // would also hit the new press. No frame runs here, so the test calls frame() afterwards to
    // let the UI see it.
    void press(engine::MouseButton b = engine::MouseButton::Left) {
        auto& m = world().resource_mut<engine::ButtonInput<engine::MouseButton>>();
        m.clear_frame();
        m.press(b);
    }
    void release(engine::MouseButton b = engine::MouseButton::Left) {
        auto& m = world().resource_mut<engine::ButtonInput<engine::MouseButton>>();
        m.clear_frame();
        m.release(b);
    }
    // Unlike press() and release(), which clear only the mouse buttons, this also clears the
    // touches. Use it before a frame that should see no new input.
    void idle_input() {
        world().resource_mut<engine::ButtonInput<engine::MouseButton>>().clear_frame();
        world().resource_mut<engine::Touches>().clear_frame();
    }
};

// ---- CSS values as the fixtures write them

inline engine::Val css_len(const std::string& v) {
    // This has to come before std::stof, which throws std::invalid_argument on text that does not
    // start with a number.
    if (v == "auto") return engine::Val::Auto();
    // std::stof reads the leading number and ignores what follows, so "12px" gives 12 and "50%"
    // gives 50. The percentage is passed on as 50, not as 0.5.
    float f = std::stof(v);
    if (v.find('%') != std::string::npos) return engine::percent(f);
    return engine::px(f);
}

// Splits on runs of whitespace, so repeated, leading or trailing spaces give no empty words, and
// an empty string gives an empty list.
inline std::vector<std::string> words(const std::string& v) {
    std::istringstream in(v);
    std::vector<std::string> out;
    std::string w;
    while (in >> w)
        out.push_back(w);
    return out;
}

// Reads the CSS shorthand of one to four lengths. CSS goes clockwise from the top, while UiRect is
// filled as left, right, top, bottom: "1px 2px 3px 4px" becomes {4, 2, 1, 3}.
inline engine::UiRect css_rect(const std::string& v) {
    auto p = words(v);
    std::vector<engine::Val> l;
    // Only words that look like lengths are kept, so a border such as "1px solid black" leaves
    // just 1px. The cast matters because std::isdigit is undefined for negative char values.
    for (auto& s : p)
        if (!s.empty() && (std::isdigit(static_cast<unsigned char>(s[0])) || s[0] == '-' || s == "auto"))
            l.push_back(css_len(s));
    // A value with no length in it, such as "none", gives the default rectangle instead of an
    // error.
    if (l.empty()) return engine::UiRect{};
    if (l.size() == 1) return engine::UiRect::all(l[0]);
    // CSS writes the vertical length first but axes() is given the horizontal one first, hence the
    // swap: "4px 8px" calls axes(8, 4).
    if (l.size() == 2) return engine::UiRect::axes(l[1], l[0]);
    if (l.size() == 3) return engine::UiRect{l[1], l[1], l[0], l[2]};
    return engine::UiRect{l[3], l[1], l[0], l[2]};
}

// Turns a track list into one entry per track, with repeat() written out: "repeat(2, 1fr) 40px"
// gives Fr(1), Fr(1), Px(40). The index i walks the string, and each branch of the loop moves it
// forward.
inline std::vector<engine::GridTrack> css_tracks(const std::string& v) {
    std::vector<engine::GridTrack> out;
    auto one = [](const std::string& s) {
        // The keywords are matched first because the number parsing below would throw on them.
        if (s == "auto") return engine::GridTrack::Auto();
        if (s == "min-content") return engine::GridTrack::MinContent();
        if (s == "max-content") return engine::GridTrack::MaxContent();
        float f = std::stof(s);
        // The unit is looked up in the text, since std::stof has dropped it: "1fr" is a share,
        // "25%" a percentage, and the rest counts as pixels.
        if (s.find("fr") != std::string::npos) return engine::GridTrack::Fr(f);
        if (s.find('%') != std::string::npos) return engine::GridTrack::Percent(f);
        return engine::GridTrack::Px(f);
    };
    std::string s = v;
    std::size_t i = 0;
    while (i < s.size()) {
        if (s[i] == ' ') {
            ++i;
            continue;
        }
        if (s.compare(i, 7, "repeat(") == 0) {
            // The first ")" ends the repeat, so the tracks inside it must not contain parentheses
            // themselves.
            std::size_t close = s.find(')', i);
            // The 7 is the length of "repeat(". For "repeat(2, 1fr)" the close is at 13, so six
            // characters are taken: "2, 1fr". The count stands before the comma and the tracks
            // after it.
            std::string inner = s.substr(i + 7, close - i - 7);
            std::size_t comma = inner.find(',');
            int count = std::stoi(inner.substr(0, comma));
            auto tracks = words(inner.substr(comma + 1));
            for (int k = 0; k < count; ++k)
                for (auto& t : tracks)
                    out.push_back(one(t));
            i = close + 1;
            continue;
        }
        std::size_t end = s.find(' ', i);
        // The last track has no space after it and runs to the end of the string.
        if (end == std::string::npos) end = s.size();
        out.push_back(one(s.substr(i, end - i)));
        i = end;
    }
    return out;
}

inline engine::GridPlacement css_placement(const std::string& v) {
    auto p = words(v);
    if (p.size() == 2 && p[0] == "span") return engine::GridPlacement::Span(std::stoi(p[1]));
    return engine::GridPlacement::Start(std::stoi(v));
}

// Applies one CSS property to a node; false when the property is not known.
inline bool apply_css(engine::Node& n, const std::string& k, const std::string& v) {
    using namespace engine;
    // These keyword readers do not report unknown words; each falls back to one fixed value, which
    // here is Stretch.
    auto align_items = [](const std::string& s) {
        if (s == "flex-start") return AlignItems::FlexStart;
        if (s == "flex-end") return AlignItems::FlexEnd;
        if (s == "start") return AlignItems::Start;
        if (s == "end") return AlignItems::End;
        if (s == "center") return AlignItems::Center;
        if (s == "baseline") return AlignItems::Baseline;
        return AlignItems::Stretch;
    };
    // Needs its own case for "stretch", unlike align_items above, because the fallback here is
    // Auto, which leaves the choice to the parent.
    auto align_self = [](const std::string& s) {
        if (s == "flex-start") return AlignSelf::FlexStart;
        if (s == "flex-end") return AlignSelf::FlexEnd;
        if (s == "start") return AlignSelf::Start;
        if (s == "end") return AlignSelf::End;
        if (s == "center") return AlignSelf::Center;
        if (s == "baseline") return AlignSelf::Baseline;
        if (s == "stretch") return AlignSelf::Stretch;
        return AlignSelf::Auto;
    };
    auto justify = [](const std::string& s) {
        if (s == "flex-start") return JustifyContent::FlexStart;
        if (s == "flex-end") return JustifyContent::FlexEnd;
        if (s == "start") return JustifyContent::Start;
        if (s == "end") return JustifyContent::End;
        if (s == "center") return JustifyContent::Center;
        if (s == "space-between") return JustifyContent::SpaceBetween;
        if (s == "space-around") return JustifyContent::SpaceAround;
        if (s == "space-evenly") return JustifyContent::SpaceEvenly;
        if (s == "stretch") return JustifyContent::Stretch;
        return JustifyContent::Default;
    };
    auto content = [](const std::string& s) {
        if (s == "flex-start") return AlignContent::FlexStart;
        if (s == "flex-end") return AlignContent::FlexEnd;
        if (s == "start") return AlignContent::Start;
        if (s == "end") return AlignContent::End;
        if (s == "center") return AlignContent::Center;
        if (s == "space-between") return AlignContent::SpaceBetween;
        if (s == "space-around") return AlignContent::SpaceAround;
        if (s == "space-evenly") return AlignContent::SpaceEvenly;
        return AlignContent::Stretch;
    };
    auto overflow = [](const std::string& s) {
        if (s == "scroll") return OverflowAxis::Scroll;
        if (s == "hidden") return OverflowAxis::Hidden;
        if (s == "clip") return OverflowAxis::Clip;
        return OverflowAxis::Visible;
    };
    // The name picks one branch, and the value is parsed only there. A length or number that
    // cannot be read throws from std::stof instead of returning false.
    if (k == "width")
        n.width = css_len(v);
    else if (k == "height")
        n.height = css_len(v);
    else if (k == "min-width")
        n.min_width = css_len(v);
    else if (k == "min-height")
        n.min_height = css_len(v);
    else if (k == "max-width")
        n.max_width = css_len(v);
    else if (k == "max-height")
        n.max_height = css_len(v);
    else if (k == "flex-grow")
        n.flex_grow = std::stof(v);
    else if (k == "flex-shrink")
        n.flex_shrink = std::stof(v);
    else if (k == "flex-basis")
        n.flex_basis = css_len(v);
    else if (k == "flex-direction")
        n.flex_direction = v == "column"           ? FlexDirection::Column
                           : v == "row-reverse"    ? FlexDirection::RowReverse
                           : v == "column-reverse" ? FlexDirection::ColumnReverse
                                                   : FlexDirection::Row;
    else if (k == "flex-wrap")
        n.flex_wrap = v == "wrap"           ? FlexWrap::Wrap
                      : v == "wrap-reverse" ? FlexWrap::WrapReverse
                                            : FlexWrap::NoWrap;
    else if (k == "row-gap")
        n.row_gap = css_len(v);
    else if (k == "column-gap")
        n.column_gap = css_len(v);
    else if (k == "align-items")
        n.align_items = align_items(v);
    else if (k == "align-self")
        n.align_self = align_self(v);
    else if (k == "align-content")
        n.align_content = content(v);
    else if (k == "justify-content")
        n.justify_content = justify(v);
    else if (k == "justify-items")
        n.justify_items = v == "center"  ? JustifyItems::Center
                          : v == "start" ? JustifyItems::Start
                          : v == "end"   ? JustifyItems::End
                                         : JustifyItems::Stretch;
    else if (k == "justify-self")
        n.justify_self = v == "center"                       ? JustifySelf::Center
                         : v == "start" || v == "flex-start" ? JustifySelf::Start
                         : v == "end" || v == "flex-end"     ? JustifySelf::End
                         : v == "stretch"                    ? JustifySelf::Stretch
                                                             : JustifySelf::Auto;
    else if (k == "padding")
        n.padding = css_rect(v);
    else if (k == "margin")
        n.margin = css_rect(v);
    else if (k == "border" || k == "border-width")
        n.border = css_rect(v);
    else if (k == "border-style") {
    } else if (k == "padding-top")
        n.padding.top = css_len(v);
    else if (k == "padding-left")
        n.padding.left = css_len(v);
    else if (k == "padding-right")
        n.padding.right = css_len(v);
    else if (k == "padding-bottom")
        n.padding.bottom = css_len(v);
    else if (k == "margin-left")
        n.margin.left = css_len(v);
    else if (k == "margin-right")
        n.margin.right = css_len(v);
    else if (k == "margin-top")
        n.margin.top = css_len(v);
    else if (k == "margin-bottom")
        n.margin.bottom = css_len(v);
    else if (k == "position")
        n.position_type = v == "absolute" ? PositionType::Absolute : PositionType::Relative;
    else if (k == "left")
        n.left = css_len(v);
    else if (k == "right")
        n.right = css_len(v);
    else if (k == "top")
        n.top = css_len(v);
    else if (k == "bottom")
        n.bottom = css_len(v);
    else if (k == "display")
        n.display = v == "none" ? Display::None : v == "grid" ? Display::Grid : Display::Flex;
    else if (k == "aspect-ratio") {
        // Takes both CSS forms: "16/9" is divided to about 1.778, and "2" is used as it is. Spaces
        // around the slash do no harm, since std::stof skips leading whitespace.
        auto slash = v.find('/');
        n.aspect_ratio = slash == std::string::npos
                             ? std::stof(v)
                             : std::stof(v.substr(0, slash)) / std::stof(v.substr(slash + 1));
    } else if (k == "overflow")
        n.overflow = Overflow{overflow(v), overflow(v)};
    else if (k == "grid-template-columns")
        n.grid_template_columns = css_tracks(v);
    else if (k == "grid-template-rows")
        n.grid_template_rows = css_tracks(v);
    else if (k == "grid-auto-rows")
        n.grid_auto_rows = css_tracks(v);
    else if (k == "grid-auto-columns")
        n.grid_auto_columns = css_tracks(v);
    else if (k == "grid-auto-flow")
        n.grid_auto_flow = v == "column" ? GridAutoFlow::Column : GridAutoFlow::Row;
    else if (k == "grid-column")
        n.grid_column = css_placement(v);
    else if (k == "grid-row")
        n.grid_row = css_placement(v);
    else
        return false;
    // True means that the name was recognised, not that the node changed: border-style is accepted
    // and sets nothing.
    return true;
}

} // namespace ui_test
