// The one field reader of the collection's records: the members of a JSON object by key, each given
// only when it is present with the wanted type, and whether the strict reader met it more than once.
// Every record's from_json and every per-player entry reads its members through it.
#pragma once

#include "core/save/json.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace core::save {

class Fields {
  public:
    // The members of `value`; a value that is not an object has none. `place` is where the value sits in
    // a strictly read document (the empty place: no repeats known).
    explicit Fields(const nlohmann::json& value, RepeatTree::Place place = {})
        : object_(value.is_object() ? &value : nullptr), place_(place) {}

    // The value is an object.
    bool is_object() const { return object_ != nullptr; }
    // The member's value, or null when it is absent.
    const nlohmann::json* find(std::string_view key) const {
        if (!object_) return nullptr;
        auto it = object_->find(key);
        return it == object_->end() ? nullptr : &*it;
    }
    bool has(std::string_view key) const { return find(key) != nullptr; }
    // The member was given more than once (the value holds the last).
    bool repeated(std::string_view key) const { return place_.at(key).repeated(); }
    // Some member of this object was given more than once.
    bool member_repeated() const { return place_.member_repeated(); }
    // Where the member's value sits, for reading it as a record of its own.
    Fields at(std::string_view key) const {
        const nlohmann::json* v = find(key);
        return v ? Fields(*v, place_.at(key)) : Fields();
    }

    // A JSON integer that fits T (see json_integer).
    template <class T> std::optional<T> integer(std::string_view key) const {
        const nlohmann::json* v = find(key);
        return v ? json_integer<T>(*v) : std::nullopt;
    }
    // Any JSON number, as a double.
    std::optional<double> number(std::string_view key) const {
        const nlohmann::json* v = find(key);
        if (!v || !v->is_number()) return std::nullopt;
        return v->get<double>();
    }
    // A text member, or null.
    const std::string* text(std::string_view key) const {
        const nlohmann::json* v = find(key);
        return v && v->is_string() ? v->get_ptr<const std::string*>() : nullptr;
    }
    // A boolean member.
    std::optional<bool> flag(std::string_view key) const {
        const nlohmann::json* v = find(key);
        if (!v || !v->is_boolean()) return std::nullopt;
        return v->get<bool>();
    }
    // An array member, or null.
    const nlohmann::json* array(std::string_view key) const {
        const nlohmann::json* v = find(key);
        return v && v->is_array() ? v : nullptr;
    }

    // Reads a required member into `out` by the type of `out`: a boolean for bool, any number for
    // double, a text for std::string, otherwise an integer that fits. False, with `out` unchanged,
    // when the member is absent or of another type.
    template <class T> bool read(std::string_view key, T& out) const {
        if constexpr (std::is_same_v<T, std::string>) {
            const std::string* v = text(key);
            if (v) out = *v;
            return v != nullptr;
        } else {
            std::optional<T> v;
            if constexpr (std::is_same_v<T, bool>)
                v = flag(key);
            else if constexpr (std::is_same_v<T, double>)
                v = number(key);
            else
                v = integer<T>(key);
            if (v) out = *v;
            return v.has_value();
        }
    }

    // Reads an optional member as read() does: true when it is absent (`out` unchanged) or read.
    template <class T> bool read_optional(std::string_view key, T& out) const {
        return !has(key) || read(key, out);
    }

  private:
    Fields() = default;
    const nlohmann::json* object_ = nullptr;
    RepeatTree::Place place_;
};

} // namespace core::save
