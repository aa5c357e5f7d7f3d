// The strict JSON reader, a SAX handler over nlohmann-json's parser that builds the value itself so that
// it sees repeated keys and can stop at the nesting limit, and the compact writer.
#include "core/save/json.hpp"

#include <algorithm>
#include <exception>
#include <utility>

namespace core::save {

std::string pointer_token(std::string_view key) {
    std::string out;
    for (char c : key) {
        if (c == '~')
            out += "~0";
        else if (c == '/')
            out += "~1";
        else
            out += c;
    }
    return out;
}

namespace {

using json = nlohmann::json;

void append_token(std::string& out, std::string_view token) {
    out += '/';
    out += pointer_token(token);
}

// Builds the document value by value. Invariant: `open` holds the chain of arrays and objects that are
// open, outermost first; each is the last element of the array above it or the value of the current
// key of the object above it, so none of them moves while it is open (only the innermost grows).
// `places` holds, per open container, its node in the repeat tree, made only once a repeat inside it
// needs it; the position of an open container cannot change while it is open, so the node made once
// serves every later repeat in it.
class StrictSax {
  public:
    explicit StrictSax(std::size_t max_depth) : max_depth_(max_depth) {}

    bool null() { return put(json(nullptr)) != nullptr; }
    bool boolean(bool v) { return put(json(v)) != nullptr; }
    bool number_integer(json::number_integer_t v) { return put(json(v)) != nullptr; }
    bool number_unsigned(json::number_unsigned_t v) { return put(json(v)) != nullptr; }
    bool number_float(json::number_float_t v, const std::string&) { return put(json(v)) != nullptr; }
    bool string(std::string& v) { return put(json(std::move(v))) != nullptr; }
    bool binary(json::binary_t& v) { return put(json::binary(std::move(v))) != nullptr; }

    bool start_object(std::size_t) { return open_container(json::object()); }
    bool start_array(std::size_t) { return open_container(json::array()); }
    bool end_object() { return close_container(); }
    bool end_array() { return close_container(); }

    bool key(std::string& k) {
        json& object = *open_.back();
        auto& members = *object.get_ptr<json::object_t*>();
        auto found = members.find(k);
        if (found != members.end()) {
            repeats_.mark(repeats_.child(place_of(open_.size() - 1), k));
            found->second = nullptr; // the later value replaces the earlier one
        } else {
            found = members.emplace(std::move(k), nullptr).first;
        }
        target_ = &found->second;
        keys_.back() = &found->first; // a map's keys stay put while the member lives
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
        if (error_.empty()) error_ = ex.what();
        return false;
    }

    json& root() { return root_; }
    RepeatTree& repeats() { return repeats_; }
    const std::string& error() const { return error_; }

  private:
    // Places a finished value where the parser is: the root, the end of the innermost array, or the
    // current key of the innermost object. Returns where it went.
    json* put(json&& v) {
        if (open_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        json& inner = *open_.back();
        if (inner.is_array()) {
            inner.push_back(std::move(v));
            return &inner.back();
        }
        *target_ = std::move(v);
        return target_;
    }

    bool open_container(json&& empty) {
        if (open_.size() >= max_depth_) {
            error_ = "nesting deeper than " + std::to_string(max_depth_) + " levels";
            return false;
        }
        json* at = put(std::move(empty));
        open_.push_back(at);
        keys_.push_back(nullptr);
        places_.push_back(open_.size() == 1 ? 0 : RepeatTree::NONE);
        return true;
    }

    bool close_container() {
        open_.pop_back();
        keys_.pop_back();
        places_.pop_back();
        return true;
    }

    // The repeat-tree node of the open container at `level`, made (with those above it) when missing.
    std::uint32_t place_of(std::size_t level) {
        std::size_t known = level;
        while (places_[known] == RepeatTree::NONE)
            --known; // level 0, the outermost container, is always known
        for (std::size_t i = known + 1; i <= level; ++i) {
            const json& parent = *open_[i - 1];
            if (parent.is_array())
                places_[i] = repeats_.child(places_[i - 1], std::to_string(parent.size() - 1));
            else
                places_[i] = repeats_.child(places_[i - 1], *keys_[i - 1]);
        }
        return places_[level];
    }

    std::size_t max_depth_;
    json root_;
    std::vector<json*> open_;
    std::vector<const std::string*> keys_; // per open container: its current key (null for arrays)
    std::vector<std::uint32_t> places_;    // per open container: its repeat-tree node, or NONE
    json* target_ = nullptr;               // the value slot of the current key of the innermost object
    RepeatTree repeats_;
    std::string error_;
};

bool is_json_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

} // namespace

std::uint64_t RepeatTree::hash_of(std::uint32_t parent, std::string_view token) {
    std::uint64_t h = 0xCBF29CE484222325ull ^ parent; // FNV-1a over the parent and the token
    for (unsigned char c : token)
        h = (h ^ c) * 0x100000001B3ull;
    return (h ^ (h >> 29)) * 0xBF58476D1CE4E5B9ull;
}

RepeatTree::RepeatTree() {
    nodes_.push_back(Node{NONE, {}});
    slots_.assign(16, Slot{NONE, 0});
}

std::uint32_t RepeatTree::find(std::uint32_t parent, std::string_view token, std::uint64_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    const auto low = static_cast<std::uint32_t>(hash);
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& slot = slots_[i];
        if (slot.id == NONE) return NONE;
        if (slot.hash != low) continue;
        const Node& n = nodes_[slot.id];
        if (n.parent == parent && n.token == token) return slot.id;
    }
}

void RepeatTree::insert(std::uint32_t id) {
    const std::size_t mask = slots_.size() - 1;
    const std::uint64_t hash = nodes_[id].hash;
    std::size_t i = hash & mask;
    while (slots_[i].id != NONE)
        i = (i + 1) & mask;
    slots_[i] = Slot{id, static_cast<std::uint32_t>(hash)};
}

std::uint32_t RepeatTree::child(std::uint32_t parent, std::string_view token) {
    const std::uint64_t hash = hash_of(parent, token);
    if (std::uint32_t known = find(parent, token, hash); known != NONE) return known;
    auto id = static_cast<std::uint32_t>(nodes_.size());
    nodes_.push_back(Node{parent, std::string(token), hash});
    if (nodes_.size() * 2 > slots_.size()) {
        slots_.assign(slots_.size() * 2, Slot{NONE, 0});
        for (std::uint32_t known = 1; known < nodes_.size(); ++known)
            insert(known);
    } else {
        insert(id);
    }
    return id;
}

void RepeatTree::mark(std::uint32_t node) {
    Node& n = nodes_[node];
    if (n.repeated) return;
    n.repeated = true;
    order_.push_back(node);
    if (n.parent == NONE) return;
    nodes_[n.parent].member_repeated = true;
    // Each node's flag is set once, so the walks up cost no more than the nodes made.
    for (std::uint32_t up = n.parent; up != NONE && !nodes_[up].inside; up = nodes_[up].parent)
        nodes_[up].inside = true;
}

RepeatTree::Place RepeatTree::Place::at(std::string_view token) const {
    if (!tree_ || node_ == NONE) return *this;
    return Place(tree_, tree_->find(node_, token, hash_of(node_, token)));
}

bool RepeatTree::Place::repeated() const {
    return tree_ && node_ != NONE && tree_->nodes_[node_].repeated;
}

bool RepeatTree::Place::inside() const {
    return tree_ && node_ != NONE && tree_->nodes_[node_].inside;
}

bool RepeatTree::Place::member_repeated() const {
    return tree_ && node_ != NONE && tree_->nodes_[node_].member_repeated;
}

RepeatTree::Place RepeatTree::at_pointer(std::string_view pointer) const {
    Place place = root();
    if (pointer.empty()) return place;
    if (pointer.front() != '/') return Place(this, NONE);
    pointer.remove_prefix(1);
    for (;;) {
        std::size_t end = pointer.find('/');
        std::string_view raw = pointer.substr(0, end);
        std::string token;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '~' && i + 1 < raw.size() && (raw[i + 1] == '0' || raw[i + 1] == '1')) {
                token += raw[i + 1] == '0' ? '~' : '/';
                ++i;
            } else {
                token += raw[i];
            }
        }
        place = place.at(token);
        if (end == std::string_view::npos) return place;
        pointer.remove_prefix(end + 1);
    }
}

std::vector<std::string> RepeatTree::pointers() const {
    std::vector<std::string> out;
    out.reserve(order_.size());
    for (std::uint32_t node : order_) {
        std::vector<const std::string*> tokens;
        for (std::uint32_t at = node; at != 0; at = nodes_[at].parent)
            tokens.push_back(&nodes_[at].token);
        std::string pointer;
        for (auto it = tokens.rbegin(); it != tokens.rend(); ++it)
            append_token(pointer, **it);
        out.push_back(std::move(pointer));
    }
    return out;
}

std::expected<Parsed, std::string> parse_strict(std::string_view bytes, std::size_t max_depth) {
    if (bytes.empty()) return std::unexpected(std::string("empty input"));
    if (bytes.starts_with("\xEF\xBB\xBF"))
        return std::unexpected(std::string("byte order mark before the document"));
    if (std::all_of(bytes.begin(), bytes.end(), is_json_space))
        return std::unexpected(std::string("only white space"));
    // The parser takes a NUL byte for the end of the input; no JSON text holds one raw.
    if (bytes.find('\0') != std::string_view::npos)
        return std::unexpected(std::string("NUL byte in the document"));
    try {
        StrictSax sax(max_depth);
        bool ok = json::sax_parse(bytes.begin(), bytes.end(), &sax, json::input_format_t::json,
                                  /*strict=*/true, /*ignore_comments=*/false);
        if (!ok) return std::unexpected(sax.error().empty() ? std::string("not JSON") : sax.error());
        return Parsed{std::move(sax.root()), std::move(sax.repeats())};
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

std::expected<std::string, std::string> to_compact(const json& value) {
    try {
        return value.dump(-1, ' ', /*ensure_ascii=*/false, json::error_handler_t::strict);
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

std::optional<std::uint64_t> newer_version_of_document(const json& document, std::uint64_t mine) {
    if (!document.is_object()) return std::nullopt;
    auto found = document.find("version");
    if (found == document.end() || !found->is_number_unsigned()) return std::nullopt;
    auto version = found->get<std::uint64_t>();
    if (version > mine) return version;
    return std::nullopt;
}

} // namespace core::save
