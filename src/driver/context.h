// The search context: the process-wide state that every method reads and writes, the match
// list of the index searches, and the small helpers (string copy, timers, allocation, errors)
// that all subsystems share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace approxbench {

using Word = std::uint32_t;           // one bit vector of 32 rows
constexpr Word AllOnes = ~Word{0};    // 11..11
constexpr Word HighBit = Word{1} << 31;  // 10..00

// A growable list of 32-bit text positions. Starts with room for 100 and doubles; it never
// drops a position (memory that runs out, or a count past 2^32 - 1, ends the run).
struct MatchBuffer {
    std::uint32_t capacity;  // entries allocated for items
    std::uint32_t* items;    // the stored positions, in the order appended
    std::uint32_t count;     // entries stored
};

extern char* text;            // the text; position p is text[p-1], position n the sentinel '#'
extern std::uint32_t n;       // length of the text, the sentinel included
extern char* pattern;         // NUL-terminated copy of the current pattern
extern std::uint32_t m;       // length of the current pattern (or piece)
extern std::uint32_t k;       // differences allowed for the current pattern (or piece)
extern bool print;            // print match lines and index size lines
extern bool debug;            // print the statistics lines (always on)
extern std::int32_t hz;       // clock ticks per second of the summary line
extern char* buf;             // the text buffer; text == buf + 1
extern char* wbuf;            // the pattern list: NUL-terminated patterns, closed by ""
extern std::int32_t V[265];   // V[c]: occurrences of byte c in the text, '#' not counted
extern std::uint32_t Nodes[1000];  // Nodes[d]: distinct substrings of length d (index builds)
extern MatchBuffer* MatchList;     // positions collected by the index searches
extern std::uint64_t checkedCandidates;  // candidates the last partitioned search verified

// Allocation that never returns null: running out of memory ends the run with a message.
void* xmalloc(std::size_t bytes);
void* xcalloc(std::size_t count, std::size_t size);
void* xrealloc(void* p, std::size_t bytes);

// Prints "approxbench: <message>" on standard error and exits with status 1.
[[noreturn]] void Fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Ends the run after a failed write to standard output (a full disk, a closed pipe): the
// output is lost, so the run must not go on searching or report success.
[[noreturn]] void OutputFailed();

// The match lines. Every search prints through these, so that a failed write stops the run
// at the next line instead of after the whole search. ferror_unlocked is a flag test.
inline void PrintMatch(std::uint32_t pos) {
    std::printf("Match at %u\n", pos);
    if (ferror_unlocked(stdout)) OutputFailed();
}
// The dynamic-programming scan's form of the line, with a blank before the line end.
inline void PrintMatchSpaced(std::uint32_t pos) {
    std::printf("Match at %u \n", pos);
    if (ferror_unlocked(stdout)) OutputFailed();
}
// Prints every stored position of a list in order, one match line each.
void PrintMatchList(const MatchBuffer* list);

MatchBuffer* NewMatchBuffer();           // capacity 100, count 0
void FreeMatchBuffer(MatchBuffer* list);
void GrowMatchBuffer(MatchBuffer* list);  // doubles capacity (slow path of Append)

// The append rule: doubles the capacity when it is at most count + 1, then stores pos.
inline void Append(MatchBuffer* list, std::uint32_t pos) {
    if (list->capacity <= list->count + 1) GrowMatchBuffer(list);
    list->items[list->count++] = pos;
}

// A new NUL-terminated copy of at most length characters of source from 1-based position
// first on, stopping before the first NUL. The caller owns it (release with std::free).
char* SubString(const char* source, unsigned first, unsigned length);

void startclock();          // records the process times
std::int32_t stopclock();   // user-time ticks since the last startclock

}  // namespace approxbench
