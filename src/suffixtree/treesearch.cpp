// The depth-first searches of the suffix tree: the index walk (index/walk.h) over the tree's
// navigation (suffixtree/treewalk.h) with each column walker, one column step per label
// character, with row 0 growing by one per character (a match starts at the start of the
// path). Where the last row is within k, every leaf below the point gives one end position.
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>
#include <type_traits>
#include <vector>

#include "index/index.h"
#include "suffixtree/suffixtree.h"
#include "suffixtree/treetop.h"
#include "suffixtree/treewalk.h"

namespace approxbench {

std::uint64_t sumstops = 0, sumdepths = 0, sumnodedepths = 0;

void ShowMatchesFromTree(NodeRef node, std::uint32_t rest) {
    MatchBuffer* list = MatchList;
    if (node == NullNode) {
        Append(list, n - rest);
        return;
    }
    // The later siblings of the lists entered, each with the count of path characters
    // below the matched point at its labels' start; kept for the next listing.
    struct Pending {
        NodeRef node;
        std::uint32_t rest;
    };
    static WalkStack<Pending> stack;
    stack.Clear();
    // A leaf with label start s below rest further path characters ends its occurrence of
    // the matched point at n - (rest + n - s + 1) = s - 1 - rest.
    NodeRef q = node;
    std::uint32_t r = rest;
    for (;;) {
        while (q != NullNode) {
            if (!IsInternal(q)) {
                const TSTreeLeaf& leaf = LeafNode(q);
                Append(list, (leaf.word & StartMask) - 1 - r);
                q = leaf.next;
            } else {
                const TSTreeNode& x = InternalNode(q);
                if (x.next != NullNode) stack.Push(Pending{x.next, r});
                r += NodeStart(x.child) - (x.word & StartMask);
                q = x.child;
            }
        }
        if (stack.Empty()) return;
        const Pending p = stack.Pop();
        q = p.node;
        r = p.rest;
    }
}

namespace {

// The tree's schedule of the walk: the children of a point are stepped where the point lists
// them, one character each from the point's column (the trie's nodes side by side; a tree
// node's children from its ChildChars and, from the fifth on, the text), and only those that
// report or go on are pushed, with what their step said and with their next reads asked for
// (a trie node's children, a tree node's next label character and first child's record). A
// popped entry reports, so the lists come in the order of the plain walk (index/walk.h over
// TreeNav), and goes on: a trie node lists its children or, at depth q, hands its point over
// to the tree (the rest of its label, then the children); a tree node descends the rest of
// its label and lists its children. Its column is the one its step left unless a sibling
// stepped after it, in which case the step is taken again (its parent's column is still in
// place: everything walked since lies deeper).
//
// Below the trie the walk runs in lanes. Each point of depth q that goes on is walked below by
// one of up to treeWalkLanes lanes, with a walker of its own (the point's column copied into
// it), a stack of its own and a stretch of reports of its own. The lanes take turns, one
// entry each, so the reads that an entry asks for ahead of its children (their records,
// label characters and child lists) arrive while the other lanes work, instead of being
// waited for by the very next entry. The trie's walk hands the points out in its own order,
// and the stretches go to MatchList in that order, so the list is that of one walk.
//
// The counts are those of the plain walk: each character stepped adds one to the node whose
// label holds it, a node refused at its label's first character one; each refused character
// and each step that ends the path is a stop at that character's depth. Sums do not depend on
// the order of the lanes.
constexpr unsigned Fresh = 4;   // the entry's column is still the one its step left
constexpr unsigned InTrie = 8;  // the entry is a trie node, else a tree node
// Lines of records fetched at a point of depth q that goes on: its lane takes them up a round
// later, and the lane's own reads ahead bring the rest.
constexpr std::uint32_t SpanAhead = 8;
constexpr std::uint32_t GrandAhead = 4;   // lines of grandchildren fetched in the trie
constexpr std::uint32_t MostChildren = 257;  // the bytes and the terminal
constexpr std::uint32_t MostLanes = 32;

struct Pending {
    std::uint32_t id;     // the trie node's index, or the tree node
    std::uint32_t depth;  // the depth of its (first) character
    unsigned step;        // WalkMatch and WalkGoOn as its step returned them, and the flags
    unsigned c;           // that character
};

// The reports of one stretch of the walk, held until every stretch before it is in MatchList.
// The buffers are kept from walk to walk.
struct Stretch {
    MatchBuffer list;
    bool done;
};
struct Stretches {
    std::vector<Stretch> pool;
    std::vector<std::uint32_t> unused;
    std::deque<std::uint32_t> queue;  // the stretches not yet in MatchList, in walk order

    ~Stretches() {
        for (Stretch& s : pool) std::free(s.list.items);
    }
    std::uint32_t Open() {
        std::uint32_t id;
        if (unused.empty()) {
            id = static_cast<std::uint32_t>(pool.size());
            pool.push_back(Stretch{MatchBuffer{16, static_cast<std::uint32_t*>(xmalloc(16 * sizeof(std::uint32_t))), 0}, false});
        } else {
            id = unused.back();
            unused.pop_back();
        }
        pool[id].list.count = 0;
        pool[id].done = false;
        queue.push_back(id);
        return id;
    }
    // Moves the finished stretches at the head of the queue to out.
    void Flush(MatchBuffer* out) {
        while (!queue.empty() && pool[queue.front()].done) {
            const MatchBuffer& from = pool[queue.front()].list;
            for (std::uint32_t i = 0; i < from.count; ++i) Append(out, from.items[i]);
            unused.push_back(queue.front());
            queue.pop_front();
        }
    }
};

template <class Walker>
class TreeSchedule {
public:
    TreeSchedule(TreeNav& nav, Walker& w) : nav_(nav), main_(w), t(nav.t), nn(nav.nn) {
        lanesWanted = treeWalkLanes < 1 ? 1 : treeWalkLanes > MostLanes ? MostLanes : treeWalkLanes;
    }

    void Run() {
        MatchBuffer* const out = MatchList;
        out_ = out;
        if (q != 0) ListTop(main_, trie, top, 0);  // the root: the empty path goes on
        std::uint32_t busy = 0;
        bool more = true;  // the trie's walk may hand out more points
        for (;;) {
            for (std::uint32_t i = 0; i < lanesWanted; ++i) {
                if (i >= laneCount || !lanes[i]->busy) {
                    Pending task;
                    if (!more) continue;
                    if (!NextTask(task)) {
                        more = false;
                        continue;
                    }
                    if (i == laneCount) AddLane();
                    Start(*lanes[i], task);
                    if (lanes[i]->pending.Empty()) {
                        Finish(*lanes[i]);
                        continue;
                    }
                    ++busy;
                    // Its first entry waits for its turn in the next round: the reads asked
                    // for when it was listed are on their way meanwhile.
                    continue;
                }
                Lane& lane = *lanes[i];
                MatchList = &stretches.pool[lane.stretch].list;
                StepLane(lane);
                if (lane.pending.Empty()) {
                    Finish(lane);
                    --busy;
                }
            }
            if (!more && busy == 0) break;
        }
        CloseTrieStretch();
        stretches.Flush(out);
        if (!stretches.queue.empty()) Fatal("tree walk: a stretch of reports left behind");
        MatchList = out;
        nav_.stops += stops;
        nav_.depths += depths;
        nav_.nodeDepths += nodeDepths;
    }

private:
    struct Lane {
        Walker w;
        WalkStack<Pending> pending;
        std::uint32_t stretch = 0;
        bool busy = false;
        template <class... Args>
        explicit Lane(const Walker& like, Args... args) : w(args...) {
            w.Rebind(like);
        }
    };

    // The next lane for this walk: one kept from an earlier walk where its storage suits the
    // pattern (a walk of a short pattern is over in microseconds: its lanes must not cost
    // allocations), else a new one.
    void AddLane() {
        std::optional<Lane>& lane = lanes[laneCount++];
        if (lane && lane->w.Rebind(main_)) return;
        lane.reset();
        if constexpr (std::is_same_v<Walker, DPWalker>)
            lane.emplace(main_, reinterpret_cast<const char*>(main_.pat));
        else
            lane.emplace(main_);
    }

    // The trie's walk up to the next point of depth q that goes on into the tree (reported, its
    // column in place in the main walker); false when there is none. With no trie, the root.
    bool NextTask(Pending& task) {
        if (q == 0) {
            if (rootGiven) return false;
            rootGiven = true;
            task = Pending{0, 0, 0, 0};
            return true;
        }
        while (!trie.Empty()) {
            const Pending p = trie.Pop();
            const std::uint32_t d = p.depth;
            const TreeTopNode* x = top + p.id;
            if (p.step & WalkMatch) {
                MatchList = TrieList();
                if (d < q)
                    ShowMatchesFromTree(TreeTopReports[p.id].child, TreeTopReports[p.id].rest);
                else
                    ShowMatchesFromTree(x->child, x->rest);
            }
            if (!(p.step & WalkGoOn)) continue;
            if (!(p.step & Fresh)) main_.Step(d - 1, x->c);
            if (d < q) {
                ListTop(main_, trie, x, d);
                continue;
            }
            if (x->rest == 0 && x->child == NullNode) continue;  // nothing below the point
            task = p;
            return true;
        }
        return false;
    }

    // Where the trie's walk reports: straight to MatchList while nothing waits before it.
    MatchBuffer* TrieList() {
        if (trieStretch == NoStretch) {
            if (stretches.queue.empty()) return out_;
            trieStretch = stretches.Open();
        }
        return &stretches.pool[trieStretch].list;
    }
    void CloseTrieStretch() {
        if (trieStretch == NoStretch) return;
        stretches.pool[trieStretch].done = true;
        trieStretch = NoStretch;
    }

    void Start(Lane& lane, const Pending& task) {
        CloseTrieStretch();  // what the trie reports from now on comes after this point's walk
        lane.stretch = stretches.Open();
        lane.busy = true;
        if (q == 0) {
            lane.w.TakeColumn(main_, 0);
            ListTree(lane.w, lane.pending, ChildOf(root), 0, 0, 0);
            return;
        }
        lane.w.TakeColumn(main_, q);
        lane.pending.Push(Pending{task.id, q, (task.step & WalkGoOn) | Fresh | InTrie, task.c});
    }
    void Finish(Lane& lane) {
        lane.busy = false;
        stretches.pool[lane.stretch].done = true;
        stretches.Flush(out_);
    }

    // One entry of a lane: a point of depth q handed over, or a tree node.
    void StepLane(Lane& lane) {
        Walker& w = lane.w;
        const Pending p = lane.pending.Pop();
        const std::uint32_t d = p.depth;
        if (p.step & InTrie) {  // reported by the trie's walk, its column in place
            const TreeTopNode* x = top + p.id;
            if (x->rest == 0) {
                ListTree(w, lane.pending, x->child, x->below, TreeChildChars, q);
            } else {
                // The rest of the label, from j + 1 on: its node was counted as visited.
                const std::uint32_t end = Rest(w, x->child, q, x->below + 1, x->below + x->rest);
                if (end != 0 && x->child != NullNode) ListTree(w, lane.pending, x->child, 0, 0, end);
            }
            return;
        }
        const NodeRef x = p.id;
        const std::uint32_t start = NodeStart(x);
        const NodeRef child = ChildOf(x);
        const std::uint32_t last = child != NullNode ? NodeStart(child) - 1 : nn;
        if (p.step & WalkMatch) ReportTreePoint(child, last, start);
        if (!(p.step & WalkGoOn)) return;
        if (!(p.step & Fresh)) w.Step(d - 1, static_cast<unsigned char>(p.c));
        std::uint32_t end = d;
        if (start < last) end = Rest(w, child, d, start + 1, last);
        if (end != 0 && child != NullNode) ListTree(w, lane.pending, child, ChildChars(x), TreeChildChars, end);
    }

    // Whether the path may take c at depth d + 1, and its step, counted.
    unsigned StepChar(Walker& w, std::uint32_t d, unsigned char c, bool labelStart) {
        if (!w.Accepts(d, c)) {
            stops += 1;
            depths += d + 1;
            nodeDepths += labelStart ? 1 : 0;
            return 0;
        }
        const unsigned r = w.Step(d, c);
        nodeDepths += 1;
        if (!(r & WalkGoOn)) {
            stops += 1;
            depths += d + 1;
        }
        return r | Fresh;  // Fresh: a step was taken
    }

    // The list's first entry that was kept lies on top; when no step came after its own, its
    // column is still in place.
    static void MarkFresh(WalkStack<Pending>& pending, bool fresh) {
        if (!fresh) return;
        Pending firstChild = pending.Pop();
        firstChild.step |= Fresh;
        pending.Push(firstChild);
    }

    // Steps the trie children of x (of depth d, its column in place), the last one first, so
    // that the first is on top and its column is the last one made.
    void ListTop(Walker& w, WalkStack<Pending>& pending, const TreeTopNode* x, std::uint32_t d) {
        const TreeTopNode* children = top + x->below;
        bool fresh = false;  // no step has come after the last entry pushed
        for (std::uint32_t c = x->children; c-- > 0;) {
            const TreeTopNode& kid = children[c];
            unsigned r = StepChar(w, d, kid.c, kid.depth & TreeTopLabelStart);
            if (r & Fresh) fresh = false;
            // The text's last position is reported only by the walkers that report it.
            if (!Walker::ReportsSentinel && (kid.depth & TreeTopAtEnd)) r &= ~WalkMatch;
            r &= WalkMatch | WalkGoOn;
            if (r == 0) continue;
            if (r & WalkGoOn) {
                if (d + 1 < q) {
                    __builtin_prefetch(top + kid.below);
                    // Its grandchildren, which its children read when they are listed.
                    if (d + 3 <= q) {
                        const auto from = reinterpret_cast<std::uintptr_t>(top + kid.child) & ~std::uintptr_t{63};
                        for (std::uint32_t l = 0; l < GrandAhead; ++l)
                            __builtin_prefetch(reinterpret_cast<const void*>(from + 64 * l));
                    }
                } else {
                    if (kid.rest != 0) __builtin_prefetch(t + kid.below);  // the label's next character
                    // The records of the tree below the point, most of them within its span
                    // (SubtreeLines): asked for at once, up to SpanAhead lines.
                    if (kid.child != NullNode) {
                        const auto from = reinterpret_cast<std::uintptr_t>(NodeHead(kid.child)) & ~std::uintptr_t{63};
                        const std::uint32_t lines = kid.children < SpanAhead ? kid.children : SpanAhead;
                        for (std::uint32_t l = 0; l < lines; ++l)
                            __builtin_prefetch(reinterpret_cast<const void*>(from + 64 * l));
                    }
                }
            }
            pending.Push(Pending{x->below + c, d + 1, r | InTrie, kid.c});
            fresh = true;
        }
        MarkFresh(pending, fresh);
    }

    // Steps the tree children of a point of depth d (its column in place), whose list begins
    // at first, the first characters of the first `known` of them in chars.
    void ListTree(Walker& w, WalkStack<Pending>& pending, NodeRef first, std::uint32_t chars, std::uint32_t known,
                  std::uint32_t d) {
        std::uint32_t count = 0;
        for (NodeRef x = first; x != NullNode; x = NodeNext(x)) {
            if (count == MostChildren) Fatal("suffix tree: a node with more children than symbols");
            if (count >= known) __builtin_prefetch(t + NodeStart(x) - 1);
            kids[count++] = x;
        }
        bool fresh = false;
        for (std::uint32_t i = count; i-- > 0;) {
            const NodeRef x = kids[i];
            const std::uint32_t start = NodeStart(x);
            const unsigned char c = i < known ? static_cast<unsigned char>(chars >> (8 * i)) : t[start - 1];
            unsigned r = StepChar(w, d, c, true);
            if (r & Fresh) fresh = false;
            if (!Walker::ReportsSentinel && start == nn) r &= ~WalkMatch;
            r &= WalkMatch | WalkGoOn;
            if (r == 0) continue;
            // Its report and its descent read its first child's record (the label end) and
            // the rest of its list, the descent its next label character.
            if (IsInternal(x)) {
                // Its list: often across two lines.
                const auto* list = reinterpret_cast<const char*>(NodeHead(InternalNode(x).child));
                __builtin_prefetch(list);
                __builtin_prefetch(list + 64);
            }
            if (r & WalkGoOn) __builtin_prefetch(t + start);
            pending.Push(Pending{x, d + 1, r, c});
            fresh = true;
        }
        MarkFresh(pending, fresh);
    }

    // Descends a label from position j at depth d + 1 on, counted; its end depth, or 0 where
    // the path ended in it.
    std::uint32_t Rest(Walker& w, NodeRef child, std::uint32_t d, std::uint32_t j, std::uint32_t last) {
        TreeNav::Label label{t, child, NullNode, d + 1, j, last, nn};
        const Descent r = Descend(w, label);
        nodeDepths += r.stepped;
        if (!r.stopped) return r.reach;
        stops += 1;
        depths += r.reach;
        return 0;
    }

    static constexpr std::uint32_t NoStretch = ~std::uint32_t{0};
    static inline Stretches stretches;  // kept from walk to walk: their buffers are reused

    TreeNav& nav_;
    Walker& main_;  // the trie's walker
    const unsigned char* const t;
    const std::uint32_t nn;
    const TreeTopNode* const top = TreeTop;
    const std::uint32_t q = TreeTopDepth;
    MatchBuffer* out_ = nullptr;
    WalkStack<Pending> trie;  // the trie's entries still to walk
    std::uint32_t trieStretch = NoStretch;
    bool rootGiven = false;
    std::uint32_t lanesWanted = 1, laneCount = 0;  // the lanes wanted, and those taken up
    static inline std::optional<Lane> lanes[MostLanes];  // kept from walk to walk
    std::uint64_t stops = 0, depths = 0, nodeDepths = 0;
    NodeRef kids[MostChildren];
};

template <class Walker>
inline void WalkTree(TreeNav& nav, Walker& w) {
    TreeSchedule<Walker> schedule(nav, w);
    schedule.Run();
}

// Compiled for the popcnt instruction where the processor has it (the walkers' counts of set
// bits become one instruction), as the cactus's walk is.
template <class Walker>
__attribute__((target("popcnt"), flatten)) void WalkTreePopcnt(TreeNav& nav, Walker& w) {
    WalkTree(nav, w);
}
template <class Walker>
__attribute__((flatten)) void WalkTreePortable(TreeNav& nav, Walker& w) {
    WalkTree(nav, w);
}

}  // namespace

template <class Walker>
void Walk(TreeNav& nav, Walker& w) {
    static const bool popcnt = __builtin_cpu_supports("popcnt");
    if (popcnt)
        WalkTreePopcnt(nav, w);
    else
        WalkTreePortable(nav, w);
}

template void Walk<OneWordWalker>(TreeNav&, OneWordWalker&);
template void Walk<BlockWalker>(TreeNav&, BlockWalker&);
template void Walk<AutomatonWalker>(TreeNav&, AutomatonWalker&);
template void Walk<DPWalker>(TreeNav&, DPWalker&);

std::uint32_t MSearchSuffixTree() {
    sumdepths = sumstops = sumnodedepths = 0;
    return IndexSearch([] {
        WithBitVectorWalker(pattern, BitVectorTables::Prepared, [](auto& w) {
            TreeNav nav;
            Walk(nav, w);
            nav.AddToStatistics();
        });
        if (debug)
            std::printf("Nodes visited %llu, average depth %f, checked 0.0\n",
                        static_cast<unsigned long long>(sumnodedepths),
                        static_cast<double>(sumdepths) / static_cast<double>(sumstops));
    });
}

std::uint32_t NSearchSuffixTree() {
    return IndexSearch([] {
        AutomatonWalker w;
        TreeNav nav;  // this walk reports no statistics
        Walk(nav, w);
    });
}

std::uint32_t DPSearchST(const char* pat) {
    FillS(pat, m, k);
    return IndexSearch([pat] {
        DPWalker w(pat);
        TightenBounds(w);  // this walk reports no statistics
        TreeNav nav;
        Walk(nav, w);
    });
}

void DPPartSearchST(const char*) {}

}  // namespace approxbench
