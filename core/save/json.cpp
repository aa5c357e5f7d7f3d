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
            note_repeated(k);
            found->second = nullptr; // the later value replaces the earlier one
            target_ = &found->second;
        } else {
            target_ = &members.emplace(k, nullptr).first->second;
        }
        keys_.back() = std::move(k);
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
        if (error_.empty()) error_ = ex.what();
        return false;
    }

    json& root() { return root_; }
    std::vector<std::string>& repeated() { return repeated_; }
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
        keys_.emplace_back();
        return true;
    }

    bool close_container() {
        open_.pop_back();
        keys_.pop_back();
        return true;
    }

    // Records the JSON pointer of a member of the innermost object given a second time.
    void note_repeated(std::string_view k) {
        std::string pointer;
        for (std::size_t i = 0; i + 1 < open_.size(); ++i) {
            if (open_[i]->is_array())
                append_token(pointer, std::to_string(open_[i]->size() - 1));
            else
                append_token(pointer, keys_[i]);
        }
        append_token(pointer, k);
        if (std::find(repeated_.begin(), repeated_.end(), pointer) == repeated_.end())
            repeated_.push_back(std::move(pointer));
    }

    std::size_t max_depth_;
    json root_;
    std::vector<json*> open_;
    std::vector<std::string> keys_; // per open container: its current key (empty for arrays)
    json* target_ = nullptr;        // the value slot of the current key of the innermost object
    std::vector<std::string> repeated_;
    std::string error_;
};

bool is_json_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

} // namespace

bool Parsed::repeats(std::string_view pointer) const {
    return std::find(repeated.begin(), repeated.end(), pointer) != repeated.end();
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
        return Parsed{std::move(sax.root()), std::move(sax.repeated())};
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
