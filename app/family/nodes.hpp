// Small builders the family screens share: a UI node spawned under a parent,
// a text or icon element, and the layout styles they use most.
#pragma once

#include "app/shell/pieces.hpp"
#include "engine/ecs/world.hpp"
#include "engine/ui/ui.hpp"

#include <string_view>

namespace family::nodes {

// Spawns an entity with the given components as the last child of `parent`.
template <class... Cs> engine::EntityCommands child(engine::Commands& c, engine::Entity parent, Cs... comps) {
    engine::EntityCommands e = c.spawn(std::move(comps)...);
    e.set_parent(parent);
    return e;
}

// A text element (shell::text_bundle) under `parent`.
inline engine::Entity text(engine::Commands& c, engine::Entity parent, std::string_view s,
                           engine::Handle<engine::Font> font, float size, engine::Color color) {
    return shell::spawn_text(c, parent, shell::text_bundle(s, font, size, color));
}

// A row: items centred across it, a gap between columns.
inline engine::Node row(float column_gap) {
    engine::Node n;
    n.flex_direction = engine::FlexDirection::Row;
    n.align_items = engine::AlignItems::Center;
    n.column_gap = engine::px(column_gap);
    return n;
}

// A column with a gap between rows.
inline engine::Node column(float row_gap) {
    engine::Node n;
    n.flex_direction = engine::FlexDirection::Column;
    n.row_gap = engine::px(row_gap);
    return n;
}

} // namespace family::nodes
