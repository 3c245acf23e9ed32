// SA-IS, the induced-sorting suffix array construction, for the cactus order.
//
// Reference: G. Nong, S. Zhang, W. H. Chan, Two efficient algorithms for linear time suffix
// array construction, IEEE Trans. Computers 60(10), 2011.
//
// The cactus order compares bytes as signed char values and puts a suffix that ends first
// after the longer one. Mapping every byte b to b XOR 0x7F reverses the signed order and
// keeps equality, so the ordinary suffix array of the mapped text (the end of the string
// smallest) read backwards is exactly the cactus order.
#include "suffixcactus/sais.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "driver/context.h"

namespace approxbench {

namespace {

constexpr std::uint32_t Empty = ~std::uint32_t{0};  // no suffix

// Characters of the top level: the text mapped by b XOR 0x7F.
struct MappedText {
    const unsigned char* t;
    std::uint32_t operator[](std::uint32_t i) const { return t[i] ^ 0x7Fu; }
    void Prefetch(std::uint32_t i) const { __builtin_prefetch(t + i); }
};

// Characters of a reduced problem: names of LMS substrings.
struct Names {
    const std::uint32_t* s;
    std::uint32_t operator[](std::uint32_t i) const { return s[i]; }
    void Prefetch(std::uint32_t i) const { __builtin_prefetch(s + i); }
};

// Working storage of the recursion, cut from the sibling buffer (bucket arrays, at most
// n/2 + n/4 + ... words) and the depth buffer (type bits, at most n/8 + n/16 + ... bytes).
struct Workspace {
    std::uint32_t* words;
    std::size_t wordsLeft;
    std::uint8_t* bytes;
    std::size_t bytesLeft;
};

inline bool IsS(const std::uint8_t* tb, std::uint32_t i) { return (tb[i >> 3] >> (i & 7)) & 1u; }
inline bool IsLMS(const std::uint8_t* tb, std::uint32_t i) {
    return i > 0 && IsS(tb, i) && !IsS(tb, i - 1);
}

// Bucket starts (ends = false) or ends (ends = true) of the K characters of s[0..nn-1];
// from counts when given (the top level keeps them), else counted afresh.
template <class Str>
void Buckets(const Str& s, std::uint32_t nn, std::uint32_t K, std::uint32_t* bkt, bool ends,
             const std::uint32_t* counts) {
    if (counts) {
        std::memcpy(bkt, counts, std::size_t{K} * sizeof(std::uint32_t));
    } else {
        std::memset(bkt, 0, std::size_t{K} * sizeof(std::uint32_t));
        for (std::uint32_t i = 0; i < nn; ++i) ++bkt[s[i]];
    }
    std::uint32_t sum = 0;
    for (std::uint32_t c = 0; c < K; ++c) {
        std::uint32_t cnt = bkt[c];
        sum += cnt;
        bkt[c] = ends ? sum : sum - cnt;
    }
}

// Induces the L-type suffixes from the LMS suffixes in place (left to right, bucket starts),
// then the S-type suffixes (right to left, bucket ends). The suffix nn-1 is L-type and the
// smallest of its bucket: the end of the string (smaller than every character) induces it.
template <class Str>
void Induce(const Str& s, std::uint32_t* SA, std::uint32_t nn, std::uint32_t K, std::uint32_t* bkt,
            const std::uint8_t* tb, const std::uint32_t* counts) {
    // The character and type before the suffix a few slots ahead are fetched early: the
    // scans are bound by these random reads.
    constexpr std::uint32_t Ahead = 32;
    Buckets(s, nn, K, bkt, false, counts);
    SA[bkt[s[nn - 1]]++] = nn - 1;
    for (std::uint32_t i = 0; i < nn; ++i) {
        if (i + Ahead < nn) {
            std::uint32_t f = SA[i + Ahead];
            if (f != Empty && f > 0) {
                s.Prefetch(f - 1);
                __builtin_prefetch(tb + ((f - 1) >> 3));
            }
        }
        std::uint32_t j = SA[i];
        if (j != Empty && j > 0 && !IsS(tb, j - 1)) SA[bkt[s[j - 1]]++] = j - 1;
    }
    Buckets(s, nn, K, bkt, true, counts);
    for (std::uint32_t i = nn; i > 0; --i) {
        if (i > Ahead) {
            std::uint32_t f = SA[i - 1 - Ahead];
            if (f != Empty && f > 0) {
                s.Prefetch(f - 1);
                __builtin_prefetch(tb + ((f - 1) >> 3));
            }
        }
        std::uint32_t j = SA[i - 1];
        if (j != Empty && j > 0 && IsS(tb, j - 1)) SA[--bkt[s[j - 1]]] = j - 1;
    }
}

// Suffix array of s[0..nn-1] over the alphabet 0..K-1, the end of the string smallest.
// bkt has K words, tb room for nn bits; SA has nn entries (and holds the reduced problem).
template <class Str>
void SAIS(const Str& s, std::uint32_t* SA, std::uint32_t nn, std::uint32_t K, std::uint32_t* bkt,
          std::uint8_t* tb, const std::uint32_t* counts, Workspace& ws) {
    if (nn == 0) return;
    if (nn == 1) {
        SA[0] = 0;
        return;
    }
    // Types: S when smaller than the suffix after it; nn-1 is L (the end is smallest).
    std::memset(tb, 0, (std::size_t{nn} + 7) / 8);
    for (std::uint32_t i = nn - 1; i-- > 0;) {
        std::uint32_t a = s[i], b = s[i + 1];
        if (a < b || (a == b && IsS(tb, i + 1))) tb[i >> 3] |= static_cast<std::uint8_t>(1u << (i & 7));
    }

    // Stage 1: sort the LMS substrings by one induction from the LMS positions.
    Buckets(s, nn, K, bkt, true, counts);
    std::fill(SA, SA + nn, Empty);
    for (std::uint32_t i = 1; i < nn; ++i)
        if (IsLMS(tb, i)) SA[--bkt[s[i]]] = i;
    Induce(s, SA, nn, K, bkt, tb, counts);

    // Without LMS positions (a text falling to its end, such as a run) the induction from
    // the end alone has already sorted everything.
    std::uint32_t lms = 0;
    for (std::uint32_t i = 1; i < nn && lms == 0; ++i) lms = IsLMS(tb, i);
    if (lms == 0) return;

    // Compact the sorted LMS positions into SA[0..n1-1] and name their substrings.
    constexpr std::uint32_t Ahead = 32;  // slots ahead whose random reads are fetched early
    std::uint32_t n1 = 0;
    for (std::uint32_t i = 0; i < nn; ++i) {
        if (i + Ahead < nn && SA[i + Ahead] != Empty) __builtin_prefetch(tb + (SA[i + Ahead] >> 3));
        if (SA[i] != Empty && IsLMS(tb, SA[i])) SA[n1++] = SA[i];
    }
    std::fill(SA + n1, SA + nn, Empty);
    std::uint32_t name = 0, prev = Empty;
    for (std::uint32_t i = 0; i < n1; ++i) {
        const std::uint32_t pos = SA[i];
        if (i + Ahead < n1) {
            s.Prefetch(SA[i + Ahead]);
            __builtin_prefetch(SA + n1 + SA[i + Ahead] / 2, 1);
        }
        bool diff = false;
        for (std::uint32_t d = 0;; ++d) {
            if (prev == Empty || pos + d == nn || prev + d == nn || s[pos + d] != s[prev + d] ||
                IsS(tb, pos + d) != IsS(tb, prev + d)) {
                diff = true;
                break;
            }
            if (d > 0 && (IsLMS(tb, pos + d) || IsLMS(tb, prev + d))) break;
        }
        if (diff) {
            ++name;
            prev = pos;
        }
        SA[n1 + pos / 2] = name - 1;  // LMS positions are at least two apart
    }
    for (std::uint32_t i = nn, j = nn; i > n1; --i)
        if (SA[i - 1] != Empty) SA[--j] = SA[i - 1];

    // Stage 2: the suffix array of the reduced string s1 (names in text order).
    std::uint32_t* s1 = SA + nn - n1;
    std::uint32_t* SA1 = SA;
    if (name < n1) {
        const std::size_t bits = (std::size_t{n1} + 7) / 8;
        std::uint32_t* bkt1;
        std::uint8_t* tb1;
        bool heapWords = false, heapBytes = false;
        if (ws.wordsLeft >= name) {
            bkt1 = ws.words;
            ws.words += name;
            ws.wordsLeft -= name;
        } else {
            bkt1 = static_cast<std::uint32_t*>(xmalloc(std::size_t{name} * sizeof(std::uint32_t)));
            heapWords = true;
        }
        if (ws.bytesLeft >= bits) {
            tb1 = ws.bytes;
            ws.bytes += bits;
            ws.bytesLeft -= bits;
        } else {
            tb1 = static_cast<std::uint8_t*>(xmalloc(bits));
            heapBytes = true;
        }
        SAIS(Names{s1}, SA1, n1, name, bkt1, tb1, nullptr, ws);
        if (heapWords) std::free(bkt1); else { ws.words -= name; ws.wordsLeft += name; }
        if (heapBytes) std::free(tb1); else { ws.bytes -= bits; ws.bytesLeft += bits; }
    } else {
        for (std::uint32_t i = 0; i < n1; ++i) SA1[s1[i]] = i;
    }

    // Stage 3: place the sorted LMS suffixes at their bucket ends and induce the rest.
    for (std::uint32_t i = 1, j = 0; i < nn; ++i)
        if (IsLMS(tb, i)) s1[j++] = i;
    for (std::uint32_t i = 0; i < n1; ++i) SA1[i] = s1[SA1[i]];
    std::fill(SA + n1, SA + nn, Empty);
    Buckets(s, nn, K, bkt, true, counts);
    for (std::uint32_t i = n1; i > 0; --i) {
        if (i > Ahead) s.Prefetch(SA[i - 1 - Ahead]);
        std::uint32_t j = SA[i - 1];
        SA[i - 1] = Empty;
        SA[--bkt[s[j]]] = j;
    }
    Induce(s, SA, nn, K, bkt, tb, counts);
}

}  // namespace

void SuffixSortSAIS(const unsigned char* t, std::uint32_t nn, const std::uint32_t* counts,
                    std::uint32_t* SA, std::uint32_t* words, std::size_t wordRoom,
                    std::uint8_t* bytes, std::size_t byteRoom) {
    // Counts of the mapped characters for the top level's buckets.
    std::uint32_t mapped[256];
    for (unsigned c = 0; c < 256; ++c) mapped[c ^ 0x7Fu] = counts[c];
    std::uint32_t bkt[256];
    // Top-level type bits at the start of the byte storage, the rest for the recursion.
    const std::size_t bits0 = (std::size_t{nn} + 7) / 8;
    std::uint8_t* tb = bytes;
    bool heapBits = false;
    if (byteRoom < bits0) {
        tb = static_cast<std::uint8_t*>(xmalloc(bits0));
        heapBits = true;
    }
    Workspace ws{words, wordRoom, heapBits ? bytes : bytes + bits0,
                 heapBits ? byteRoom : byteRoom - bits0};
    SAIS(MappedText{t}, SA, nn, 256, bkt, tb, mapped, ws);
    if (heapBits) std::free(tb);
    std::reverse(SA, SA + nn);
}

}  // namespace approxbench
