// The retained UI layer: node styles (flexbox and grid), text, images and
// the look of boxes, the computed results that layout writes for the renderer
// and for systems, inherited visibility, the draw order, and pointer events.
//
// Units: styles are in logical pixels. The computed components are in
// physical pixels (logical times the window's scale factor), each carrying the
// inverse scale factor to get back to logical pixels. y grows downwards.
//
// Every entity with `Node`, `Text` or `ImageNode` is a UI node. A text or
// image entity without `Node` lays out as a node with the default style. The
// children of a text node are not laid out. A root (a UI node whose parent is
// no UI node) is laid out against the window as its containing block, like an
// absolutely positioned box at the window's top-left corner: percentages
// resolve against the window's logical size, insets place it, and an auto size
// shrinks to fit its content.
//
// Layout model: sizes are border boxes (a width includes padding and border);
// every node is a flex container (row, no wrap) unless it says otherwise; the
// other defaults are CSS's (flex-shrink 1, flex-basis auto, align-items
// stretch, automatic minimum size of flex items, margins 0). Within that model
// the boxes equal what a browser computes for the same CSS.
#pragma once

#include "engine/app/app.hpp"
#include "engine/assets/assets.hpp"
#include "engine/ecs/world.hpp"
#include "engine/input/input.hpp"
#include "engine/window/window.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace engine {

// ------------------------------------------------------------ lengths

// A length of a style: auto, logical pixels, or a percentage of the
// containing block (the parent's content box; for padding, border and margin
// always its width, as in CSS).
struct Val {
    enum class Kind : std::uint8_t { Auto, Px, Percent };
    Kind kind = Kind::Auto;
    float value = 0;

    static constexpr Val Auto() { return Val{}; }
    static constexpr Val Px(float v) { return Val{Kind::Px, v}; }
    static constexpr Val Percent(float v) { return Val{Kind::Percent, v}; }
    constexpr bool is_auto() const { return kind == Kind::Auto; }
    friend constexpr bool operator==(const Val&, const Val&) = default;
};
constexpr Val px(float v) {
    return Val::Px(v);
}
constexpr Val percent(float v) {
    return Val::Percent(v);
}

// Four lengths, one per side (padding, border widths, margins, insets).
struct UiRect {
    Val left = px(0), right = px(0), top = px(0), bottom = px(0);

    static constexpr UiRect all(Val v) { return UiRect{v, v, v, v}; }
    static constexpr UiRect axes(Val horizontal, Val vertical) {
        return UiRect{horizontal, horizontal, vertical, vertical};
    }
    static constexpr UiRect ltrb(Val l, Val t, Val r, Val b) { return UiRect{l, r, t, b}; }
    friend constexpr bool operator==(const UiRect&, const UiRect&) = default;
};

// ------------------------------------------------------------ style

enum class Display : std::uint8_t { Flex, Grid, None };
enum class PositionType : std::uint8_t { Relative, Absolute };
enum class FlexDirection : std::uint8_t { Row, Column, RowReverse, ColumnReverse };
enum class FlexWrap : std::uint8_t { NoWrap, Wrap, WrapReverse };
// Start and FlexStart are the same here (no writing modes); likewise End.
enum class JustifyContent : std::uint8_t {
    Default, // flex: start; grid: stretch of auto tracks
    Start,
    End,
    FlexStart,
    FlexEnd,
    Center,
    Stretch,
    SpaceBetween,
    SpaceAround,
    SpaceEvenly,
};
enum class AlignItems : std::uint8_t { Default, Start, End, FlexStart, FlexEnd, Center, Baseline, Stretch };
enum class AlignSelf : std::uint8_t { Auto, Start, End, FlexStart, FlexEnd, Center, Baseline, Stretch };
enum class AlignContent : std::uint8_t {
    Default, // stretch
    Start,
    End,
    FlexStart,
    FlexEnd,
    Center,
    Stretch,
    SpaceBetween,
    SpaceAround,
    SpaceEvenly,
};
// Grid only: how an item sits in its cell along the row (inline) axis.
enum class JustifyItems : std::uint8_t { Default, Start, End, Center, Stretch, Baseline };
enum class JustifySelf : std::uint8_t { Auto, Start, End, Center, Stretch, Baseline };

enum class OverflowAxis : std::uint8_t { Visible, Clip, Hidden, Scroll };
// Per axis. Clip, Hidden and Scroll clip the children to the padding box;
// Scroll also moves them by the node's `ScrollPosition` along that axis, and
// makes the node the target of the mouse wheel.
struct Overflow {
    OverflowAxis x = OverflowAxis::Visible;
    OverflowAxis y = OverflowAxis::Visible;

    static constexpr Overflow visible() { return {}; }
    static constexpr Overflow clip() { return {OverflowAxis::Clip, OverflowAxis::Clip}; }
    static constexpr Overflow scroll_y() { return {OverflowAxis::Visible, OverflowAxis::Scroll}; }
    static constexpr Overflow scroll() { return {OverflowAxis::Scroll, OverflowAxis::Scroll}; }
    bool is_visible() const { return x == OverflowAxis::Visible && y == OverflowAxis::Visible; }
    friend constexpr bool operator==(const Overflow&, const Overflow&) = default;
};

// One grid track: a fixed length (px or percent of the container's content
// box), a fraction of the free space, or sized by content (auto). `1fr` is
// minmax(auto, 1fr) as in CSS: it never shrinks below its content.
struct GridTrack {
    enum class Kind : std::uint8_t { Px, Percent, Fr, Auto, MinContent, MaxContent };
    Kind kind = Kind::Auto;
    float value = 0;

    static constexpr GridTrack Px(float v) { return {Kind::Px, v}; }
    static constexpr GridTrack Percent(float v) { return {Kind::Percent, v}; }
    static constexpr GridTrack Fr(float v) { return {Kind::Fr, v}; }
    static constexpr GridTrack Auto() { return {Kind::Auto, 0}; }
    static constexpr GridTrack MinContent() { return {Kind::MinContent, 0}; }
    static constexpr GridTrack MaxContent() { return {Kind::MaxContent, 0}; }
    // `count` copies of `track`, as repeat(count, track).
    static std::vector<GridTrack> repeat(int count, GridTrack track) {
        return std::vector<GridTrack>(count > 0 ? std::size_t(count) : 0, track);
    }
    friend constexpr bool operator==(const GridTrack&, const GridTrack&) = default;
};

enum class GridAutoFlow : std::uint8_t { Row, Column };

// Where a grid item goes along one axis: a start line (1-based, 0 = auto)
// and a span of tracks (at least 1).
struct GridPlacement {
    int start = 0;
    int span = 1;
    static constexpr GridPlacement Auto() { return {}; }
    static constexpr GridPlacement Start(int line) { return {line, 1}; }
    static constexpr GridPlacement Span(int n) { return {0, n}; }
    static constexpr GridPlacement StartSpan(int line, int n) { return {line, n}; }
    friend constexpr bool operator==(const GridPlacement&, const GridPlacement&) = default;
};

// The layout style of a UI node. Defaults are those of the layout model above.
// Known limits: grid lines are positive 1-based starts with spans (no named or
// negative lines, no dense packing); baseline alignment works in flex rows
// (elsewhere it acts as start); writing modes and order are not supported.
struct Node {
    Display display = Display::Flex;
    PositionType position_type = PositionType::Relative;
    // Insets: for absolute nodes the distances from the parent's padding box;
    // for relative nodes an offset from where layout put them.
    Val left, right, top, bottom;

    Val width, height;
    Val min_width, min_height;
    Val max_width, max_height;
    // Width over height; used when one of the two sizes is not given.
    std::optional<float> aspect_ratio;

    UiRect margin;  // auto margins take free space, negative ones are allowed
    UiRect padding; // auto counts as 0
    UiRect border;  // widths; the colours are `BorderColor`

    FlexDirection flex_direction = FlexDirection::Row;
    FlexWrap flex_wrap = FlexWrap::NoWrap;
    float flex_grow = 0;
    float flex_shrink = 1;
    Val flex_basis; // auto: the width or height, else the content

    JustifyContent justify_content = JustifyContent::Default;
    AlignItems align_items = AlignItems::Default;
    AlignSelf align_self = AlignSelf::Auto;
    AlignContent align_content = AlignContent::Default;
    JustifyItems justify_items = JustifyItems::Default;
    JustifySelf justify_self = JustifySelf::Auto;

    Val row_gap = px(0);
    Val column_gap = px(0);

    std::vector<GridTrack> grid_template_rows;
    std::vector<GridTrack> grid_template_columns;
    // Sizes of implicit tracks, cycled; empty means auto.
    std::vector<GridTrack> grid_auto_rows;
    std::vector<GridTrack> grid_auto_columns;
    GridAutoFlow grid_auto_flow = GridAutoFlow::Row;
    GridPlacement grid_row;
    GridPlacement grid_column;

    Overflow overflow;

    friend bool operator==(const Node&, const Node&) = default;
};

// ------------------------------------------------------------ content

// A text block: the string of a text node. '\n' breaks the line; lines wrap
// at spaces (U+0020) when they do not fit the node's content width, never at
// U+00A0. Spaces are kept as written (two spaces stay two); spaces at the end
// of a wrapped line take no room.
struct Text {
    std::string text;
    friend bool operator==(const Text&, const Text&) = default;
};

// Line height: a multiple of the font size or logical pixels.
struct LineHeight {
    enum class Kind : std::uint8_t { RelativeToFont, Px };
    Kind kind = Kind::RelativeToFont;
    float value = 1.2f;
    static constexpr LineHeight RelativeToFont(float v) { return {Kind::RelativeToFont, v}; }
    static constexpr LineHeight Px(float v) { return {Kind::Px, v}; }
    friend constexpr bool operator==(const LineHeight&, const LineHeight&) = default;
};

// The font of a text: a loaded font asset, the size in logical pixels (the
// glyphs are drawn and measured at size times scale factor, rounded), and
// the line height (default 1.2 times the size).
struct TextFont {
    Handle<Font> font;
    float size = 24;
    LineHeight line_height;
    friend bool operator==(const TextFont&, const TextFont&) = default;
};

struct TextColor {
    Color color = Color{1, 1, 1, 1};
    friend bool operator==(const TextColor&, const TextColor&) = default;
};

enum class JustifyText : std::uint8_t { Left, Center, Right };
enum class LineBreak : std::uint8_t { WordBoundary, NoWrap };
// How the lines sit in the node's content box.
struct TextLayout {
    JustifyText justify = JustifyText::Left;
    LineBreak linebreak = LineBreak::WordBoundary;
    friend bool operator==(const TextLayout&, const TextLayout&) = default;
};

// A shadow drawn under the text, offset in logical pixels.
struct TextShadow {
    Vec2 offset{4, 4};
    Color color = Color{0, 0, 0, 0.75f};
    friend bool operator==(const TextShadow&, const TextShadow&) = default;
};

// An image drawn over the node's content box, multiplied by `color` (white:
// untinted). Its size in pixels is the node's content size where the style
// leaves the size to content; until the image is loaded that size is 0.
struct ImageNode {
    Handle<Image> image;
    Color color = Color{1, 1, 1, 1};
    friend bool operator==(const ImageNode&, const ImageNode&) = default;
};

// ------------------------------------------------------------ look (drawing only, no layout)

struct BackgroundColor {
    Color color = Color{0, 0, 0, 0};
    friend bool operator==(const BackgroundColor&, const BackgroundColor&) = default;
};

struct BorderColor {
    Color top{0, 0, 0, 0}, right{0, 0, 0, 0}, bottom{0, 0, 0, 0}, left{0, 0, 0, 0};
    static constexpr BorderColor all(Color c) { return BorderColor{c, c, c, c}; }
    friend bool operator==(const BorderColor&, const BorderColor&) = default;
};

// Corner radii; a percentage is of the node's width (x) and height (y), as in CSS.
struct BorderRadius {
    Val top_left = px(0), top_right = px(0), bottom_right = px(0), bottom_left = px(0);
    static constexpr BorderRadius all(Val v) { return BorderRadius{v, v, v, v}; }
    friend constexpr bool operator==(const BorderRadius&, const BorderRadius&) = default;
};

// A line drawn around the border box, `offset` outside it (negative: inside);
// logical pixels.
struct Outline {
    float width = 0;
    float offset = 0;
    Color color = Color{0, 0, 0, 0};
    friend bool operator==(const Outline&, const Outline&) = default;
};

// A box shadow in logical pixels.
struct BoxShadow {
    Color color = Color{0, 0, 0, 1};
    float x_offset = 0;
    float y_offset = 0;
    float spread = 0;
    float blur = 0;
    friend bool operator==(const BoxShadow&, const BoxShadow&) = default;
};

// Order among siblings: higher draws later (on top) and is picked first.
struct ZIndex {
    int value = 0;
    friend bool operator==(const ZIndex&, const ZIndex&) = default;
};
// Order among all nodes: nodes with a global z leave their parent's stacking
// and sort with the roots by this value (roots count as 0).
struct GlobalZIndex {
    int value = 0;
    friend bool operator==(const GlobalZIndex&, const GlobalZIndex&) = default;
};

// Translation (logical pixels), rotation (radians, clockwise on screen as y
// grows downwards) and scale about the node's centre, applied after layout to
// the node and its subtree. It changes neither layout nor the parent's size.
struct UiTransform {
    Vec2 translation{0, 0};
    float rotation = 0;
    Vec2 scale{1, 1};
    friend bool operator==(const UiTransform&, const UiTransform&) = default;
};

enum class Visibility : std::uint8_t { Inherited, Visible, Hidden };
// Computed: whether the node shows. Written by the UI layer (only on a real
// change): a node is visible when its own `Visibility` says Visible, or says
// Inherited (or is absent) and its parent is visible; a root with Inherited
// is visible. A hidden node keeps its room in layout (display None does not).
struct InheritedVisibility {
    bool visible = true;
    friend bool operator==(const InheritedVisibility&, const InheritedVisibility&) = default;
};

// Scroll offset of a scroll area in logical pixels (content moves up and
// left). Written by the application and by the mouse wheel; clamped by
// layout to 0..content minus visible size.
struct ScrollPosition {
    Vec2 offset{0, 0};
    friend bool operator==(const ScrollPosition&, const ScrollPosition&) = default;
};

// Moves a scroll area's offset by `delta` logical pixels on the axes it
// scrolls, held to 0..its scrollable extent as last laid out (what the wheel
// does; a drag passes the pointer's movement negated). True when it moved.
bool scroll_by(World& w, Entity area, Vec2 delta);

// Marker: the node is a button.
struct Button {
    friend bool operator==(const Button&, const Button&) = default;
};

// Picking flags. Without this component a node blocks and is hoverable.
// A node that does not block lets the hit test go on to the nodes under it; a
// node that is not hoverable never receives pointer events itself.
struct Pickable {
    bool should_block_lower = true;
    bool is_hoverable = true;
    static constexpr Pickable IGNORE() { return Pickable{false, false}; }
    friend constexpr bool operator==(const Pickable&, const Pickable&) = default;
};

// ------------------------------------------------------------ computed (written by the UI layer)

// A 2D affine map: (x, y) -> (a x + c y + tx, b x + d y + ty).
struct Affine2 {
    float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    Vec2 apply(Vec2 p) const { return Vec2{a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    Affine2 then(const Affine2& o) const; // first this, then o
    std::optional<Affine2> inverse() const;
    static Affine2 translate(Vec2 t) { return Affine2{1, 0, 0, 1, t.x, t.y}; }
    friend bool operator==(const Affine2&, const Affine2&) = default;
};

// Per-side physical pixel widths.
struct BorderWidths {
    float left = 0, right = 0, top = 0, bottom = 0;
    friend bool operator==(const BorderWidths&, const BorderWidths&) = default;
};

// The layout result of a node, in physical pixels. Written only on a real change.
struct ComputedNode {
    Vec2 size; // border box (0 x 0 under display None)
    // The scrollable extent: from the padding box's top-left corner to the
    // far edges of the children (or of the text or image), plus the end
    // padding. A scroll area scrolls from 0 to content_size - padding box size.
    Vec2 content_size;
    BorderWidths border;  // resolved border widths
    BorderWidths padding; // resolved padding
    std::array<float, 4>
        radius{}; // corner radii: top-left, top-right, bottom-right, bottom-left (fitted to the box)
    float outline_width = 0;        // resolved `Outline` width
    float outline_offset = 0;       // resolved `Outline` offset
    float inverse_scale_factor = 1; // multiply by this to get logical pixels
    std::uint32_t stack_index = 0;  // position in `UiStack` (0 = drawn first)

    float width() const { return size.x; }
    float height() const { return size.y; }
    Vec2 logical_size() const { return Vec2{size.x * inverse_scale_factor, size.y * inverse_scale_factor}; }
    friend bool operator==(const ComputedNode&, const ComputedNode&) = default;
};

// Where the node is drawn: maps node-local physical pixels, with (0, 0) at
// the node's centre, to window physical pixels. Includes every ancestor's
// UI transform and scroll offsets. `center()` is the global centre.
struct UiGlobalTransform {
    Affine2 matrix;
    Vec2 center() const { return Vec2{matrix.tx, matrix.ty}; }
    friend bool operator==(const UiGlobalTransform&, const UiGlobalTransform&) = default;
};

// Axis-aligned clip rectangle in window physical pixels, present on nodes
// inside an ancestor whose overflow clips: the intersection of those
// ancestors' padding boxes (their transformed bounds). Drawing and picking
// keep inside it.
struct CalculatedClip {
    float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
    bool contains(Vec2 p) const { return p.x >= min_x && p.x < max_x && p.y >= min_y && p.y < max_y; }
    friend bool operator==(const CalculatedClip&, const CalculatedClip&) = default;
};

// The laid-out lines of a text node, exactly as layout broke and placed them.
// Draw each line's string with the font at `font_px`, its line box's top-left
// at `position` (the glyphs' baseline `baseline` below that). The measured
// `width` uses the font's unhinted advances; glyphs rasterised hinted at
// `font_px` can come out slightly wider: align the picture by the text's
// justification (its left edge, centre or right edge on the measured line) to
// keep it where layout put it.
struct TextLine {
    std::string text; // the line's characters (trailing spaces of a wrapped line removed)
    Vec2 position;    // top-left of the line box, physical pixels from the node's top-left corner
    float width = 0;  // measured advance width, physical pixels
    friend bool operator==(const TextLine&, const TextLine&) = default;
};
struct TextLayoutInfo {
    std::vector<TextLine> lines;
    int font_px = 0;       // the font's size in physical pixels, rounded (for Font::at_size)
    float line_height = 0; // physical pixels
    float baseline = 0;    // from the top of a line box to its baseline, physical pixels
    Vec2 size;             // extent of all lines, physical pixels
    friend bool operator==(const TextLayoutInfo&, const TextLayoutInfo&) = default;
};

// Resource: every laid-out UI node (display None excluded, hidden ones kept)
// in draw order: global z, then local z, then tree order. Index 0 is drawn
// first, at the back; picking tests from the end. Written only when it changes.
struct UiStack {
    std::vector<Entity> order;
    friend bool operator==(const UiStack&, const UiStack&) = default;
};

// Message: scroll the nearest scroll area around `target` (an ancestor with
// overflow Scroll on an axis) just far enough that the target's box is inside
// its visible area. Ancestors further up are not scrolled. `margin` grows the
// box on every side first, so that what is drawn around it (a focus ring)
// comes into view with it.
struct ScrollIntoView {
    Entity target;
    float margin = 0;
};

// ------------------------------------------------------------ pointer events

enum class PointerKind : std::uint8_t { Mouse, Touch, Other };
struct PointerId {
    PointerKind kind = PointerKind::Mouse;
    std::uint64_t touch_id = 0; // for Touch
    friend bool operator==(const PointerId&, const PointerId&) = default;
};

// Every pointer event carries the pointer, its position in logical window
// pixels, and the mouse button (Left for touches). All bubble: they are
// triggered on the picked node and go on up its ancestors until an observer
// calls `stop()`.
struct PointerEventBase {
    PointerId pointer;
    Vec2 position;
    MouseButton button = MouseButton::Left;
    static constexpr bool bubbles = true;
};
// A button went down over the entity.
struct Press : PointerEventBase {};
// A button came up over the entity (whatever was pressed).
struct Release : PointerEventBase {};
// Press and release of the same button on the same entity, with no drag between.
struct Click : PointerEventBase {};
// The pointer entered the entity (it became the picked one).
struct Over : PointerEventBase {};
// The pointer left the entity.
struct Out : PointerEventBase {};
// The pressed entity started to be dragged (moved past the drag threshold
// with the button held); it holds the drag until the release.
struct DragStart : PointerEventBase {};
// The captured entity is dragged; `delta` is the step since the previous drag
// event in logical pixels.
struct Drag : PointerEventBase {
    Vec2 delta;
};
// The drag ended (release or cancel); delivered before Click on the same
// release. A release over the pressed entity is a click even after a drag.
struct DragEnd : PointerEventBase {
    Vec2 distance; // since DragStart, logical pixels
};
// The pointer went away mid-press (touch cancel, window focus lost).
struct Cancel : PointerEventBase {};

// Resource: what the pointers are over and what they hold. Read it to know
// the hovered entity; written by picking.
struct PointerState {
    struct Entry {
        PointerId pointer;
        Vec2 position;
        Entity hovered; // picked entity under the pointer (hoverable), or none
        Entity pressed; // entity the press landed on, or none
        MouseButton button = MouseButton::Left;
        Vec2 press_position; // where the press began
        bool dragging = false;
        Vec2 drag_last; // position of the previous drag event
    };
    std::vector<Entry> pointers;
    // Movement (logical pixels) beyond which a held press becomes a drag;
    // 0: any movement.
    float drag_threshold = 0;
    const Entry* find(PointerId id) const {
        for (auto& p : pointers)
            if (p.pointer == id) return &p;
        return nullptr;
    }
};

// Logical pixels scrolled per wheel line.
struct WheelSettings {
    float line_height = 20;
};

// ------------------------------------------------------------ plugin

// Registers the UI systems: picking in First (after the input gathering,
// so add InputPlugin before this), and in PostUpdate the layout pass, which
// also computes transforms, clips, text lines, visibility and the draw order.
// Picking hit-tests what the previous frame laid out (what is on screen).
// The pass notices changes by component type and tick, so write UI
// components through insert, get_mut or set_if_neq.
struct UiPlugin {
    void build(App& app);
};

// The systems, for headless runs that drive them by hand.
void ui_layout_system(World& w);
void ui_picking_system(World& w);

// Logical-pixel rectangle of a node as drawn, axis-aligned bounds of its
// transformed border box; none when it has no layout.
struct LogicalRect {
    float x = 0, y = 0, width = 0, height = 0;
};
std::optional<LogicalRect> node_rect(const World& w, Entity e);

} // namespace engine
