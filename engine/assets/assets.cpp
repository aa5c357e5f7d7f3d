#include "engine/assets/assets.hpp"

#include "engine/log.hpp"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace engine {

namespace {

// SDL_ttf must be initialised once before any font is opened.
bool ttf_ready() {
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
            if (size > 0 && !in.read(reinterpret_cast<char*>(out.data()), std::streamsize(size))) {
                error = "cannot read " + path;
                return false;
            }
            return true;
        }
    }
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = "cannot read " + path;
        return false;
    }
    return true;
}

bool decode_image(const std::vector<unsigned char>& bytes, Image& out, std::string& error) {
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    SDL_Surface* loaded = rw ? IMG_Load_RW(rw, 1) : nullptr;
    if (!loaded) {
        error = IMG_GetError();
        return false;
    }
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
        auto* row = static_cast<const std::uint8_t*>(rgba->pixels) + std::size_t(y) * rgba->pitch;
        std::copy(row, row + std::size_t(rgba->w) * 4, out.rgba.data() + std::size_t(y) * rgba->w * 4);
    }
    SDL_UnlockSurface(rgba);
    SDL_FreeSurface(rgba);
    return true;
}

} // namespace

Font::Font(std::vector<unsigned char> bytes)
    : bytes_(std::make_shared<const std::vector<unsigned char>>(std::move(bytes))) {}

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
        SDL_RWops* rw = SDL_RWFromConstMem(bytes_->data(), static_cast<int>(bytes_->size()));
        if (rw) f = TTF_OpenFontRW(rw, 1, px);
        // Light hinting snaps only the vertical: the glyphs keep their own
        // advances, so a line draws as wide as the layout measured it (full
        // hinting widens small text by some 2 % at 13 px, past its box).
        if (f) TTF_SetFontHinting(f, TTF_HINTING_LIGHT);
    }
    sizes_[px] = f;
    return f;
}

AssetServer::AssetServer(std::string root) : root_(std::move(root)) {
    thread_ = std::thread([this] { worker(); });
}

AssetServer::~AssetServer() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

std::uint32_t AssetServer::request(Kind kind, const std::string& path) {
    auto key = std::make_pair(int(kind), path);
    if (auto it = by_path_.find(key); it != by_path_.end()) return it->second;
    std::uint32_t id = next_id_++;
    by_path_[key] = id;
    entries_[id] = Entry{kind, path, LoadState::Loading, nullptr, nullptr};
    std::string full = root_.empty() ? path : root_ + "/" + path;
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(Job{id, kind, std::move(full)});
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
    if (it != entries_.end() && it->second.image) std::vector<std::uint8_t>().swap(it->second.image->rgba);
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
            ++busy_;
        }
        Done done{job.id, false, {}, {}, {}};
        done.ok = read_file(job.full_path, done.bytes, done.error);
        if (done.ok && job.kind == Kind::Image) {
            done.ok = decode_image(done.bytes, done.image, done.error);
            done.bytes.clear();
        }
        {
            std::lock_guard lock(mutex_);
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
        finished.swap(done_);
    }
    for (auto& d : finished) {
        auto it = entries_.find(d.id);
        if (it == entries_.end()) continue;
        Entry& e = it->second;
        if (d.ok && e.kind == Kind::Font) {
            auto font = std::make_unique<Font>(std::move(d.bytes));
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
    return !finished.empty();
}

void AssetServer::finish_loading() {
    {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [&] { return jobs_.empty() && busy_ == 0; });
    }
    poll();
}

} // namespace engine
