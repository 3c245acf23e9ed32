// The suffix tree laid out for its walks: after the construction the records are moved, in
// their own arena, into depth-first order of their child lists, taken 32 lists at a time (the
// lists of siblings and cousins side by side): a depth-first walk reads the arena forward,
// and listing a node's children reads consecutive records instead of one record per cache
// line somewhere in the pool. The child order, the labels and the record
// formats stay as the construction left them (the size line is the same); suffix links,
// which only the construction follows, are not kept.
//
// The move is in place, so the build needs little more memory than the construction (a
// tree's records are most of it):
// 1. A pass over the child lists in that order gives every record its new place. Each unit
//    then holds what it needs to be written at its place: the new place itself in a field
//    the walk does not need (the next field of a leaf and of a node's first unit, which the
//    new order makes implicit up to two bits; the suffix-link field of a node's second
//    unit), and the final contents of the rest (the label start, a node's new first child).
//    The kind of each unit (none, leaf, first or second unit of a node) goes to a side table
//    of two bits a unit.
// 2. The units are moved along the cycles of the permutation: take a unit, write it at its
//    place, take what was there, and so on until a place held nothing to move.
// The new order leaves a unit free before an internal node that would straddle two cache
// lines (at most one in eight units); the construction reserves the room for those.
#include <cstdlib>
#include <cstring>

#include "index/stack.h"
#include "suffixtree/suffixtree.h"

namespace approxbench {

namespace {

// The kinds of units of the side table.
enum UnitKind : unsigned { Free = 0, Leaf = 1, First = 2, Second = 3 };

// How the next field of a record follows from its new place p and its size s: none, a leaf
// at p + s, an internal node at p + s, or one at p + s + 1 (after a free unit).
enum NextKind : std::uint32_t { NoNext = 0, LeafNext = 1, InternalNext = 2, InternalAfterFree = 3 };

struct Kinds {
    unsigned char* bits;
    unsigned Get(std::size_t u) const { return (bits[u >> 2] >> ((u & 3) * 2)) & 3u; }
    void Set(std::size_t u, unsigned k) {
        unsigned char& b = bits[u >> 2];
        b = static_cast<unsigned char>((b & ~(3u << ((u & 3) * 2))) | (k << ((u & 3) * 2)));
    }
};

inline std::uint32_t* UnitAt(std::size_t u) {
    return reinterpret_cast<std::uint32_t*>(TreeArena + u * 8);
}

}  // namespace

std::size_t TreeLayoutRoom(std::uint32_t unitsRoom) {
    return std::size_t{unitsRoom} + unitsRoom / 7 + 16;
}

void LayOutSuffixTree(std::uint32_t unitsInUse, std::uint32_t startMask, std::uint32_t childMask) {
    if (root == NullNode) return;
    // Free units keep internal nodes off cache-line boundaries when the references can
    // reach that far (a text near the length limit gets none).
    const std::size_t roomNeeded = TreeLayoutRoom(unitsInUse);
    const bool aligned = roomNeeded <= StartMask;
    Kinds kinds{static_cast<unsigned char*>(std::calloc(roomNeeded / 4 + 1, 1))};
    if (!kinds.bits) Fatal("out of memory (%zu bytes)", roomNeeded / 4 + 1);

    // Pass 1: the new places. bottom stays at unit 0 and the root at unit 2.
    std::uint32_t used = 4;
    auto place = [&](NodeRef q) -> NodeRef {
        if (IsInternal(q)) {
            if (aligned && (used & 7) == 7) ++used;  // a free unit: no straddled line
            const NodeRef r = used | InternalBit;
            used += 2;
            return r;
        }
        return used++;
    };

    // Internal nodes whose child lists are still to place (by their old references); their
    // child field holds the old reference of the list until then (in its childMask bits).
    // The lists are taken 32 at a time, placed one after the other, and their internal
    // children pushed so that the first list's first internal child is on top: the next 32
    // lists begin with those of the internal children of these, in order. Their records are
    // gathered one record of each list per round, so that the loads of different lists
    // overlap instead of each record waiting for the one before it; each round fetches the
    // record a list goes on to, read in the next round. So that a long list holds up no
    // other, the first lists of the next 32 are gathered too as soon as they are known: those
    // of the internal children of the lists whose gathering has ended, from the first list
    // on (the records get the same places as with one batch after the other). A list has at
    // most Terminal + 1 records (one per symbol).
    constexpr int Batch = 32;
    constexpr int Longest = Terminal + 1;
    struct Gather {
        NodeRef node;  // whose list it is
        NodeRef cur;   // the record to take next, NullNode at the end
        int length;    // records taken
        NodeRef records[Longest];
    };
    static Gather gathers[2 * Batch];
    static NodeRef placed[Longest + 1];
    int spare[2 * Batch], spares = 0;  // the gathers not in use
    for (int g = 2 * Batch; g-- > 0;) spare[spares++] = g;
    auto begin = [&](NodeRef x) {
        const int g = spare[--spares];
        Gather& w = gathers[g];
        w.node = x;
        const NodeRef c = InternalNode(x).child & childMask;
        w.cur = c == childMask ? NullNode : c;
        w.length = 0;
        if (w.cur != NullNode) __builtin_prefetch(UnitAt(w.cur & StartMask));
        return g;
    };
    // One record of the list: false when it has ended.
    auto step = [&](Gather& w) {
        const NodeRef q = w.cur;
        if (q == NullNode) return false;
        if (w.length == Longest) Fatal("suffix tree: a child list longer than the symbols");
        w.records[w.length++] = q;
        __builtin_prefetch(kinds.bits + ((q & StartMask) >> 2), 1);  // set below
        const NodeRef next = UnitAt(q & StartMask)[1];
        if (next != NullNode) __builtin_prefetch(UnitAt(next & StartMask));
        w.cur = next;
        return true;
    };
    WalkStack<NodeRef> pending;
    pending.Push(root);
    int batch[Batch], count = 0;  // the gathers of the lists being taken, in stack order
    int ahead[Batch], known = 0;  // those of the first lists of the next 32
    while (!pending.Empty()) {
        count = 0;
        while (count < Batch && !pending.Empty()) {
            const NodeRef x = pending.Pop();
            batch[count] = count < known ? ahead[count] : begin(x);
            if (gathers[batch[count]].node != x) Fatal("suffix tree: the layout lost its order");
            ++count;
        }
        known = 0;
        for (int ended = 0; ended < count;) {
            for (int i = ended; i < count; ++i) step(gathers[batch[i]]);
            for (int i = 0; i < known; ++i) step(gathers[ahead[i]]);
            for (; ended < count && gathers[batch[ended]].cur == NullNode; ++ended) {
                const Gather& w = gathers[batch[ended]];
                for (int c = 0; c < w.length && known < Batch; ++c)
                    if (IsInternal(w.records[c])) ahead[known++] = begin(w.records[c]);
            }
        }
        for (int i = 0; i < count; ++i) {
            const Gather& w = gathers[batch[i]];
            const int len = w.length;
            for (int c = 0; c < len; ++c) placed[c] = place(w.records[c]);
            placed[len] = NullNode;
            InternalNode(w.node).child = len ? placed[0] : NullNode;
            for (int c = 0; c < len; ++c) {
                const NodeRef q = w.records[c], r = placed[c], after = placed[c + 1];
                const std::uint32_t p = r & StartMask, s = IsInternal(q) ? 2 : 1;
                std::uint32_t next = NoNext;
                if (after != NullNode)
                    next = !IsInternal(after) ? LeafNext
                           : (after & StartMask) == p + s ? InternalNext
                                                          : InternalAfterFree;
                std::uint32_t* u = UnitAt(q & StartMask);
                u[0] = (u[0] & startMask) | ((next & 1) << 31);
                u[1] = p | ((next >> 1) << 31);
                kinds.Set(q & StartMask, IsInternal(q) ? First : Leaf);
                if (IsInternal(q)) {
                    UnitAt((q & StartMask) + 1)[0] = p + 1;  // the suffix-link field
                    kinds.Set((q & StartMask) + 1, Second);
                }
            }
        }
        for (int i = count; i-- > 0;) {
            const Gather& w = gathers[batch[i]];
            for (int c = w.length; c-- > 0;)
                if (IsInternal(w.records[c])) pending.Push(w.records[c]);
            spare[spares++] = batch[i];
        }
    }
    if (used > roomNeeded) Fatal("suffix tree: no room for the layout");

    // Pass 2: the moves, cycle by cycle. A unit whose kind is Free holds nothing still to
    // move (never a record, or moved away, or already at its place).
    auto target = [](const std::uint32_t* u, unsigned kind) -> std::uint32_t {
        return kind == Second ? u[0] : u[1] & StartMask;
    };
    // The final contents of a unit of the given kind at place p.
    auto finish = [](std::uint32_t* u, unsigned kind, std::uint32_t p) {
        if (kind == Second) {
            u[0] = NullNode;
            return;
        }
        const std::uint32_t next = (u[0] >> 31) | ((u[1] >> 31) << 1);
        const std::uint32_t s = kind == First ? 2 : 1;
        u[0] = (u[0] & StartMask) | (kind == First ? InternalBit : 0);
        u[1] = next == NoNext     ? NullNode
               : next == LeafNext ? p + s
               : next == InternalNext ? (p + s) | InternalBit
                                  : (p + s + 1) | InternalBit;
    };
    // Several paths at once, each taking one step a round, so that their loads overlap
    // (the places of one path depend on each other). Paths never meet: the places are
    // distinct, and a path that reaches a unit another path has taken finds it Free, writes
    // there and ends, as it should.
    constexpr int Lanes = 32;
    struct Lane {
        std::uint32_t held[2];
        unsigned kind;
        std::uint32_t place;
    } lanes[Lanes];
    int active = 0;
    std::size_t start = 0;
    // Gives lane l the next unit still to move; false when there is none.
    auto refill = [&](Lane& l) {
        for (; start < unitsInUse; ++start) {
            const unsigned kind = kinds.Get(start);
            if (kind == Free) continue;
            kinds.Set(start, Free);
            std::memcpy(l.held, UnitAt(start), 8);
            l.kind = kind;
            l.place = target(l.held, kind);
            __builtin_prefetch(UnitAt(l.place), 1);
            __builtin_prefetch(kinds.bits + (l.place >> 2), 1);
            ++start;
            return true;
        }
        return false;
    };
    while (active < Lanes && refill(lanes[active])) ++active;
    while (active > 0) {
        for (int i = 0; i < active;) {
            Lane& l = lanes[i];
            const std::uint32_t p = l.place;
            const unsigned there = kinds.Get(p);
            std::uint32_t* u = UnitAt(p);
            const std::uint32_t taken[2] = {u[0], u[1]};
            finish(l.held, l.kind, p);
            u[0] = l.held[0];
            u[1] = l.held[1];
            if (there != Free) {
                kinds.Set(p, Free);
                l.held[0] = taken[0];
                l.held[1] = taken[1];
                l.kind = there;
                l.place = target(l.held, there);
                __builtin_prefetch(UnitAt(l.place), 1);
                __builtin_prefetch(kinds.bits + (l.place >> 2), 1);
                ++i;
            } else if (refill(l)) {
                ++i;
            } else {
                l = lanes[--active];
            }
        }
    }
    std::free(kinds.bits);

    InternalNode(bottom).next = NullNode;
    InternalNode(bottom).suffixLink = NullNode;
    InternalNode(bottom).child = root;
    InternalNode(root).next = NullNode;
    InternalNode(root).suffixLink = bottom;
}

}  // namespace approxbench
