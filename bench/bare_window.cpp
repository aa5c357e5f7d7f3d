// The reference the frame-cost and memory figures are set against: a bare
// SDL window with an accelerated renderer (software when there is none) that
// clears and presents 60 frames a second and does nothing else.
//   bare_window [seconds] [fill]   (default 10; 430 x 880 like the app)
// With "fill" it also fills one rectangle a frame: the least a window that
// draws anything pays (a software GL driver compiles its first pipelines).
#include <SDL.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

int main(int argc, char** argv) {
    double seconds = argc > 1 ? std::atof(argv[1]) : 10;
    bool fill = argc > 2 && std::strcmp(argv[2], "fill") == 0;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    SDL_Window* window = SDL_CreateWindow("bare", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 430, 880,
                                          SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window) return 1;
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
    if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer) return 1;
    using clock = std::chrono::steady_clock;
    const auto interval = std::chrono::nanoseconds(16'666'667);
    auto start = clock::now(), next = start;
    bool quit = false;
    while (!quit && clock::now() - start < std::chrono::duration<double>(seconds)) {
        SDL_Event ev;
        while (SDL_PollEvent(&ev))
            quit = quit || ev.type == SDL_QUIT;
        SDL_SetRenderDrawColor(renderer, 18, 21, 39, 255);
        SDL_RenderClear(renderer);
        if (fill) {
            SDL_Rect box{16, 16, 120, 80};
            SDL_SetRenderDrawColor(renderer, 34, 39, 66, 255);
            SDL_RenderFillRect(renderer, &box);
        }
        SDL_RenderPresent(renderer);
        next += interval;
        std::this_thread::sleep_until(next);
    }
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
