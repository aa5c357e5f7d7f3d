// Layout against boxes recorded from a browser (tests/engine/fixtures/layout.json,
// made by tools/layout-fixtures), plus scale factors, change ticks and bad input;
// and seeded random trees recorded the same way (layout_random.json).
#include "engine/ui/layout.hpp"
#include "ui_harness.hpp"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>

using namespace engine;
using ui_test::Harness;

namespace {

using json = nlohmann::json;

bool has_text(const json& node) {
    if (node.contains("text")) return true;
    for (auto& c : node["children"])
        if (has_text(c)) return true;
    return false;
}

Entity spawn_tree(Harness& h, const json& node, Entity parent, std::vector<Entity>& order) {
    Node style;
    for (auto& [k, v] : node["style"].items()) {
        std::string value = v.is_string() ? v.get<std::string>() : v.dump();
        EXPECT_TRUE(ui_test::apply_css(style, k, value)) << "unknown property " << k;
    }
    Entity e = h.spawn(style, parent);
    if (node.contains("text")) {
        TextFont f{h.font, node["font_size"].get<float>(),
                   LineHeight::RelativeToFont(node["line_height"].get<float>())};
        h.world().insert(e, Text{node["text"].get<std::string>()});
        h.world().insert(e, f);
        TextLayout tl;
        std::string align = node.value("text_align", "left");
        tl.justify = align == "center"  ? JustifyText::Center
                     : align == "right" ? JustifyText::Right
                                        : JustifyText::Left;
        if (node.value("nowrap", false)) tl.linebreak = LineBreak::NoWrap;
        h.world().insert(e, tl);
    }
    order.push_back(e);
    for (auto& c : node["children"])
        spawn_tree(h, c, e, order);
    return e;
}

json read_json(const std::string& path) {
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << path;
    return json::parse(in);
}
json fixtures() {
    return read_json(std::string(TG_SOURCE_DIR) + "/tests/engine/fixtures/layout.json");
}

// Every fixture at scales 1, 1.5 and 2 (logical boxes must not change).
TEST(UiLayout, MatchesBrowserFixtures) {
    json all = fixtures();
    ASSERT_GT(all.size(), 40u);
    for (float scale : {1.f, 1.5f, 2.f}) {
        for (auto& c : all) {
            SCOPED_TRACE(c["name"].get<std::string>() + " at scale " + std::to_string(scale));
            Harness h(c["window"][0].get<float>(), c["window"][1].get<float>(), scale);
            h.load_font();
            std::vector<Entity> order;
            spawn_tree(h, c["tree"], NO_ENTITY, order);
            h.frame();
            // Browsers lay out in 1/64 px; text is measured by two font
            // engines, so allow two pixels there.
            float tol = has_text(c["tree"]) ? 2.0f : 0.05f;
            auto& boxes = c["boxes"];
            ASSERT_EQ(boxes.size(), order.size());
            for (std::size_t i = 0; i < order.size(); ++i) {
                SCOPED_TRACE("node " + std::to_string(i));
                auto r = h.rect(order[i]);
                float bw = boxes[i][2], bh = boxes[i][3];
                EXPECT_NEAR(r.width, bw, tol);
                EXPECT_NEAR(r.height, bh, tol);
                if (bw == 0 && bh == 0) continue; // display none: no position
                EXPECT_NEAR(r.x, boxes[i][0].get<float>(), tol);
                EXPECT_NEAR(r.y, boxes[i][1].get<float>(), tol);
            }
        }
    }
}

// An image of percentage width adds nothing to the smallest width of what
// holds it, so a picture wider than its column does not widen fraction
// tracks; a text of the same width still does.
TEST(UiLayout, PercentWidthImageHasNoContentMinimum) {
    for (bool image : {true, false}) {
        SCOPED_TRACE(image ? "image" : "text");
        layout::Tree t;
        Node grid;
        grid.display = Display::Grid;
        grid.width = px(200);
        grid.grid_template_columns = {GridTrack::Fr(1), GridTrack::Fr(1)};
        Node tile;
        tile.flex_direction = FlexDirection::Column;
        Node picture;
        picture.width = percent(100);
        int root = t.add(grid, false), first = t.add(tile, false), second = t.add(Node{}, false);
        int pic = t.add(picture, true, image);
        t.set_children(root, {first, second});
        t.set_children(first, {pic});
        layout::MeasureFn measure = [](int, float kw, float, layout::AvailableSpace, layout::AvailableSpace) {
            float w = layout::defined(kw) ? kw : 1000.f; // a 1000 x 500 picture (or one long word)
            return layout::ContentSize{w, w / 2};
        };
        t.layout_root(root, 800, 600, measure);
        EXPECT_FLOAT_EQ(t.box(first).w, image ? 100.f : 1000.f);
        EXPECT_FLOAT_EQ(t.box(second).x, image ? 100.f : 1000.f);
        if (image) {
            EXPECT_FLOAT_EQ(t.box(pic).h, 50.f);
        }
    }
}

// Random trees in the supported style subset, each recorded at three scale
// factors. A tree agrees when every node is within half a pixel, and 99% of
// the trees must agree at every scale. Another recording (a fresh seed of
// the tool) is checked by pointing TG_LAYOUT_RANDOM at it;
// TG_LAYOUT_VERBOSE=1 prints the first disagreeing node of each tree,
// TG_LAYOUT_VERBOSE=all every one.
constexpr double AGREEING_SHARE = 0.99;

TEST(UiLayout, RandomTreesAgreeWithBrowser) {
    const char* other = std::getenv("TG_LAYOUT_RANDOM");
    json all = read_json(other ? std::string(other)
                               : std::string(TG_SOURCE_DIR) + "/tests/engine/fixtures/layout_random.json");
    const bool verbose = std::getenv("TG_LAYOUT_VERBOSE") != nullptr;
    const bool all_nodes = verbose && std::string(std::getenv("TG_LAYOUT_VERBOSE")) == "all";
    auto& scales = all["scales"];
    for (std::size_t si = 0; si < scales.size(); ++si) {
        float scale = scales[si].get<float>();
        int agree = 0, total = 0;
        for (auto& c : all["cases"]) {
            Harness h(c["window"][0].get<float>(), c["window"][1].get<float>(), scale);
            std::vector<Entity> order;
            spawn_tree(h, c["tree"], NO_ENTITY, order);
            h.frame();
            auto& boxes = c["boxes"][si];
            ASSERT_EQ(boxes.size(), order.size());
            bool ok = true;
            for (std::size_t i = 0; i < order.size(); ++i) {
                auto r = h.rect(order[i]);
                float got[4] = {r.x, r.y, r.width, r.height};
                bool hidden = boxes[i][2] == 0 && boxes[i][3] == 0 && boxes[i][0] == 0 && boxes[i][1] == 0;
                bool node_ok = true;
                for (int k = hidden ? 2 : 0; k < 4; ++k)
                    node_ok = node_ok && std::fabs(got[k] - boxes[i][std::size_t(k)].get<float>()) <= 0.5f;
                if (!node_ok && (ok || all_nodes) && verbose)
                    std::cout << c["name"].get<std::string>() << " at " << scale << ": node " << i
                              << " browser " << boxes[i].dump() << " engine [" << r.x << "," << r.y << ","
                              << r.width << "," << r.height << "]\n";
                ok = ok && node_ok;
            }
            agree += ok;
            ++total;
        }
        std::cout << "scale " << scale << ": " << agree << " of " << total << " random trees agree\n";
        EXPECT_GE(double(agree), AGREEING_SHARE * double(total)) << "at scale " << scale;
    }
}

} // namespace
