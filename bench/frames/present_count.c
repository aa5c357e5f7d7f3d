/* Counts the frames a process presents: loaded with LD_PRELOAD in front of
   SDL, it passes every SDL_RenderPresent on and adds one to an 8-byte counter
   in the file named by TG_PRESENT_COUNT, mapped shared so that another process
   can read the count while the app runs. With TG_PRESENT_TIMES set it also
   appends to that file, for each present, the wall-clock time in nanoseconds
   (8 bytes, native order) just after the call returned. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

static _Atomic uint64_t* counter;
static int times_fd = -1;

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

static void open_times(void) {
    const char* path = getenv("TG_PRESENT_TIMES");
    if (path) times_fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

void SDL_RenderPresent(void* renderer) {
    static void (*next)(void*);
    if (!next) {
        next = (void (*)(void*))dlsym(RTLD_NEXT, "SDL_RenderPresent");
        open_counter();
        open_times();
    }
    if (counter) atomic_fetch_add(counter, 1);
    next(renderer);
    if (times_fd >= 0) {
        struct timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        uint64_t ns = (uint64_t)ts.tv_sec * 1000000000u + (uint64_t)ts.tv_nsec;
        if (write(times_fd, &ns, sizeof ns) != sizeof ns) times_fd = -1;
    }
}
