// The asset server: fonts and images loaded by path relative to the asset
// folder. `load` returns a handle at once; the file is read and decoded on a
// worker thread and handed over on the main thread by `poll` (run each frame
// by the engine). A missing or broken file becomes Failed, never a crash.
// Meshes and colour materials live in stores the app fills at run time.
#pragma once

#include "engine/ecs/world.hpp"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

struct _TTF_Font;
typedef struct _TTF_Font TTF_Font;

namespace engine {

// A typed asset id; id 0 is no asset.
template <class T> struct Handle {
    std::uint32_t id = 0;
    bool is_null() const { return id == 0; }
    friend bool operator==(Handle, Handle) = default;
    friend auto operator<=>(Handle, Handle) = default;
};

enum class LoadState { NotKnown, Loading, Loaded, Failed };

// The bytes of a font file. Mapped from the file where it can be, so that
// only the parts the text libraries read are in memory (an icon font is
// mostly outlines never drawn); else read whole.
class FontBytes {
  public:
    explicit FontBytes(std::vector<unsigned char> bytes) : owned_(std::move(bytes)) {}
    // The file mapped, or null when it cannot be mapped (not a regular file, empty).
    static std::unique_ptr<FontBytes> map(const std::string& path);
    ~FontBytes();
    FontBytes(const FontBytes&) = delete;
    FontBytes& operator=(const FontBytes&) = delete;

    const unsigned char* data() const { return mapped_ ? mapped_ : owned_.data(); }
    std::size_t size() const { return mapped_ ? mapped_size_ : owned_.size(); }
    bool empty() const { return size() == 0; }

  private:
    FontBytes() = default;
    std::vector<unsigned char> owned_;
    const unsigned char* mapped_ = nullptr;
    std::size_t mapped_size_ = 0;
};

// A TrueType font: its file bytes, opened at each pixel size on first use
// (by one thread at a time, as the text library wants).
class Font {
  public:
    explicit Font(std::vector<unsigned char> bytes);
    explicit Font(std::shared_ptr<const FontBytes> bytes);
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // The font at `px` pixels (clamped to 1..1000), or null if it cannot be opened.
    TTF_Font* at_size(int px) const;
    const FontBytes& bytes() const { return *bytes_; }
    // The same bytes, shared with whoever opens the font elsewhere (the glyph atlas).
    std::shared_ptr<const FontBytes> shared_bytes() const { return bytes_; }

  private:
    std::shared_ptr<const FontBytes> bytes_;
    mutable std::map<int, TTF_Font*> sizes_;
};

// A decoded image: straight (not premultiplied) RGBA8, rows top to bottom.
// `rgba` is empty once its pixels were let go (see `release_pixels`); the
// size stays.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

// `image` made smaller, `width` x `height` (each clamped to 1 .. the image's
// own): every pixel is the average of the area of the image it covers,
// weighted by alpha, so a transparent pixel lends its neighbours no colour.
// An image whose pixels were let go gives an empty one of that size.
Image shrunk(const Image& image, int width, int height);
// `shrunk` for each of `from` at its size in `sizes`, side by side: one
// short-lived thread each, the first on the calling thread.
std::vector<Image> shrunk_side_by_side(const std::vector<const Image*>& from,
                                       const std::vector<std::array<int, 2>>& sizes);

// The asset server resource.
class AssetServer {
  public:
    // `root` is the asset folder; relative paths resolve against it.
    explicit AssetServer(std::string root = "assets");
    ~AssetServer();
    AssetServer(AssetServer&&) = delete;

    Handle<Font> load_font(const std::string& path);
    Handle<Image> load_image(const std::string& path);
    template <class T> Handle<T> load(const std::string& path);

    // NotKnown for a handle this server never gave out.
    template <class T> LoadState load_state(Handle<T> h) const { return state_of(kind_of<T>(), h.id); }
    // The asset's own state combined with its dependencies' (none of ours
    // has dependencies, so they are the same).
    template <class T> LoadState recursive_load_state(Handle<T> h) const { return load_state(h); }
    template <class T> bool is_loaded(Handle<T> h) const { return load_state(h) == LoadState::Loaded; }

    // Null until loaded.
    const Font* font(Handle<Font> h) const;
    const Image* image(Handle<Image> h) const;
    std::string path_of(std::uint32_t id) const;
    // Lets go of a loaded image's decoded pixels (a window's renderer holds
    // them as a texture now); its size stays known.
    void release_pixels(Handle<Image> h);
    // Decodes a loaded image's file again in the background when its pixels
    // were let go (a renderer that needs them at another size): `poll` puts
    // them back. Once reading it again has failed, the image stays without.
    void reload_pixels(Handle<Image> h);
    // True once after `poll` put pixels back (the frame that asked for them
    // can then be drawn again).
    bool take_pixels_returned() { return std::exchange(pixels_returned_, false); }

    // Takes over finished background loads (main thread). True when any
    // asset changed state.
    bool poll();
    // Waits until nothing is loading any more, then polls (tests, tools).
    void finish_loading();
    // Waits until nothing is loading any more or `give_up` is set (checked
    // every millisecond); does not poll.
    void wait_idle(const std::atomic<bool>& give_up);
    const std::string& root() const { return root_; }

  private:
    enum class Kind { Font, Image };
    struct Entry {
        Kind kind;
        std::string path;
        LoadState state = LoadState::Loading;
        std::unique_ptr<Font> font;
        std::unique_ptr<Image> image;
        bool reloading = false; // its pixels are being decoded again
        bool reload_failed = false;
    };
    struct Job {
        std::uint32_t id;
        Kind kind;
        std::string full_path;
    };
    std::string full_path(const std::string& path) const { return root_.empty() ? path : root_ + "/" + path; }
    struct Done {
        std::uint32_t id;
        bool ok;
        std::vector<unsigned char> bytes;
        std::shared_ptr<const FontBytes> font_bytes; // a font's file, mapped
        Image image;
        std::string error;
    };
    template <class T> static constexpr Kind kind_of() {
        if constexpr (std::is_same_v<T, Font>)
            return Kind::Font;
        else
            return Kind::Image;
    }
    std::uint32_t request(Kind kind, const std::string& path);
    LoadState state_of(Kind kind, std::uint32_t id) const;
    void worker();

    std::string root_;
    std::unordered_map<std::uint32_t, Entry> entries_;
    std::map<std::pair<int, std::string>, std::uint32_t> by_path_;
    std::uint32_t next_id_ = 1;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Job> jobs_;
    std::vector<Done> done_;
    std::size_t busy_ = 0;
    bool stop_ = false;
    bool pixels_returned_ = false;
    std::thread thread_;
};

template <class T> Handle<T> AssetServer::load(const std::string& path) {
    if constexpr (std::is_same_v<T, Font>)
        return load_font(path);
    else
        return load_image(path);
}

// ------------------------------------------------------------ 2D meshes and materials

// Linear RGBA colour (what vertex colours and materials hold).
struct LinearRgba {
    float r = 0, g = 0, b = 0, a = 1;
    friend bool operator==(const LinearRgba&, const LinearRgba&) = default;
};

// A triangle mesh in 2D: positions, per-vertex linear colours, indices.
struct Mesh {
    std::vector<std::array<float, 3>> positions; // x, y, z (z unused by drawing)
    std::vector<LinearRgba> colors;              // empty: white
    std::vector<std::uint32_t> indices;
};

// A flat colour material that blends by alpha.
struct ColorMaterial {
    LinearRgba color;
};

// Stores filled at run time; an asset's content may be replaced in place
// under the same handle.
template <class T> class AssetStore {
  public:
    Handle<T> add(T value) {
        Handle<T> h{next_++};
        items_[h.id] = std::move(value);
        return h;
    }
    // Replaces the content under an existing handle (or creates it).
    void set(Handle<T> h, T value) { items_[h.id] = std::move(value); }
    const T* get(Handle<T> h) const {
        auto it = items_.find(h.id);
        return it == items_.end() ? nullptr : &it->second;
    }
    T* get_mut(Handle<T> h) {
        auto it = items_.find(h.id);
        return it == items_.end() ? nullptr : &it->second;
    }
    bool remove(Handle<T> h) { return items_.erase(h.id) > 0; }
    std::size_t size() const { return items_.size(); }

  private:
    std::unordered_map<std::uint32_t, T> items_;
    std::uint32_t next_ = 1;
};

using Meshes = AssetStore<Mesh>;
using ColorMaterials = AssetStore<ColorMaterial>;

} // namespace engine
