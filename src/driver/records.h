// Result records: one per pass, written as JSON Lines or CSV for the sweep and benchmark
// scripts, with the run's setting, the repetition counts and the processor times in ns.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace approxbench {

// The figures of one pass; the fields are written in this order (the JSON form adds the
// per-pattern lists search_ns and reps at the end).
struct ResultRecord {
    std::string version, commit, host, cpu, date;
    std::string textPath;
    std::uint32_t textN = 0, textC = 0;
    std::string textSha256;
    std::int32_t code = 0;
    std::string method;
    std::int32_t k = 0, r = 0;
    std::string rMode;  // "given", "sweep", "calibrated", "statistic", "exact" or "whole"
    std::int32_t np = 0;
    std::uint32_t mMin = 0, mMax = 0;
    std::int64_t matches = 0;
    std::int32_t indexReps = 0, prepReps = 0, execReps = 0, repeatMinMs = 0;
    std::int64_t indexNs = 0, prepNs = 0;
    std::vector<std::int64_t> searchNs;  // per pattern: its repetitions' total / its count
    std::vector<std::int64_t> reps;      // repetitions per pattern
    std::uint64_t indexBytes = 0;
    std::uint64_t walkBytes = 0;  // beside the index, for its walks (IndexRow::walkBytes)
    std::string cutOff;  // --cut-off as given, "" without it
    std::optional<std::uint64_t> nodesVisited, checked;
    std::int64_t peakRssKb = 0;
    std::int64_t clockResolutionNs = 0, clockReadNs = 0;
    std::int32_t skipped = 0;
    std::string simd;  // the SIMD path that code 9 ran ("avx512", "avx2", "portable"), else ""
    std::string repeatMode;   // "rounds" or "back-to-back"
    std::string buildSha256;  // SHA-256 of the executable file
    std::string buildFlags;   // compiler, build type and flags
    std::string scheme;  // the search scheme of codes 40-49, "" for the others
};

// The names of the fields in the order written: the CSV columns, then (JSON only) the
// per-pattern lists search_ns and reps.
std::vector<std::string> RecordFieldNames();
// The columns of the CSV form, comma-separated, without a line end.
std::string CsvHeader();
// One record as one JSON line or one CSV line (with its line end).
std::string JsonRecord(const ResultRecord& record);
std::string CsvRecord(const ResultRecord& record);

// The records file of a run: JSON Lines, CSV, or standard output ("-"). Several runs may
// append to one file at once: each record is written whole under a lock of the file.
struct RecordFile {
    std::FILE* file = nullptr;  // standard output ("-"), else null
    int fd = -1;                // the file; -1 until a new file is made by the first record
    std::string path;
    bool csv = false;
    bool regular = false;       // a regular file (not a device or a pipe)
    std::int64_t written = 0;   // records written by this run
};

// Checks the records file before any search: a file that cannot be written, or a CSV file
// whose first line is another header, ends the run. A file that does not exist yet is made
// by the first record, so that a run that ends before it leaves no file.
RecordFile OpenRecords(const std::string& path);
// Appends one record (a failed write ends the run): under the lock, the CSV header when the
// file is empty, a line end when its last line lacks one, then the record in one write.
void WriteRecord(RecordFile& out, const ResultRecord& record);
void CloseRecords(RecordFile& out);

// SHA-256 of this program's executable file (/proc/self/exe), "unknown" when it cannot be
// read; computed at the first call.
std::string ExecutableSha256();

// Value at rank ceil(q * size) (1-based) of a sorted list: the nearest-rank quantile.
std::int64_t NearestRank(const std::vector<std::int64_t>& sorted, double q);

// SHA-256 of a block of bytes, in lower-case hex.
std::string Sha256Hex(const unsigned char* bytes, std::size_t size);

// Host name, processor model ("unknown" when not found), and the current time in UTC as
// 2026-12-22T20:30:00Z.
std::string HostName();
std::string CpuModel();
std::string UtcNow();
// The peak resident memory of this process in kB.
std::int64_t PeakRssKb();

}  // namespace approxbench
