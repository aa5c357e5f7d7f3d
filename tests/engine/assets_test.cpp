// Asset load states for present, missing and corrupt files.
#include "engine/assets/assets.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace engine;
namespace fs = std::filesystem;

namespace {

fs::path fresh_dir() {
    auto dir = fs::temp_directory_path() / ("tg-assets-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

TEST(AssetServer, StatesForPresentMissingAndCorruptFiles) {
    auto dir = fresh_dir();
    fs::copy_file(fs::path(TG_SOURCE_DIR) /
                      "node_modules/@expo-google-fonts/outfit/400Regular/Outfit_400Regular.ttf",
                  dir / "good.ttf");
    std::ofstream(dir / "bad.ttf") << "not a font";
    std::ofstream(dir / "bad.jpg") << "not an image";

    AssetServer server(dir.string());
    auto good = server.load_font("good.ttf");
    auto bad = server.load_font("bad.ttf");
    auto missing = server.load_font("missing.ttf");
    auto bad_image = server.load_image("bad.jpg");
    EXPECT_EQ(server.load_font("good.ttf"), good); // one handle per path
    EXPECT_EQ(server.load_state(good), LoadState::Loading);
    EXPECT_EQ(server.load_state(Handle<Font>{999}), LoadState::NotKnown);

    server.finish_loading();
    EXPECT_EQ(server.load_state(good), LoadState::Loaded);
    ASSERT_NE(server.font(good), nullptr);
    EXPECT_NE(server.font(good)->at_size(24), nullptr);
    EXPECT_EQ(server.load_state(bad), LoadState::Failed);
    EXPECT_EQ(server.load_state(missing), LoadState::Failed);
    EXPECT_EQ(server.load_state(bad_image), LoadState::Failed);
    EXPECT_EQ(server.font(missing), nullptr);
    fs::remove_all(dir);
}

} // namespace
