// Shared pieces of the search fuzz targets: how a fuzz input becomes a text, a pattern, k and
// a piece count; the text laid out as the harness lays it out; standard output captured into
// memory; and the report of a wrong set.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../matchlines.h"
#include "driver/context.h"

namespace fuzz {

// ---- The input -----------------------------------------------------------------------------

// One search case cut from a fuzz input.
//
// Layout: byte 0 chooses k, byte 1 the pattern length, byte 2 the piece count (low 3 bits)
// and the alphabet (top 3 bits); the next m bytes are the pattern, the rest the text. The
// alphabets fold every byte into a few letters, so that short inputs already have many
// occurrences: raw bytes, {a, b}, {a, c, g, t}, {a, b, #}, three bytes >= 128, {NUL, #, a}.
// A NUL in the pattern would end it (patterns are NUL-terminated), so it becomes 0x01.
struct Case {
    std::string text, pattern;
    std::uint32_t k = 0;
    std::uint32_t kWide = 0;  // k without the cap, for the methods that take any k
    int r = 1;  // a piece count in 1..min(m, 8)
    unsigned alphabet = 0;
};

inline unsigned char Fold(unsigned char c, unsigned alphabet) {
    switch (alphabet) {
    case 1: return static_cast<unsigned char>('a' + c % 2);
    case 2: return static_cast<unsigned char>("acgt"[c % 4]);
    case 3: return static_cast<unsigned char>("ab#"[c % 3]);
    case 4: return static_cast<unsigned char>(0x80 + c % 3 * 0x3f);  // 0x80, 0xbf, 0xfe
    case 5: return static_cast<unsigned char>("\0#a"[c % 3]);
    default: return c;
    }
}

// Cuts a case from the input: m from 1 to maxM; kWide taken modulo m + kOver (so that k >= m
// turns up for every m), k the same below kCap; at most maxText text bytes. Returns false for an
// input too short to hold a pattern.
inline bool Decode(const std::uint8_t* data, std::size_t size, std::uint32_t maxM,
                   std::uint32_t kOver, std::uint32_t kCap, std::size_t maxText, Case& c) {
    if (size < 4) return false;
    const std::uint8_t kByte = data[0], mByte = data[1], rByte = data[2];
    data += 3;
    size -= 3;
    std::uint32_t mm = 1 + mByte % maxM;
    mm = static_cast<std::uint32_t>(std::min<std::size_t>(mm, size));
    c.alphabet = (rByte >> 5) % 6;
    c.pattern.assign(reinterpret_cast<const char*>(data), mm);
    for (char& ch : c.pattern) {
        ch = static_cast<char>(Fold(static_cast<unsigned char>(ch), c.alphabet));
        if (ch == '\0') ch = '\x01';
    }
    c.text.assign(reinterpret_cast<const char*>(data + mm), std::min(size - mm, maxText));
    for (char& ch : c.text) ch = static_cast<char>(Fold(static_cast<unsigned char>(ch), c.alphabet));
    c.kWide = kByte % (mm + kOver);
    c.k = kByte % std::min(mm + kOver, kCap);
    // More pieces only repeat the verification of nearly every position, and slow down.
    c.r = 1 + static_cast<int>((rByte & 7u) % mm);
    return true;
}

// ---- The text --------------------------------------------------------------------------------

// Points the search context at the text laid out as the harness lays it out: byte 0 unused,
// the text from byte 1 on, the sentinel '#', a NUL. The buffer never moves, so an index built
// on an earlier text never points into freed memory.
constexpr std::size_t MaxText = 1024;

inline void SetText(const std::string& bytes) {
    static char storage[MaxText + 3];
    if (bytes.size() > MaxText) std::abort();
    std::memset(storage, 0, sizeof storage);
    std::memcpy(storage + 1, bytes.data(), bytes.size());
    storage[bytes.size() + 1] = '#';
    approxbench::buf = storage;
    approxbench::text = storage + 1;
    approxbench::n = static_cast<std::uint32_t>(bytes.size() + 1);
}

// ---- Standard output -------------------------------------------------------------------------

// Standard output goes to an in-memory file for the whole run (libFuzzer reports on standard
// error); Take() returns what was printed since the last Take() and rewinds the file (the
// bytes beyond the write position are stale and never read).
class Capture {
public:
    static Capture& Get() {
        static Capture c;
        return c;
    }
    std::string Take() {
        std::fflush(stdout);
        std::string out;
        off_t end = lseek(1, 0, SEEK_CUR);
        if (end > 0) {
            out.resize(static_cast<std::size_t>(end));
            ssize_t got = pread(fd_, out.data(), out.size(), 0);
            out.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        }
        if (lseek(1, 0, SEEK_SET) != 0) std::abort();
        return out;
    }

private:
    Capture() {
        fd_ = memfd_create("fuzz-stdout", 0);
        if (fd_ < 0 || dup2(fd_, 1) < 0) {
            std::perror("fuzz: capturing standard output");
            std::abort();
        }
    }
    int fd_ = -1;
};

using matchlines::ParseMatches;

// ---- Sets --------------------------------------------------------------------------------------

inline std::vector<std::uint32_t> Distinct(std::vector<std::uint32_t> v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
}

inline std::vector<std::uint32_t> Sorted(std::vector<std::uint32_t> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// Whether every position of got is in want (both ascending and distinct).
inline bool Subset(const std::vector<std::uint32_t>& got, const std::vector<std::uint32_t>& want) {
    return std::includes(want.begin(), want.end(), got.begin(), got.end());
}

using matchlines::Escaped;

inline std::string Show(const std::vector<std::uint32_t>& v) {
    std::string o = "{";
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i > 0) o += ' ';
        o += std::to_string(v[i]);
    }
    o += '}';
    return o;
}

// Reports a wrong set on standard error and aborts, which libFuzzer records as a crash with
// the input saved. printf escapes reproduce the text and the pattern for a shell.
[[noreturn]] inline void Mismatch(const Case& c, int code, int r, const char* what,
                                  const std::vector<std::uint32_t>& got,
                                  const std::vector<std::uint32_t>& want) {
    std::fprintf(stderr,
                 "\nfuzz: wrong set: code %d k=%u r=%d m=%zu n=%zu: %s\n"
                 "  text    \"%s\"\n  pattern \"%s\"\n  got  %s\n  want %s\n"
                 "  replay: printf '%s' > t.txt; approxbench -a %d -k %u -r %d \"$(printf '%s')\" "
                 "t.txt\n",
                 code, c.k, r, c.pattern.size(), c.text.size() + 1, what,
                 Escaped(c.text).c_str(), Escaped(c.pattern).c_str(), Show(got).c_str(),
                 Show(want).c_str(), Escaped(c.text).c_str(), code, c.k, r,
                 Escaped(c.pattern).c_str());
    std::abort();
}

}  // namespace fuzz
