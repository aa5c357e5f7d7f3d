// Image files through SDL_image, which is loaded at the first call rather
// than at start-up: the library and the formats it links in (JPEG, PNG,
// TIFF, WebP and theirs) cost every launch some milliseconds, and the first
// call comes on the asset server's thread, while the window opens.
#pragma once

struct SDL_RWops;
struct SDL_Surface;

namespace engine::image_codec {

// The picture in `rw` (which is closed), or null with SDL's error set.
SDL_Surface* load(SDL_RWops* rw);
// Writes `surface` to `path` as PNG; false with SDL's error set.
bool save_png(SDL_Surface* surface, const char* path);

} // namespace engine::image_codec
