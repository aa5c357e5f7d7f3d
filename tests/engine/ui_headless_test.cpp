// The UI with the engine's own input gathering: events injected as the window
// loop would produce them reach the picked node in the same frame.
#include "engine/engine.hpp"
#include "engine/ui/ui.hpp"

#include <gtest/gtest.h>

using namespace engine;

namespace {

Node button_at(float x, float y) {
    Node n;
    n.position_type = PositionType::Absolute;
    n.left = px(x);
    n.top = px(y);
    n.width = px(100);
    n.height = px(40);
    return n;
}

TEST(UiHeadless, InjectedPointerInputReachesThePickedNode) {
    App app;
    Headless h(app, 400, 300, 2);
    World& w = h.world();
    Entity root = w.spawn(Node{});
    w.get_mut<Node>(root)->width = percent(100);
    w.get_mut<Node>(root)->height = percent(100);
    w.get_mut<Node>(root)->overflow = Overflow::scroll_y();
    Entity button = w.spawn(button_at(10, 10), Button{});
    w.set_parent(button, root);
    Node tall;
    tall.width = px(10);
    tall.height = px(1000);
    tall.flex_shrink = 0;
    w.set_parent(w.spawn(tall), root);
    auto clicks = std::make_shared<std::vector<PointerId>>();
    w.observe<Click>(button, std::function<void(Trigger<Click>&)>(
                                 [clicks](Trigger<Click>& t) { clicks->push_back(t.event.pointer); }));
    h.frame();
    h.click(20, 20);
    ASSERT_EQ(clicks->size(), 1u);
    EXPECT_EQ(clicks->at(0).kind, PointerKind::Mouse);

    h.touch(InputEvent::Kind::TouchStart, 3, 50, 30);
    h.frame();
    h.touch(InputEvent::Kind::TouchEnd, 3, 50, 30);
    h.frame();
    ASSERT_EQ(clicks->size(), 2u);
    EXPECT_EQ(clicks->at(1), (PointerId{PointerKind::Touch, 3}));

    h.move_cursor(200, 200);
    h.wheel(0, -2);
    h.frame();
    h.frame();
    const ScrollPosition* sp = w.get<ScrollPosition>(root);
    ASSERT_NE(sp, nullptr);
    EXPECT_GT(sp->offset.y, 0);
    // the button moved up with the content: a click where it was misses it
    h.click(20, 20);
    EXPECT_EQ(clicks->size(), 2u);
}

} // namespace
