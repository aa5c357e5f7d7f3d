// Asset load states for present, missing and corrupt files.
#include "engine/assets/assets.hpp"

#include <SDL.h>
#include <SDL_image.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace engine;
namespace fs = std::filesystem;

namespace {

// Runs an AssetServer over real files in a temporary folder and checks what its handles report
// before and after loading. fresh_dir names the folder after the process and the running test, and
// empties it first, so tests do not see each other's files or leftovers. Loading has two steps: a
// load call gives a handle at once, and finish_loading settles its state. The pixels of a loaded
// image can be released and read again, which leaves its state and size alone. Image shrinking and
// mapped font files are tested directly, without going through handles.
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
    // The temporary stream closes at the end of its statement, so the bytes are on disk before the
    // server looks for them.
    std::ofstream(dir / "bad.ttf") << "not a font";
    std::ofstream(dir / "bad.jpg") << "not an image";

    AssetServer server(dir.string());
    auto good = server.load_font("good.ttf");
    auto bad = server.load_font("bad.ttf");
    auto missing = server.load_font("missing.ttf");
    auto bad_image = server.load_image("bad.jpg");
    EXPECT_EQ(server.load_font("good.ttf"), good); // one handle per path
    // Bad and missing files get handles just like this one; their failure shows in the state after
    // finish_loading.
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

// One row of RGBA pixels, as written.
Image row(std::vector<std::uint8_t> rgba) {
    // Braces evaluate from left to right, so the width is taken before the vector is moved from.
    // Eight bytes make a row of two pixels.
    return Image{int(rgba.size() / 4), 1, std::move(rgba)};
}

TEST(ShrunkImage, EachPixelIsTheAlphaWeightedAverageOfWhatItCovers) {
    struct Case {
        const char* what;
        Image from;
        int w, h;
        std::vector<std::uint8_t> want;
    };
    // In the thirds case each new pixel covers one and a half old ones: (0 + 90 / 2) / 1.5 = 30
    // and (90 / 2 + 180) / 1.5 = 150. With one of two pixels transparent, alpha is 127.5, rounded
    // to 128, and the red keeps its full 255. Where all alphas are zero there is no weight to
    // divide by, and the result is all zeros.
    const Case cases[] = {
        {"halves: pairs averaged",
         row({0, 0, 0, 255, 200, 100, 50, 255, 10, 20, 30, 255, 30, 40, 50, 255}),
         2,
         1,
         {100, 50, 25, 255, 20, 30, 40, 255}},
        {"thirds: a pixel split between two",
         row({0, 0, 0, 255, 90, 90, 90, 255, 180, 180, 180, 255}),
         2,
         1,
         {30, 30, 30, 255, 150, 150, 150, 255}},
        {"a transparent pixel lends no colour", row({255, 0, 0, 255, 0, 255, 0, 0}), 1, 1, {255, 0, 0, 128}},
        {"nothing but transparent", row({255, 0, 0, 0, 0, 255, 0, 0}), 1, 1, {0, 0, 0, 0}},
        {"both ways at once",
         Image{2, 2, {0, 0, 0, 255, 40, 0, 0, 255, 0, 80, 0, 255, 0, 0, 120, 255}},
         1,
         1,
         {10, 20, 30, 255}},
        {"its own size is itself", row({1, 2, 3, 4, 5, 6, 7, 8}), 2, 1, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"never larger than itself", row({9, 8, 7, 255}), 3, 2, {9, 8, 7, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Image got = shrunk(c.from, c.w, c.h);
        // Ties the reported size to the bytes: one pixel asked to be 3 by 2 must still report a
        // single pixel.
        EXPECT_EQ(std::size_t(got.width) * std::size_t(got.height) * 4, c.want.size());
        EXPECT_EQ(got.rgba, c.want);
    }
}

TEST(AssetServer, PixelsLetGoAreReadAgainWhenAskedFor) {
    auto dir = fresh_dir();
    {
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 6, 4, 32, SDL_PIXELFORMAT_RGBA32);
        SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, 10, 200, 30, 255));
        ASSERT_EQ(IMG_SavePNG(s, (dir / "small.png").c_str()), 0);
        SDL_FreeSurface(s);
    }
    AssetServer server(dir.string());
    auto image = server.load_image("small.png");
    server.finish_loading();
    ASSERT_NE(server.image(image), nullptr);
    // This has to be a copy, because release_pixels empties the server's own vector and the reread
    // pixels are compared with these.
    const std::vector<std::uint8_t> pixels = server.image(image)->rgba;
    ASSERT_EQ(pixels.size(), 6u * 4u * 4u);

    server.reload_pixels(image); // still has them: nothing to do
    server.finish_loading();
    EXPECT_FALSE(server.take_pixels_returned());

    server.release_pixels(image);
    EXPECT_TRUE(server.image(image)->rgba.empty());
    EXPECT_EQ(server.image(image)->width, 6); // the size stays known
    server.reload_pixels(image);
    server.reload_pixels(image); // asked twice, read once
    // The state does not fall back to Loading during a reread, so it cannot tell whether the
    // pixels are there; the empty vector does.
    EXPECT_EQ(server.load_state(image), LoadState::Loaded);
    server.finish_loading();
    EXPECT_EQ(server.image(image)->rgba, pixels);
    EXPECT_TRUE(server.take_pixels_returned());
    // Taking the flag also clears it, so a finished reload is reported once.
    EXPECT_FALSE(server.take_pixels_returned());

    // The file gone: the image stays loaded without pixels, and is not read again.
    fs::remove(dir / "small.png");
    server.release_pixels(image);
    server.reload_pixels(image);
    server.finish_loading();
    EXPECT_FALSE(server.take_pixels_returned());
    EXPECT_EQ(server.load_state(image), LoadState::Loaded);
    EXPECT_TRUE(server.image(image)->rgba.empty());
    // Once failed, never read again, even when the file is back.
    {
        // The surface is left unfilled, since the check below expects no pixels whatever the file
        // holds.
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 6, 4, 32, SDL_PIXELFORMAT_RGBA32);
        ASSERT_EQ(IMG_SavePNG(s, (dir / "small.png").c_str()), 0);
        SDL_FreeSurface(s);
    }
    server.reload_pixels(image);
    server.finish_loading();
    EXPECT_TRUE(server.image(image)->rgba.empty());
    fs::remove_all(dir);
}

TEST(FontBytes, AMappedFileHoldsItsBytesAndOnlyAFileWithBytesMaps) {
    auto dir = fresh_dir();
    // The explicit length keeps the leading zero byte; built from the pointer alone, the string
    // would end there and be empty. Three control bytes and four letters make 7.
    std::ofstream(dir / "some.ttf", std::ios::binary) << std::string("\0\1\2font", 7);
    std::ofstream(dir / "empty.ttf");
    fs::create_directories(dir / "folder.ttf");
    auto mapped = FontBytes::map((dir / "some.ttf").string());
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(mapped->data()), mapped->size()),
              std::string("\0\1\2font", 7));
    // An empty file, a folder and a missing path all give null, so a caller has one failure value
    // to test for.
    for (const char* name : {"empty.ttf", "folder.ttf", "missing.ttf"})
        EXPECT_EQ(FontBytes::map((dir / name).string()), nullptr) << name;
    // The server still loads an empty file as a font that fails.
    AssetServer server(dir.string());
    auto empty = server.load_font("empty.ttf");
    server.finish_loading();
    EXPECT_EQ(server.load_state(empty), LoadState::Failed);
    fs::remove_all(dir);
}

} // namespace
