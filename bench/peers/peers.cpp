// The peers of the approxbench benchmarks, timed the way approxbench times itself (processor
// time of the process, clock_gettime(CLOCK_PROCESS_CPUTIME_ID), in ns), each on a text file
// read whole in binary mode:
//
//   peers build TEXT [PEER..]        one build each of libdivsufsort's suffix array (of the
//                                    file's bytes followed by '#', the text approxbench sorts),
//                                    SeqAn 3's fm_index and bi_fm_index, or of the PEERs named
//                                    (divsufsort, seqan3_fm_index, seqan3_bi_fm_index)
//   peers seqan TEXT PASSES K:FILE.. builds SeqAn 3's fm_index and bi_fm_index once, then
//                                    searches every pattern of each FILE (one a line) with up to
//                                    K errors in both, PASSES times: a pass searches each pattern
//                                    once, in list order, and the two indexes take turns pass by
//                                    pass (the patterns are searched cold, not back to back)
//   peers edlib TEXT K FILE          edlib's infix mode (EDLIB_MODE_HW, EDLIB_TASK_DISTANCE,
//                                    bounded by K) over the whole text, once per pattern
//
// Output: one JSON object a line on standard output.  Search lines carry `search_ns` (per
// pattern: its passes' total / PASSES) and their sum `search_ns_sum`.
//
// What the peers report, against approxbench's k-differences answer (every end position of
// an occurrence with at most k differences):
//   SeqAn 3 search reports the start positions of its hits (hit_all, output_reference_begin_
//   position); an occurrence that can be extended by trailing text characters at no cost yields
//   one hit, so the end positions reached only through those characters are not produced.
//   `hits` counts the results as SeqAn returns them, `positions` the distinct start positions.
//   edlib in this mode computes the best edit distance of the pattern anywhere in the text (or
//   -1 beyond K) and the end positions of that best distance only.
// SeqAn searches the genome (a text of A, C, G, T alone) over its dna4 alphabet, any other
// text over char.
#include <divsufsort.h>
#include <edlib.h>

#include <seqan3/alphabet/nucleotide/dna4.hpp>
#include <seqan3/search/fm_index/bi_fm_index.hpp>
#include <seqan3/search/fm_index/fm_index.hpp>
#include <seqan3/search/search.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

std::int64_t CpuNs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

[[noreturn]] void Fail(std::string const& message) {
    std::fprintf(stderr, "peers: %s\n", message.c_str());
    std::exit(1);
}

std::string ReadFile(char const* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail(std::string("cannot open ") + path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One pattern a line; a '\r' before the line's end is not part of the pattern; an empty line
// ends the list, as it does for approxbench.
std::vector<std::string> ReadPatterns(char const* path) {
    std::vector<std::string> patterns;
    std::string all = ReadFile(path);
    std::size_t at = 0;
    while (at < all.size()) {
        std::size_t end = all.find('\n', at);
        if (end == std::string::npos) end = all.size();
        std::string line = all.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) break;
        patterns.push_back(std::move(line));
        at = end + 1;
    }
    return patterns;
}

bool IsDna(std::string const& text) {
    return !text.empty() && text.find_first_not_of("ACGT") == std::string::npos;
}

std::string JsonString(std::string const& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

void PrintBuild(char const* peer, char const* text, std::size_t n, std::int64_t ns) {
    std::printf("{\"peer\": \"%s\", \"text_path\": %s, \"text_n\": %zu, \"index_ns\": %lld}\n", peer,
                JsonString(text).c_str(), n, static_cast<long long>(ns));
}

struct SearchTimes {
    std::vector<std::int64_t> ns;  // per pattern, summed over the passes
    std::uint64_t hits = 0;        // per pass
    std::uint64_t positions = 0;   // per pass
};

void PrintSearch(char const* peer, char const* text, char const* file, int k, int passes,
                 std::size_t mMin, std::size_t mMax, SearchTimes const& t) {
    std::int64_t sum = 0;
    std::string list;
    for (std::int64_t v : t.ns) {
        std::int64_t perPass = v / passes;
        sum += perPass;
        if (!list.empty()) list += ", ";
        list += std::to_string(perPass);
    }
    std::printf(
        "{\"peer\": \"%s\", \"text_path\": %s, \"patterns\": %s, \"k\": %d, \"passes\": %d, "
        "\"np\": %zu, \"m_min\": %zu, \"m_max\": %zu, \"hits\": %llu, \"positions\": %llu, "
        "\"search_ns_sum\": %lld, \"search_ns\": [%s]}\n",
        peer, JsonString(text).c_str(), JsonString(file).c_str(), k, passes, t.ns.size(), mMin,
        mMax, static_cast<unsigned long long>(t.hits), static_cast<unsigned long long>(t.positions),
        static_cast<long long>(sum), list.c_str());
    std::fflush(stdout);
}

std::int64_t DivsufsortBuild(std::string const& text) {
    std::vector<unsigned char> t(text.begin(), text.end());
    t.push_back('#');
    std::vector<saidx_t> sa(t.size());
    std::int64_t start = CpuNs();
    if (divsufsort(t.data(), sa.data(), static_cast<saidx_t>(t.size())) != 0) Fail("divsufsort failed");
    return CpuNs() - start;
}

template <typename Text>
void SeqanBuilds(char const* path, Text const& text, bool fm, bool bi) {
    if (fm) {
        std::int64_t start = CpuNs();
        seqan3::fm_index index{text};
        PrintBuild("seqan3_fm_index", path, text.size(), CpuNs() - start);
    }
    if (bi) {
        std::int64_t start = CpuNs();
        seqan3::bi_fm_index index{text};
        PrintBuild("seqan3_bi_fm_index", path, text.size(), CpuNs() - start);
    }
}

// Searches every pattern once, in list order, adding each one's time to times.ns.
template <typename Index, typename Query>
void SeqanPass(Index const& index, std::vector<Query> const& queries, int k, SearchTimes& times,
               bool count) {
    seqan3::configuration const cfg =
        seqan3::search_cfg::max_error_total{seqan3::search_cfg::error_count{static_cast<uint8_t>(k)}} |
        seqan3::search_cfg::hit_all{} | seqan3::search_cfg::output_query_id{} |
        seqan3::search_cfg::output_reference_id{} | seqan3::search_cfg::output_reference_begin_position{};
    std::vector<std::size_t> begins;
    for (std::size_t i = 0; i < queries.size(); ++i) {
        begins.clear();
        std::int64_t start = CpuNs();
        for (auto&& result : seqan3::search(queries[i], index, cfg))
            begins.push_back(result.reference_begin_position());
        times.ns[i] += CpuNs() - start;
        if (count) {
            times.hits += begins.size();
            std::sort(begins.begin(), begins.end());
            times.positions += static_cast<std::uint64_t>(
                std::unique(begins.begin(), begins.end()) - begins.begin());
        }
    }
}

template <typename Text, typename Query>
void SeqanSearches(char const* path, Text const& text, int passes, int argc, char** argv,
                   Query (*convert)(std::string const&)) {
    seqan3::fm_index fm{text};
    seqan3::bi_fm_index bi{text};
    for (int a = 0; a < argc; ++a) {
        char const* spec = argv[a];
        char const* colon = std::strchr(spec, ':');
        if (!colon) Fail(std::string("expected K:FILE, got ") + spec);
        int k = std::atoi(spec);
        if (k < 0 || k > 255) Fail(std::string("bad error count in ") + spec);
        char const* file = colon + 1;
        std::vector<std::string> patterns = ReadPatterns(file);
        std::vector<Query> queries;
        std::size_t mMin = patterns.empty() ? 0 : SIZE_MAX, mMax = 0;
        for (auto const& p : patterns) {
            queries.push_back(convert(p));
            mMin = std::min(mMin, p.size());
            mMax = std::max(mMax, p.size());
        }
        SearchTimes fmTimes, biTimes;
        fmTimes.ns.assign(queries.size(), 0);
        biTimes.ns.assign(queries.size(), 0);
        for (int pass = 0; pass < passes; ++pass) {
            bool first = pass == 0;
            if (pass % 2 == 0) {
                SeqanPass(fm, queries, k, fmTimes, first);
                SeqanPass(bi, queries, k, biTimes, first);
            } else {
                SeqanPass(bi, queries, k, biTimes, first);
                SeqanPass(fm, queries, k, fmTimes, first);
            }
        }
        PrintSearch("seqan3_fm_index", path, file, k, passes, mMin, mMax, fmTimes);
        PrintSearch("seqan3_bi_fm_index", path, file, k, passes, mMin, mMax, biTimes);
    }
}

std::vector<seqan3::dna4> ToDna(std::string const& s) {
    std::vector<seqan3::dna4> out(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) out[i].assign_char(s[i]);
    return out;
}

std::string AsIs(std::string const& s) { return s; }

void Usage() {
    Fail("usage: peers build TEXT [PEER...] | peers seqan TEXT PASSES K:FILE... | peers edlib TEXT K FILE");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) Usage();
    std::string mode = argv[1];
    char const* path = argv[2];
    std::string text = ReadFile(path);
    if (mode == "build") {
        auto wanted = [&](char const* name) {
            if (argc == 3) return true;
            for (int a = 3; a < argc; ++a)
                if (std::strcmp(argv[a], name) == 0) return true;
            return false;
        };
        for (int a = 3; a < argc; ++a)
            if (std::strcmp(argv[a], "divsufsort") != 0 && std::strcmp(argv[a], "seqan3_fm_index") != 0 &&
                std::strcmp(argv[a], "seqan3_bi_fm_index") != 0)
                Fail(std::string("unknown peer ") + argv[a]);
        if (wanted("divsufsort")) PrintBuild("divsufsort", path, text.size() + 1, DivsufsortBuild(text));
        bool fm = wanted("seqan3_fm_index"), bi = wanted("seqan3_bi_fm_index");
        if (IsDna(text))
            SeqanBuilds(path, ToDna(text), fm, bi);
        else
            SeqanBuilds(path, text, fm, bi);
    } else if (mode == "seqan" && argc >= 5) {
        int passes = std::atoi(argv[3]);
        if (passes < 1) Fail("PASSES must be at least 1");
        if (IsDna(text))
            SeqanSearches(path, ToDna(text), passes, argc - 4, argv + 4, ToDna);
        else
            SeqanSearches(path, text, passes, argc - 4, argv + 4, AsIs);
    } else if (mode == "edlib" && argc == 5) {
        int k = std::atoi(argv[3]);
        std::vector<std::string> patterns = ReadPatterns(argv[4]);
        SearchTimes times;
        std::size_t mMin = patterns.empty() ? 0 : SIZE_MAX, mMax = 0;
        for (auto const& p : patterns) {
            EdlibAlignConfig cfg = edlibNewAlignConfig(k, EDLIB_MODE_HW, EDLIB_TASK_DISTANCE, nullptr, 0);
            std::int64_t start = CpuNs();
            EdlibAlignResult r = edlibAlign(p.data(), static_cast<int>(p.size()), text.data(),
                                            static_cast<int>(text.size()), cfg);
            times.ns.push_back(CpuNs() - start);
            if (r.status != EDLIB_STATUS_OK) Fail("edlib failed");
            if (r.editDistance >= 0) {
                times.hits += 1;
                times.positions += static_cast<std::uint64_t>(r.numLocations);
            }
            edlibFreeAlignResult(r);
            mMin = std::min(mMin, p.size());
            mMax = std::max(mMax, p.size());
        }
        PrintSearch("edlib_hw", path, argv[4], k, 1, mMin, mMax, times);
    } else {
        Usage();
    }
    return 0;
}
