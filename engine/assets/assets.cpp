/*
 * Loads fonts and images on one worker thread and makes smaller copies of decoded images. A
 * request records an entry and queues a job; the worker reads the file, decodes it if it is an
 * image, and queues the outcome; `poll` then moves that outcome into the entry. The two queues,
 * the busy count and the stop flag are shared under `mutex_`. The entries are read and changed
 * without a lock, so requests, lookups and `poll` belong on one thread. The shrinking functions
 * stand apart from the server and need only an image's pixels.
 */
#include "engine/assets/assets.hpp"

#include "engine/assets/image_codec.hpp"
#include "engine/log.hpp"

#include <SDL.h>
#include <SDL_ttf.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/mman.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace engine {

namespace {

// SDL_ttf must be initialised once before any font is opened.
bool ttf_ready() {
    // A static local is initialised once even when several threads arrive together, and the
    // outcome is kept: after a failed start no later call tries again.
    static const bool ok = TTF_WasInit() > 0 || TTF_Init() == 0;
    return ok;
}

bool read_file(const std::string& path, std::vector<unsigned char>& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) {
        // Read at its full size in one go: growing the buffer while reading
        // would hold up to twice the file at once.
        auto size = std::filesystem::file_size(path, ec);
        if (!ec) {
            out.resize(std::size_t(size));
            // A file that ends before `size` bytes counts as a failure. An empty file skips the
            // read and succeeds with no bytes; it is turned down later, when it is decoded or
            // opened as a font.
            if (size > 0 && !in.read(reinterpret_cast<char*>(out.data()), std::streamsize(size))) {
                error = "cannot read " + path;
                return false;
            }
            return true;
        }
    }
    // Reached when there is no size to go by, as with a pipe: the bytes are taken until the stream
    // ends.
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = "cannot read " + path;
        return false;
    }
    return true;
}

bool decode_image(const std::vector<unsigned char>& bytes, Image& out, std::string& error) {
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    SDL_Surface* loaded = rw ? image_codec::load(rw) : nullptr;
    if (!loaded) {
        error = SDL_GetError();
        return false;
    }
    // RGBA32 means the bytes lie in memory as R, G, B, A on any byte order, which is the layout
    // `Image` keeps. `out` is first written after this has succeeded, so a failed decode leaves it
    // as it was.
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(loaded);
    if (!rgba) {
        error = SDL_GetError();
        return false;
    }
    out.width = rgba->w;
    out.height = rgba->h;
    out.rgba.resize(std::size_t(rgba->w) * rgba->h * 4);
    SDL_LockSurface(rgba);
    for (int y = 0; y < rgba->h; ++y) {
        // Copied row by row because a surface's pitch may be larger than width * 4, while
        // `out.rgba` has no gaps between rows.
        auto* row = static_cast<const std::uint8_t*>(rgba->pixels) + std::size_t(y) * rgba->pitch;
        std::copy(row, row + std::size_t(rgba->w) * 4, out.rgba.data() + std::size_t(y) * rgba->w * 4);
    }
    SDL_UnlockSurface(rgba);
    SDL_FreeSurface(rgba);
    return true;
}

// The weights of a box filter along one axis: destination pixel i covers
// source pixels [i * step, (i + 1) * step), step = from / to >= 1.
struct Taps {
    std::vector<int> first;         // the first source pixel of each destination pixel
    std::vector<std::size_t> start; // where its weights begin in `weight`
    std::vector<float> weight;      // the share of each source pixel, summing to 1
};

// `v` clamped to 0..255 and rounded half up, as std::lround does, without
// its call: a float plus a half is exact in a double.
std::uint8_t to_byte(float v) {
    // The clamp comes first, so the sum lies in 0.5..255.5 and cutting off the fraction gives
    // 0..255: 127.5 becomes 128, and 255 stays 255.
    return std::uint8_t(int(double(std::clamp(v, 0.f, 255.f)) + 0.5));
}

// Each weight is the overlap of a source pixel with the destination pixel's span, divided by the
// span's length. From 5 to 2 the step is 2.5: pixel 0 takes sources 0, 1, 2 with weights 0.4, 0.4,
// 0.2, and pixel 1 takes sources 2, 3, 4 with 0.2, 0.4, 0.4, so source 2 is split between them.
Taps box_taps(int from, int to) {
    Taps t;
    double step = double(from) / double(to);
    for (int i = 0; i < to; ++i) {
        double lo = i * step, hi = (i + 1) * step;
        // The bound from - 1 matters when rounding puts `hi` slightly above `from`, as the last
        // index would then lie past the source.
        int first = int(lo), last = std::min(from - 1, int(std::ceil(hi)) - 1);
        t.first.push_back(first);
        t.start.push_back(t.weight.size());
        for (int j = first; j <= last; ++j)
            t.weight.push_back(float((std::min(hi, double(j + 1)) - std::max(lo, double(j))) / step));
    }
    // One entry more than there are pixels, so that start[i + 1] ends the weights of the last
    // pixel too.
    t.start.push_back(t.weight.size());
    return t;
}

} // namespace

Image shrunk(const Image& image, int width, int height) {
    Image out;
    // The inner max keeps the upper bound at 1 or more, as std::clamp needs, even for an image of
    // no width. Never going above the image's own size keeps the step at 1 or more.
    out.width = std::clamp(width, 1, std::max(image.width, 1));
    out.height = std::clamp(height, 1, std::max(image.height, 1));
    if (image.rgba.size() != std::size_t(image.width) * std::size_t(image.height) * 4) return out;
    const Taps across = box_taps(image.width, out.width), down = box_taps(image.height, out.height);
    // One row of the result at a time: the rows it covers are summed down
    // into premultiplied floats, then across (a row's worth of memory only).
    std::vector<float> sum(std::size_t(image.width) * 4);
    out.rgba.resize(std::size_t(out.width) * std::size_t(out.height) * 4);
    std::uint8_t* dst = out.rgba.data();
    for (int y = 0; y < out.height; ++y) {
        std::fill(sum.begin(), sum.end(), 0.f);
        for (std::size_t k = down.start[std::size_t(y)]; k < down.start[std::size_t(y) + 1]; ++k) {
            // Weights lie in source order, so the k-th weight's distance from the start of its
            // group is also its row's distance from the first row covered.
            int row = down.first[std::size_t(y)] + int(k - down.start[std::size_t(y)]);
            const std::uint8_t* px = image.rgba.data() + std::size_t(row) * std::size_t(image.width) * 4;
            for (std::size_t i = 0; i < sum.size(); i += 4, px += 4) {
                // Colour is scaled by weight and alpha together, and the division by p[3] below
                // takes the alpha out again. An opaque red pixel averaged with a transparent one
                // gives 0.5 * 255 * 255 = 32512.5 for red and 127.5 for alpha: red comes back as
                // 255, with alpha 128.
                float a = down.weight[k] * float(px[3]);
                sum[i] += a * float(px[0]);
                sum[i + 1] += a * float(px[1]);
                sum[i + 2] += a * float(px[2]);
                sum[i + 3] += a;
            }
        }
        for (int x = 0; x < out.width; ++x, dst += 4) {
            float p[4] = {0, 0, 0, 0};
            for (std::size_t k = across.start[std::size_t(x)]; k < across.start[std::size_t(x) + 1]; ++k) {
                const float* q =
                    sum.data() +
                    std::size_t(across.first[std::size_t(x)] + int(k - across.start[std::size_t(x)])) * 4;
                for (int c = 0; c < 4; ++c)
                    p[c] += across.weight[k] * q[c];
            }
            // p[3] is the alpha (0..255); the colours are premultiplied by it.
            for (int c = 0; c < 3; ++c)
                dst[c] = p[3] > 0 ? to_byte(p[c] / p[3]) : 0;
            dst[3] = to_byte(p[3]);
        }
    }
    return out;
}

std::vector<Image> shrunk_side_by_side(const std::vector<const Image*>& from,
                                       const std::vector<std::array<int, 2>>& sizes) {
    // The shorter list decides how many images are made. All slots exist before a thread starts,
    // so each thread writes to its own slots and the vector never moves.
    std::vector<Image> made(std::min(from.size(), sizes.size()));
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        // fetch_add gives each index to exactly one thread, so a thread that finishes early simply
        // takes the next image.
        for (std::size_t i; (i = next.fetch_add(1)) < made.size();)
            made[i] = shrunk(*from[i], sizes[i][0], sizes[i][1]);
    };
    {
        std::vector<std::jthread> helpers;
        // The calling thread counts as one: 3 images on 8 cores start 2 helpers, and 20 images
        // start 7. hardware_concurrency may return 0, hence the max.
        std::size_t wanted =
            std::min<std::size_t>(made.size(), std::max(1u, std::thread::hardware_concurrency()));
        try {
            while (helpers.size() + 1 < wanted)
                helpers.emplace_back(work);
        } catch (const std::system_error&) {
            // No thread to be had: fewer do the work.
        }
        work();
    } // the helpers are joined here
    return made;
}

std::unique_ptr<FontBytes> FontBytes::map(const std::string& path) {
    // Asked first without opening: opening a pipe would wait for its writer.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    void* at = MAP_FAILED;
    // Asked again through the descriptor, since the path may name another file by now; this size
    // is the one mapped and later unmapped. A mapping of length 0 is an error, so an empty file
    // gives null.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        at = ::mmap(nullptr, std::size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd); // the mapping keeps the file
    if (at == MAP_FAILED) return nullptr;
    std::unique_ptr<FontBytes> out(new FontBytes());
    out->mapped_ = static_cast<const unsigned char*>(at);
    out->mapped_size_ = std::size_t(st.st_size);
    return out;
}

FontBytes::~FontBytes() {
    if (mapped_) ::munmap(const_cast<unsigned char*>(mapped_), mapped_size_);
}

Font::Font(std::vector<unsigned char> bytes) : bytes_(std::make_shared<const FontBytes>(std::move(bytes))) {}

Font::Font(std::shared_ptr<const FontBytes> bytes) : bytes_(std::move(bytes)) {}

// Closing a font after SDL_ttf has shut down is not allowed, hence the check. `bytes_` is
// destroyed after this body, so the memory the open fonts read from outlasts them.
Font::~Font() {
    for (auto& [size, f] : sizes_)
        if (f && TTF_WasInit()) TTF_CloseFont(f);
}

TTF_Font* Font::at_size(int px) const {
    px = std::clamp(px, 1, 1000);
    auto it = sizes_.find(px);
    if (it != sizes_.end()) return it->second;
    TTF_Font* f = nullptr;
    if (ttf_ready() && !bytes_->empty()) {
        // The stream reads straight from `bytes_` without copying, and the 1 below leaves closing
        // it to SDL_ttf.
        SDL_RWops* rw = SDL_RWFromConstMem(bytes_->data(), static_cast<int>(bytes_->size()));
        if (rw) f = TTF_OpenFontRW(rw, 1, px);
        // Light hinting snaps only the vertical: the glyphs keep their own
        // advances, so a line draws as wide as the layout measured it (full
        // hinting widens small text by some 2 % at 13 px, past its box).
        if (f) TTF_SetFontHinting(f, TTF_HINTING_LIGHT);
    }
    // A failure is stored as null too, so a size that could not be opened is not tried again.
    sizes_[px] = f;
    return f;
}

AssetServer::AssetServer(std::string root) : root_(std::move(root)) {
    thread_ = std::thread([this] { worker(); });
}

AssetServer::~AssetServer() {
    {
        // Set under the lock so that the worker cannot miss it between testing its condition and
        // going to sleep. Jobs still queued are dropped, but one already begun is finished before
        // the join returns.
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

std::uint32_t AssetServer::request(Kind kind, const std::string& path) {
    auto key = std::make_pair(int(kind), path);
    // The same kind and path always give the same id, also after a failure, so asking again does
    // not retry the file. One path asked for as a font and as an image gets two ids.
    if (auto it = by_path_.find(key); it != by_path_.end()) return it->second;
    std::uint32_t id = next_id_++;
    by_path_[key] = id;
    entries_[id] = Entry{kind, path, LoadState::Loading, nullptr, nullptr};
    {
        std::lock_guard lock(mutex_);
        // The job carries its own copy of the path, so the worker has no need to look at
        // `entries_`.
        jobs_.push_back(Job{id, kind, full_path(path)});
    }
    wake_.notify_one();
    return id;
}

Handle<Font> AssetServer::load_font(const std::string& path) {
    return Handle<Font>{request(Kind::Font, path)};
}
Handle<Image> AssetServer::load_image(const std::string& path) {
    return Handle<Image>{request(Kind::Image, path)};
}

LoadState AssetServer::state_of(Kind kind, std::uint32_t id) const {
    auto it = entries_.find(id);
    // Both kinds draw ids from one counter, so the kind is compared as well: an image's id in a
    // font handle is NotKnown.
    if (it == entries_.end() || it->second.kind != kind) return LoadState::NotKnown;
    return it->second.state;
}

const Font* AssetServer::font(Handle<Font> h) const {
    auto it = entries_.find(h.id);
    return it == entries_.end() ? nullptr : it->second.font.get();
}

const Image* AssetServer::image(Handle<Image> h) const {
    auto it = entries_.find(h.id);
    return it == entries_.end() ? nullptr : it->second.image.get();
}

void AssetServer::release_pixels(Handle<Image> h) {
    auto it = entries_.find(h.id);
    // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
    // The Image itself stays, so its size and the Loaded state do too.
    if (it != entries_.end() && it->second.image) std::vector<std::uint8_t>().swap(it->second.image->rgba);
}

void AssetServer::reload_pixels(Handle<Image> h) {
    auto it = entries_.find(h.id);
    if (it == entries_.end()) return;
    Entry& e = it->second;
    // The two flags make this cheap to call every frame: one job is queued at a time, and none
    // after a failed reload. The state stays Loaded throughout.
    if (e.kind != Kind::Image || e.state != LoadState::Loaded || !e.image || !e.image->rgba.empty() ||
        e.reloading || e.reload_failed)
        return;
    e.reloading = true;
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(Job{h.id, Kind::Image, full_path(e.path)});
    }
    wake_.notify_one();
}

std::string AssetServer::path_of(std::uint32_t id) const {
    auto it = entries_.find(id);
    return it == entries_.end() ? std::string() : it->second.path;
}

void AssetServer::worker() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
            if (stop_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
            // Raised under the same lock that takes the job, so a waiting thread never finds the
            // queue empty and the count at 0 while a job is in hand.
            ++busy_;
        }
        Done done{job.id, false, {}, {}, {}, {}};
        if (job.kind == Kind::Font) done.font_bytes = FontBytes::map(job.full_path);
        // A mapped font needs no reading. Images, and fonts that could not be mapped, are read
        // whole here, with the lock released.
        done.ok = done.font_bytes || read_file(job.full_path, done.bytes, done.error);
        if (done.ok && job.kind == Kind::Image) {
            done.ok = decode_image(done.bytes, done.image, done.error);
            done.bytes.clear();
        }
        {
            std::lock_guard lock(mutex_);
            // Stored before the count drops, under one lock, so whoever sees the server idle will
            // find the result in `done_`.
            done_.push_back(std::move(done));
            --busy_;
        }
        idle_.notify_all();
    }
}

bool AssetServer::poll() {
    std::vector<Done> finished;
    {
        std::lock_guard lock(mutex_);
        // Taking the whole list at once keeps the lock short; opening fonts and logging then do
        // not hold up the worker.
        finished.swap(done_);
    }
    for (auto& d : finished) {
        auto it = entries_.find(d.id);
        if (it == entries_.end()) continue;
        Entry& e = it->second;
        if (e.reloading) {
            // Pixels asked for again: the image keeps its place and state.
            e.reloading = false;
            if (d.ok) {
                *e.image = std::move(d.image);
                pixels_returned_ = true;
            } else {
                e.reload_failed = true;
                log::warn("engine::assets", "could not load {} again: {}", e.path, d.error);
            }
            continue;
        }
        if (d.ok && e.kind == Kind::Font) {
            auto font = d.font_bytes ? std::make_unique<Font>(std::move(d.font_bytes))
                                     : std::make_unique<Font>(std::move(d.bytes));
            // A font that the text library cannot open is broken.
            if (font->at_size(16)) {
                e.font = std::move(font);
            } else {
                d.ok = false;
                d.error = "not a usable font: " + e.path;
            }
        } else if (d.ok) {
            e.image = std::make_unique<Image>(std::move(d.image));
        }
        e.state = d.ok ? LoadState::Loaded : LoadState::Failed;
        if (!d.ok) log::warn("engine::assets", "could not load {}: {}", e.path, d.error);
    }
    // Also true when just a reload has ended, although that leaves the asset's state alone.
    return !finished.empty();
}

void AssetServer::finish_loading() {
    {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [&] { return jobs_.empty() && busy_ == 0; });
    }
    // Called after the lock is released, because `poll` takes the same mutex and would otherwise
    // wait for itself.
    poll();
}

void AssetServer::wait_idle(const std::atomic<bool>& give_up) {
    std::unique_lock lock(mutex_);
    // Setting `give_up` does not signal `idle_`, so the wait is cut into short spells to notice
    // it. Finished results stay in `done_` for the next `poll`.
    while (!(jobs_.empty() && busy_ == 0) && !give_up)
        idle_.wait_for(lock, std::chrono::milliseconds(1));
}

} // namespace engine
