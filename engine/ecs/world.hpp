// The entity-component-system world: entities with generational ids, plain
// struct components, resources, an ordered parent/child hierarchy, change
// ticks, deferred commands, entity events with observers, and typed messages.
//
// One thread at a time uses a world: the main thread (a window's first frame
// is updated by a helper while the main thread opens the window, and handed
// back when it is joined). Reads never mark a change: `get` and
// `resource` give const access, `get_mut`, `resource_mut` and `set_if_neq`
// mark the value changed at the current tick. A system sees a change when it
// happened after that system's own previous run.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

namespace engine {

// ---------------------------------------------------------------- entities

// A generational entity id: an index that is reused after despawn, and the
// generation that tells the reuses apart. The default value is no entity.
struct Entity {
    std::uint32_t index = UINT32_MAX;
    std::uint32_t generation = 0;

    constexpr bool is_null() const { return index == UINT32_MAX; }
    friend constexpr bool operator==(Entity, Entity) = default;
    friend constexpr auto operator<=>(Entity, Entity) = default;
};
inline constexpr Entity NO_ENTITY{};

// "12v3": index and generation, as error texts and debug lines write it.
std::string to_string(Entity e);

using Tick = std::uint64_t;

// Kinds of failure the scheduler reports to the app's error handler.
enum class ErrorKind { System, RunCondition, Command, Observer };
// "system", "run condition", "command", "observer".
const char* error_kind_word(ErrorKind kind);

using ErrorHandler = std::function<void(const std::string& message, ErrorKind kind, const std::string& name)>;

class World;

namespace detail {

// A dense per-process number for every component, resource and local type.
inline std::size_t next_type_id() {
    static std::size_t counter = 0;
    return counter++;
}
template <class T> std::size_t type_id() {
    static const std::size_t id = next_type_id();
    return id;
}

struct StoreBase {
    virtual ~StoreBase() = default;
    virtual void erase(std::uint32_t index) = 0;
    Tick written = 0; // latest insert, change or removal of any value of the type

    // The change log of a tracked type: one entry per entity and tick at which
    // it was inserted, changed or removed, oldest first. It is cut short as it
    // grows past twice the number of values; `log_floor` is the tick of the
    // newest entry dropped, so a reader whose last run is older cannot use it.
    struct Change {
        Tick tick;
        Entity entity;
    };
    bool tracked = false;
    std::vector<Change> log;
    Tick log_floor = 0;
    void note(Entity e, Tick now, std::size_t values) {
        if (!tracked) return;
        log.push_back(Change{now, e});
        if (log.size() > 64 + 2 * values) {
            std::size_t drop = log.size() / 2;
            log_floor = log[drop - 1].tick;
            log.erase(log.begin(), log.begin() + std::ptrdiff_t(drop));
        }
    }
};

// Sparse set of one component type. Cells are heap-allocated so references
// stay valid while other entities gain or lose the same component.
template <class T> struct Store final : StoreBase {
    struct Cell {
        T value;
        Tick added;
        Tick changed;
    };
    std::vector<std::uint32_t> sparse; // entity index -> dense position + 1
    std::vector<std::uint32_t> dense;  // entity indices
    std::vector<std::unique_ptr<Cell>> cells;

    Cell* find(std::uint32_t i) {
        if (i >= sparse.size() || sparse[i] == 0) return nullptr;
        return cells[sparse[i] - 1].get();
    }
    // Inserting over an existing value replaces it and marks it changed.
    Cell& put(std::uint32_t i, T&& v, Tick now) {
        written = now;
        if (Cell* c = find(i)) {
            c->value = std::move(v);
            c->changed = now;
            return *c;
        }
        if (i >= sparse.size()) sparse.resize(i + 1, 0);
        dense.push_back(i);
        cells.push_back(std::unique_ptr<Cell>(new Cell{std::move(v), now, now}));
        sparse[i] = static_cast<std::uint32_t>(dense.size());
        return *cells.back();
    }
    void erase(std::uint32_t i) override {
        if (i >= sparse.size() || sparse[i] == 0) return;
        std::uint32_t pos = sparse[i] - 1;
        std::uint32_t last = static_cast<std::uint32_t>(dense.size() - 1);
        if (pos != last) {
            dense[pos] = dense[last];
            cells[pos] = std::move(cells[last]);
            sparse[dense[pos]] = pos + 1;
        }
        dense.pop_back();
        cells.pop_back();
        sparse[i] = 0;
    }
};

struct ResourceBase {
    virtual ~ResourceBase() = default;
    Tick added = 0;
    Tick changed = 0;
};
template <class T> struct Resource final : ResourceBase {
    template <class... A> explicit Resource(std::in_place_t, A&&... a) : value(std::forward<A>(a)...) {}
    T value;
};

struct LocalBase {
    virtual ~LocalBase() = default;
};
template <class T> struct LocalValue final : LocalBase { T value{}; };

} // namespace detail

// What the scheduler keeps for one registered system, run condition or
// observer: its name, the tick of its previous run and its local values.
struct SystemState {
    std::string name;
    Tick last_run = 0;
    std::vector<std::unique_ptr<detail::LocalBase>> locals; // by type id
};

// ------------------------------------------------------------ queries

// Marks an optional component in a query: the item holds a pointer, null when
// the entity lacks it.
template <class T> struct Opt {};

namespace detail {
template <class T> struct QueryRef {
    using type = const T&;
    static constexpr bool required = true;
    using component = T;
};
template <class T> struct QueryRef<Opt<T>> {
    using type = const T*;
    static constexpr bool required = false;
    using component = T;
};
} // namespace detail

template <class... Cs> class Query;

// ------------------------------------------------------------ events

// Passed to an observer: the entity it observes, the entity the event was
// triggered on, and the event. Bubbling events go on to the ancestors until
// an observer calls `stop()`.
template <class E> struct Trigger {
    World& world;
    Entity entity;   // the entity whose observer runs now
    Entity original; // the entity the event was triggered on
    E& event;
    bool propagate = false;

    void stop() { propagate = false; }
};

// An event bubbles to ancestors when its type says `static constexpr bool bubbles = true`.
template <class E> constexpr bool event_bubbles() {
    if constexpr (requires { E::bubbles; })
        return E::bubbles;
    else
        return false;
}

// ------------------------------------------------------------ messages

// Typed message buffers. A message is readable during the frame it was sent
// in and the next one; every reader keeps its own cursor.
template <class M> struct Messages {
    struct Entry {
        std::uint64_t seq;
        M message;
    };
    std::vector<Entry> previous, current;
    std::uint64_t next_seq = 0;

    void send(M m) { current.push_back({next_seq++, std::move(m)}); }
    // Called once a frame: the older frame's messages go.
    void rotate() {
        previous = std::move(current);
        current.clear();
    }
};

// A reader's position in one message type. Keep it between runs (for
// example as a system local) so every message is seen once.
template <class M> struct MessageCursor {
    std::uint64_t next = 0;

    // Every message not read yet, oldest first; advances past all of them.
    std::vector<const M*> read(const World& w);
    // The next unread message or null; advances past that one only, so a
    // reader may stop part-way.
    const M* next_one(const World& w);
};

// ------------------------------------------------------------ commands

class World;
class Commands;

// Builder returned by `Commands::spawn` and `Commands::entity`.
class EntityCommands {
  public:
    EntityCommands(Commands& c, Entity e) : commands_(c), entity_(e) {}
    Entity id() const { return entity_; }
    template <class T> EntityCommands& insert(T value);
    template <class T> EntityCommands& remove();
    // Spawns a child with the given components, appended after the existing children.
    template <class... Cs> EntityCommands& with_child(Cs... comps);
    // Spawns a child and lets `build` add to it (its own children, observers).
    EntityCommands& with_child_built(const std::function<void(EntityCommands&)>& build);
    EntityCommands& set_parent(Entity parent);
    template <class E, class F> EntityCommands& observe(F fn, std::string name = "observer");
    void despawn();

  private:
    Commands& commands_;
    Entity entity_;
};

// Deferred changes to the world, applied after the system or observer that
// queued them. Spawned ids are reserved at once, so they can be used before
// the spawn is applied. A command whose entity is gone fails and goes to the
// error handler as kind "command".
class Commands {
  public:
    explicit Commands(World& w) : world_(w) {}
    template <class... Cs> EntityCommands spawn(Cs... comps);
    EntityCommands entity(Entity e) { return EntityCommands(*this, e); }
    void despawn(Entity e);
    template <class E> void trigger(Entity target, E event);
    template <class T> void insert_resource(T value);
    template <class T> void remove_resource();
    // Any other deferred change.
    void add(std::function<void(World&)> fn) { queue_.push_back(std::move(fn)); }

    bool empty() const { return queue_.empty(); }
    World& world() { return world_; }

  private:
    friend class World;
    World& world_;
    std::deque<std::function<void(World&)>> queue_;
};

// ------------------------------------------------------------ the world

class World {
  public:
    World();
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // ---- entities

    // Spawns an entity with the given components (added at the current tick).
    template <class... Cs> Entity spawn(Cs... comps) {
        Entity e = reserve();
        (insert<Cs>(e, std::move(comps)), ...);
        return e;
    }
    bool alive(Entity e) const;
    // Despawns the entity and its whole subtree, with their observers.
    // Returns false when the entity was already gone.
    bool despawn(Entity e);
    std::size_t entity_count() const { return alive_count_; }

    // ---- components

    template <class T> T& insert(Entity e, T value) {
        check_alive(e, "insert");
        auto& st = store<T>();
        if (const auto* old = st.find(e.index); !old || old->changed != tick_)
            st.note(e, tick_, st.dense.size() + 1);
        auto& cell = st.put(e.index, std::move(value), tick_);
        auto& types = records_[e.index].types;
        std::size_t id = detail::type_id<T>();
        if (std::find(types.begin(), types.end(), id) == types.end()) types.push_back(id);
        return cell.value;
    }
    template <class T> bool remove(Entity e) {
        if (!alive(e)) return false;
        auto* s = try_store<T>();
        if (!s || !s->find(e.index)) return false;
        s->erase(e.index);
        s->written = tick_;
        s->note(e, tick_, s->dense.size());
        auto& types = records_[e.index].types;
        std::erase(types, detail::type_id<T>());
        return true;
    }
    template <class T> bool has(Entity e) const { return cell<T>(e) != nullptr; }
    // Read access: never marks a change. Null when absent.
    template <class T> const T* get(Entity e) const {
        auto* c = cell<T>(e);
        return c ? &c->value : nullptr;
    }
    // Write access: marks the component changed. Null when absent.
    template <class T> T* get_mut(Entity e) {
        auto* c = cell<T>(e);
        if (!c) return nullptr;
        mark_changed<T>(e, *c);
        return &c->value;
    }
    // Writes the value only when it differs (or the component is absent),
    // so change filters fire only on real changes. True when it wrote.
    template <class T> bool set_if_neq(Entity e, const T& value) {
        if (auto* c = cell<T>(e)) {
            if (c->value == value) return false;
            c->value = value;
            mark_changed<T>(e, *c);
            return true;
        }
        insert<T>(e, value);
        return true;
    }
    // Whether any T was inserted, changed or removed since the running
    // system's previous run: a cheap test before looking at entities.
    template <class T> bool any_changed() const {
        auto* s = try_store<T>();
        return s && s->written > last_run_;
    }
    // Keeps a change log of T from now on, so `each_changed<T>` can name what
    // changed without looking at every entity.
    template <class T> void track_changes() {
        auto& s = store<T>();
        if (s.tracked) return;
        s.tracked = true;
        if (s.written != 0) s.log_floor = tick_; // what came before is not in the log
    }
    // Calls `f(entity)` for each entity whose T was inserted, changed or
    // removed (with `remove`) since the running system's previous run, some
    // possibly more than once; despawned entities are left out. False, having
    // called nothing, when T is not tracked or its log no longer reaches back
    // that far: then the caller looks at its entities itself.
    template <class T, class F> bool each_changed(F&& f) const {
        auto* s = try_store<T>();
        if (!s) return true;
        if (!s->tracked || s->log_floor > last_run_) return false;
        auto from =
            std::partition_point(s->log.begin(), s->log.end(),
                                 [&](const detail::StoreBase::Change& c) { return c.tick <= last_run_; });
        for (auto it = from; it != s->log.end(); ++it)
            if (alive(it->entity)) f(it->entity);
        return true;
    }
    // How many entities hold a T.
    template <class T> std::size_t component_count() const {
        auto* s = try_store<T>();
        return s ? s->dense.size() : 0;
    }
    // Against the running system's previous run: added or changed since.
    template <class T> bool added(Entity e) const {
        auto* c = cell<T>(e);
        return c && c->added > last_run_;
    }
    template <class T> bool changed(Entity e) const {
        auto* c = cell<T>(e);
        return c && c->changed > last_run_;
    }

    template <class... Cs> Query<Cs...> query() { return Query<Cs...>(*this); }

    // ---- hierarchy (ordered children: spawn order is reading and drawing order)

    // Makes `child` the last child of `parent`, leaving any previous parent.
    void set_parent(Entity child, Entity parent);
    // Detaches `child` from its parent, making it a root.
    void remove_parent(Entity child);
    Entity parent(Entity e) const;
    const std::vector<Entity>& children(Entity e) const;
    // The entities without a parent, in spawn order of their index reuse.
    std::vector<Entity> roots() const;
    // Raised on every spawn, despawn and parent change.
    Tick hierarchy_changed() const { return hierarchy_tick_; }

    // ---- resources

    // Inserts or overwrites.
    template <class T> T& insert_resource(T value) {
        auto& slot = resource_slot<T>();
        if (slot) {
            auto& r = static_cast<detail::Resource<T>&>(*slot);
            r.value = std::move(value);
            r.changed = tick_;
            return r.value;
        }
        slot = std::make_unique<detail::Resource<T>>(std::in_place, std::move(value));
        slot->added = slot->changed = tick_;
        return static_cast<detail::Resource<T>&>(*slot).value;
    }
    // Builds a resource in place (for types that cannot move), replacing any old one.
    template <class T, class... A> T& emplace_resource(A&&... args) {
        auto& slot = resource_slot<T>();
        slot.reset();
        slot = std::make_unique<detail::Resource<T>>(std::in_place, std::forward<A>(args)...);
        slot->added = slot->changed = tick_;
        return static_cast<detail::Resource<T>&>(*slot).value;
    }
    // Inserts only when absent; returns the resource either way.
    template <class T> T& init_resource(T value = T{}) {
        if (auto* r = try_res<T>()) return r->value;
        return insert_resource<T>(std::move(value));
    }
    template <class T> bool has_resource() const { return try_res<T>() != nullptr; }
    // Read access; throws when the resource is absent (a failing system).
    template <class T> const T& resource() const { return res_or_throw<T>().value; }
    // Write access; marks the resource changed.
    template <class T> T& resource_mut() {
        auto& r = res_or_throw<T>();
        r.changed = tick_;
        return r.value;
    }
    template <class T> const T* try_resource() const {
        auto* r = try_res<T>();
        return r ? &r->value : nullptr;
    }
    template <class T> T* try_resource_mut() {
        auto* r = try_res<T>();
        if (!r) return nullptr;
        r->changed = tick_;
        return &r->value;
    }
    template <class T> bool set_resource_if_neq(const T& value) {
        if (auto* r = try_res<T>()) {
            if (r->value == value) return false;
            r->value = value;
            r->changed = tick_;
            return true;
        }
        insert_resource<T>(value);
        return true;
    }
    template <class T> std::optional<T> remove_resource() {
        auto& slot = resource_slot<T>();
        if (!slot) return std::nullopt;
        std::optional<T> out(std::move(static_cast<detail::Resource<T>&>(*slot).value));
        slot.reset();
        return out;
    }
    template <class T> bool resource_added() const {
        auto* r = try_res<T>();
        return r && r->added > last_run_;
    }
    template <class T> bool resource_changed() const {
        auto* r = try_res<T>();
        return r && r->changed > last_run_;
    }

    // ---- messages

    template <class M> void send(M message) { init_resource<Messages<M>>().send(std::move(message)); }
    // Registers a message type so that it rotates every frame.
    template <class M> void add_messages() {
        if (has_resource<Messages<M>>()) return;
        init_resource<Messages<M>>();
        rotators_.push_back([](World& w) {
            if (auto* m = w.try_res<Messages<M>>()) m->value.rotate();
        });
    }
    // Called once a frame by the app: messages older than a frame go.
    void rotate_messages();

    // ---- commands

    // The deferred command queue of the running system or observer.
    Commands& commands() { return *commands_; }
    // Applies queued commands, including those they queue in turn.
    void flush();

    // ---- events and observers

    // Runs `fn` whenever E is triggered on `target` (or, for bubbling events,
    // on one of its descendants). Goes when the entity is despawned.
    template <class E>
    void observe(Entity target, std::function<void(Trigger<E>&)> fn, std::string name = "observer");
    // A global observer of E, run for `trigger_global`.
    template <class E>
    void observe_global(std::function<void(Trigger<E>&)> fn, std::string name = "observer");
    // Runs the observers of E at once: on the target, then up its ancestors
    // while the event bubbles and no observer stopped it.
    template <class E> void trigger(Entity target, E event);
    template <class E> void trigger_global(E event);

    // ---- scheduling support

    Tick tick() const { return tick_; }
    Tick last_run() const { return last_run_; }
    // Runs `fn` as the system/observer/condition `state`: its own change
    // horizon, its own locals and command queue, failures to the error handler.
    // Returns false when `fn` threw.
    bool run_as(SystemState& state, ErrorKind kind, const std::function<void(World&)>& fn);
    // The local value of type T of the running system (default-made first).
    template <class T> T& local() {
        if (!current_) throw std::logic_error("local used outside a system");
        auto& locals = current_->locals;
        std::size_t id = detail::type_id<T>();
        if (locals.size() <= id) locals.resize(id + 1);
        if (!locals[id]) locals[id] = std::make_unique<detail::LocalValue<T>>();
        return static_cast<detail::LocalValue<T>&>(*locals[id]).value;
    }
    // The name of the running system, or "" outside one.
    const std::string& current_name() const;
    void set_error_handler(ErrorHandler handler) { error_handler_ = std::move(handler); }
    void report_error(const std::string& message, ErrorKind kind, const std::string& name);

    // Reserves an id now; the entity is alive with no components.
    Entity reserve();

  private:
    template <class... Cs> friend class Query;
    template <class M> friend struct MessageCursor;

    struct Record {
        std::uint32_t generation = 0;
        bool alive = false;
        Entity parent;
        std::vector<Entity> children;
        std::vector<std::size_t> types; // component type ids held
    };
    struct ObserverEntry {
        std::size_t event_type;
        std::uint32_t generation;
        std::shared_ptr<SystemState> state;
        std::shared_ptr<std::function<void(void*)>> fn; // takes Trigger<E>*
    };

    void check_alive(Entity e, const char* what) const;

    template <class T> detail::Store<T>& store() {
        std::size_t id = detail::type_id<T>();
        if (stores_.size() <= id) stores_.resize(id + 1);
        if (!stores_[id]) stores_[id] = std::make_unique<detail::Store<T>>();
        return static_cast<detail::Store<T>&>(*stores_[id]);
    }
    template <class T> detail::Store<T>* try_store() const {
        std::size_t id = detail::type_id<T>();
        if (stores_.size() <= id || !stores_[id]) return nullptr;
        return static_cast<detail::Store<T>*>(stores_[id].get());
    }
    template <class T> void mark_changed(Entity e, typename detail::Store<T>::Cell& c) {
        auto* s = try_store<T>();
        if (c.changed != tick_) s->note(e, tick_, s->dense.size());
        c.changed = tick_;
        s->written = tick_;
    }
    template <class T> typename detail::Store<T>::Cell* cell(Entity e) const {
        if (!alive(e)) return nullptr;
        auto* s = try_store<T>();
        return s ? s->find(e.index) : nullptr;
    }
    template <class T> std::unique_ptr<detail::ResourceBase>& resource_slot() {
        std::size_t id = detail::type_id<T>();
        if (resources_.size() <= id) resources_.resize(id + 1);
        return resources_[id];
    }
    template <class T> detail::Resource<T>* try_res() const {
        std::size_t id = detail::type_id<T>();
        if (resources_.size() <= id || !resources_[id]) return nullptr;
        return static_cast<detail::Resource<T>*>(resources_[id].get());
    }
    template <class T> detail::Resource<T>& res_or_throw() const {
        auto* r = try_res<T>();
        if (!r) throw std::runtime_error(std::string("resource does not exist: ") + typeid(T).name());
        return *r;
    }
    // Runs the observers of one entity (or the global ones for UINT32_MAX).
    void run_observers(std::uint32_t index, std::size_t event_type, void* trigger);

    std::vector<Record> records_;
    std::vector<std::uint32_t> free_;
    std::size_t alive_count_ = 0;
    std::vector<std::unique_ptr<detail::StoreBase>> stores_;
    std::vector<std::unique_ptr<detail::ResourceBase>> resources_;
    std::vector<std::function<void(World&)>> rotators_;
    std::vector<std::vector<ObserverEntry>> observers_; // by entity index
    std::vector<ObserverEntry> global_observers_;
    Tick tick_ = 1;
    Tick last_run_ = 0;
    Tick hierarchy_tick_ = 0;
    SystemState* current_ = nullptr;
    ErrorKind current_kind_ = ErrorKind::System;
    Commands root_commands_{*this};
    Commands* commands_ = &root_commands_;
    ErrorHandler error_handler_;
};

// ------------------------------------------------------------ query

// A query over entities holding every required component, with optional
// components (`Opt<T>`) and with/without/added/changed filters. Iterating
// takes a snapshot, so the world may change inside the loop; components are
// read-only here (write through `World::get_mut` or `set_if_neq`).
template <class... Cs> class Query {
  public:
    using Item = std::tuple<Entity, typename detail::QueryRef<Cs>::type...>;

    explicit Query(World& w) : world_(&w) {}

    template <class T> Query& with() & {
        filters_.push_back([](const World& w, Entity e) { return w.has<T>(e); });
        sizes_.push_back([](const World& w) { return store_size<T>(w); });
        return *this;
    }
    template <class T> Query& without() & {
        filters_.push_back([](const World& w, Entity e) { return !w.has<T>(e); });
        return *this;
    }
    template <class T> Query& added() & {
        filters_.push_back([](const World& w, Entity e) { return w.added<T>(e); });
        sizes_.push_back([](const World& w) { return store_size<T>(w); });
        return *this;
    }
    template <class T> Query& changed() & {
        filters_.push_back([](const World& w, Entity e) { return w.changed<T>(e); });
        sizes_.push_back([](const World& w) { return store_size<T>(w); });
        return *this;
    }

    // On a temporary query the filters return the query itself by value, so
    // `for (auto [e, a] : world.query<A>().with<B>())` holds no dangling reference.
    template <class T> Query with() && { return std::move(with<T>()); }
    template <class T> Query without() && { return std::move(without<T>()); }
    template <class T> Query added() && { return std::move(added<T>()); }
    template <class T> Query changed() && { return std::move(changed<T>()); }

    // The matching entities, in the order of the smallest store.
    std::vector<Entity> entities() const {
        std::vector<Entity> out;
        const std::vector<std::uint32_t>* base = smallest();
        if (!base) return out;
        std::vector<std::uint32_t> indices = *base;
        for (std::uint32_t i : indices) {
            Entity e{i, world_->records_[i].generation};
            if (matches(e)) out.push_back(e);
        }
        return out;
    }
    std::vector<Item> items() const {
        std::vector<Item> out;
        for (Entity e : entities())
            out.emplace_back(e, fetch<Cs>(e)...);
        return out;
    }
    // Calls f(entity, components...) for every match.
    template <class F> void each(F&& f) const {
        for (Entity e : entities())
            if (matches(e)) f(e, fetch<Cs>(e)...);
    }
    std::size_t count() const { return entities().size(); }
    bool empty() const { return entities().empty(); }
    // The only match, or nothing when there are none or several.
    std::optional<Item> single() const {
        auto all = entities();
        if (all.size() != 1) return std::nullopt;
        return Item(all[0], fetch<Cs>(all[0])...);
    }

    auto begin() {
        snapshot_ = items();
        return snapshot_.begin();
    }
    auto end() { return snapshot_.end(); }

  private:
    template <class T> static std::size_t store_size(const World& w) {
        auto* s = w.try_store<T>();
        return s ? s->dense.size() : 0;
    }
    template <class T> static const std::vector<std::uint32_t>* store_dense(const World& w) {
        static const std::vector<std::uint32_t> none;
        auto* s = w.try_store<T>();
        return s ? &s->dense : &none;
    }
    const std::vector<std::uint32_t>* smallest() const {
        const std::vector<std::uint32_t>* best = nullptr;
        auto consider = [&](const std::vector<std::uint32_t>* d) {
            if (!best || d->size() < best->size()) best = d;
        };
        (
            [&] {
                if constexpr (detail::QueryRef<Cs>::required)
                    consider(store_dense<typename detail::QueryRef<Cs>::component>(*world_));
            }(),
            ...);
        if (!best) {
            // Only optional components and filters: every live entity.
            all_.clear();
            for (std::uint32_t i = 0; i < world_->records_.size(); ++i)
                if (world_->records_[i].alive) all_.push_back(i);
            best = &all_;
        }
        return best;
    }
    bool matches(Entity e) const {
        if (!world_->alive(e)) return false;
        bool ok = true;
        (
            [&] {
                if constexpr (detail::QueryRef<Cs>::required)
                    ok = ok && world_->has<typename detail::QueryRef<Cs>::component>(e);
            }(),
            ...);
        if (!ok) return false;
        for (auto& f : filters_)
            if (!f(*world_, e)) return false;
        return true;
    }
    template <class C> typename detail::QueryRef<C>::type fetch(Entity e) const {
        if constexpr (detail::QueryRef<C>::required)
            return *world_->get<typename detail::QueryRef<C>::component>(e);
        else
            return world_->get<typename detail::QueryRef<C>::component>(e);
    }

    World* world_;
    std::vector<std::function<bool(const World&, Entity)>> filters_;
    std::vector<std::function<std::size_t(const World&)>> sizes_;
    mutable std::vector<std::uint32_t> all_;
    std::vector<Item> snapshot_;
};

// ------------------------------------------------------------ template bodies

template <class E> void World::observe(Entity target, std::function<void(Trigger<E>&)> fn, std::string name) {
    check_alive(target, "observe");
    if (observers_.size() <= target.index) observers_.resize(target.index + 1);
    auto state = std::make_shared<SystemState>();
    state->name = std::move(name);
    state->last_run = tick_;
    observers_[target.index].push_back(
        ObserverEntry{detail::type_id<E>(), target.generation, std::move(state),
                      std::make_shared<std::function<void(void*)>>(
                          [fn = std::move(fn)](void* t) { fn(*static_cast<Trigger<E>*>(t)); })});
}

template <class E> void World::observe_global(std::function<void(Trigger<E>&)> fn, std::string name) {
    auto state = std::make_shared<SystemState>();
    state->name = std::move(name);
    state->last_run = tick_;
    global_observers_.push_back(
        ObserverEntry{detail::type_id<E>(), 0, std::move(state),
                      std::make_shared<std::function<void(void*)>>(
                          [fn = std::move(fn)](void* t) { fn(*static_cast<Trigger<E>*>(t)); })});
}

template <class E> void World::trigger(Entity target, E event) {
    Trigger<E> t{*this, target, target, event, event_bubbles<E>()};
    Entity at = target;
    while (alive(at)) {
        t.entity = at;
        run_observers(at.index, detail::type_id<E>(), &t);
        if (!t.propagate) break;
        at = parent(at);
    }
}

template <class E> void World::trigger_global(E event) {
    Trigger<E> t{*this, NO_ENTITY, NO_ENTITY, event, false};
    run_observers(UINT32_MAX, detail::type_id<E>(), &t);
}

template <class M> std::vector<const M*> MessageCursor<M>::read(const World& w) {
    std::vector<const M*> out;
    auto* m = w.try_resource<Messages<M>>();
    if (!m) return out;
    for (auto* list : {&m->previous, &m->current})
        for (auto& entry : *list)
            if (entry.seq >= next) {
                out.push_back(&entry.message);
                next = entry.seq + 1;
            }
    return out;
}

template <class M> const M* MessageCursor<M>::next_one(const World& w) {
    auto* m = w.try_resource<Messages<M>>();
    if (!m) return nullptr;
    for (auto* list : {&m->previous, &m->current})
        for (auto& entry : *list)
            if (entry.seq >= next) {
                next = entry.seq + 1;
                return &entry.message;
            }
    return nullptr;
}

template <class... Cs> EntityCommands Commands::spawn(Cs... comps) {
    Entity e = world_.reserve();
    if constexpr (sizeof...(Cs) > 0) {
        add([e, tup = std::make_tuple(std::move(comps)...)](World& w) mutable {
            std::apply([&](auto&... c) { (w.insert(e, std::move(c)), ...); }, tup);
        });
    }
    return EntityCommands(*this, e);
}

template <class E> void Commands::trigger(Entity target, E event) {
    add([target, ev = std::move(event)](World& w) mutable {
        if (!w.alive(target))
            throw std::runtime_error("trigger on an entity that does not exist: " + to_string(target));
        w.trigger(target, std::move(ev));
    });
}

template <class T> void Commands::insert_resource(T value) {
    add([v = std::move(value)](World& w) mutable { w.insert_resource(std::move(v)); });
}

template <class T> void Commands::remove_resource() {
    add([](World& w) { w.remove_resource<T>(); });
}

template <class T> EntityCommands& EntityCommands::insert(T value) {
    Entity e = entity_;
    commands_.add([e, v = std::move(value)](World& w) mutable {
        if (!w.alive(e)) throw std::runtime_error("insert on an entity that does not exist: " + to_string(e));
        w.insert(e, std::move(v));
    });
    return *this;
}

template <class T> EntityCommands& EntityCommands::remove() {
    Entity e = entity_;
    commands_.add([e](World& w) {
        if (!w.alive(e)) throw std::runtime_error("remove on an entity that does not exist: " + to_string(e));
        w.remove<T>(e);
    });
    return *this;
}

template <class... Cs> EntityCommands& EntityCommands::with_child(Cs... comps) {
    EntityCommands child = commands_.spawn(std::move(comps)...);
    child.set_parent(entity_);
    return *this;
}

template <class E, class F> EntityCommands& EntityCommands::observe(F fn, std::string name) {
    Entity e = entity_;
    commands_.add(
        [e, f = std::function<void(Trigger<E>&)>(std::move(fn)), n = std::move(name)](World& w) mutable {
            if (!w.alive(e))
                throw std::runtime_error("observe on an entity that does not exist: " + to_string(e));
            w.observe<E>(e, std::move(f), std::move(n));
        });
    return *this;
}

} // namespace engine

template <> struct std::hash<engine::Entity> {
    std::size_t operator()(engine::Entity e) const noexcept {
        return std::hash<std::uint64_t>{}((std::uint64_t(e.generation) << 32) | e.index);
    }
};
