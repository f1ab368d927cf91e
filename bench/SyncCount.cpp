// Preloaded into a program under measure: counts its fsync and fdatasync calls in a shared page
// (the file named by TOLVAR_BENCH_SYNC_COUNT), which the benchmark reads whenever it likes.
#include <atomic>
#include <cstdint>
#include <cstdlib>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

std::atomic<std::uint64_t>* Counter() {
    static std::atomic<std::uint64_t>* const counter = [] () -> std::atomic<std::uint64_t>* {
        const char* path = std::getenv("TOLVAR_BENCH_SYNC_COUNT");
        const int fd = path != nullptr ? ::open(path, O_RDWR | O_CLOEXEC) : -1;
        if (fd < 0)
            return nullptr;
        void* page = ::mmap(nullptr, sizeof(std::uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close(fd);
        return page == MAP_FAILED ? nullptr : static_cast<std::atomic<std::uint64_t>*>(page);
    }();
    return counter;
}

void Count() {
    if (std::atomic<std::uint64_t>* c = Counter())
        c->fetch_add(1);
}

template <typename F>
F Next(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int fsync(int fd) {
    static const auto next = Next<int (*)(int)>("fsync");
    Count();
    return next(fd);
}

extern "C" int fdatasync(int fd) {
    static const auto next = Next<int (*)(int)>("fdatasync");
    Count();
    return next(fd);
}
