/*
 * Runs a world frame by frame: each update sets the clocks, rotates messages, then runs the
 * schedules with the state transitions between PreUpdate and Update. Systems are stored per
 * schedule together with their own state, and run through the world's run_as, as are their
 * conditions. Time comes from the steady clock or from a manual clock moved by hand. After
 * shutdown the world is gone, so nothing that uses it may be called.
 */
#include "engine/app/app.hpp"

namespace engine {

// update() fetches both clocks with resource_mut, so they are inserted before a frame can run.
App::App() : world_(std::make_unique<World>()), start_(std::chrono::steady_clock::now()) {
    world_->insert_resource(Time{});
    world_->insert_resource(RealTime{});
}

App::~App() {
    shutdown();
}

// The flag makes a second call harmless, as when the destructor follows an explicit shutdown.
void App::shutdown() {
    if (shut_down_) return;
    shut_down_ = true;
    // Entities first, then resources in reverse order of insertion by type,
    // all while the world itself still stands.
    for (Entity e : world_->roots())
        world_->despawn(e);
    world_.reset();
}

App& App::add_systems(Schedule schedule, SystemSet systems) {
    auto& list = schedules_[schedule];
    for (auto& s : systems.systems) {
        // Held by pointer so that a running system stays at its address if the list grows
        // meanwhile.
        auto reg = std::make_unique<RegisteredSystem>();
        reg->state.name = s.name;
        for (auto& c : s.conditions) {
            RegisteredCondition rc{c, {}};
            rc.state.name = c.name;
            reg->conditions.push_back(std::move(rc));
        }
        reg->system = std::move(s);
        list.push_back(std::move(reg));
    }
    return *this;
}

App& App::set_error_handler(ErrorHandler handler) {
    world_->set_error_handler(std::move(handler));
    return *this;
}

// Both times restart at zero, so the first delta is exactly what advance_clock has added by then.
void App::use_manual_clock() {
    manual_clock_ = true;
    manual_now_ = std::chrono::nanoseconds{0};
    last_frame_ = manual_now_;
}

void App::advance_clock(std::chrono::nanoseconds by) {
    manual_now_ += by;
}

std::chrono::nanoseconds App::now() const {
    if (manual_clock_) return manual_now_;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_);
}

// Stops at the first condition that fails or returns false; later ones are not run.
bool App::conditions_hold(RegisteredSystem& s) {
    for (auto& rc : s.conditions) {
        bool result = false;
        bool ok =
            world_->run_as(rc.state, ErrorKind::RunCondition, [&](World& w) { result = rc.condition.fn(w); });
        if (!ok || !result) return false;
    }
    return true;
}

void App::run_schedule(const Schedule& schedule) {
    auto it = schedules_.find(schedule);
    if (it == schedules_.end()) return;
    // Systems added while the schedule runs (by a plugin built late) wait
    // for the next run; index-based so the vector may grow.
    std::size_t n = it->second.size();
    for (std::size_t i = 0; i < n; ++i) {
        RegisteredSystem& s = *it->second[i];
        if (!conditions_hold(s)) continue;
        world_->run_as(s.state, ErrorKind::System, s.system.fn);
    }
}

void App::update() {
    World& w = *world_;
    auto now_ns = now();
    for (Time* t :
         {static_cast<Time*>(&w.resource_mut<Time>()), static_cast<Time*>(&w.resource_mut<RealTime>())}) {
        // With the manual clock advanced 16 ms before each of two frames, the second has delta 16
        // ms, elapsed 32 ms and frame 2.
        t->delta = now_ns - last_frame_;
        t->elapsed = now_ns;
        ++t->frame;
    }
    last_frame_ = now_ns;

    w.rotate_messages();
    if (!started_) {
        started_ = true;
        run_schedule(Startup);
    }
    run_schedule(First);
    run_schedule(PreUpdate);
    transitioned_ = false;
    for (auto& s : states_)
        transitioned_ = s.apply(*this) || transitioned_;
    w.flush();
    run_schedule(Update);
    run_schedule(PostUpdate);
    run_schedule(Last);
    w.flush();
}

bool App::state_unsettled() const {
    if (transitioned_) return true;
    for (const auto& s : states_)
        if (s.pending(*world_)) return true;
    return false;
}

int App::run() {
    if (runner_) return runner_(*this);
    update();
    return 0;
}

} // namespace engine
