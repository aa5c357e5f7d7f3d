// The strict JSON reader and the compact writer shared by every data file.
#include "core/save/fields.hpp"
#include "core/save/json.hpp"

#include <gtest/gtest.h>
#include <string>

namespace {

using core::save::parse_strict;
using core::save::to_compact;
using nlohmann::json;

// Every bracket opened is closed, so the text is well formed at any depth and only the depth limit
// can refuse it. nested_arrays(2) gives "[[]]".
std::string nested_arrays(std::size_t levels) {
    return std::string(levels, '[') + std::string(levels, ']');
}

// The innermost value is the number 1, so nested_objects(2) gives {"a":{"a":1}}. The scalar adds
// no level of its own: 128 objects around it are still accepted below.
std::string nested_objects(std::size_t levels) {
    std::string s;
    for (std::size_t i = 0; i < levels; ++i)
        s += "{\"a\":";
    s += "1";
    s += std::string(levels, '}');
    return s;
}

TEST(StrictJson, AcceptsOrRefusesEachInput) {
    struct Case {
        const char* name;
        std::string input;
        bool ok;
    };
    // The depth rows stand on both sides of the default limit, for arrays and objects alike, and
    // the million open brackets must come back as a refusal instead of exhausting the stack. The
    // two NUL rows pass a length of 4, because a std::string built from the literal alone would
    // end at the NUL and the bytes after it would go untested.
    const Case cases[] = {
        {"empty", "", false},
        {"white space only", " \t\r\n ", false},
        {"byte order mark", "\xEF\xBB\xBF{}", false},
        {"trailing garbage", "{} x", false},
        {"two documents", "{}{}", false},
        {"trailing white space", " {\"a\":1} \n", true},
        {"comment", "{} // no", false},
        {"invalid utf-8 in a string", "\"\xFF\xFE\"", false},
        {"overlong utf-8", "\"\xC0\xAF\"", false},
        {"lone surrogate escape", "\"\\ud800\"", false},
        {"number beyond double", "1e400", false},
        {"huge integer becomes float", "18446744073709551616", true},
        {"single quotes", "{'a':1}", false},
        {"trailing comma", "[1,]", false},
        {"nan literal", "NaN", false},
        {"scalar document", "-3", true},
        {"128 levels of arrays", nested_arrays(128), true},
        {"129 levels of arrays", nested_arrays(129), false},
        {"128 levels of objects", nested_objects(128), true},
        {"129 levels of objects", nested_objects(129), false},
        {"a million open brackets", std::string(1'000'000, '['), false},
        {"nul byte after the document", std::string("{}\0x", 4), false},
        {"nul byte in a string", std::string("\"a\0\"", 4), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_strict(c.input).has_value(), c.ok) << c.name;
}

TEST(StrictJson, ExplainsWhyInputIsRefused) {
    EXPECT_EQ(parse_strict("").error(), "empty input");
    EXPECT_EQ(parse_strict("  ").error(), "only white space");
    EXPECT_EQ(parse_strict("\xEF\xBB\xBF{}").error(), "byte order mark before the document");
    EXPECT_EQ(parse_strict(nested_arrays(129)).error(), "nesting deeper than 128 levels");
    // Only the words "parse error" are looked for, so the rest of the message may change freely.
    EXPECT_NE(parse_strict("{} x").error().find("parse error"), std::string::npos);
    // The second argument replaces the default limit, so the 129 levels refused above pass under a
    // limit of 130.
    EXPECT_TRUE(parse_strict(nested_arrays(129), 130).has_value());
}

TEST(StrictJson, KeepsTheKindOfEachNumberAsWritten) {
    // "max" is the largest std::uint64_t and "min" the smallest std::int64_t. A detour through
    // double would round "max" up to 18446744073709551616, so these two show that integers stay
    // exact.
    auto p = parse_strict(
        R"({"u":1,"i":-1,"f":1.0,"e":1e2,"z":-0,"max":18446744073709551615,"min":-9223372036854775808})");
    ASSERT_TRUE(p);
    const json& v = p->value;
    EXPECT_TRUE(v["u"].is_number_unsigned());
    // In nlohmann::json is_number_integer() is true for unsigned numbers too, so the second check
    // is what proves the signed kind.
    EXPECT_TRUE(v["i"].is_number_integer() && !v["i"].is_number_unsigned());
    EXPECT_TRUE(v["f"].is_number_float());
    EXPECT_TRUE(v["e"].is_number_float());
    // The minus sign decides the kind, not the value: -0 is zero and still a signed integer.
    EXPECT_TRUE(v["z"].is_number_integer() && !v["z"].is_number_unsigned());
    EXPECT_EQ(v["max"].get<std::uint64_t>(), 18446744073709551615ull);
    EXPECT_EQ(v["min"].get<std::int64_t>(), INT64_MIN);
}

TEST(StrictJson, ListsRepeatedMembersByPointerAndKeepsTheLastValue) {
    auto p =
        parse_strict(R"({"version":1,"players":{"guest":{"a":1,"a":2},"a/b":[{"x":0,"x":1}]},"version":2,)"
                     R"("players":{},"version":3})");
    ASSERT_TRUE(p);
    // Paths come in the order in which the repeats are met. Those under the first "players" stay
    // listed although the later, empty "players" replaces that value. In "/players/a~1b/0/x" the
    // slash of the key "a/b" is escaped as ~1, as JSON Pointer asks, and 0 is an array index.
    EXPECT_EQ(p->repeated(),
              (std::vector<std::string>{"/players/guest/a", "/players/a~1b/0/x", "/version", "/players"}));
    EXPECT_TRUE(p->repeats("/version"));
    // "guest" contains a repeated "a" but is itself given once, so the exact question is answered
    // with false.
    EXPECT_FALSE(p->repeats("/players/guest"));
    EXPECT_EQ(p->value["version"], 3);
    EXPECT_EQ(p->value["players"], json::object());
    EXPECT_TRUE(parse_strict(R"({"a":{"b":1},"c":[1,2]})")->repeated().empty());
}

// Where a repeat is, asked three ways: the member itself, anywhere inside a value, one level down.
TEST(StrictJson, TellsWhereRepeatsAreAtAndBelowEachPosition) {
    auto p = parse_strict(R"({"players":{"guest":{"a":1},"guest":{"b":{"x":1,"x":2}},"7":{"c":0}},)"
                          R"("list":[{"k":1},{"k":1,"k":2}],"list":[{"k":1},{"k":1,"k":2}]})");
    ASSERT_TRUE(p);
    struct Case {
        const char* pointer;
        bool at, within;
    };
    // "at" asks whether the member itself was given more than once, "within" whether something
    // below it was. "/players/guest/b/x" is repeated but holds a plain number, so only "at" is
    // true; "/list/1" is an array element with a repeated "k" inside, so only "within" is. A path
    // that does not exist answers false to both.
    const Case cases[] = {
        {"", false, true},
        {"/players", false, true},
        {"/players/guest", true, true}, // given twice, and its last value repeats "x"
        {"/players/guest/b", false, true},
        {"/players/guest/b/x", true, false},
        {"/players/7", false, false},
        {"/list", true, true},
        {"/list/0", false, false},
        {"/list/1", false, true},
        {"/list/1/k", true, false},
        {"/nowhere/at/all", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(p->repeats(c.pointer), c.at) << c.pointer;
        EXPECT_EQ(p->repeats_within(c.pointer), c.within) << c.pointer;
    }
    // member_repeated() looks one level down only: "guest" has the single member "b", while "b"
    // was given "x" twice.
    auto guest = p->repeats_tree.root().at("players").at("guest");
    EXPECT_FALSE(guest.member_repeated());
    EXPECT_TRUE(guest.at("b").member_repeated());
    // A path met twice (both copies of "list") is listed once.
    EXPECT_EQ(p->repeated(),
              (std::vector<std::string>{"/players/guest", "/players/guest/b/x", "/list/1/k", "/list"}));
}

// The one field reader: a member is read only when it is present with the kind the target asks for.
TEST(Fields, ReadsAMemberOnlyInTheKindAndRangeOfItsTarget) {
    // "u" is the top of std::uint8_t, and "big" is 2^32, one more than a std::uint32_t holds.
    auto parsed = parse_strict(R"({"b":true,"u":255,"neg":-1,"big":4294967296,"f":1.5,"whole":2.0,)"
                               R"("t":"x","n":null,"r":1,"r":2})");
    ASSERT_TRUE(parsed);
    const core::save::Fields f(parsed->value, parsed->repeats_tree.root());
    // The numeric targets start at 7, a value no member has, so a refused read that still wrote
    // something would show.
    std::uint8_t u8 = 7;
    std::int32_t i32 = 7;
    std::uint32_t u32 = 7;
    double real = 7;
    bool flag = false;
    std::string text = "kept";
    EXPECT_TRUE(f.read("u", u8) && u8 == 255);
    EXPECT_TRUE(f.read("neg", i32) && i32 == -1);
    EXPECT_FALSE(f.read("neg", u32));   // no sign for an unsigned target
    EXPECT_FALSE(f.read("big", u32));   // out of range
    EXPECT_FALSE(f.read("whole", u32)); // a float, even a whole one, is no integer
    EXPECT_FALSE(f.read("b", u32));     // nor is a boolean
    EXPECT_EQ(u32, 7u) << "a refused read leaves the target alone";
    EXPECT_TRUE(f.read("u", real) && real == 255.0); // any number for a real
    EXPECT_TRUE(f.read("f", real) && real == 1.5);
    EXPECT_FALSE(f.read("t", real));
    EXPECT_TRUE(f.read("b", flag) && flag);
    EXPECT_FALSE(f.read("u", flag));
    EXPECT_FALSE(f.read("n", text));
    EXPECT_FALSE(f.read("missing", text));
    EXPECT_TRUE(f.read("t", text) && text == "x");
    // An optional member may be absent, never of another kind.
    EXPECT_TRUE(f.read_optional("missing", u32) && u32 == 7u);
    EXPECT_FALSE(f.read_optional("t", u32));
    // Repeats are told per member; the value is the last one given.
    EXPECT_TRUE(f.repeated("r") && f.member_repeated() && f.read("r", u32) && u32 == 2u);
    EXPECT_FALSE(f.repeated("u"));
    // A value that is not an object has no members.
    const core::save::Fields none(json::array({1}));
    EXPECT_FALSE(none.is_object());
    // The array does have an element at index 0, so this shows that an index is not taken for a
    // member name.
    EXPECT_FALSE(none.has("0"));
}

// Keys are compared as bytes, not as numbers: '-' (0x2D) comes before the digits, "12" before "7"
// because '1' is less than '7', and "Z" (0x5A) before "guest" (0x67).
TEST(CompactJson, WritesMembersInByteOrderWithoutWhiteSpace) {
    json v = json::object();
    v["guest"] = 1;
    v["7"] = 2;
    v["12"] = 3;
    v["-7"] = 4;
    // A float keeps its fraction when written, so 1.0 does not turn into the integer 1 when read
    // again, and -0.0 keeps its sign.
    v["z"] = json::array({1.0, 0.5, -0.0, nullptr, true});
    v["\xC3\xA9"] = "caf\xC3\xA9\n\"\\"; // "é": its first byte 0xC3 sorts after every ASCII key
    v["Z"] = json::object({{"b", 1}, {"a", 2}});
    EXPECT_EQ(to_compact(v).value(),
              "{\"-7\":4,\"12\":3,\"7\":2,\"Z\":{\"a\":2,\"b\":1},\"guest\":1,\"z\":[1.0,0.5,-0.0,null,true],"
              "\"\xC3\xA9\":\"caf\xC3\xA9\\n\\\"\\\\\"}");
}

TEST(CompactJson, FailsOnTextThatIsNotUtf8AndRoundTripsWhatItWrites) {
    // The byte 0xFF never occurs in UTF-8. The failure comes back in the result, not as an
    // exception.
    EXPECT_FALSE(to_compact(json("\xFF")).has_value());
    auto doc = parse_strict(R"( { "b" : [ 1 , -2 , 0.1 , 1e300 ] , "a" : { } } )");
    ASSERT_TRUE(doc);
    auto text = to_compact(doc->value).value();
    EXPECT_EQ(text, R"({"a":{},"b":[1,-2,0.1,1e+300]})");
    // The round trip compares parsed values, not text, since 1e300 is written as 1e+300 and
    // members may change places.
    EXPECT_EQ(parse_strict(text)->value, doc->value);
}

} // namespace
