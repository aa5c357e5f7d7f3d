// The score server client against a loopback HTTPS server: how answers are
// judged, what is sent, and which transport failures count as Offline.
#include "family/hub.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

namespace {

using family::CallKind;
using family::Hub;
using family::HubError;
using family::Json;
using namespace family_test;

TEST(HubError, FromStatusTableForBothCalls) {
    // Four shapes of the "error" member. Only a text counts as the server's own answer, even an
    // empty one: 403 with "" stays Refused for a sign-in, while 404 with a number is NotTheHub,
    // just like 404 with no body.
    Json err = {{"error", "nope"}};
    Json empty_err = {{"error", ""}};
    Json number_err = {{"error", 5}};
    Json object_err = {{"error", {{"a", 1}}}};
    struct Case {
        std::uint16_t status;
        Json body;
        HubError sign_in, score;
    };
    // Each row is judged for both calls because the same status can mean different things: 401
    // with a text refuses a sign-in but signs the player out on a score, and 429 refuses a sign-in
    // but is a Server problem for a score. Without a usable text the 5xx rows stay Server, while
    // 302, 401 and 404 become NotTheHub.
    const Case cases[] = {
        {400, err, HubError::refused(400, "nope"), HubError::refused(400, "nope")},
        {422, err, HubError::refused(422, "nope"), HubError::refused(422, "nope")},
        {401, err, HubError::refused(401, "nope"), HubError::signed_out("nope")},
        {401, Json(nullptr), HubError::not_the_hub(401), HubError::not_the_hub(401)},
        {408, err, HubError::server(408, "nope"), HubError::server(408, "nope")},
        {425, err, HubError::server(425, "nope"), HubError::server(425, "nope")},
        {429, err, HubError::refused(429, "nope"), HubError::server(429, "nope")},
        {403, empty_err, HubError::refused(403, ""), HubError::server(403, "")},
        {500, err, HubError::server(500, "nope"), HubError::server(500, "nope")},
        {503, Json(nullptr), HubError::server(503, ""), HubError::server(503, "")},
        {404, Json(nullptr), HubError::not_the_hub(404), HubError::not_the_hub(404)},
        {404, number_err, HubError::not_the_hub(404), HubError::not_the_hub(404)},
        {502, object_err, HubError::server(502, ""), HubError::server(502, "")},
        {302, err, HubError::server(302, "nope"), HubError::server(302, "nope")},
        {302, Json(nullptr), HubError::not_the_hub(302), HubError::not_the_hub(302)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HubError::from_status(c.status, c.body, CallKind::SignIn), c.sign_in) << c.status << c.body;
        EXPECT_EQ(HubError::from_status(c.status, c.body, CallKind::Score), c.score) << c.status << c.body;
    }
}

TEST(HubError, MessagesAndDebugForms) {
    const std::string host = "board.example";
    // The inner text "x" of Offline and Server doesn't reach the player, who gets a fixed sentence
    // with the host name. Refused and SignedOut show the server's own words, and nothing is put in
    // their place when they are empty.
    EXPECT_EQ(HubError::offline("x").message(host),
              "Can't reach board.example. Check the internet connection and try again.");
    EXPECT_EQ(HubError::server(503, "x").message(host),
              "board.example had a problem. Try again in a minute.");
    EXPECT_EQ(HubError::not_the_hub(404).message(host),
              "board.example isn't answering right now. Try again later.");
    EXPECT_EQ(HubError::refused(400, "Wrong PIN.").message(host), "Wrong PIN.");
    EXPECT_EQ(HubError::signed_out("").message(host), "");

    // The text holds a quote, a backslash and a line feed. All three come out escaped, which keeps
    // the debug form on one line.
    EXPECT_EQ(HubError::offline("a \"b\"\\\n").debug(), "Offline(\"a \\\"b\\\"\\\\\\n\")");
    EXPECT_EQ(HubError::server(503, "").debug(), "Server(503, \"\")");
    EXPECT_EQ(HubError::not_the_hub(404).debug(), "NotTheHub(404)");
    EXPECT_EQ(HubError::refused(422, "bad").debug(), "Refused(422, \"bad\")");
    EXPECT_EQ(HubError::signed_out("gone").debug(), "SignedOut(\"gone\")");
}

TEST(HubError, AServerTextShownToThePlayerIsCutToASaneLength) {
    std::string long_text;
    for (int i = 0; i < 5000; ++i)
        long_text += "é";
    // The text is 5000 characters or 10000 bytes long. from_status() itself makes the cut, so the
    // stored text and the message are equally short.
    HubError e = HubError::from_status(400, Json{{"error", long_text}}, CallKind::SignIn);
    EXPECT_EQ(e.kind, HubError::Kind::Refused);
    EXPECT_EQ(e.text.size(), family::MAX_SERVER_TEXT * 2); // 200 two-byte characters, none split
    EXPECT_EQ(e.message("h"), e.text);
}

TEST(Hub, HostComesFromTheBaseAddress) {
    EXPECT_EQ(Hub("https://board.example").host(), "board.example");
    // host() drops the port and the path, while base_address() keeps both and loses only the
    // slashes at its end, so that a path such as /api/session can follow it directly.
    EXPECT_EQ(Hub("https://board.example:8443/prefix///").host(), "board.example");
    EXPECT_EQ(Hub("https://board.example:8443/prefix///").base_address(),
              "https://board.example:8443/prefix");
}

// GoogleTest builds a new fixture for each test, so seen() holds only the requests of the running
// test.
struct HubCall : ::testing::Test {
    TestServer server;
};

TEST_F(HubCall, SignInSendsTheExactRequestAndTakesTheServersName) {
    // The name differs from the one typed in, and "extra" is unknown to the client: the account
    // must take the first and ignore the second.
    server.answer("/api/session", 200, R"({"personId":42,"name":"Ada Lovelace","token":"t-1","extra":[1]})");
    // The two slashes added to the base must vanish, since the server is expected to see exactly
    // /api/session.
    Hub hub(server.base() + "//", test_settings());
    auto account = hub.sign_in("ada", "0042");
    ASSERT_TRUE(account.has_value()) << account.error().debug();
    EXPECT_EQ(*account, (family::Account{42, "Ada Lovelace", "t-1"}));

    auto seen = server.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, "/api/session");
    // The PIN travels as text, otherwise "0042" would lose its leading zeros.
    EXPECT_EQ(seen[0].body, R"({"app":true,"name":"ada","pin":"0042"})");
    EXPECT_EQ(seen[0].header("content-type"), "application/json");
    // There is no token before the sign-in, so the request may not carry this header.
    EXPECT_FALSE(seen[0].has_header("Authorization"));
}

TEST_F(HubCall, ScoreCallSendsTokenSortedCompactBodyAndLeavesOutAMissingTime) {
    server.answer("/api/scores", 200, R"({"ok":true})");
    Hub hub(server.base(), test_settings());
    auto s = score("0123456789abcdef0123456789abcdef", 5, 1700000000123);
    s.score = 77;
    // The members are given out of order on both levels, zeta before alpha and y before b; the
    // expected bodies have them sorted on both.
    s.detail = Json{{"zeta", 1}, {"alpha", {{"y", 2}, {"b", "x"}}}};
    ASSERT_TRUE(hub.post_score("tok-en", s).has_value());
    // With no time set, playedAt has to be missing from the second body, not sent as null.
    s.played_at.reset();
    ASSERT_TRUE(hub.post_score("tok-en", s).has_value());

    auto seen = server.seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].path, "/api/scores");
    EXPECT_EQ(seen[0].header("Authorization"), "Bearer tok-en");
    EXPECT_EQ(seen[0].header("content-type"), "application/json");
    // The entry's id goes out as clientId. What only the queue needs, such as the person and the
    // number of tries, is not part of the body.
    EXPECT_EQ(seen[0].body,
              R"({"clientId":"0123456789abcdef0123456789abcdef","detail":{"alpha":{"b":"x","y":2},)"
              R"("zeta":1},"game":"dezerodov","playedAt":1700000000123,"score":77})");
    EXPECT_EQ(seen[1].body,
              R"({"clientId":"0123456789abcdef0123456789abcdef","detail":{"alpha":{"b":"x","y":2},)"
              R"("zeta":1},"game":"dezerodov","score":77})");
    // Both calls went over one connection.
    EXPECT_EQ(seen[0].remote_port, seen[1].remote_port);
}

TEST_F(HubCall, SignInAnswersAreJudgedByStatusAndBody) {
    struct Case {
        int status;
        std::string body;
        std::optional<HubError> error; // nothing: success
    };
    // An answer with a success status must also have the right shape. A personId has to be a
    // positive integer that fits 64 signed bits: 9223372036854775807 passes, one more fails, and
    // so do 0, -3 and 7.0. That is stricter than the account file, which accepts 0 and negative
    // ids. An empty token passes, a missing one doesn't.
    const Case cases[] = {
        {200, R"({"personId":7,"name":"N","token":""})", std::nullopt},
        {201, R"({"personId":9223372036854775807,"name":"N","token":"t"})", std::nullopt},
        {200, "", HubError::not_the_hub(200)},
        {200, "[1]", HubError::not_the_hub(200)},
        {200, R"({"personId":0,"name":"N","token":"t"})", HubError::not_the_hub(200)},
        {200, R"({"personId":-3,"name":"N","token":"t"})", HubError::not_the_hub(200)},
        {200, R"({"personId":7.0,"name":"N","token":"t"})", HubError::not_the_hub(200)},
        {200, R"({"personId":9223372036854775808,"name":"N","token":"t"})", HubError::not_the_hub(200)},
        {200, R"({"personId":7,"name":"N"})", HubError::not_the_hub(200)},
        {200, R"({"personId":7,"name":3,"token":"t"})", HubError::not_the_hub(200)},
        {401, R"({"error":"That PIN isn't right."})", HubError::refused(401, "That PIN isn't right.")},
        {429, R"({"error":"Slow down."})", HubError::refused(429, "Slow down.")},
        {503, "<html>down</html>", HubError::server(503, "")},
        {404, "<html>nothing</html>", HubError::not_the_hub(404)},
    };
    Hub hub(server.base(), test_settings());
    for (const auto& c : cases) {
        server.answer("/api/session", c.status, c.body);
        auto r = hub.sign_in("n", "1234");
        // error() may only be read when there is no value, so a wrongly accepted answer takes a
        // branch of its own. ADD_FAILURE records it and lets the remaining rows run.
        if (!c.error)
            EXPECT_TRUE(r.has_value()) << c.body;
        else if (r.has_value())
            ADD_FAILURE() << "accepted " << c.body;
        else
            EXPECT_EQ(r.error(), *c.error) << c.status << " " << c.body << " gave " << r.error().debug();
    }
}

TEST_F(HubCall, ScoreAnswersAreJudgedByStatusAndBody) {
    struct Case {
        int status;
        std::string body;
        // The value tells whether the server already had the score; both true and false are
        // successes.
        std::expected<bool, HubError> result;
    };
    // "ok" must be the boolean true: the text "true" and the value false both give NotTheHub.
    // "duplicate" is treated more mildly, since anything but the boolean true, such as "yes", just
    // reads as false and the call still succeeds.
    const Case cases[] = {
        {200, R"({"ok":true})", false},
        {200, R"({"ok":true,"duplicate":true})", true},
        {200, R"({"ok":true,"duplicate":"yes"})", false},
        {200, R"({"ok":"true"})", std::unexpected(HubError::not_the_hub(200))},
        {200, R"({"ok":false})", std::unexpected(HubError::not_the_hub(200))},
        {200, "", std::unexpected(HubError::not_the_hub(200))},
        {401, R"({"error":"token expired"})", std::unexpected(HubError::signed_out("token expired"))},
        {400, R"({"error":"played too old"})", std::unexpected(HubError::refused(400, "played too old"))},
        {429, R"({"error":"Slow down."})", std::unexpected(HubError::server(429, "Slow down."))},
    };
    Hub hub(server.base(), test_settings());
    for (const auto& c : cases) {
        server.answer("/api/scores", c.status, c.body);
        auto r = hub.post_score("t", score("a", 1));
        EXPECT_EQ(r, c.result) << c.status << " " << c.body;
    }
}

TEST_F(HubCall, ARedirectIsNeverFollowed) {
    // The answer has no body and thus no error text, which makes a 302 NotTheHub(302) as in the
    // status table. Had the client followed the Location, the outcome of a second call would have
    // taken its place.
    server.on("/api/session", [](const httplib::Request&, httplib::Response& res) {
        res.status = 302;
        res.set_header("Location", "https://127.0.0.1:1/elsewhere");
    });
    Hub hub(server.base(), test_settings());
    auto r = hub.sign_in("n", "1");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), HubError::not_the_hub(302));
    EXPECT_EQ(server.seen().size(), 1u);
}

TEST_F(HubCall, BodiesTooLongOrNotUtf8AreOffline) {
    Hub hub(server.base(), test_settings());
    // One byte over the limit. Although the status is 200, the answer counts as Offline and not as
    // NotTheHub, because the body is given up before its content is judged.
    server.answer("/api/scores", 200, std::string(family::MAX_BODY_BYTES + 1, ' '));
    auto r = hub.post_score("t", score("a", 1));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, HubError::Kind::Offline);

    // A long body without a declared length is stopped while it is read.
    server.on("/api/scores", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/json", [](std::size_t, httplib::DataSink& sink) {
            // Eleven chunks of 1 MiB would make 11534336 bytes. write() fails once the client has
            // gone away, and returning false then ends the provider early.
            std::string chunk(1 << 20, ' ');
            for (int i = 0; i < 11; ++i)
                if (!sink.write(chunk.data(), chunk.size())) return false;
            sink.done();
            return true;
        });
    });
    r = hub.post_score("t", score("a", 1));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, HubError::Kind::Offline);

    // A new client, so the connection that was cut off above has no part in this case.
    Hub fresh(server.base(), test_settings());
    // Status and "ok" would make this a success; only the two bytes in "x", which can't occur in
    // UTF-8, spoil it.
    server.answer("/api/scores", 200, "{\"ok\":true,\"x\":\"\xff\xfe\"}");
    r = fresh.post_score("t", score("a", 1));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, HubError::Kind::Offline);
}

TEST_F(HubCall, AHangingServerIsOfflineAfterTheCallLimit) {
    server.hang("/api/scores");
    // The call limit is 300 ms while the check below allows 5 seconds. The wide gap keeps a slow
    // machine from failing the test and still shows that the call ended by itself.
    Hub hub(server.base(), test_settings(std::chrono::milliseconds(300)));
    auto started = std::chrono::steady_clock::now();
    auto r = hub.post_score("t", score("a", 1));
    auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, HubError::Kind::Offline);
    EXPECT_LT(took, std::chrono::seconds(5));
}

TEST_F(HubCall, AnUntrustedCertificateIsOffline) {
    // The system's trust store does not hold the test certificate.
    Hub system_trust(server.base());
    auto r = system_trust.sign_in("n", "1");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, HubError::Kind::Offline);

    // Nor does a trust file with another certificate.
    TestServer other(untrusted_tls());
    Hub hub(other.base(), test_settings());
    r = hub.sign_in("n", "1");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, HubError::Kind::Offline);
    // The handshake fails before a request is sent, so neither the name nor the PIN reaches the
    // wrong server.
    EXPECT_TRUE(other.seen().empty());
}

TEST_F(HubCall, PlainHttpATokenABadHeaderCanNotCarryAndARefusedConnectionAreOffline) {
    // The port is that of the running test server and only the scheme differs. The empty seen()
    // further down shows that no request came through.
    Hub plain("http://127.0.0.1:" + std::to_string(server.port()), test_settings());
    auto r = plain.sign_in("n", "1");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, HubError::Kind::Offline);

    Hub hub(server.base(), test_settings());
    // The token becomes part of a header line, where a line break would end the line and let the
    // rest pass as a header of its own, here X-Evil. The zero byte and 0x7f are control characters
    // too. The length 3 is needed because a plain C string would stop at the zero byte.
    for (const std::string& token :
         std::vector<std::string>{"a\r\nX-Evil: 1", std::string("a\0b", 3), "a\nb", "\x7f"}) {
        auto p = hub.post_score(token, score("a", 1));
        ASSERT_FALSE(p.has_value());
        EXPECT_EQ(p.error().kind, HubError::Kind::Offline);
    }
    EXPECT_TRUE(server.seen().empty());

    Hub nobody("https://127.0.0.1:" + std::to_string(closed_port()), test_settings());
    r = nobody.sign_in("n", "1");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, HubError::Kind::Offline);

    // The constructor accepts an address that can't be used; the problem shows up as Offline at
    // the first call.
    Hub malformed("not a url", test_settings());
    EXPECT_EQ(malformed.sign_in("n", "1").error().kind, HubError::Kind::Offline);
}

} // namespace
