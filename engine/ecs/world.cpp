/*
 * Carries out the structural side of the world: handing out and retiring entity ids, keeping
 * parent and child links in step, draining command queues, and running systems and observers.
 * run_as gives a call its own queue and change horizon, then flush applies what the call queued.
 * Those commands may trigger events, which reach run_observers and through it run_as again, so
 * runs nest and each puts the outer state back when it ends.
 */
#include "engine/ecs/world.hpp"

#include <cstdio>
#include <exception>
#include <string>

namespace engine {

std::string to_string(Entity e) {
    if (e.is_null()) return "none";
    return std::to_string(e.index) + "v" + std::to_string(e.generation);
}

const char* error_kind_word(ErrorKind kind) {
    switch (kind) {
    case ErrorKind::System:
        return "system";
    case ErrorKind::RunCondition:
        return "run condition";
    case ErrorKind::Command:
        return "command";
    case ErrorKind::Observer:
        return "observer";
    }
    return "system";
}

World::World() = default;

World::~World() {
    // Resources are destroyed in reverse order of their type ids' creation,
    // before components, so a store that writes on destruction still sees
    // the world's other resources only through what it holds itself.
    for (auto it = resources_.rbegin(); it != resources_.rend(); ++it)
        it->reset();
}

// Takes the most recently freed index first, otherwise grows records_, which may move the records,
// so hold no Record reference across this call. The generation was already raised at despawn:
// after 12v3 is despawned, index 12 comes back as 12v4.
Entity World::reserve() {
    std::uint32_t index;
    if (!free_.empty()) {
        index = free_.back();
        free_.pop_back();
    } else {
        index = static_cast<std::uint32_t>(records_.size());
        records_.emplace_back();
    }
    Record& r = records_[index];
    r.alive = true;
    r.parent = NO_ENTITY;
    ++alive_count_;
    hierarchy_tick_ = tick_;
    return Entity{index, r.generation};
}

bool World::alive(Entity e) const {
    return !e.is_null() && e.index < records_.size() && records_[e.index].alive &&
           records_[e.index].generation == e.generation;
}

void World::check_alive(Entity e, const char* what) const {
    if (!alive(e))
        throw std::runtime_error(std::string(what) + " on an entity that does not exist: " + to_string(e));
}

bool World::despawn(Entity e) {
    if (!alive(e)) return false;
    // Detach the top of the subtree from its parent first.
    if (Entity p = records_[e.index].parent; alive(p)) std::erase(records_[p.index].children, e);
    // An explicit stack walks the subtree, so a deep hierarchy does not use up the call stack.
    std::vector<Entity> stack{e};
    while (!stack.empty()) {
        Entity cur = stack.back();
        stack.pop_back();
        Record& r = records_[cur.index];
        for (Entity c : r.children)
            if (alive(c)) stack.push_back(c);
        for (std::size_t id : r.types) {
            stores_[id]->erase(cur.index);
            // The stamp lets any_changed see the loss. Nothing is noted in the change log, so
            // each_changed does not report a despawn.
            stores_[id]->written = tick_;
        }
        r.types.clear();
        r.children.clear();
        r.parent = NO_ENTITY;
        r.alive = false;
        // Copies of the old id now fail alive(), even after the index is handed out again.
        ++r.generation;
        if (cur.index < observers_.size()) observers_[cur.index].clear();
        free_.push_back(cur.index);
        --alive_count_;
    }
    hierarchy_tick_ = tick_;
    return true;
}

void World::set_parent(Entity child, Entity parent) {
    check_alive(child, "set_parent");
    check_alive(parent, "set_parent");
    if (child == parent) throw std::runtime_error("an entity cannot be its own parent: " + to_string(child));
    // Climbs from the new parent to its root. With A above B above C, putting A under C visits C,
    // B, then A and throws. No link has been touched yet, so a refused call leaves the hierarchy
    // as it was.
    for (Entity a = parent; alive(a); a = records_[a.index].parent)
        if (a == child) throw std::runtime_error("set_parent would make a cycle: " + to_string(child));
    // This also happens when `parent` is already the parent, so repeating the call moves the child
    // to the end of the list.
    remove_parent(child);
    records_[child.index].parent = parent;
    records_[parent.index].children.push_back(child);
    hierarchy_tick_ = tick_;
}

void World::remove_parent(Entity child) {
    if (!alive(child)) return;
    Entity p = records_[child.index].parent;
    if (alive(p)) std::erase(records_[p.index].children, child);
    records_[child.index].parent = NO_ENTITY;
    hierarchy_tick_ = tick_;
}

Entity World::parent(Entity e) const {
    if (!alive(e)) return NO_ENTITY;
    Entity p = records_[e.index].parent;
    return alive(p) ? p : NO_ENTITY;
}

// The reference points into the entity's record. Spawning, despawning or reparenting can alter or
// move that list, so copy it before doing so in a loop.
const std::vector<Entity>& World::children(Entity e) const {
    static const std::vector<Entity> none;
    if (!alive(e)) return none;
    return records_[e.index].children;
}

std::vector<Entity> World::roots() const {
    std::vector<Entity> out;
    // Goes by index, so a new entity on a reused low index comes before older ones with higher
    // indices.
    for (std::uint32_t i = 0; i < records_.size(); ++i)
        if (records_[i].alive && !alive(records_[i].parent)) out.push_back(Entity{i, records_[i].generation});
    return out;
}

void World::rotate_messages() {
    for (auto& r : rotators_)
        r(*this);
}

const std::string& World::current_name() const {
    static const std::string none;
    return current_ ? current_->name : none;
}

void World::report_error(const std::string& message, ErrorKind kind, const std::string& name) {
    if (error_handler_)
        error_handler_(message, kind, name);
    else
        std::fprintf(stderr, "error in %s `%s`: %s\n", error_kind_word(kind), name.c_str(), message.c_str());
}

void World::flush() {
    // Commands may queue further commands; all of them run here, in order.
    while (!commands_->queue_.empty()) {
        // Taken off the queue before it is called, because it may queue more commands or call
        // flush itself, which must go on with the next command and not this one. A throw ends only
        // this command; the rest still run.
        auto fn = std::move(commands_->queue_.front());
        commands_->queue_.pop_front();
        try {
            fn(*this);
        } catch (const std::exception& ex) {
            report_error(ex.what(), ErrorKind::Command, current_name());
        } catch (...) {
            report_error("unknown failure", ErrorKind::Command, current_name());
        }
    }
}

bool World::run_as(SystemState& state, ErrorKind kind, const std::function<void(World&)>& fn) {
    SystemState* outer = current_;
    ErrorKind outer_kind = current_kind_;
    Tick outer_last = last_run_;
    Commands* outer_commands = commands_;
    Commands mine(*this);

    current_ = &state;
    current_kind_ = kind;
    last_run_ = state.last_run;
    commands_ = &mine;
    ++tick_;
    bool ok = true;
    try {
        fn(*this);
    } catch (const std::exception& ex) {
        ok = false;
        report_error(ex.what(), kind, state.name);
    } catch (...) {
        ok = false;
        report_error("unknown failure", kind, state.name);
    }
    // Say tick_ was 10 on entry: the body writes at 11, last_run becomes 11, and the commands then
    // write at 12. Next time only ticks above 11 count as changes, so the system sees its
    // commands' effects but not its own direct writes. Reading tick_ here also covers observers
    // that ran inside the body and advanced it.
    state.last_run = tick_;
    // Whatever happens from here on (this system's commands, other systems,
    // changes made between frames) is newer than this run, so the system
    // sees it next time.
    ++tick_;
    // A system's commands are applied right after it, still under its name.
    flush();
    // Only now may the outer queue return: flush drains whatever commands_ points to, and `mine`
    // ends with this function.
    commands_ = outer_commands;
    current_ = outer;
    current_kind_ = outer_kind;
    last_run_ = outer_last;
    return ok;
}

void World::run_observers(std::uint32_t index, std::size_t event_type, void* trigger) {
    // Observers may add observers, or despawn the entity they observe, while
    // they run: re-fetch the list by index each step and hold the entry's
    // state and function for the duration of the call.
    auto list = [&]() -> std::vector<ObserverEntry>* {
        if (index == UINT32_MAX) return &global_observers_;
        return index < observers_.size() ? &observers_[index] : nullptr;
    };
    // The size is read again at each step, so an observer added to this list during the pass can
    // still run in it, and a list cleared by a despawn ends the loop.
    for (std::size_t i = 0; list() && i < list()->size(); ++i) {
        ObserverEntry& entry = (*list())[i];
        if (entry.event_type != event_type) continue;
        if (index != UINT32_MAX && entry.generation != records_[index].generation) continue;
        std::shared_ptr<SystemState> state = entry.state;
        std::shared_ptr<std::function<void(void*)>> fn = entry.fn;
        // All matching observers share one trigger. Calling stop() does not skip the later ones in
        // this list; World::trigger looks at it only before climbing to the parent.
        run_as(*state, ErrorKind::Observer, [&](World&) { (*fn)(trigger); });
    }
}

EntityCommands& EntityCommands::with_child_built(const std::function<void(EntityCommands&)>& build) {
    EntityCommands child = commands_.spawn();
    // Queued before `build` runs, so the child is already attached when the commands that `build`
    // queues are applied.
    child.set_parent(entity_);
    build(child);
    return *this;
}

EntityCommands& EntityCommands::set_parent(Entity parent) {
    Entity e = entity_;
    commands_.add([e, parent](World& w) { w.set_parent(e, parent); });
    return *this;
}

void EntityCommands::despawn() {
    commands_.despawn(entity_);
}

// Turns the false from World::despawn into a reported error. Queueing a parent and then its child
// therefore reports the child, which went with the parent's subtree.
void Commands::despawn(Entity e) {
    add([e](World& w) {
        if (!w.despawn(e))
            throw std::runtime_error("despawn of an entity that does not exist: " + to_string(e));
    });
}

} // namespace engine
