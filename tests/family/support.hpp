// Test support of the family board: short client settings that trust the test
// certificate and queued scores; the loopback score server comes from
// tests/support/score_server.hpp, folders and whole files from tests/support/files.hpp.
#pragma once

#include "family/hub.hpp"
#include "family/queue.hpp"
#include "support/files.hpp"
#include "support/score_server.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace family_test {

namespace fs = std::filesystem;

// A fresh folder of its own, removed with everything in it at the end.
struct TempDir : test_support::TempDir {
    TempDir() : test_support::TempDir("tg-family") {}
    fs::path operator/(const std::string& name) const { return path() / name; }
};

// The loopback score server and its certificates are shared with the app's tests.
using score_server::closed_port;
using score_server::make_tls;
using score_server::Seen;
using score_server::TestServer;
using score_server::Tls;
using score_server::trusted_tls;
using score_server::untrusted_tls;

// Settings that trust the test certificate, with short time limits.
family::HubSettings test_settings(std::chrono::milliseconds call_limit = std::chrono::milliseconds(3000));

// A score with the given id, member, play time and tries.
family::PendingScore score(std::string id, std::int64_t person, std::optional<std::int64_t> played_at = {},
                           std::uint32_t tries = 0, std::string game = "dezerodov",
                           std::uint32_t points = 10);

// The whole content of a file ("" when it is missing).
using test_support::slurp;
using test_support::spit;

} // namespace family_test
