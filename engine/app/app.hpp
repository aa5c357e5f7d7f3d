// The application: a world, the schedules of named systems with run
// conditions, screen states with their transitions, feature modules, the
// frame clock and the app-wide error handler. `update()` runs one frame.
//
// Frame order: First (engine: messages rotate, input gathering), PreUpdate,
// the pending state transitions, Update, PostUpdate (engine: visibility,
// layout, picking data), Last. Startup runs once, at the start of the first
// frame. Systems run in registration order on the main thread (a window's
// first frame: on a helper while the main thread opens the window, see
// engine/window/loop.cpp), never two at once.
#pragma once

#include "engine/ecs/world.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace engine {

// ------------------------------------------------------------ schedules

struct Schedule {
    enum class Kind { Startup, First, PreUpdate, Update, PostUpdate, Last, OnEnter, OnExit };
    Kind kind = Kind::Update;
    std::size_t state_type = 0; // for OnEnter/OnExit: the state's type id
    std::int64_t value = 0;     // for OnEnter/OnExit: the state value

    friend bool operator==(const Schedule&, const Schedule&) = default;
    friend auto operator<=>(const Schedule&, const Schedule&) = default;
};

inline constexpr Schedule Startup{Schedule::Kind::Startup};
inline constexpr Schedule First{Schedule::Kind::First};
inline constexpr Schedule PreUpdate{Schedule::Kind::PreUpdate};
inline constexpr Schedule Update{Schedule::Kind::Update};
inline constexpr Schedule PostUpdate{Schedule::Kind::PostUpdate};
inline constexpr Schedule Last{Schedule::Kind::Last};

template <class S> Schedule OnEnter(S value) {
    return Schedule{Schedule::Kind::OnEnter, detail::type_id<S>(), static_cast<std::int64_t>(value)};
}
template <class S> Schedule OnExit(S value) {
    return Schedule{Schedule::Kind::OnExit, detail::type_id<S>(), static_cast<std::int64_t>(value)};
}

// ------------------------------------------------------------ systems

using SystemFn = std::function<void(World&)>;
using ConditionFn = std::function<bool(World&)>;

// A named run condition; a condition that throws counts as false and is
// reported as kind "run condition".
struct Condition {
    std::string name;
    ConditionFn fn;
};

// A named system with its run conditions, tested in order; all must hold.
struct System {
    std::string name;
    SystemFn fn;
    std::vector<Condition> conditions;

    System() = default;
    System(std::string n, SystemFn f) : name(std::move(n)), fn(std::move(f)) {}
    System& run_if(Condition c) & {
        conditions.push_back(std::move(c));
        return *this;
    }
    System&& run_if(Condition c) && {
        conditions.push_back(std::move(c));
        return std::move(*this);
    }
};

// Systems that run in the given order (registration order is run order; a
// chain says so where the order matters). Conditions given to the chain
// apply to each of its systems.
struct SystemSet {
    std::vector<System> systems;

    SystemSet() = default;
    SystemSet(System s) { systems.push_back(std::move(s)); }
    SystemSet(std::vector<System> s) : systems(std::move(s)) {}
    SystemSet&& run_if(Condition c) && {
        for (auto& s : systems)
            s.conditions.push_back(c);
        return std::move(*this);
    }
};

template <class... S> SystemSet chain(S... s) {
    return SystemSet(std::vector<System>{System(std::move(s))...});
}

// Names a free function as a system or condition: TG_SYSTEM(spawn_picker).
#define TG_SYSTEM(fn) ::engine::System(#fn, fn)
#define TG_CONDITION(fn)                                                                                     \
    ::engine::Condition {                                                                                    \
#fn, fn                                                                                              \
    }

// ------------------------------------------------------------ states

// The current value of a state. Change it only through NextState.
template <class S> struct State {
    S current;
    bool operator==(const State&) const = default;
};
// A request for the next state; a later request in the same frame replaces an earlier one.
template <class S> struct NextState {
    std::optional<S> pending;
    void set(S s) { pending = s; }
    bool operator==(const NextState&) const = default;
};
// Sent after every transition; the first has no `left`.
template <class S> struct StateTransition {
    std::optional<S> left;
    S entered;
};
// Component: the entity is despawned, with its subtree, when `screen` is left.
template <class S> struct StateScoped { S screen; };

// Condition: the state S is currently `value`.
template <class S> Condition in_state(S value, std::string name = "in_state") {
    return Condition{std::move(name), [value](World& w) {
                         auto* s = w.try_resource<State<S>>();
                         return s && s->current == value;
                     }};
}

// Requests the next value of S (from a system or observer).
template <class S> void set_next_state(World& w, S value) {
    w.resource_mut<NextState<S>>().set(value);
}

// ------------------------------------------------------------ clocks

// The frame clock: time since the previous frame and since start-up. Driven
// by the loop; set by hand in headless runs. `RealTime` has the same shape
// and runs alongside; nothing here pauses or scales time.
struct Time {
    std::chrono::nanoseconds delta{0};
    std::chrono::nanoseconds elapsed{0};
    std::uint64_t frame = 0; // frames run so far, this one included

    double delta_secs() const { return std::chrono::duration<double>(delta).count(); }
    double elapsed_secs() const { return std::chrono::duration<double>(elapsed).count(); }
};
struct RealTime : Time {};

// ------------------------------------------------------------ the app

class App {
  public:
    App();
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    World& world() { return *world_; }
    const World& world() const { return *world_; }

    // Feature modules: `struct XPlugin { void build(engine::App&); }`; the build step runs at once.
    template <class P> App& add_plugin(P plugin) {
        plugin.build(*this);
        return *this;
    }

    App& add_systems(Schedule schedule, SystemSet systems);

    template <class T> App& insert_resource(T value) {
        world_->insert_resource<T>(std::move(value));
        return *this;
    }
    template <class T> App& init_resource(T value = T{}) {
        world_->init_resource<T>(std::move(value));
        return *this;
    }
    template <class M> App& add_messages() {
        world_->add_messages<M>();
        return *this;
    }

    // Creates the state with its first value and queues the first
    // transition (left: none), which the next frame applies.
    template <class S> App& init_state(S initial);

    // Receives (message, kind, name) for every failing system, run
    // condition, command and observer.
    App& set_error_handler(ErrorHandler handler);

    // The frame clock's source; the default is the monotonic clock since the
    // app was made. Headless runs use `use_manual_clock` and `advance_clock`.
    void use_manual_clock();
    void advance_clock(std::chrono::nanoseconds by);
    std::chrono::nanoseconds now() const;

    // Runs exactly one frame.
    void update();

    // True when the last frame applied a state transition or left a request
    // for one: the new state's first frames, and the frame that applies a
    // request, must not wait for input.
    bool state_unsettled() const;

    // The window loop (or any runner) takes over the main thread in `run`.
    using Runner = std::function<int(App&)>;
    void set_runner(Runner runner) { runner_ = std::move(runner); }
    int run();

    // Called by the engine when the app ends: tears the world down in order
    // (entities, then resources), so a store that writes on destruction does.
    void shutdown();

  private:
    struct RegisteredCondition {
        Condition condition;
        SystemState state;
    };
    struct RegisteredSystem {
        System system;
        SystemState state;
        std::vector<RegisteredCondition> conditions;
    };
    struct StateDriver {
        // Applies a pending transition, if any; true when one ran.
        std::function<bool(App&)> apply;
        // Whether a transition waits for the next frame.
        std::function<bool(const World&)> pending;
    };

    void run_schedule(const Schedule& schedule);
    bool conditions_hold(RegisteredSystem& s);

    std::unique_ptr<World> world_;
    std::map<Schedule, std::vector<std::unique_ptr<RegisteredSystem>>> schedules_;
    std::vector<StateDriver> states_;
    bool started_ = false;
    bool transitioned_ = false; // in the last frame
    bool manual_clock_ = false;
    std::chrono::steady_clock::time_point start_;
    std::chrono::nanoseconds manual_now_{0};
    std::chrono::nanoseconds last_frame_{0};
    Runner runner_;
    bool shut_down_ = false;
};

template <class S> App& App::init_state(S initial) {
    world_->insert_resource(State<S>{initial});
    world_->insert_resource(NextState<S>{});
    world_->add_messages<StateTransition<S>>();
    auto first = std::make_shared<bool>(true);
    auto apply = [first](App& app) {
        World& w = app.world();
        std::optional<S> left;
        S entered;
        if (*first) {
            *first = false;
            entered = w.resource<State<S>>().current;
            // A request made before the first frame replaces the initial value.
            if (auto& next = w.resource_mut<NextState<S>>(); next.pending) {
                entered = *next.pending;
                next.pending.reset();
                w.resource_mut<State<S>>().current = entered;
            }
        } else {
            auto* next = w.try_resource<NextState<S>>();
            if (!next || !next->pending) return false;
            S to = *next->pending;
            w.resource_mut<NextState<S>>().pending.reset();
            S from = w.resource<State<S>>().current;
            if (from == to) return false; // already there: nothing to leave or enter
            left = from;
            entered = to;
            app.run_schedule(OnExit(from));
            // Entities scoped to the screen just left go, with their subtrees.
            for (Entity e : w.query<StateScoped<S>>().entities())
                if (w.alive(e) && w.get<StateScoped<S>>(e)->screen == from) w.despawn(e);
            w.resource_mut<State<S>>().current = to;
        }
        app.run_schedule(OnEnter(entered));
        w.send(StateTransition<S>{left, entered});
        return true;
    };
    auto pending = [first](const World& w) {
        const auto* next = w.try_resource<NextState<S>>();
        return *first || (next && next->pending);
    };
    states_.push_back(StateDriver{apply, pending});
    return *this;
}

} // namespace engine
