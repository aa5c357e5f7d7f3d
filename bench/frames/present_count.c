/* Counts the frames a process presents: loaded with LD_PRELOAD in front of
   SDL, it passes every SDL_RenderPresent on and adds one to an 8-byte counter
   in the file named by TG_PRESENT_COUNT, mapped shared so that another process
   can read the count while the app runs. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

static _Atomic uint64_t* counter;

static void open_counter(void) {
    const char* path = getenv("TG_PRESENT_COUNT");
    if (!path) return;
    int fd = open(path, O_RDWR | O_CREAT, 0644);
    if (fd < 0) return;
    if (ftruncate(fd, sizeof(uint64_t)) == 0) {
        void* p = mmap(NULL, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (p != MAP_FAILED) counter = p;
    }
    close(fd);
}

void SDL_RenderPresent(void* renderer) {
    static void (*next)(void*);
    if (!next) {
        next = (void (*)(void*))dlsym(RTLD_NEXT, "SDL_RenderPresent");
        open_counter();
    }
    if (counter) atomic_fetch_add(counter, 1);
    next(renderer);
}
