#include "driver/context.h"

#include <sys/times.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace approxbench {

char* text = nullptr;
std::uint32_t n = 0;
char* pattern = nullptr;
std::uint32_t m = 0;
std::uint32_t k = 1;
bool print = false;
bool debug = true;
std::int32_t hz = 100;
char* buf = nullptr;
char* wbuf = nullptr;
std::int32_t V[265] = {};
std::uint32_t Nodes[1000] = {};
MatchBuffer* MatchList = NewMatchBuffer();
std::uint64_t checkedCandidates = 0;

static struct tms clockMark;  // times recorded by the last startclock

void Fatal(const char* format, ...) {
    std::fflush(stdout);
    std::va_list args;
    va_start(args, format);
    std::fputs("approxbench: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
    std::exit(1);
}

void OutputFailed() {
    int saved = errno;
    std::fprintf(stderr, "approxbench: write error on standard output: %s\n", std::strerror(saved));
    std::_Exit(1);  // exit() would flush the failed stream again
}

void PrintMatchList(const MatchBuffer* list) {
    for (std::uint32_t i = 0; i < list->count; ++i) PrintMatch(list->items[i]);
}

void* xmalloc(std::size_t bytes) {
    void* p = std::malloc(bytes ? bytes : 1);
    if (!p) Fatal("out of memory (%zu bytes)", bytes);
    return p;
}

void* xcalloc(std::size_t count, std::size_t size) {
    void* p = std::calloc(count ? count : 1, size ? size : 1);
    if (!p) Fatal("out of memory (%zu x %zu bytes)", count, size);
    return p;
}

void* xrealloc(void* old, std::size_t bytes) {
    void* p = std::realloc(old, bytes ? bytes : 1);
    if (!p) Fatal("out of memory (%zu bytes)", bytes);
    return p;
}

MatchBuffer* NewMatchBuffer() {
    auto* list = static_cast<MatchBuffer*>(xmalloc(sizeof(MatchBuffer)));
    list->capacity = 100;
    list->items = static_cast<std::uint32_t*>(xmalloc(100 * sizeof(std::uint32_t)));
    list->count = 0;
    return list;
}

void FreeMatchBuffer(MatchBuffer* list) {
    if (!list) return;
    std::free(list->items);
    std::free(list);
}

void GrowMatchBuffer(MatchBuffer* list) {
    if (list->count >= UINT32_MAX - 1)
        Fatal("more than %u match positions: the count does not fit in 32 bits", UINT32_MAX - 1);
    std::uint32_t capacity =
        list->capacity >= UINT32_MAX / 2 ? UINT32_MAX : list->capacity * 2;
    list->items = static_cast<std::uint32_t*>(
        xrealloc(list->items, std::size_t{capacity} * sizeof(std::uint32_t)));
    list->capacity = capacity;
}

char* SubString(const char* source, unsigned first, unsigned length) {
    char* copy = static_cast<char*>(xmalloc(std::size_t{length} + 1));
    unsigned i = 0;
    if (first >= 1) {
        const char* from = source + (first - 1);
        while (i < length && from[i] != '\0') {
            copy[i] = from[i];
            ++i;
        }
    }
    copy[i] = '\0';
    return copy;
}

void startclock() { times(&clockMark); }

std::int32_t stopclock() {
    struct tms now;
    times(&now);
    return static_cast<std::int32_t>(now.tms_utime - clockMark.tms_utime);
}

}  // namespace approxbench
