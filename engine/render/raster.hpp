// Opaque triangles with a colour at each corner, written straight into a
// 32-bit surface pixel for pixel as SDL's software renderer draws them:
// corners cut to whole pixels, pixel centres tested on a half-pixel grid with
// the top-left rule, and each channel the corners' weighted sum rounded down.
// Only the walk differs: a row costs its covered pixels and a few additions,
// where SDL tests every pixel of the triangle's bounding box and divides for
// each channel of each covered pixel (a long thin triangle, as in a terrain
// strip, is almost all bounding box).
#pragma once

#include <SDL.h>

namespace engine {

// Draws the triangles `indices` (three per triangle, into `vertices`) into
// `surface` within `clip`, unblended, texture coordinates ignored. False,
// with nothing drawn, for what this does not draw the way SDL does: a
// surface that is not 4 bytes a pixel with 8-bit channels, a triangle whose
// corners share one colour (SDL turns such pairs into rectangles), a corner
// farther out than 65,536 pixels or not a number, or a bad index.
bool fill_triangles(SDL_Surface* surface, const SDL_Rect& clip, const SDL_Vertex* vertices, int vertex_count,
                    const int* indices, int index_count);

} // namespace engine
