// The world and scheduler semantics the screens and games rely on.
#include "engine/app/app.hpp"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using namespace engine;

namespace {

// Checks the entity world and the App scheduler by running small systems and observers and
// comparing what they recorded. Entity, query and observer semantics are mostly tested on a bare
// World; the rest goes through an App, where one update() call is one frame. Systems report
// through the Log resource or through locals captured by reference, so those locals have to
// outlive the app's last update. Many expected lists depend on systems in one schedule running in
// the order they were registered, so reordering add_systems calls changes the results.
struct Pos {
    int x = 0;
    bool operator==(const Pos&) const = default;
};
struct Vel {
    int dx = 0;
};
struct Tag {};
// Serves as a resource in some tests and as a component in another. The equality operator lets
// set_resource_if_neq compare the old and new values and skip the write when they match.
struct Counter {
    int n = 0;
    bool operator==(const Counter&) const = default;
};

// The order of the values matters: the state test prints them as integers, so Picker has to stay 0
// and Game 1.
enum class Screen : std::uint8_t { Picker, Game, SignIn };

struct Log {
    std::vector<std::string> lines;
};
// Needs the Log resource, which make_app inserts, so call it only from systems of an app built
// there.
void say(World& w, std::string s) {
    w.resource_mut<Log>().lines.push_back(std::move(s));
}

// Filled by the error handler through a raw pointer, so each test declares it before the app and
// it is destroyed after it.
struct Errors {
    std::vector<std::string> lines;
};

// Builds an app whose clock moves only when a test advances it. With a null `errors` no handler is
// installed and the app keeps its default error handling; otherwise the object pointed to has to
// outlive the app.
std::unique_ptr<App> make_app(Errors* errors = nullptr) {
    auto holder = std::make_unique<App>();
    App& app = *holder;
    app.use_manual_clock();
    app.insert_resource(Log{});
    if (errors)
        app.set_error_handler([errors](const std::string& m, ErrorKind k, const std::string& n) {
            errors->lines.push_back(std::string(error_kind_word(k)) + " " + n + ": " + m);
        });
    return holder;
}

// Builds root with children a and b, and a grandchild under a. Despawning a has to take the
// grandchild along, leave its sibling b alive and drop a from root's child list.
TEST(Entities, GenerationsTellReusedIdsApartAndDespawnTakesTheSubtree) {
    World w;
    Entity root = w.spawn(Pos{1});
    Entity a = w.spawn(Pos{2});
    Entity b = w.spawn(Pos{3});
    Entity grandchild = w.spawn(Pos{4});
    w.set_parent(a, root);
    w.set_parent(b, root);
    w.set_parent(grandchild, a);
    EXPECT_EQ(w.children(root), (std::vector<Entity>{a, b}));
    EXPECT_EQ(w.parent(grandchild), a);

    int fired = 0;
    // Placed on the grandchild so that a later trigger on a reused index would show an observer
    // that outlived its entity.
    w.observe<Tag>(grandchild, [&](Trigger<Tag>&) { ++fired; });
    EXPECT_TRUE(w.despawn(a));
    EXPECT_FALSE(w.alive(a));
    EXPECT_FALSE(w.alive(grandchild));
    EXPECT_TRUE(w.alive(b));
    EXPECT_EQ(w.children(root), (std::vector<Entity>{b}));

    Entity reused = w.spawn(Pos{9});
    // Two slots were freed and either may be handed out again, so both are accepted. The handle
    // must still differ from both old ones, which is what keeps a stale handle from reaching the
    // new entity.
    EXPECT_TRUE(reused.index == a.index || reused.index == grandchild.index);
    EXPECT_NE(reused, a);
    EXPECT_NE(reused, grandchild);
    EXPECT_EQ(w.get<Pos>(a), nullptr);
    w.trigger(reused, Tag{}); // the despawned entity's observer is gone with it
    EXPECT_EQ(fired, 0);
    EXPECT_FALSE(w.despawn(a));
}

TEST(Queries, RequiredOptionalAndFilters) {
    World w;
    Entity e1 = w.spawn(Pos{1}, Vel{10});
    Entity e2 = w.spawn(Pos{2});
    Entity e3 = w.spawn(Pos{3}, Vel{30}, Tag{});
    (void)e1;
    // Only e1 has Pos and Vel without Tag, giving 1 + 10 = 11. If the filter let e3 through, the
    // sum would be 44.
    int sum = 0;
    for (auto [e, p, v] : w.query<Pos, Vel>().without<Tag>())
        sum += p.x + v.dx;
    EXPECT_EQ(sum, 11);

    int with_vel = 0, total = 0;
    // An optional component arrives as a pointer that is null when the entity lacks it, so e2 is
    // still visited: three entities in total, two with Vel.
    w.query<Pos, Opt<Vel>>().each([&](Entity, const Pos&, const Vel* v) {
        ++total;
        with_vel += v != nullptr;
    });
    EXPECT_EQ(total, 3);
    EXPECT_EQ(with_vel, 2);
    EXPECT_EQ(w.query<Pos>().with<Tag>().entities(), std::vector<Entity>{e3});
    // Changing the world inside the loop is safe: the loop walks a snapshot.
    for (auto [e, p] : w.query<Pos>())
        if (p.x == 2) w.despawn(e);
    EXPECT_FALSE(w.alive(e2));
    EXPECT_EQ(w.query<Pos>().count(), 2u);
}

// Traced by frame: in 1 both watchers see the insert; in 2 the writer runs after a and before b,
// so only b sees the change; in 3 a catches up, while set_if_neq finds 5 already there and writes
// nothing; in 4 nobody reports anything.
TEST(ChangeTicks, EachSystemSeesAChangeOnceAndReadsNeverMark) {
    auto holder = make_app();
    App& app = *holder;
    World& w = app.world();
    Entity e = w.spawn(Pos{0});
    std::vector<std::string> seen;
    // Makes a system that records a change relative to its own last run. A fresh insert also
    // counts as changed, so added is asked second, just to choose the word.
    auto watcher = [&seen, e](const char* who) {
        return System(who, [&seen, e, who](World& w) {
            if (w.changed<Pos>(e))
                seen.push_back(std::string(who) + (w.added<Pos>(e) ? " added" : " changed"));
        });
    };
    app.add_systems(Update, watcher("a"));
    app.add_systems(Update, System("writer", [e](World& w) {
                        // Writes only from frame 2 on, and only on a real change.
                        if (w.resource<Time>().frame == 2) w.get_mut<Pos>(e)->x = 5;
                        if (w.resource<Time>().frame == 3) w.set_if_neq(e, Pos{5});
                        (void)w.get<Pos>(e);
                    }));
    app.add_systems(Update, watcher("b"));

    app.update(); // both see the addition
    app.update(); // a ran before the write (sees it next frame), b after it
    app.update();
    app.update();
    EXPECT_EQ(seen, (std::vector<std::string>{"a added", "b added", "b changed", "a changed"}));
}

// The watcher counts the insert in frame 1 and the step from 0 to 1 in frame 2. In frame 3 nothing
// is new, because the poke at the end of frame 2 compared equal, so the total stays at 2.
TEST(ChangeTicks, ResourceChangedAndSetIfNeq) {
    auto holder = make_app();
    App& app = *holder;
    app.insert_resource(Counter{0});
    int changes = 0;
    app.add_systems(Update, System("watch", [&](World& w) { changes += w.resource_changed<Counter>(); }));
    // Registered in Last so that it writes after the watcher has run; the change is then noticed
    // one frame later.
    app.add_systems(Last, System("poke", [](World& w) { w.set_resource_if_neq(Counter{1}); }));
    app.update(); // added counts as changed
    app.update(); // poke wrote 1 in the previous frame
    app.update(); // 1 again: no write
    EXPECT_EQ(changes, 2);
}

TEST(Commands, AppliedBetweenSystemsAndFailuresReportedAsCommand) {
    Errors errors;
    auto holder = make_app(&errors);
    App& app = *holder;
    Entity spawned;
    bool seen_in_same_system = true;
    app.add_systems(Update, System("spawner", [&](World& w) {
                        // The id is available at once, but the entity's components appear only
                        // when the queue is applied after this system returns. That is why
                        // has<Pos> is false on the next line and true in the reader.
                        spawned = w.commands().spawn(Pos{7}).with_child(Vel{1}).id();
                        seen_in_same_system = w.has<Pos>(spawned);
                        // No entity has index 999, so this insert fails when the queue is applied.
                        // The error is of kind command and carries the name of the system that
                        // queued it.
                        w.commands().entity(Entity{999, 0}).insert(Tag{});
                    }));
    bool seen_by_next = false;
    std::size_t children = 0;
    app.add_systems(Update, System("reader", [&](World& w) {
                        seen_by_next = w.has<Pos>(spawned);
                        children = w.children(spawned).size();
                    }));
    app.update();
    EXPECT_FALSE(seen_in_same_system);
    EXPECT_TRUE(seen_by_next);
    EXPECT_EQ(children, 1u);
    ASSERT_EQ(errors.lines.size(), 1u);
    // rfind with position 0 tests for a prefix, so the message may go on with further detail.
    EXPECT_EQ(errors.lines[0].rfind("command spawner: insert on an entity that does not exist", 0), 0u)
        << errors.lines[0];
}

// The bubbles constant makes a trigger climb from the target through its parents. Activate has no
// such constant, so it stays on the entity it was triggered on.
struct Press {
    static constexpr bool bubbles = true;
    int button = 0;
};
struct Activate {
    int n = 0;
};

// Button 0 passes leaf, mid and root. Button 1 is stopped at mid, so root hears nothing. Observers
// run inside trigger(), which is why the order can be checked as soon as it returns.
TEST(Observers, BubbleToAncestorsUntilStoppedAndPlainEventsStay) {
    World w;
    Entity root = w.spawn();
    Entity mid = w.spawn();
    Entity leaf = w.spawn();
    w.set_parent(mid, root);
    w.set_parent(leaf, mid);
    std::vector<std::string> order;
    w.observe<Press>(leaf, [&](Trigger<Press>& t) {
        order.push_back("leaf");
        // `entity` moves up with the event while `original` stays the first target. They are equal
        // at the leaf and differ at mid.
        EXPECT_EQ(t.original, t.entity);
    });
    w.observe<Press>(mid, [&](Trigger<Press>& t) {
        order.push_back("mid");
        EXPECT_EQ(t.original, leaf);
        if (t.event.button == 1) t.stop();
    });
    w.observe<Press>(root, [&](Trigger<Press>&) { order.push_back("root"); });
    // Would record a line if Activate bubbled up from the leaf; the final check relies on it
    // staying silent.
    w.observe<Activate>(root, [&](Trigger<Activate>&) { order.push_back("root activate"); });

    w.trigger(leaf, Press{0});
    EXPECT_EQ(order, (std::vector<std::string>{"leaf", "mid", "root"}));
    order.clear();
    w.trigger(leaf, Press{1});
    EXPECT_EQ(order, (std::vector<std::string>{"leaf", "mid"}));
    order.clear();
    w.trigger(leaf, Activate{});
    EXPECT_TRUE(order.empty());
}

// The first observer's queued despawn is applied before the second one gets its turn, so
// broken_button never runs on the dead button and no error is logged. The second half puts the
// same throwing observer on a living entity, to show that the empty list was not merely an
// unreported error.
TEST(Observers, CommandsAppliedAfterEachObserverAndSelfDespawnIsSafe) {
    Errors errors;
    auto holder = make_app(&errors);
    App& app = *holder;
    World& w = app.world();
    Entity button = w.spawn();
    w.observe<Activate>(
        button,
        [](Trigger<Activate>& t) {
            t.world.commands().despawn(t.entity);
            t.world.commands().spawn(Counter{1});
        },
        "close_panel");
    w.observe<Activate>(
        button, [](Trigger<Activate>&) { throw std::runtime_error("boom"); }, "broken_button");
    w.trigger(button, Activate{});
    EXPECT_FALSE(w.alive(button));
    EXPECT_EQ(w.query<Counter>().count(), 1u);
    EXPECT_EQ(errors.lines, std::vector<std::string>{});

    Entity other = w.spawn();
    w.observe<Activate>(
        other, [](Trigger<Activate>&) { throw std::runtime_error("boom"); }, "broken_button");
    w.trigger(other, Activate{});
    EXPECT_EQ(errors.lines, std::vector<std::string>{"observer broken_button: boom"});
}

struct Ping {
    int n;
};

TEST(Messages, CursorsPerReaderMayStopPartWayAndMessagesLiveTwoFrames) {
    auto holder = make_app();
    App& app = *holder;
    app.add_messages<Ping>();
    World& w = app.world();
    // Each cursor keeps its own position. Slow takes Ping 1 and later gets 2 and 3, while fast
    // reads all three at once without affecting slow.
    MessageCursor<Ping> slow, fast;
    w.send(Ping{1});
    w.send(Ping{2});
    w.send(Ping{3});
    const Ping* first = slow.next_one(w);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->n, 1);
    EXPECT_EQ(fast.read(w).size(), 3u);
    app.update(); // the three are from the previous frame now: still readable
    auto rest = slow.read(w);
    ASSERT_EQ(rest.size(), 2u);
    EXPECT_EQ(rest[0]->n, 2);
    w.send(Ping{4});
    app.update();
    app.update(); // Ping 4 is two frames old: gone
    // A new cursor starts with whatever is still stored, so finding nothing shows that Ping 4 was
    // really dropped. The fast cursor had not read it either and also gets nothing.
    MessageCursor<Ping> late;
    EXPECT_TRUE(late.read(w).empty());
    EXPECT_TRUE(fast.read(w).empty());
}

// The expected log fixes the order of a transition: exit systems run while scoped entities still
// live, then those entities are despawned, then the enter systems run, and Update reads the
// transition message in the same frame.
TEST(States, TransitionOrderScopedEntitiesAndMessage) {
    auto holder = make_app();
    App& app = *holder;
    app.init_state(Screen::Picker);
    World& w = app.world();
    app.add_systems(OnEnter(Screen::Picker), System("enter_picker", [](World& w) {
                        say(w, "enter picker");
                        // The unscoped Tag child checks that the cleanup takes the whole subtree;
                        // "tags 0" in the enter_game line depends on it.
                        w.commands().spawn(StateScoped<Screen>{Screen::Picker}).with_child(Tag{});
                    }));
    app.add_systems(OnExit(Screen::Picker), System("exit_picker", [](World& w) {
                        say(w, "exit picker, scoped alive " +
                                   std::to_string(w.query<StateScoped<Screen>>().count()));
                    }));
    app.add_systems(OnEnter(Screen::Game), System("enter_game", [](World& w) {
                        say(w, "enter game, scoped alive " +
                                   std::to_string(w.query<StateScoped<Screen>>().count()) + ", tags " +
                                   std::to_string(w.query<Tag>().count()));
                    }));
    app.add_systems(Update, System("note", [](World& w) {
                        // The cursor is local to this system, so each transition is noted once.
                        // `left` is empty on the first entry, which is printed as "none".
                        for (auto* m : w.local<MessageCursor<StateTransition<Screen>>>().read(w))
                            say(w, std::string("moved ") +
                                       (m->left ? std::to_string(int(*m->left)) : "none") + " -> " +
                                       std::to_string(int(m->entered)));
                    }));
    app.update();
    set_next_state(w, Screen::SignIn);
    set_next_state(w, Screen::Game); // the later request wins
    app.update();
    app.update(); // nothing pending: nothing happens
    EXPECT_EQ(w.resource<State<Screen>>().current, Screen::Game);
    EXPECT_EQ(w.resource<Log>().lines,
              (std::vector<std::string>{"enter picker", "moved none -> 0", "exit picker, scoped alive 1",
                                        "enter game, scoped alive 0, tags 0", "moved 0 -> 1"}));
}

// Each update yields three errors, from the throwing system, the throwing condition and the
// missing resource, so two updates give six. An error does not stop later systems, nor does it
// keep the failing one from being tried again next frame.
TEST(Schedules, StartupOnceConditionsInOrderAndErrorKindsCarryNames) {
    Errors errors;
    auto holder = make_app(&errors);
    App& app = *holder;
    int startups = 0, guarded = 0, second_tested = 0;
    app.add_systems(Startup, System("spawn_camera", [&](World&) { ++startups; }));
    // Conditions are tested in the order they were added and the first false one ends the test, so
    // the second is never evaluated and its counter stays 0.
    app.add_systems(Update, System("guarded", [&](World&) { ++guarded; })
                                .run_if(Condition{"never", [](World&) { return false; }})
                                .run_if(Condition{"second", [&](World&) { return ++second_tested > 0; }}));
    app.add_systems(Update, System("failing_system", [](World&) { throw std::runtime_error("bad"); }));
    app.add_systems(Update, System("after_failed_condition", [&](World&) {
                                ++guarded;
                            }).run_if(Condition{"throwing_condition", [](World&) -> bool {
                                                    throw std::runtime_error("cond");
                                                }}));
    app.add_systems(Update, System("missing_resource", [](World& w) { (void)w.resource<Counter>(); }));
    app.update();
    app.update();
    EXPECT_EQ(startups, 1);
    EXPECT_EQ(guarded, 0);
    EXPECT_EQ(second_tested, 0);
    ASSERT_EQ(errors.lines.size(), 6u);
    EXPECT_EQ(errors.lines[0], "system failing_system: bad");
    EXPECT_EQ(errors.lines[1], "run condition throwing_condition: cond");
    EXPECT_EQ(errors.lines[2].rfind("system missing_resource: resource does not exist", 0), 0u);
}

TEST(Schedules, ChainKeepsOrderAndLocalsArePerRegistration) {
    auto holder = make_app();
    App& app = *holder;
    auto count = [](World& w) {
        // The local starts at 0 and belongs to one registration, although both systems share this
        // lambda. Two frames therefore log 1, 1, 2, 2; a shared counter would log 1, 2, 3, 4.
        int& n = w.local<int>();
        ++n;
        say(w, std::to_string(n));
    };
    app.add_systems(Update, chain(System("one", count), System("two", count)));
    app.update();
    app.update();
    EXPECT_EQ(app.world().resource<Log>().lines, (std::vector<std::string>{"1", "1", "2", "2"}));
}

// The first update runs before the clock has moved, so the single 16 ms step is both the delta of
// frame 2 and the whole elapsed time.
TEST(Time, ManualClockDrivesDeltaAndElapsed) {
    auto holder = make_app();
    App& app = *holder;
    app.update();
    app.advance_clock(std::chrono::milliseconds(16));
    app.update();
    const Time& t = app.world().resource<Time>();
    EXPECT_EQ(t.delta, std::chrono::milliseconds(16));
    EXPECT_EQ(t.elapsed, std::chrono::milliseconds(16));
    EXPECT_EQ(t.frame, 2u);
}

// A move-only resource that reports its own destruction. Just the object still holding the pointer
// writes, so the number of lines equals the number of real drops.
struct WritesOnDrop {
    std::vector<std::string>* out;
    ~WritesOnDrop() {
        if (out) out->push_back("dropped");
    }
    WritesOnDrop(std::vector<std::string>* o) : out(o) {}
    // Clears the source so that the temporaries left behind by moving it into the app write
    // nothing when they die.
    WritesOnDrop(WritesOnDrop&& o) noexcept : out(o.out) { o.out = nullptr; }
    WritesOnDrop& operator=(WritesOnDrop&& o) noexcept {
        std::swap(out, o.out);
        return *this;
    }
};

// The inner scope ends the app's life before the check, and `out` sits outside it because the
// destructor still writes there. Exactly one line means the resource was destroyed once.
TEST(App, ShutdownDestroysResources) {
    std::vector<std::string> out;
    {
        App app;
        app.insert_resource(WritesOnDrop(&out));
        app.update();
    }
    EXPECT_EQ(out, std::vector<std::string>{"dropped"});
}

} // namespace

namespace {

// A write outside any system has to reach both an early and a late schedule. Each counter gets one
// for the insert and one for the write, and the third frame adds nothing.
TEST(ChangeTicks, AChangeMadeBetweenFramesIsSeenByEverySystem) {
    App app;
    app.use_manual_clock();
    Entity e = app.world().spawn(Pos{0});
    int first = 0, last = 0;
    app.add_systems(Update, System("first", [&, e](World& w) { first += w.changed<Pos>(e); }));
    app.add_systems(Last, System("last", [&, e](World& w) { last += w.changed<Pos>(e); }));
    app.update();                       // both see the addition
    app.world().get_mut<Pos>(e)->x = 1; // as the window loop does between frames
    app.update();
    app.update();
    EXPECT_EQ(first, 2);
    EXPECT_EQ(last, 2);
}

} // namespace

namespace {

// The change log names each entity whose component was inserted, changed or
// removed since the reading system's last run, and says when it cannot.
TEST(ChangeTicks, AChangeLogNamesWhatChangedSinceTheLastRun) {
    App app;
    app.use_manual_clock();
    World& w = app.world();
    // Tracking is switched on per component type, here before the spawns so that they are logged.
    // Vel is left untracked on purpose, to see each_changed return false for it.
    w.track_changes<Pos>();
    Entity a = w.spawn(Pos{1}), b = w.spawn(Pos{2}), c = w.spawn(Pos{3}, Vel{});
    // The flags start opposite to the values expected after the first frame, so a system that
    // never ran would fail the checks.
    bool watch = true, known = false, vel_known = true;
    std::vector<Entity> seen;
    app.add_systems(Update, System("watch", [&](World& w) {
                                // Cleared on each run, so the list holds just what the latest run
                                // was told.
                                seen.clear();
                                known = w.each_changed<Pos>([&](Entity e) { seen.push_back(e); });
                                vel_known = w.each_changed<Vel>([](Entity) {});
                            }).run_if(Condition{"watching", [&](World&) { return watch; }}));
    app.update();
    EXPECT_TRUE(known);
    EXPECT_EQ(seen, (std::vector<Entity>{a, b, c}));
    EXPECT_FALSE(vel_known); // not tracked: the caller looks itself

    app.update();
    EXPECT_TRUE(seen.empty());

    w.get_mut<Pos>(a)->x = 10;
    w.get_mut<Pos>(a)->x = 11; // the same tick: named once
    w.set_if_neq(b, Pos{2});   // no real change
    // A removal is logged too, so c is named although it no longer has a Pos; a reader cannot
    // assume the component is there. The entity spawned and despawned before the next run is not
    // named at all.
    w.remove<Pos>(c);
    Entity gone = w.spawn(Pos{4});
    w.despawn(gone);
    app.update();
    EXPECT_EQ(seen, (std::vector<Entity>{a, c}));

    // Many changes while the reader does not run: the log is cut short and
    // no longer reaches back to the reader's last run.
    watch = false;
    // Makes 80 writes over 40 frames while the run condition keeps the reader from running.
    for (int i = 0; i < 40; ++i) {
        w.get_mut<Pos>(a)->x = i;
        w.get_mut<Pos>(b)->x = i;
        app.update();
    }
    watch = true;
    app.update();
    EXPECT_FALSE(known);
    app.update(); // from here on the log covers the reader again
    EXPECT_TRUE(known);
    EXPECT_TRUE(seen.empty());
}

} // namespace
