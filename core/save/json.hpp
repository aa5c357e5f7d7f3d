// The one strict JSON reader and the one compact writer that every data file of the collection uses.
// The reader sees what a plain DOM parse silently drops (repeated keys, the exact kind of each number)
// and refuses what no data file may hold; the writer emits the form the files are compared in.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace core::save {

// Deepest nesting of arrays and objects a data file may have: a document with this many levels reads,
// one more is refused. The outermost array or object is level 1; a lone scalar is level 0.
inline constexpr std::size_t MAX_JSON_DEPTH = 128;

// Where a strictly read document gave object members more than once. Each repeat is a node in a tree of
// positions (a position is the document, or a member or element inside it), built only along the paths
// that lead to a repeat, so recording costs one step per key the parser met, whatever the nesting or
// the length of the keys around it.
class RepeatTree {
  public:
    // A position in the document; a position with nothing repeated at or below it is the empty place.
    class Place {
      public:
        // The empty place: nothing repeated at or below it.
        Place() = default;
        // The member with this key, or the element with this decimal index, of the value here.
        Place at(std::string_view token) const;
        // This member was given more than once.
        bool repeated() const;
        // Some member strictly inside the value here was given more than once.
        bool inside() const;
        // Some member of the object here (one level down) was given more than once.
        bool member_repeated() const;

      private:
        friend class RepeatTree;
        Place(const RepeatTree* tree, std::uint32_t node) : tree_(tree), node_(node) {}
        const RepeatTree* tree_ = nullptr;
        std::uint32_t node_ = 0;
    };

    static constexpr std::uint32_t NONE = 0xFFFFFFFF;

    RepeatTree();
    // The position of the whole document.
    Place root() const { return Place(this, 0); }
    // The position at a JSON pointer (RFC 6901, such as "/version" or "/players/guest").
    Place at_pointer(std::string_view pointer) const;
    // The JSON pointers of the members given more than once, each once, in the order their first
    // repetition was met (built on demand, for reports and tests).
    std::vector<std::string> pointers() const;
    bool empty() const { return order_.empty(); }

    // Building, used by the reader: the child position of `parent` for a token, made when missing.
    std::uint32_t child(std::uint32_t parent, std::string_view token);
    // Marks a position as a member given more than once.
    void mark(std::uint32_t node);

  private:
    struct Node {
        std::uint32_t parent;
        std::string token;
        std::uint64_t hash = 0; // of (parent, token)
        bool repeated = false;
        bool inside = false;          // a repeat strictly below
        bool member_repeated = false; // a repeat one level below
    };
    static std::uint64_t hash_of(std::uint32_t parent, std::string_view token);
    std::uint32_t find(std::uint32_t parent, std::string_view token, std::uint64_t hash) const;

    std::vector<Node> nodes_;
    // (parent, token) -> node: open addressing, at most half full; each slot holds the node id (NONE:
    // free) and the low half of its hash, so a probe rarely touches a node that is not the one sought.
    struct Slot {
        std::uint32_t id;
        std::uint32_t hash;
    };
    std::vector<Slot> slots_;
    void insert(std::uint32_t id);
    std::vector<std::uint32_t> order_;
};

// A document read by parse_strict.
struct Parsed {
    // The value. Numbers keep the kind they were written in: an integer without a sign is unsigned
    // (is_number_unsigned), an integer with a minus sign is signed (is_number_integer and not unsigned;
    // "-0" included), anything with a fraction or an exponent is a float ("1.0" is a float). An integer
    // too large for 64 bits reads as a float. A member given twice keeps its last value.
    nlohmann::json value;
    // The object members that were given more than once. The caller decides which repetitions damage
    // its file.
    RepeatTree repeats_tree;

    // Whether the member at this JSON pointer was given more than once.
    bool repeats(std::string_view pointer) const { return repeats_tree.at_pointer(pointer).repeated(); }
    // Whether some member strictly inside the value at this JSON pointer was given more than once.
    bool repeats_within(std::string_view pointer) const { return repeats_tree.at_pointer(pointer).inside(); }
    // The JSON pointers of the repeated members, in the order their first repetition was met.
    std::vector<std::string> repeated() const { return repeats_tree.pointers(); }
};

// Parses one JSON document strictly: the bytes must be exactly one JSON value with only white space
// (space, tab, line feed, carriage return) around it. Refused with a message: empty or white-space-only
// input, a leading byte order mark, a NUL byte anywhere, anything after the value, invalid UTF-8 in a string,
// a number out of the range of a double, nesting deeper than `max_depth`, and every syntax error. Never
// recurses on the input, so deep nesting cannot exhaust the stack; never throws.
std::expected<Parsed, std::string> parse_strict(std::string_view bytes,
                                                std::size_t max_depth = MAX_JSON_DEPTH);

// Writes a value as compact JSON: no white space between tokens and no line break at the end. Objects'
// members come in ascending byte order of their keys: nlohmann::json keeps them in a std::map ordered by
// std::string's operator<, which compares as unsigned bytes (so "-7" < "12" < "7" < "guest" < "z" <
// "é"). Strings are written as UTF-8 with '"', '\\' and control characters escaped; floats in the
// shortest form that reads back to the same double (a whole float keeps ".0"); NaN and infinities as
// null. Fails with the writer's message only for a string that is not valid UTF-8.
std::expected<std::string, std::string> to_compact(const nlohmann::json& value);

// A JSON integer that fits T: parsed or built, signed or unsigned ("-0" is 0), never a float (not even
// 1.0), a boolean or a text. The one way every record reads its integer fields.
template <class T> std::optional<T> json_integer(const nlohmann::json& v) {
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (std::in_range<T>(u)) return static_cast<T>(u);
    } else if (v.is_number_integer()) {
        const auto i = v.get<std::int64_t>();
        if (std::in_range<T>(i)) return static_cast<T>(i);
    }
    return std::nullopt;
}

// One reference token of a JSON pointer (RFC 6901): "~" as "~0", "/" as "~1".
std::string pointer_token(std::string_view key);

// The version a parsed document declares when it is newer than `mine` (see save::newer_version, which
// is this over parse_strict of the bytes): the object member "version", an unsigned integer > mine.
std::optional<std::uint64_t> newer_version_of_document(const nlohmann::json& document, std::uint64_t mine);
// Only a JSON value takes this form: text (which would also convert to a JSON value) always means bytes.
template <std::same_as<nlohmann::json> J>
std::optional<std::uint64_t> newer_version(const J& document, std::uint64_t mine) {
    return newer_version_of_document(document, mine);
}

} // namespace core::save
