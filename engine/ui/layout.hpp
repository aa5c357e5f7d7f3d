// The layout engine behind the UI layer: flexbox and grid over a tree of
// styled boxes, in logical pixels, independent of the world. Every node keeps
// a cache of its results keyed by its inputs, kept across runs; `mark_dirty`
// clears a node and its ancestors, so a relayout recomputes only the changed
// branch and reuses every untouched subtree.
//
// Unset lengths are NaN throughout ("undefined"). Positions are of a node's
// border box relative to its parent's border box.
#pragma once

#include "engine/ui/ui.hpp"

#include <array>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

namespace engine::layout {

inline constexpr float UNDEF = std::numeric_limits<float>::quiet_NaN();
inline bool defined(float v) {
    return !std::isnan(v);
}

// Space a box may take along one axis.
struct AvailableSpace {
    enum class Kind : std::uint8_t { Definite, MinContent, MaxContent };
    Kind kind = Kind::MaxContent;
    float value = 0;
    static AvailableSpace definite(float v) { return {Kind::Definite, v}; }
    static AvailableSpace min_content() { return {Kind::MinContent, 0}; }
    static AvailableSpace max_content() { return {Kind::MaxContent, 0}; }
    bool is_definite() const { return kind == Kind::Definite; }
    bool operator==(const AvailableSpace&) const = default;
};

// What a leaf's content measures (content box, logical pixels).
struct ContentSize {
    float width = 0;
    float height = 0;
    float baseline = UNDEF; // from the content box top
};
// Measures a leaf's content: the known content width/height (NaN when not
// fixed) and the space available to the content box.
using MeasureFn =
    std::function<ContentSize(int node, float known_w, float known_h, AvailableSpace aw, AvailableSpace ah)>;

struct Input {
    float known_w = UNDEF, known_h = UNDEF;   // border box fixed by the parent
    float parent_w = UNDEF, parent_h = UNDEF; // containing block, for percentages
    AvailableSpace avail_w, avail_h;          // for the border box
    bool perform = false;                     // place the children too
    bool content_only = false;                // size by content alone: ignore the node's own sizes
    // The known height is where layout put the box, not a definite size:
    // percentage heights of its children act as auto against it.
    bool indefinite_h = false;
};
struct Output {
    float w = 0, h = 0;
    float baseline = UNDEF; // first baseline from the border-box top
    bool operator==(const Output&) const = default;
};

struct OwnBox;
struct FlexState;
struct FlexItem;
struct GridState;
// An absolute child's containing block in a grid (border-box coordinates).
struct GridArea {
    float x = 0, y = 0, w = 0, h = 0;
};

// An absolutely positioned box's containing block in its parent's border-box
// coordinates, and the bounds an overflowing alignment keeps the box in
// (from the block's start). A scroll container lets it run past one of them
// along an axis: the end (`Open::End`), or under a reversed flex direction
// the start, where its content overflows.
struct AbsoluteBlock {
    enum class Open : std::uint8_t { None, Start, End };
    float x = 0, y = 0, w = 0, h = 0;
    float lo_x = 0, hi_x = 0, lo_y = 0, hi_y = 0;
    Open open_x = Open::None, open_y = Open::None;
};
// Where an absolute box with no inset on an axis goes, from its margin box's
// size: the margin box's corner in the parent's border box.
using StaticPosition = std::function<std::pair<float, float>(float outer_w, float outer_h)>;

struct Box {
    Node style;            // sanitised copy
    bool measured = false; // a leaf whose content `measure` sizes (text, image)
    bool replaced = false; // an image: a percentage width lets it shrink to nothing
    // Whether the containing block's width/height matters to this node's own
    // sizes (percentages); when not, it is left out of the cache keys.
    bool uses_parent_w = false, uses_parent_h = false;
    bool has_own_size = false; // any size, limit or ratio of its own
    int parent = -1;
    std::vector<int> children;

    // results of the last performed layout
    float x = 0, y = 0, w = 0, h = 0;
    float content_w = 0, content_h = 0; // extent of children (padding box origin), incl. end padding
    float baseline = UNDEF;
    bool hidden = false; // display none here or above

    // caches
    struct Entry {
        Input in;
        Output out;
    };
    // The last `N` measurements, the oldest replaced first.
    template <std::size_t N> struct Measurements {
        std::array<Entry, N> entries{};
        std::uint8_t used = 0, next = 0; // filled entries; the one replaced next
        void clear() { used = next = 0; }
        void store(const Input& in, const Output& out) {
            entries[next] = Entry{in, out};
            next = std::uint8_t((next + 1) % N);
            if (used < N) ++used;
        }
    };
    Measurements<12> cache;
    // A grid's measurements, keyed by what `grid` reads of its input (the
    // sizes it resolved to in `known_w`/`known_h`): inputs that differ only
    // in what the grid ignores share one result.
    Measurements<4> grid_cache;
    bool has_layout = false;
    Input layout_in;
    Output layout_out;
};

class Tree {
  public:
    int add(const Node& style, bool measured, bool replaced = false);
    void clear() { boxes_.clear(); }
    // Hands the boxes out (the tree is left empty), to carry some over into a new tree.
    std::vector<Box> release() { return std::exchange(boxes_, {}); }
    // Adds a box kept from an earlier tree, with its caches; parent and children are set after.
    int add_box(Box&& b) {
        boxes_.push_back(std::move(b));
        return int(boxes_.size() - 1);
    }
    // Replaces the style without touching the caches (the caller marks what is dirty).
    void replace_style(int id, const Node& style);
    void reserve(std::size_t n) { boxes_.reserve(n); }
    void set_style(int id, const Node& style);
    void set_children(int id, std::vector<int> children);
    void mark_dirty(int id);
    void clear_all_caches();
    Box& box(int id) { return boxes_[std::size_t(id)]; }
    const Box& box(int id) const { return boxes_[std::size_t(id)]; }
    std::size_t size() const { return boxes_.size(); }

    // Lays out `root` as an absolutely positioned box in a window of the
    // given logical size (its containing block).
    void layout_root(int root, float window_w, float window_h, const MeasureFn& measure);

    // Boxes whose placement (position, size, extent, hidden) the layouts since
    // the last `clear_placed` may have changed: every box laid out anew and
    // every box hidden. A laid-out box also places its children, so they may
    // have moved too.
    const std::vector<int>& placed() const { return placed_; }
    void clear_placed() { placed_.clear(); }

    // Single entry point of the algorithm (used by the layout functions).
    Output compute(int id, const Input& in);

    // Inputs are cleaned before layout: NaN, infinite or negative sizes become
    // auto or 0, so bad styles never crash or hang.
    static Node sanitise(const Node& style);

  private:
    Output compute_uncached(int id, const Input& in);
    void apply_ratio_minimum(int id, const Input& in, float& kw, float& kh);
    // `areas`: in a grid, each child's containing block if it is absolute.
    void finish_container(int id, const OwnBox& own, float w, float h, float parent_w,
                          const std::vector<GridArea>* areas = nullptr);
    Output leaf(int id, const Input& in, const OwnBox& own, float kw, float kh);
    // flexbox, step by step
    Output flex(int id, const Input& in, const OwnBox& own, float kw, float kh);
    void flex_base_size(FlexState& f, FlexItem& it);
    void flex_container_main_size(FlexState& f);
    void flex_item_cross_sizes(FlexState& f);
    float flex_place_items(FlexState& f, float w, float h);
    bool in_flex_column(int id) const;
    // grid, step by step
    Output grid(int id, const Input& in, const OwnBox& own, float kw, float kh);
    void grid_columns(GridState& g);
    void grid_item_widths(GridState& g);
    void grid_rows(GridState& g);
    void grid_baselines(GridState& g);
    float grid_place_items(GridState& g);
    std::vector<GridArea> grid_absolute_areas(const GridState& g, int id);
    void layout_absolute(int id, float w, float h, float parent_w, const std::vector<GridArea>* areas);
    // Sizes and places one absolutely positioned box in its containing block.
    void place_absolute(int c, const AbsoluteBlock& cb, const StaticPosition& static_pos);
    void hide_subtree(int id);

    std::vector<Box> boxes_;
    std::vector<int> placed_;
    const MeasureFn* measure_ = nullptr;
    int measuring_ = 0; // depth of layout calls that only measure
};

} // namespace engine::layout
