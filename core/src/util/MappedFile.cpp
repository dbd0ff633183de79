#include "util/MappedFile.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace {

// The mappings the SIGBUS handler knows; it reads the table without locks.
struct Slot {
    std::atomic<uintptr_t> start{0};  // 0: free
    std::atomic<uintptr_t> end{0};
    std::atomic<bool> damaged{false};
};
constexpr int kSlots = 4096;
Slot slots[kSlots];
std::mutex slotMutex;  // taking and freeing slots
std::atomic<uint64_t> totalMapped{0};
struct sigaction previousAction;
uintptr_t pageSize = 4096;

void onSigbus(int sig, siginfo_t* info, void* context) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
    for (Slot& s : slots) {
        const uintptr_t start = s.start.load(std::memory_order_acquire);
        if (start == 0 || at < start || at >= s.end.load(std::memory_order_acquire)) continue;
        // A page past the end of a truncated file: zeros in its place, and the read fails later.
        void* page = reinterpret_cast<void*>(at & ~(pageSize - 1));
        if (mmap(page, pageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
            s.damaged.store(true, std::memory_order_release);
            return;
        }
        break;
    }
    if (previousAction.sa_flags & SA_SIGINFO) {
        previousAction.sa_sigaction(sig, info, context);
    } else if (previousAction.sa_handler != SIG_DFL && previousAction.sa_handler != SIG_IGN) {
        previousAction.sa_handler(sig);
    } else {
        // The fault repeats on return and ends the process as it would have without us.
        struct sigaction dfl = {};
        dfl.sa_handler = SIG_DFL;
        sigaction(SIGBUS, &dfl, nullptr);
    }
}

bool installHandler() {
    static const bool installed = [] {
        const long p = sysconf(_SC_PAGESIZE);
        if (p > 0) pageSize = uintptr_t(p);
        struct sigaction sa = {};
        sa.sa_sigaction = onSigbus;
        sa.sa_flags = SA_SIGINFO;
        sigemptyset(&sa.sa_mask);
        return sigaction(SIGBUS, &sa, &previousAction) == 0;
    }();
    return installed;
}

// Whether size more bytes of mappings stay within an eighth of a finite address-space limit
// (the rest of it stays for the memory the limit is there for).
bool withinBudget(uint64_t size) {
    struct rlimit rl;
    if (getrlimit(RLIMIT_AS, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return true;
    return totalMapped.load() + size <= uint64_t(rl.rlim_cur) / 8;
}

}  // namespace

bool MappedFile::map(int fd, uint64_t size) {
    unmap();
    if (size == 0 || size > uint64_t(SIZE_MAX) || !withinBudget(size) || !installHandler()) return false;
    void* p = mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) return false;
    const uintptr_t start = reinterpret_cast<uintptr_t>(p);
    {
        std::lock_guard<std::mutex> lock(slotMutex);
        for (int i = 0; i < kSlots && slot_ < 0; i++) {
            if (slots[i].start.load() != 0) continue;
            slots[i].damaged.store(false);
            slots[i].end.store(start + size, std::memory_order_release);
            slots[i].start.store(start, std::memory_order_release);
            slot_ = i;
        }
    }
    if (slot_ < 0) {  // no room in the handler's table: unprotected, so not used
        munmap(p, size_t(size));
        return false;
    }
    base_ = static_cast<const unsigned char*>(p);
    size_ = size;
    totalMapped += size;
    return true;
}

void MappedFile::unmap() {
    if (!base_) return;
    {
        std::lock_guard<std::mutex> lock(slotMutex);
        slots[slot_].start.store(0, std::memory_order_release);
        slots[slot_].end.store(0, std::memory_order_release);
    }
    munmap(const_cast<unsigned char*>(base_), size_t(size_));
    totalMapped -= size_;
    base_ = nullptr;
    size_ = 0;
    slot_ = -1;
}

bool MappedFile::damaged() const { return slot_ >= 0 && slots[slot_].damaged.load(std::memory_order_acquire); }

uint64_t MappedFile::mappedBytes() { return totalMapped.load(); }
