// Suffix tree construction: Ukkonen's online algorithm over the text of the search context,
// with child lists kept in list order, the size report and the histogram of distinct
// substrings by length. The construction's lookups walk those lists; what spares them reads
// lives beside the lists and leaves them as they are: a table of the root's children, rows of
// children for nodes with long lists (freed at the end), and, in bits of the records that the
// text's length leaves free, a tag of each label's first symbol, the length of each node's
// label and a mask of each node's children's first symbols (cleared by the layout).
//
// Reference: E. Ukkonen, On-line construction of suffix trees, Algorithmica 14(3), 1995.
//
// Records live in one arena allocated at the start of a build for the largest tree the text
// can give (n leaves, n + 2 internal nodes with bottom and the root), in the order they are
// made: a node split off an edge lies beside the leaf hung from it in the same step and the
// node that its suffix link will reach in the next. Pages of the arena that the build never
// touches are never made resident, so the memory in use is the size that the report states
// (rounded up to the last page touched); releasing a tree frees the arena.
#include <cstdio>
#include <cstdlib>
#include <new>

#include "index/arrays.h"
#include "index/stack.h"
#include "suffixtree/suffixtree.h"
#include "suffixtree/treetop.h"

namespace approxbench {

unsigned char* TreeArena = nullptr;
NodeRef root = NullNode;
NodeRef bottom = NullNode;
std::uint32_t nodeCount = 0;
std::uint32_t treeInternalNodes = 0;

// The text of the running build, read once by MakeSuffixTree.
static const unsigned char* T = nullptr;
static std::uint32_t N = 0;
static std::uint32_t unitsUsed = 0;  // units of TreeArena in use
static std::uint32_t unitsRoom = 0;
static std::uint32_t leafCount = 0;  // leaves made: leaf L stands for the suffix at L + 1

// Leaves by the string depth of the point they were hung from, plus one (1000 for 999 and
// deeper); the depth histogram follows from it (see MakeSuffixTree).
static std::uint32_t leafDepths[1001];

// The symbol at position p: its byte, or Terminal for position N.
static inline int Sym(std::uint32_t p) { return p == N ? Terminal : T[p - 1]; }

// During the construction the first word of a record holds, above its label start, a tag of
// the label's first symbol: its low tagBits bits (all eight where the text is short enough
// for them to fit beside the start). A child list is then searched by reading its records
// alone; the text is read only where a tag that is not the whole byte matches (and the
// terminal, whose tag is that of NUL, is told apart by its start n). The layout strips the
// tags: outside the construction labelMask is StartMask and no tag is kept.
static std::uint32_t labelMask = StartMask;  // the label start's bits of a first word
static std::uint32_t tagLow = 0;             // the bits of a symbol the tag keeps
static std::uint32_t tagShift = 0;           // where the tag lies in the word
static std::uint32_t tagMask = 0;            // tagLow << tagShift
static bool tagsExact = false;               // the tag is the whole byte

// Chooses the tags for a text of nn positions, at most maxBits bits (none: 0).
static void ChooseTags(std::uint32_t nn, unsigned maxBits) {
    unsigned startBits = 1;
    while (startBits < 31 && (nn >> startBits) != 0) ++startBits;
    unsigned bits = 31 - startBits;
    if (bits > maxBits) bits = maxBits;
    if (bits > 8) bits = 8;
    labelMask = startBits == 31 ? StartMask : (std::uint32_t{1} << startBits) - 1;
    tagLow = (std::uint32_t{1} << bits) - 1;
    tagShift = startBits;
    tagMask = tagLow << tagShift;
    tagsExact = bits == 8;
}
static void DropTags() { ChooseTags(StartMask, 0); }

// The suffix-link field of a node holds, during the construction, the unit of the node it
// links to in its low linkBits bits (all ones: no link; the target is always internal), the
// row flag above them (the node has a row of children, below), and above that the length of
// the node's own label, capped at lenCap: canonize then steps over an edge without reaching
// the node's first child for its end. lenCap also stands for a length not known and is then
// derived. Arenas too large for these bits keep neither lengths nor rows.
static std::uint32_t linkMask = StartMask;  // the bits of the target's unit
static std::uint32_t rowFlag = 0;
static std::uint32_t lenShift = 31;
static std::uint32_t lenCap = 1;
static std::uint32_t freshLink = NullNode;  // the field of a new node: no link, no row, no length

// Chooses the link fields for an arena of the given units.
static void ChooseLinks(std::uint32_t units) {
    unsigned linkBits = 1;
    while (linkBits < 31 && (units >> linkBits) != 0) ++linkBits;
    linkMask = (std::uint32_t{1} << linkBits) - 1;
    if (linkBits <= 28) {
        rowFlag = std::uint32_t{1} << linkBits;
        lenShift = linkBits + 1;
    } else {
        rowFlag = 0;
        lenShift = 31;
        linkMask = StartMask;
    }
    lenCap = ~std::uint32_t{0} >> lenShift;
    freshLink = ~rowFlag;
}

static inline NodeRef LinkOf(NodeRef x) {
    const std::uint32_t f = InternalNode(x).suffixLink & linkMask;
    return f == linkMask ? NullNode : f | InternalBit;
}
static inline void SetLink(NodeRef x, NodeRef to) {
    std::uint32_t& f = InternalNode(x).suffixLink;
    f = (f & ~linkMask) | (to & linkMask);
}
static inline std::uint32_t StoredLength(NodeRef x) { return InternalNode(x).suffixLink >> lenShift; }
static inline void SetLength(NodeRef x, std::uint32_t len) {
    std::uint32_t& f = InternalNode(x).suffixLink;
    f = (f & (linkMask | rowFlag)) | ((len < lenCap ? len : lenCap) << lenShift);
}

// The child field of a node holds, during the construction, its first child's reference in
// the bits of refKeep (the internal bit and the unit; all of them set: none) and in the bits
// between them a mask of the first symbols of its children, a symbol's bit by its slot in a
// row (symBit; several symbols share a bit where the bits are fewer than the symbols). A
// lookup of a symbol whose bit is clear ends without reading the list: above all the lookup
// of test_and_split that makes a new leaf. Outside the construction refKeep is all ones and
// no symbol has a bit.
static std::uint32_t refKeep = ~std::uint32_t{0};
static std::uint32_t symBit[Terminal + 1];

static inline NodeRef FirstChild(NodeRef x) {
    const std::uint32_t f = InternalNode(x).child & refKeep;
    return f == refKeep ? NullNode : f;
}
// Makes c the first child of x; its symbol's bit is added by the caller.
static inline void SetFirstChild(NodeRef x, NodeRef c) {
    std::uint32_t& f = InternalNode(x).child;
    f = (f & ~refKeep) | (c & refKeep);
}
// Whether x may have a child that begins with symbol c.
static inline bool MayHave(NodeRef x, int c) {
    return (InternalNode(x).child & symBit[c]) == symBit[c];
}
// The bit of the child whose label begins at start (0 matches every symbol).
static inline std::uint32_t BitOfStart(std::uint32_t start);

// Rows of children: a node whose list took many steps in one lookup gets a row, its children
// by symbol, kept beside the list (which stays as it is) by every change of the list, so that
// a lookup there reads one entry instead of walking the list. A row has a slot for each byte
// of the text, one that stays empty for the bytes the text lacks, and one for the terminal;
// rows are found through an open-addressing table of the nodes that have them, small enough
// to stay in the cache. The rows take at most treeTuning.rowBytes bytes a text character and
// are freed when the construction ends.
TreeBuildTuning treeTuning;
static std::uint32_t symCode[Terminal + 1];  // the slot of each symbol in a row
static std::uint32_t rowWidth = 0;
static NodeRef* rowPool = nullptr;
static std::uint32_t rowCount = 0, rowRoom = 0;
static NodeRef* rowKeys = nullptr;  // the nodes with rows, NullNode where none
static std::uint32_t* rowSlots = nullptr;  // the row of each node of rowKeys
static std::uint32_t rowHashShift = 32;

static inline bool HasRow(NodeRef x) { return (InternalNode(x).suffixLink & rowFlag) != 0; }
static inline std::uint32_t RowHash(NodeRef x) { return (x * 0x9E3779B1u) >> rowHashShift; }
static inline NodeRef* RowOf(NodeRef x) {
    const std::uint32_t mask = (~std::uint32_t{0} >> rowHashShift);
    std::uint32_t h = RowHash(x);
    while (rowKeys[h] != x) h = (h + 1) & mask;
    return rowPool + std::size_t{rowSlots[h]} * rowWidth;
}

static inline std::uint32_t TagOf(int c) { return (static_cast<std::uint32_t>(c) & tagLow) << tagShift; }

static inline std::uint32_t* Head(NodeRef r) { return NodeHead(r); }
static inline std::uint32_t StartOf(NodeRef r) { return Head(r)[0] & labelMask; }
static inline std::uint32_t& NextOf(NodeRef r) { return Head(r)[1]; }

static inline void SetStart(NodeRef r, std::uint32_t start) {
    std::uint32_t& w = Head(r)[0];
    w = (w & InternalBit) | (start == 0 ? 0 : TagOf(Sym(start))) | start;
}

// Sets up the rows for the text (none when the link fields have no room for the flag).
static void StartRows() {
    bool present[256] = {};
    for (std::uint32_t p = 0; p + 1 < N; ++p) present[T[p]] = true;
    std::uint32_t codes = 0;
    for (int b = 0; b < 256; ++b)
        if (present[b]) symCode[b] = codes++;
    for (int b = 0; b < 256; ++b)
        if (!present[b]) symCode[b] = codes;  // the slot that stays empty
    symCode[Terminal] = codes + 1;
    rowWidth = codes + 2;
    // The bits of the child fields between the unit and the internal bit (none for an arena
    // too large for the link fields' flag).
    unsigned maskBits = rowFlag == 0 ? 0 : 31 - (lenShift - 1);
    if (maskBits > treeTuning.maskBits) maskBits = treeTuning.maskBits;
    refKeep = InternalBit | (rowFlag - 1);
    if (rowFlag == 0) refKeep = ~std::uint32_t{0};
    for (int c = 0; c <= Terminal; ++c)
        symBit[c] = maskBits == 0 ? 0 : rowFlag << (symCode[c] % maskBits);
    rowCount = 0;
    const std::uint64_t room = rowFlag == 0 || treeTuning.rowSteps == 0
                                   ? 0
                                   : std::uint64_t{N} * treeTuning.rowBytes / (rowWidth * sizeof(NodeRef));
    rowRoom = static_cast<std::uint32_t>(room < (1u << 24) ? room : (1u << 24));
    if (rowRoom == 0) return;
    unsigned bits = 1;
    while ((std::uint32_t{1} << bits) < 2 * rowRoom) ++bits;
    rowHashShift = 32 - bits;
    rowPool = static_cast<NodeRef*>(std::malloc(std::size_t{rowRoom} * rowWidth * sizeof(NodeRef)));
    rowKeys = static_cast<NodeRef*>(std::malloc((std::size_t{1} << bits) * sizeof(NodeRef)));
    rowSlots = static_cast<std::uint32_t*>(std::malloc((std::size_t{1} << bits) * sizeof(std::uint32_t)));
    if (!rowPool || !rowKeys || !rowSlots) Fatal("out of memory (suffix tree rows)");
    for (std::size_t h = 0; h < (std::size_t{1} << bits); ++h) rowKeys[h] = NullNode;
}

static void DropRows() {
    std::free(rowPool);
    std::free(rowKeys);
    std::free(rowSlots);
    rowPool = rowKeys = nullptr;
    rowSlots = nullptr;
    rowCount = rowRoom = 0;
    rowFlag = 0;
}

// Ends the construction's forms of the fields, once the layout has stripped them.
static void DropMasks() {
    refKeep = ~std::uint32_t{0};
    for (auto& b : symBit) b = 0;
}

// Gives node (internal, neither the root nor bottom, without a row) a row of its children.
static void MakeRow(NodeRef node) {
    const std::uint32_t mask = (~std::uint32_t{0} >> rowHashShift);
    std::uint32_t h = RowHash(node);
    while (rowKeys[h] != NullNode) h = (h + 1) & mask;
    rowKeys[h] = node;
    rowSlots[h] = rowCount;
    NodeRef* row = rowPool + std::size_t{rowCount} * rowWidth;
    ++rowCount;
    for (std::uint32_t c = 0; c < rowWidth; ++c) row[c] = NullNode;
    for (NodeRef q = FirstChild(node); q != NullNode; q = NextOf(q)) row[symCode[Sym(StartOf(q))]] = q;
    InternalNode(node).suffixLink |= rowFlag;
}

static inline std::uint32_t BitOfStart(std::uint32_t start) {
    return start == 0 ? ~refKeep : symBit[Sym(start)];
}

// The derived end of the edge into q (q not the root).
static inline std::uint32_t EdgeEnd(NodeRef q) {
    if (IsInternal(q)) {
        const NodeRef c = FirstChild(q);
        if (c != NullNode) return StartOf(c) - 1;
    }
    return N;
}

// A unit left free so that an internal node would not straddle two cache lines (64 bytes,
// eight units); the next leaf takes it. NullNode when there is none.
static NodeRef hole = NullNode;

static NodeRef NewInternal() {
    if ((unitsUsed & 7) == 7 && hole == NullNode) hole = unitsUsed++;
    if (unitsRoom - unitsUsed < 2) Fatal("suffix tree: record arena exhausted");
    const NodeRef r = unitsUsed | InternalBit;
    unitsUsed += 2;
    new (&InternalNode(r)) TSTreeNode{InternalBit, NullNode, freshLink, NullNode};
    return r;
}

// Makes the leaf of the next suffix; returns it and, in number, how many leaves came before.
static NodeRef NewLeaf(std::uint32_t& number) {
    NodeRef r = hole;
    if (r != NullNode) {
        hole = NullNode;
    } else {
        if (unitsRoom == unitsUsed) Fatal("suffix tree: record arena exhausted");
        r = unitsUsed++;
    }
    new (&LeafNode(r)) TSTreeLeaf{0, NullNode};
    number = leafCount++;
    return r;
}

// The children of the root by their first symbol: the root's list is searched for every
// suffix, and on large alphabets it is the longest list of the tree. Kept by setgg,
// setggFirstChild and cleargg beside the list, whose order it does not change.
static NodeRef rootChild[Terminal + 1];

// The last lookup that found an edge (out of lastNode on lastSym, into lastChild with label
// start lastStart): test_and_split mostly asks for the edge that canonize stopped at, and
// canonize for the edge that test_and_split found at an explicit node. Every change of a
// child list forgets it.
static NodeRef lastNode = NullNode, lastChild = NullNode;
static int lastSym = -1;
static std::uint32_t lastStart = 0;
static inline void ForgetLastLookup() { lastNode = NullNode; }
static inline void KeepLookup(NodeRef node, int c, NodeRef q, std::uint32_t start) {
    lastNode = node;
    lastSym = c;
    lastChild = q;
    lastStart = start;
}
// Find through the last lookup.
static inline NodeRef FindAgain(NodeRef node, int c, std::uint32_t& start);

// The child of internal node whose label begins with symbol c (bottom's only child, the
// root, matches every symbol), its label start in start; NullNode if none.
static inline NodeRef Find(NodeRef node, int c, std::uint32_t& start) {
    NodeRef q;
    if (node == root) {
        q = rootChild[c];
        if (q != NullNode) start = StartOf(q);
        return q;
    }
    if (node == bottom) {
        start = 0;
        return root;
    }
    if (!MayHave(node, c)) return NullNode;
    if (HasRow(node)) {
        q = RowOf(node)[symCode[c]];
        if (q != NullNode) {
            const std::uint32_t* h = Head(q);
            if (IsInternal(q)) __builtin_prefetch(Head(h[3] & refKeep));
            start = h[0] & labelMask;
        }
        return q;
    }
    const std::uint32_t want = TagOf(c);
    std::uint32_t steps = 0;
    for (q = FirstChild(node); q != NullNode; ++steps) {
        const std::uint32_t* h = Head(q);
        const std::uint32_t w = h[0];
        if ((w & tagMask) == want) {
            const std::uint32_t s = w & labelMask;
            if (tagsExact ? (s == N) == (c == Terminal) : Sym(s) == c) {
                // The first child: the next step down, or the end of a long edge.
                if (IsInternal(q)) __builtin_prefetch(Head(h[3] & refKeep));
                start = s;
                break;
            }
        }
        q = h[1];
    }
    if (steps >= treeTuning.rowSteps && rowCount < rowRoom) MakeRow(node);
    return q;
}

static inline NodeRef FindAgain(NodeRef node, int c, std::uint32_t& start) {
    if (lastNode == node && lastSym == c) {
        start = lastStart;
        return lastChild;
    }
    return Find(node, c, start);
}

NodeRef gg(NodeRef node, int c, std::uint32_t& start, std::uint32_t& end) {
    if (node == NullNode) return NullNode;
    start = 0;
    end = 0;
    if (!IsInternal(node)) return NullNode;
    NodeRef q = Find(node, c, start);
    if (q != NullNode && start != 0) end = EdgeEnd(q);
    return q;
}

void setgg(NodeRef node, std::uint32_t start, std::uint32_t /*end*/, NodeRef child) {
    ForgetLastLookup();
    const NodeRef first = FirstChild(node);
    if (first == NullNode) {
        InternalNode(node).child = child & refKeep;  // the mask: this child's symbol alone
        NextOf(child) = NullNode;
    } else {
        std::uint32_t& firstNext = NextOf(first);
        NextOf(child) = firstNext;
        firstNext = child;
    }
    SetStart(child, start);
    InternalNode(node).child |= BitOfStart(start);
    if (node == root) rootChild[Sym(start)] = child;
    if (HasRow(node)) RowOf(node)[symCode[Sym(start)]] = child;
}

void setggFirstChild(NodeRef node, std::uint32_t start, std::uint32_t /*end*/, NodeRef child) {
    ForgetLastLookup();
    const NodeRef first = FirstChild(node);
    NextOf(child) = first;
    if (first == NullNode)
        InternalNode(node).child = child & refKeep;  // the mask: this child's symbol alone
    else
        SetFirstChild(node, child);
    SetStart(child, start);
    InternalNode(node).child |= BitOfStart(start);
    if (node == root) rootChild[Sym(start)] = child;
    if (HasRow(node)) RowOf(node)[symCode[Sym(start)]] = child;
}

// Whether the label of q begins with symbol c (a start of 0 matches every symbol).
static inline bool BeginsWith(NodeRef q, int c) {
    std::uint32_t s = StartOf(q);
    return s == 0 || Sym(s) == c;
}

void cleargg(NodeRef node, int c) {
    ForgetLastLookup();
    const NodeRef first = FirstChild(node);
    if (first == NullNode) return;
    if (node == root) rootChild[c] = NullNode;
    if (HasRow(node)) RowOf(node)[symCode[c]] = NullNode;
    if (BeginsWith(first, c)) {
        SetFirstChild(node, NextOf(first));
    } else {
        for (NodeRef prev = first, q = NextOf(first); q != NullNode; prev = q, q = NextOf(q)) {
            if (BeginsWith(q, c)) {
                NextOf(prev) = NextOf(q);
                break;
            }
        }
    }
    // The mask of the children left (a label start of 0 stands for every symbol).
    std::uint32_t& f = InternalNode(node).child;
    f &= refKeep;
    for (NodeRef q = FirstChild(node); q != NullNode; q = NextOf(q))
        f |= BitOfStart(StartOf(q));
}

// Splits the edge from s into q (label start k1) after its position split: the new node r
// takes q's place in s's list as cleargg and setggFirstChild or setgg would put it (at the
// head when q was first, else right after the first child), and q becomes r's only child.
// The list is unlinked by record, without reading the text again.
static NodeRef Split(NodeRef s, NodeRef q, std::uint32_t k1, std::uint32_t split) {
    ForgetLastLookup();
    const NodeRef r = NewInternal();
    ++nodeCount;
    TSTreeNode& x = InternalNode(r);
    x.word = InternalBit | (Head(q)[0] & tagMask) | k1;
    const NodeRef first = FirstChild(s);
    if (first == q) {
        x.next = NextOf(q);
        SetFirstChild(s, r);
    } else {
        NodeRef prev = first;
        while (NextOf(prev) != q) prev = NextOf(prev);
        NextOf(prev) = NextOf(q);
        std::uint32_t& firstNext = NextOf(first);
        x.next = firstNext;
        firstNext = r;
    }
    if (s == root) rootChild[Sym(k1)] = r;
    if (HasRow(s)) RowOf(s)[symCode[Sym(k1)]] = r;
    x.child = (q & refKeep) | symBit[Sym(split + 1)];
    SetLength(r, split - k1 + 1);
    NextOf(q) = NullNode;
    SetStart(q, split + 1);
    if (IsInternal(q)) {
        const std::uint32_t len = StoredLength(q);
        if (len != lenCap) SetLength(q, len - (split + 1 - k1));
    }
    return r;
}

// The next update step goes on from link (the suffix link of the node it leaves), whose
// record was fetched when the step began and has come meanwhile: fetch the first record of its
// child list, where canonize or test_and_split starts, and the record of its own link.
static inline void FetchAhead(NodeRef link) {
    if (link == NullNode) return;
    const NodeRef first = FirstChild(link);
    if (first != NullNode) __builtin_prefetch(Head(first));
    const NodeRef next = LinkOf(link);
    if (next != NullNode) __builtin_prefetch(&InternalNode(next));
}

bool test_and_split(NodeRef s, std::uint32_t kPos, std::uint32_t pPos, int t, NodeRef& r) {
    r = s;
    // The next update step goes on from the suffix link of s: fetch its record meanwhile.
    const NodeRef link = LinkOf(s);
    if (link != NullNode) __builtin_prefetch(&InternalNode(link));
    std::uint32_t k1 = 0;
    if (kPos <= pPos) {
        const NodeRef q = FindAgain(s, Sym(kPos), k1);  // the end of q's label is not needed
        if (q == NullNode || k1 == 0) return false;
        const std::uint32_t split = k1 + (pPos - kPos);  // last label position above the split
        if (Sym(split + 1) == t) return true;
        FetchAhead(link);
        r = Split(s, q, k1, split);
        return false;
    }
    const NodeRef q = Find(s, t, k1);
    if (q == NullNode) {
        // The new leaf goes after the first child of s, which the mask may have spared reading.
        const NodeRef first = FirstChild(s);
        if (first != NullNode) __builtin_prefetch(Head(first), 1);
        FetchAhead(link);
        return false;
    }
    KeepLookup(s, t, q, k1);
    return true;
}

std::uint32_t canonize(NodeRef s, std::uint32_t kPos, std::uint32_t pPos, NodeRef& sOut) {
    sOut = s;
    if (pPos < kPos) return kPos;
    NodeRef node = s;
    for (;;) {
        if (!IsInternal(node)) return kPos;  // a leaf has no children
        const int c = Sym(kPos);
        std::uint32_t k1 = 0;
        const NodeRef q = FindAgain(node, c, k1);
        if (q == NullNode) return kPos;
        std::uint32_t p1 = N;
        if (k1 == 0) {
            p1 = 0;
        } else if (IsInternal(q)) {
            const std::uint32_t len = StoredLength(q);
            p1 = len != lenCap ? k1 + len - 1 : EdgeEnd(q);
        }
        if (std::int64_t{p1} - k1 > std::int64_t{pPos} - kPos) {
            KeepLookup(node, c, q, k1);
            return kPos;
        }
        kPos += p1 - k1 + 1;
        sOut = node = q;
        if (kPos > pPos) return kPos;
    }
}

std::uint32_t update(NodeRef& s, std::uint32_t kPos, std::uint32_t i) {
    NodeRef oldr = root;  // no node yet
    NodeRef r;
    const int t = Sym(i);
    bool endPoint = test_and_split(s, kPos, i - 1, t, r);
    while (!endPoint) {
        std::uint32_t number;
        NodeRef leaf = NewLeaf(number);
        ++nodeCount;
        // Leaf number L hangs from the point T[L+1..i-1] of string depth i - 1 - L.
        const std::uint32_t below = i - number;
        ++leafDepths[below < 1000 ? below : 1000];
        setgg(r, i, N, leaf);
        if (oldr != root) SetLink(oldr, r);
        oldr = r;
        const NodeRef link = LinkOf(s);
        if (link == NullNode) break;
        kPos = canonize(link, kPos, i - 1, s);
        endPoint = test_and_split(s, kPos, i - 1, t, r);
    }
    if (oldr != root) SetLink(oldr, s);
    return kPos;
}

void CalcSuffixTreeNodesAtEachDepth(NodeRef node, std::uint32_t depth) {
    // Each label adds 1 to a run of depths; the runs go into a difference table, and the
    // pending child lists onto an explicit stack (only lists above depth 1000 are pushed).
    static std::int64_t diff[1001];
    for (auto& x : diff) x = 0;
    const std::uint32_t nn = n;
    struct Pending {
        NodeRef node;
        std::uint32_t depth;
    };
    WalkStack<Pending> stack;
    if (node != NullNode && depth <= 999) stack.Push(Pending{node, depth});
    while (!stack.Empty()) {
        const Pending p = stack.Pop();
        NodeRef q = p.node;
        const std::uint32_t d = p.depth;
        for (; q != NullNode; q = NodeNext(q)) {
            const std::uint32_t start = NodeStart(q);
            const std::uint32_t len = NodeEnd(q, nn) - start + 1;
            const std::uint64_t after = std::uint64_t{d} + len;  // depth after the label
            diff[d] += 1;
            diff[after <= 999 ? after : 1000] -= 1;
            if (IsInternal(q) && after <= 999)
                stack.Push(Pending{InternalNode(q).child, static_cast<std::uint32_t>(after)});
        }
    }
    std::int64_t run = 0;
    for (std::uint32_t d = 0; d <= 999; ++d) {
        run += diff[d];
        Nodes[d] += static_cast<std::uint32_t>(run);
    }
}

std::uint64_t SuffixTreeBytes() {
    if (root == NullNode) return 0;
    return sizeof(TSTreeLeaf) * std::uint64_t{N} + sizeof(TSTreeNode) * std::uint64_t{treeInternalNodes};
}

void MakeSuffixTree() {
    if (TreeArena) {
        std::free(TreeArena);
        TreeArena = nullptr;
        root = bottom = NullNode;
        treeInternalNodes = 0;
    }
    T = reinterpret_cast<const unsigned char*>(text);
    N = n;
    // A tree of n leaves has at most n - 1 branching nodes besides the root, plus bottom:
    // 3n + 4 units and one hole, whose indices must stay below the top bit (and apart from
    // NullNode).
    if (N > (StartMask - 6) / 3) Fatal("suffix tree: the text is too long (%u characters)", N);
    unitsRoom = 3 * N + 5;
    // The build reaches its records at random: an array for large pages (NewIndexArray),
    // with the room of the layout (only the units in use become resident).
    TreeArena = static_cast<unsigned char*>(NewIndexArray(TreeLayoutRoom(unitsRoom) * 8));
    unitsUsed = leafCount = 0;
    hole = NullNode;
    nodeCount = 0;
    ForgetLastLookup();
    ChooseTags(N, treeTuning.tagBits);
    ChooseLinks(unitsRoom);
    StartRows();
    for (auto& x : leafDepths) x = 0;

    for (auto& x : rootChild) x = NullNode;
    bottom = NewInternal();
    NodeRef r = NewInternal();
    nodeCount = 1;
    SetLink(r, bottom);
    setgg(bottom, 0, 0, r);
    root = r;

    for (int c = 0; c < 256; ++c) V[c] = 0;
    NodeRef s = root;
    std::uint32_t kPos = 1;
    for (std::uint32_t i = 1; i <= N; ++i) {
        unsigned char c = T[i - 1];
        if (c != '#') ++V[c];
        kPos = update(s, kPos, i);
        kPos = canonize(s, kPos, i, s);
    }

    // Nodes without a walk of the tree. The points at depth d are the distinct substrings
    // of length d; each arises once, at its first end in the text: the suffix of leaf L
    // (starting at position L + 1), hung at phase i from the point T[L+1..i-1], is the first
    // to reach T[L+1..j] for every j from i to N. So leaf L gives one point at each depth
    // from i - L to N - L, and Nodes[d] is the number of leaves with i - L <= d less those
    // with N - L < d, of which there are min(d - 1, N). The same as
    // CalcSuffixTreeNodesAtEachDepth(ChildOf(root), 1).
    Nodes[0] = 0;
    std::uint32_t hung = 0;
    for (std::uint32_t d = 1; d <= 999; ++d) {
        hung += leafDepths[d];
        Nodes[d] = hung - (d - 1 < N ? d - 1 : N);
    }

    treeInternalNodes = nodeCount - N;  // the root included
    DropRows();
    // The records in depth-first order for the walks (treelayout.cpp), and the root's table
    // of children and the lookup of the construction on the new references.
    LayOutSuffixTree(unitsUsed, labelMask, refKeep);
    DropTags();
    DropMasks();
    for (auto& x : rootChild) x = NullNode;
    for (NodeRef q = ChildOf(root); q != NullNode; q = NextOf(q)) rootChild[Sym(StartOf(q))] = q;
    ForgetLastLookup();
    BuildTreeTop();  // the top trie of the walks (treetop.cpp)
    if (print) {
        const std::uint64_t total = SuffixTreeBytes();
        std::printf("Text size is %uB, c=%d\n", N, DistinctCharacters());
        std::printf("Tree takes %u*%dB + %u*%dB = %lluB space (%.4fs B/c)\n", N,
                    static_cast<int>(sizeof(TSTreeLeaf)), treeInternalNodes,
                    static_cast<int>(sizeof(TSTreeNode)), static_cast<unsigned long long>(total),
                    static_cast<double>(total) / N);
    }
    nodeCount = 0;
}

}  // namespace approxbench
