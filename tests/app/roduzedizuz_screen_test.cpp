// The Roduze Dizuz screen as the player sees it: the cards of every phase, the head-up display and
// the scene, drawn to PNG at the smallest, the portrait and a wide window size, with the colours of
// chosen points and the boxes of the screen's rows checked in the pictures.
#include "picture.hpp"
#include "roduzedizuz_support.hpp"

#include <cstdlib>

using namespace rdz_test;
using testing_support::overlap;
using testing_support::Picture;

namespace {

// Where the pictures go: $TG_SHOTS when set, else the test's own temporary home.
std::string shot(Game& g, const std::string& name) {
    const char* dir = std::getenv("TG_SHOTS");
    std::filesystem::path base = dir ? std::filesystem::path(dir) : g.home;
    return (base / name).string();
}

std::string describe(const LogicalRect& r) {
    return fmt::format("({}, {} {}x{})", r.x, r.y, r.width, r.height);
}

// The boxes of what the screen shows that must never overlap: the header row, the shown head-up
// rows, the side panel's card, the key help, and the floating sky-line label and banner line.
std::vector<std::pair<std::string, LogicalRect>> shown_boxes(Game& g) {
    World& w = g.w();
    std::vector<std::pair<std::string, LogicalRect>> out;
    auto add = [&](const std::string& name, Entity e) {
        if (const Node* n = w.get<Node>(e); n && n->display == Display::None) return;
        if (const auto* own = w.get<Visibility>(e)) {
            if (*own == Visibility::Hidden) return;
        } else if (const auto* vis = w.get<InheritedVisibility>(e); vis && !vis->visible) {
            return;
        }
        if (auto r = g.rect(e); r && r->height > 0 && r->width > 0) out.emplace_back(name, *r);
    };
    auto marked = [&]<class Marker>(const std::string& name, Marker) {
        for (Entity e : w.query<Marker>().entities())
            add(name, e);
    };
    marked("key help", rd::KeyHelp{});
    if (auto back = g.button("\u2039  All games")) add("header", w.parent(*back));
    marked("run hud", rd::RunHud{});
    marked("wallet", rd::WalletHud{});
    marked("night row", rd::NightRow{});
    marked("panel", rd::PanelHost{});
    marked("sky label", rd::SkyLabel{});
    for (auto [e, t] : w.query<rd::Txt>())
        if (t.kind == rd::TxtKind::BANNER && !w.get<Text>(e)->text.empty()) add("banner", e);
    return out;
}

// Writes the picture and checks that the boxes stay apart and inside the window.
void check_boxes(Game& g, const std::string& where, float width, float height) {
    auto boxes = shown_boxes(g);
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const auto& [name, r] = boxes[i];
        EXPECT_GE(r.x, 0) << where << " " << name;
        EXPECT_GE(r.y, 0) << where << " " << name;
        EXPECT_LE(r.x + r.width, width + 0.5f) << where << " " << name;
        EXPECT_LE(r.y + r.height, height + 0.5f) << where << " " << name;
        for (std::size_t j = i + 1; j < boxes.size(); ++j)
            EXPECT_FALSE(overlap(r, boxes[j].second))
                << where << ": " << name << " " << describe(r) << " and " << boxes[j].first << " "
                << describe(boxes[j].second);
    }
}

// A point a few pixels inside the left edge of a node, halfway down: its background or border.
std::pair<float, float> inside_left(Game& g, Entity e, float in) {
    auto r = g.rect(e).value_or(LogicalRect{});
    return {r.x + in, r.y + r.height / 2};
}

TEST(RoduzeDizuzScreen, DrawsEveryPhase) {
    for (auto [width, height] :
         {std::pair{360.f, 640.f}, std::pair{430.f, 880.f}, std::pair{1280.f, 800.f}}) {
        Game g(width, height);
        g.open();
        const std::string size = fmt::format("{}x{}", int(width), int(height));
        ASSERT_EQ(g.screen(), shell::Screen::Game) << size;
        auto picture = [&](const std::string& phase) {
            std::string path = shot(g, "rdz-" + phase + "-" + size + ".png");
            EXPECT_TRUE(g.h.save_png(path));
            check_boxes(g, phase + " " + size, width, height);
            return std::make_unique<Picture>(path);
        };

        // The key help breaks between whole items and leaves none alone on a line.
        auto helps = g.w().query<rd::KeyHelp>().entities();
        ASSERT_EQ(helps.size(), 1u);
        auto lines = testing_support::text_lines(g.w(), helps[0]);
        EXPECT_EQ(lines.size(), width < 1000 ? 2u : 1u) << size;
        for (const std::string& line : lines)
            EXPECT_NE(line.find("\u00b7"), std::string::npos) << size << ": a line of one item: " << line;

        // Ready: the card's own dark back inside its border, the wallet row above it.
        auto ready = picture("ready");
        auto card = g.w().children(*g.w().query<rd::PanelHost>().entities().begin());
        ASSERT_EQ(card.size(), 1u);
        auto [cx, cy] = inside_left(g, card[0], 6);
        EXPECT_TRUE(ready->near(cx, cy, ui::DARK)) << size;
        auto [ex, ey] = inside_left(g, card[0], 0.5f);
        EXPECT_TRUE(ready->near(ex, ey, ui::PANEL_EDGE, 8)) << size;

        // Styles: the style in use has a gold border two pixels wide, the others the card border.
        g.mg().progress.coins = 400;
        g.h.frame();
        g.press_button("Marble styles");
        g.h.frames(2);
        auto styles = picture("styles");
        auto glass = g.button("Clear glass");
        auto ember = g.button("Ember");
        ASSERT_TRUE(glass && ember);
        auto [gx, gy] = inside_left(g, *glass, 1);
        EXPECT_TRUE(styles->near(gx, gy, ui::ACCENT)) << size;
        auto [mx, my] = inside_left(g, *ember, 0.5f);
        EXPECT_TRUE(styles->near(mx, my, ui::PANEL_EDGE, 8)) << size;
        EXPECT_TRUE(g.text_node("Buy for 300").has_value());

        // Rolling: no card; the pause button's back and the gold night bar.
        g.press_button("Back");
        g.h.tap(KeyCode::KeyA);
        g.run_for(3);
        auto rolling = picture("rolling");
        EXPECT_TRUE(g.w().children(*g.w().query<rd::PanelHost>().entities().begin()).empty());
        auto pause = g.w().query<rd::PauseButton>().entities();
        ASSERT_EQ(pause.size(), 1u);
        auto [px_, py_] = inside_left(g, pause[0], 5);
        EXPECT_TRUE(rolling->near(px_, py_, ui::PANEL)) << size;
        auto fill = g.w().query<rd::NightFill>().entities();
        ASSERT_EQ(fill.size(), 1u);
        auto [fx, fy] = inside_left(g, fill[0], 4);
        EXPECT_TRUE(rolling->near(fx, fy, ui::ACCENT)) << size;

        // Paused and over: the first button of the card is the green primary one.
        g.h.tap(KeyCode::KeyP);
        g.h.frames(2);
        auto paused = picture("paused");
        auto keep = g.button("Keep rolling");
        ASSERT_TRUE(keep.has_value());
        auto [kx, ky] = inside_left(g, *keep, 6);
        EXPECT_TRUE(paused->near(kx, ky, ui::GREEN)) << size;
        g.press_button("End run, keep coins");
        g.h.frames(2);
        auto over = picture("over");
        auto again = g.button("Play again");
        ASSERT_TRUE(again.has_value());
        auto [ax, ay] = inside_left(g, *again, 6);
        EXPECT_TRUE(over->near(ax, ay, ui::GREEN)) << size;
        auto quiet = g.button("All games");
        ASSERT_TRUE(quiet.has_value());
        auto [qx, qy] = inside_left(g, *quiet, 6);
        EXPECT_TRUE(over->near(qx, qy, ui::DARK)) << size; // a quiet button shows the card
    }
}

// The sky line and its label keep clear of the head-up rows and the key help, and a banner moves off
// the label; the line's pixels show only where the label may show.
TEST(RoduzeDizuzScreen, TheSkyLineKeepsClearOfTheRowsAndTheBanner) {
    for (auto [width, height] :
         {std::pair{360.f, 640.f}, std::pair{430.f, 880.f}, std::pair{1280.f, 800.f}}) {
        Game g(width, height);
        g.open();
        g.h.tap(KeyCode::KeyA);
        g.run_for(0.5);
        const std::string size = fmt::format("{}x{}", int(width), int(height));
        const rd::SkyBand band = g.state().sky_band;
        EXPECT_GT(band.top, 120) << size; // below the night row
        EXPECT_LT(band.bottom, height - 16) << size;
        // Put the line at every height in steps of 10, with a banner up, and lay the screen out by
        // hand, so that the camera stays where it is put.
        g.mg().banner = rd::Banner{"Sky high!  +1,000", ui::ACCENT, 0.2f};
        g.h.frame();
        bool label_seen = false;
        for (float line = 40; line < height - 10; line += 10) {
            g.mg().cam_y = 950 - (height * 0.5 - line) / g.state().zoom;
            rd::update_hud(g.w());
            ui_layout_system(g.w());
            bool drawn = !rd::layer_buffer(g.state(), 4, width, height).positions.empty();
            EXPECT_EQ(drawn, band.holds(line)) << size << " line " << line;
            for (Entity e : g.w().query<rd::SkyLabel>().entities())
                label_seen = label_seen || *g.w().get<Visibility>(e) != Visibility::Hidden;
            check_boxes(g, fmt::format("{} line at {}", size, line), width, height);
        }
        EXPECT_TRUE(label_seen) << size;
        if (const char* dir = std::getenv("TG_SHOTS")) {
            g.mg().cam_y = 950 - (height * 0.1) / g.state().zoom; // the line at 40 %, under the banner
            g.h.frame();
            g.h.save_png(fmt::format("{}/rdz-sky-high-{}.png", dir, size));
        }
    }
}

} // namespace
