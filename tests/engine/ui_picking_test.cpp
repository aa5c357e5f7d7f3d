// Pointer picking: hit order, pass-through flags, clipping, capture, bubbling,
// the order of the release's events, touches and the wheel.
#include "ui_harness.hpp"

using namespace engine;
using ui_test::Harness;

namespace {

Node sized(float w, float h) {
    Node n;
    n.width = px(w);
    n.height = px(h);
    return n;
}
// Absolute position takes the node out of the flow, so siblings can overlap at exact coordinates
// without moving each other; x and y count from the parent.
Node at(float x, float y, float w, float h) {
    Node n = sized(w, h);
    n.position_type = PositionType::Absolute;
    n.left = px(x);
    n.top = px(y);
    return n;
}

// Records "Kind@entity-index" for every pointer event observed on the given entities.
struct Log {
    // Each observer holds its own copy of these shared pointers, so the closures stay valid
    // whatever happens to the Log. Only the lines are cleared between checks; deltas and pointers
    // pile up for the whole test.
    std::shared_ptr<std::vector<std::string>> lines = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<std::vector<Vec2>> deltas = std::make_shared<std::vector<Vec2>>();
    std::shared_ptr<std::vector<PointerId>> pointers = std::make_shared<std::vector<PointerId>>();

    // The entry reads "name@observing<original", the original being the node the event was first
    // sent to; the two differ once an event has bubbled. It is written before the stop, so a
    // stopping node still records its own event.
    template <class E> void on(World& w, Entity e, const std::string& name, bool stop = false) {
        auto l = lines;
        auto d = deltas;
        auto p = pointers;
        w.observe<E>(e, std::function<void(Trigger<E>&)>([l, d, p, name, stop](Trigger<E>& t) {
                         l->push_back(name + "@" + std::to_string(t.entity.index) + "<" +
                                      std::to_string(t.original.index));
                         p->push_back(t.event.pointer);
                         if constexpr (std::is_same_v<E, Drag>) d->push_back(t.event.delta);
                         if (stop) t.stop();
                     }));
    }
    void all(World& w, Entity e) {
        on<Press>(w, e, "press");
        on<Release>(w, e, "release");
        on<Click>(w, e, "click");
        on<Over>(w, e, "over");
        on<Out>(w, e, "out");
        on<DragStart>(w, e, "dragstart");
        on<Drag>(w, e, "drag");
        on<DragEnd>(w, e, "dragend");
        on<Cancel>(w, e, "cancel");
    }
    // Empties the record, so the next check sees only what came after this call.
    std::vector<std::string> take() {
        auto out = *lines;
        lines->clear();
        return out;
    }
};

// Builds an expected entry and must keep the exact format that Log::on writes: a press on entity 3
// observed at its parent 1 gives "press@1<3".
std::string id(const char* what, Entity at, Entity from) {
    return std::string(what) + "@" + std::to_string(at.index) + "<" + std::to_string(from.index);
}

TEST(UiPicking, TopmostHoverableTakesEventsAndTheyBubble) {
    Harness h;
    Entity root = h.spawn(sized(400, 300));
    Entity button = h.spawn(at(10, 10, 100, 40), root);
    Entity label = h.spawn(sized(60, 20), button);
    // The label covers (20, 20) inside the button, so without this it would be the node hit and
    // the original of every event below.
    h.world().insert(label, Pickable::IGNORE());
    Entity under = h.spawn(at(200, 10, 100, 100), root);
    Entity cover = h.spawn(at(200, 10, 100, 100), root); // later sibling: on top
    h.world().insert(cover, Pickable{false, false});
    Entity raised = h.spawn(at(250, 10, 100, 100), root);
    Entity lowered = h.spawn(at(250, 10, 100, 100), root);
    h.world().insert(raised, ZIndex{1});
    Log log;
    for (Entity e : {root, button, label, under, cover, raised, lowered})
        log.all(h.world(), e);
    h.frame();

    // a click on the label goes to the button, and bubbles to the root
    h.cursor(20, 20);
    h.frame();
    // Over bubbles like the other events: the root gets its own entry, with the button as the
    // original.
    EXPECT_EQ(log.take(), (std::vector<std::string>{id("over", button, button), id("over", root, button)}));
    h.press(MouseButton::Right);
    h.frame();
    h.release(MouseButton::Right);
    h.frame();
    // Each event finishes bubbling before the next is sent, and the release comes before the
    // click. The right button makes a click too.
    EXPECT_EQ(log.take(),
              (std::vector<std::string>{id("press", button, button), id("press", root, button),
                                        id("release", button, button), id("release", root, button),
                                        id("click", button, button), id("click", root, button)}));
    EXPECT_EQ((*log.pointers)[0], (PointerId{PointerKind::Mouse, 0}));

    // a node that neither blocks nor hovers lets the one under it be picked
    h.idle_input();
    h.cursor(210, 50);
    h.frame();
    // The pointer never left the root, yet the root sees an out and an over, because both bubble
    // up from the nodes that changed. The cover is on top at (210, 50) but appears nowhere.
    EXPECT_EQ(log.take(), (std::vector<std::string>{id("out", button, button), id("out", root, button),
                                                    id("over", under, under), id("over", root, under)}));
    // local z beats tree order
    h.cursor(260, 50);
    // At x = 260 the nodes starting at 200 and at 250 all overlap. The lowered node was spawned
    // last and would win by tree order; ZIndex 1 puts the raised one above it.
    h.frame();
    auto lines = log.take();
    ASSERT_GE(lines.size(), 3u);
    // Entries 0 and 1 are the out for the node left behind and for the root, so the first over is
    // at index 2.
    EXPECT_EQ(lines[2], id("over", raised, raised));
}

TEST(UiPicking, ObserverStopsBubblingAndHiddenOrClippedNodesAreNotHit) {
    Harness h;
    Node clip = sized(100, 100);
    clip.overflow = Overflow::clip();
    Entity root = h.spawn(clip);
    Entity inner = h.spawn(at(50, 50, 200, 200), root); // reaches out of the clip
    Entity hidden = h.spawn(at(0, 0, 40, 40), root);
    h.world().insert(hidden, Visibility::Hidden);
    Log log;
    log.on<Press>(h.world(), root, "press");
    log.on<Press>(h.world(), inner, "press", /*stop=*/true);
    log.on<Press>(h.world(), hidden, "press");
    h.frame();
    h.cursor(60, 60);
    h.frame();
    h.press();
    h.frame();
    EXPECT_EQ(log.take(), (std::vector<std::string>{id("press", inner, inner)})); // stopped before the root
    h.release();
    h.frame();
    h.cursor(150, 150); // inside `inner` but clipped away
    // The move and the press fall in the same frame, so the press has to be resolved at the new
    // position; at the old (60, 60) it would still hit `inner`.
    h.press();
    h.frame();
    EXPECT_TRUE(log.take().empty());
    h.release();
    h.frame();
    h.cursor(10, 10); // on the hidden node: the root gets it
    h.press();
    h.frame();
    EXPECT_EQ(log.take(), (std::vector<std::string>{id("press", root, root)}));
}

// While a button is down, drag events stay with the pressed node, whereas over, out and release
// follow whatever is under the pointer. The root is not observed, so bubbled copies do not show up
// in the log.
TEST(UiPicking, DragIsCapturedAndEndsBeforeTheClick) {
    Harness h;
    Entity root = h.spawn(sized(400, 300));
    Entity tile = h.spawn(at(0, 0, 100, 100), root);
    Entity other = h.spawn(at(200, 0, 100, 100), root);
    Log log;
    log.all(h.world(), tile);
    log.all(h.world(), other);
    h.frame();
    h.cursor(10, 10);
    h.frame();
    h.press();
    h.frame();
    h.idle_input();
    h.cursor(30, 15);
    h.frame();
    h.cursor(250, 50); // over the other node: the drag stays with the tile
    h.frame();
    h.release();
    h.frame();
    // The press was on the tile and the release on the other node, so no click follows.
    EXPECT_EQ(log.take(), (std::vector<std::string>{id("over", tile, tile), id("press", tile, tile),
                                                    id("dragstart", tile, tile), id("drag", tile, tile),
                                                    id("out", tile, tile), id("over", other, other),
                                                    id("drag", tile, tile), id("release", other, other),
                                                    id("dragend", tile, tile)}));
    ASSERT_EQ(log.deltas->size(), 2u);
    // Deltas are steps since the last position, not distances from the press: (10, 10) to (30, 15)
    // is (20, 5), then on to (250, 50) is (220, 35).
    EXPECT_EQ((*log.deltas)[0], (Vec2{20, 5}));
    EXPECT_EQ((*log.deltas)[1], (Vec2{220, 35}));

    // a drag that comes back to the pressed node ends with drag end, then click
    h.idle_input();
    h.cursor(10, 10);
    h.frame();
    // Drops the hover events caused by moving back to the tile.
    log.take();
    h.press();
    h.frame();
    h.idle_input();
    // Two pixels are enough to start a drag, and having dragged does not take the click away as
    // long as the release is on the pressed node.
    h.cursor(12, 10);
    h.frame();
    h.release();
    h.frame();
    EXPECT_EQ(log.take(), (std::vector<std::string>{id("press", tile, tile), id("dragstart", tile, tile),
                                                    id("drag", tile, tile), id("release", tile, tile),
                                                    id("dragend", tile, tile), id("click", tile, tile)}));
}

TEST(UiPicking, LosingTheWindowFocusCancelsThePress) {
    Harness h;
    Entity a = h.spawn(at(0, 0, 100, 100));
    Log log;
    log.all(h.world(), a);
    h.frame();
    h.cursor(10, 10);
    h.press();
    h.frame();
    // Focus loss and button release arrive in the same frame. The cancel must come first and
    // forget the press, so that the release that follows makes no click.
    h.world().resource_mut<Window>().focused = false;
    h.release(); // the input gathering lets every button go on focus loss
    h.frame();
    EXPECT_EQ(log.take(), (std::vector<std::string>{id("over", a, a), id("press", a, a), id("cancel", a, a),
                                                    id("release", a, a)}));
}

TEST(UiPicking, AClickCountsWhileAnotherWindowHasTheKeyboardFocus) {
    Harness h;
    Entity a = h.spawn(at(0, 0, 100, 100));
    Log log;
    log.all(h.world(), a);
    // The window is unfocused from before the press and stays so; what cancels a press is losing
    // the focus while it is held, as in the test above.
    h.world().resource_mut<Window>().focused = false;
    h.frame();
    h.cursor(10, 10);
    h.press();
    h.frame();
    h.release();
    h.frame();
    EXPECT_EQ(log.take(), (std::vector<std::string>{id("over", a, a), id("press", a, a), id("release", a, a),
                                                    id("click", a, a)}));
    // Off the window (no cursor) a press reaches nothing.
    h.world().resource_mut<Window>().cursor.reset();
    h.press();
    h.frame();
    h.release();
    h.frame();
    // An out is allowed here since the pointer has left the node, but any press, release or click
    // fails the test.
    for (const std::string& line : log.take())
        EXPECT_TRUE(line.starts_with("out@")) << line;
}

TEST(UiPicking, TouchesArePointersOfTheirOwn) {
    Harness h;
    Entity root = h.spawn(sized(400, 300));
    Entity a = h.spawn(at(0, 0, 100, 100), root);
    Log log;
    log.all(h.world(), a);
    h.frame();
    auto& t = h.world().resource_mut<Touches>();
    t.started.push_back(Touch{7, 10, 10});
    t.held.push_back(Touch{7, 10, 10});
    h.frame();
    h.idle_input();
    auto& t2 = h.world().resource_mut<Touches>();
    // The finger lifts one pixel from where it went down, so this single frame has to yield the
    // drag start and the drag as well as the release, drag end and click.
    t2.ended.push_back(Touch{7, 11, 10});
    t2.held.clear();
    h.frame();
    // A lifted finger no longer hovers, so the sequence closes with an out, which the mouse does
    // not get after a click.
    EXPECT_EQ(log.take(), (std::vector<std::string>{
                              id("over", a, a), id("press", a, a), id("dragstart", a, a), id("drag", a, a),
                              id("release", a, a), id("dragend", a, a), id("click", a, a), id("out", a, a)}));
    EXPECT_EQ(log.pointers->front(), (PointerId{PointerKind::Touch, 7}));

    // a cancelled touch tells the pressed node
    h.idle_input();
    auto& t3 = h.world().resource_mut<Touches>();
    t3.started.push_back(Touch{8, 50, 50});
    h.frame();
    h.idle_input();
    h.world().resource_mut<Touches>().cancelled.push_back(Touch{8, 50, 50});
    h.frame();
    // A cancelled touch ends without release or click, but the node is still told that the pointer
    // has gone.
    EXPECT_EQ(log.take(), (std::vector<std::string>{id("over", a, a), id("press", a, a), id("cancel", a, a),
                                                    id("out", a, a)}));
}

TEST(UiPicking, WheelScrollsTheNearestScrollArea) {
    Harness h;
    Node outer = sized(200, 200);
    outer.flex_direction = FlexDirection::Column;
    outer.overflow = Overflow::scroll_y();
    Entity o = h.spawn(outer);
    Node list = sized(100, 100);
    list.flex_direction = FlexDirection::Column;
    list.overflow = Overflow::scroll_y();
    // Without this the column would squeeze the list below its 100 px, and the scroll ranges below
    // would change.
    list.flex_shrink = 0;
    Entity l = h.spawn(list, o);
    Node tall = sized(50, 500);
    tall.flex_shrink = 0;
    Entity item = h.spawn(tall, l);
    h.world().insert(item, Pickable::IGNORE());
    // With the list this makes 500 px of content in a 200 px area, so the outer node could scroll
    // too and the choice of the nearest one is really tested.
    Node filler = sized(10, 400);
    filler.flex_shrink = 0;
    h.spawn(filler, o);
    h.frame();
    h.cursor(20, 20);
    h.world().send(MouseWheel{0, -3, false});
    h.frame();
    // Three units of wheel at 20 px each; a negative wheel value raises the offset.
    EXPECT_FLOAT_EQ(h.world().get<ScrollPosition>(l)->offset.y, 60);
    EXPECT_FALSE(h.world().has<ScrollPosition>(o));
    h.world().send(MouseWheel{0, -1000, true}); // clamped at the end
    h.frame();
    h.frame();
    // The range ends at the content height less the view: 500 - 100 = 400.
    EXPECT_FLOAT_EQ(h.world().get<ScrollPosition>(l)->offset.y, 400);
    EXPECT_FLOAT_EQ(h.rect(item).y, -400);
}

} // namespace
