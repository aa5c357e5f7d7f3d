// The whole-pixel rows of UI boxes on the software renderer, kept between
// frames (drawn by ui_draw.cpp, owned by the Renderer).
#pragma once

#include "engine/render/render.hpp"
#include "engine/ui/ui.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace engine {

// Whole-pixel rows of a convex polygon (physical pixels): every pixel row
// whose centre line crosses it gives the columns whose centres lie inside
// [x0, x1). Runs of rows with the same columns come as one span.
struct RowSpan {
    int x0, x1, y0, y1;
};

// The whole-pixel rows of each box's background, border and outline, kept
// from frame to frame by entity: they follow from the box's transform, size,
// radii, border and outline widths alone, and most boxes keep all of these
// (a box whose key changed computes them again; one not drawn in a frame is
// dropped). Each is made the first time it is drawn.
struct BoxRows {
    struct Key {
        Affine2 matrix;
        float w, h;
        std::array<float, 4> radius;
        BorderWidths border;
        float outline_width, outline_offset;
        bool operator==(const Key&) const = default;
    };
    Key key;
    std::optional<std::vector<RowSpan>> background, border, outline;
    std::uint64_t used = 0;
};
struct Renderer::BoxRowsCache {
    std::unordered_map<std::uint64_t, BoxRows> boxes;
};

} // namespace engine
