#include "driver/records.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fstream>

#include "driver/context.h"

namespace approxbench {

namespace {

// The fields in record order; the CSV header and both writers follow it.
const char* const Fields[] = {
    "version", "commit", "host", "cpu", "date", "text_path", "text_n", "text_c", "text_sha256",
    "code", "method", "k", "r", "r_mode", "np", "m_min", "m_max", "matches", "index_reps",
    "prep_reps", "exec_reps", "repeat_min_ms", "reps_min", "reps_max", "index_ns", "prep_ns",
    "search_ns_sum", "search_ns_min", "search_ns_p10", "search_ns_median", "search_ns_p90",
    "search_ns_max", "index_bytes", "nodes_visited", "checked", "peak_rss_kb",
    "clock_resolution_ns", "clock_read_ns", "skipped", "repeat_mode", "build_sha256",
    "build_flags", "simd", "scheme", "walk_bytes", "cut_off"};

// One value: a string (quoted in JSON) or a figure; none is JSON null / an empty CSV cell.
struct Cell {
    enum Kind { String, Number, None } kind;
    std::string value;
};

Cell S(const std::string& s) { return {Cell::String, s}; }
template <typename T>
Cell N(T v) {
    return {Cell::Number, std::to_string(v)};
}
template <typename T>
Cell N(const std::optional<T>& v) {
    return v ? N(*v) : Cell{Cell::None, ""};
}

std::vector<Cell> Cells(const ResultRecord& r) {
    std::vector<std::int64_t> sorted = r.searchNs;
    std::sort(sorted.begin(), sorted.end());
    std::optional<std::int64_t> mn, p10, med, p90, mx, repsMin, repsMax;
    std::int64_t sum = 0;
    for (std::int64_t t : sorted) sum += t;
    if (!sorted.empty()) {
        mn = sorted.front();
        mx = sorted.back();
        p10 = NearestRank(sorted, 0.1);
        med = NearestRank(sorted, 0.5);
        p90 = NearestRank(sorted, 0.9);
        repsMin = *std::min_element(r.reps.begin(), r.reps.end());
        repsMax = *std::max_element(r.reps.begin(), r.reps.end());
    }
    return {S(r.version), S(r.commit), S(r.host), S(r.cpu), S(r.date), S(r.textPath),
            N(r.textN), N(r.textC), S(r.textSha256), N(r.code), S(r.method), N(r.k), N(r.r),
            S(r.rMode), N(r.np), N(r.mMin), N(r.mMax), N(r.matches), N(r.indexReps),
            N(r.prepReps), N(r.execReps), N(r.repeatMinMs), N(repsMin), N(repsMax),
            N(r.indexNs), N(r.prepNs), N(sum), N(mn), N(p10), N(med), N(p90), N(mx),
            N(r.indexBytes), N(r.nodesVisited), N(r.checked), N(r.peakRssKb),
            N(r.clockResolutionNs), N(r.clockReadNs), N(r.skipped), S(r.repeatMode),
            S(r.buildSha256), S(r.buildFlags), S(r.simd), S(r.scheme), N(r.walkBytes), S(r.cutOff)};
}

std::string JsonString(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string CsvField(const std::string& s) {
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string out = "\"";
    for (char c : s) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string JsonList(const std::vector<std::int64_t>& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) out += ',';
        out += std::to_string(values[i]);
    }
    return out + "]";
}

}  // namespace

std::int64_t NearestRank(const std::vector<std::int64_t>& sorted, double q) {
    std::size_t rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(sorted.size())));
    if (rank < 1) rank = 1;
    if (rank > sorted.size()) rank = sorted.size();
    return sorted[rank - 1];
}

std::vector<std::string> RecordFieldNames() {
    std::vector<std::string> names(std::begin(Fields), std::end(Fields));
    names.push_back("search_ns");
    names.push_back("reps");
    return names;
}

std::string CsvHeader() {
    std::string h;
    for (const char* f : Fields) {
        if (!h.empty()) h += ',';
        h += f;
    }
    return h;
}

std::string JsonRecord(const ResultRecord& record) {
    std::vector<Cell> cells = Cells(record);
    std::string out = "{";
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i) out += ',';
        out += JsonString(Fields[i]);
        out += ':';
        if (cells[i].kind == Cell::String)
            out += JsonString(cells[i].value);
        else if (cells[i].kind == Cell::Number)
            out += cells[i].value;
        else
            out += "null";
    }
    out += ",\"search_ns\":" + JsonList(record.searchNs);
    out += ",\"reps\":" + JsonList(record.reps);
    return out + "}\n";
}

std::string CsvRecord(const ResultRecord& record) {
    std::vector<Cell> cells = Cells(record);
    std::string out;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i) out += ',';
        out += CsvField(cells[i].value);
    }
    return out + "\n";
}

// ---- The records file ------------------------------------------------------------------------

namespace {

bool EndsWithCsv(const std::string& path) {
    return path.size() >= 4 && path.compare(path.size() - 4, 4, ".csv") == 0;
}

// Takes or releases the lock of a records file; a file system without locks leaves the
// file unlocked.
void Lock(int fd, int how) {
    while (flock(fd, how) != 0 && errno == EINTR) {
    }
}

// The first line of a regular file, read from its start and at most limit bytes of it (a
// header is short): without its line end; "" for an empty file. A first line longer than
// limit is returned cut, which no header equals.
std::string FirstLine(int fd, std::size_t limit, const std::string& path) {
    std::string line(limit, '\0');
    std::size_t got = 0;
    while (got < limit) {
        ssize_t r = pread(fd, &line[got], limit - got, static_cast<off_t>(got));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) Fatal("%s: cannot read the header: %s", path.c_str(), std::strerror(errno));
        if (r == 0) break;
        std::size_t end = line.find('\n', got);
        got += static_cast<std::size_t>(r);
        if (end != std::string::npos && end < got) {
            got = end;
            break;
        }
    }
    line.resize(got);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// Ends the run when the CSV file already holds a first line other than the header.
void CheckHeader(int fd, const std::string& path) {
    const std::string header = CsvHeader();
    const std::string first = FirstLine(fd, header.size() + 2, path);
    if (!first.empty() && first != header)
        Fatal("%s: has other columns than the records of this program; name a new file",
              path.c_str());
}

// Whether the last byte of a regular file of size bytes is something other than a line end.
bool EndsInsideALine(int fd, off_t size) {
    char last = '\n';
    if (size <= 0) return false;
    while (pread(fd, &last, 1, size - 1) < 0)
        if (errno != EINTR) return false;
    return last != '\n';
}

// Writes all of bytes; false on an error (errno tells).
bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t r = write(fd, bytes.data() + done, bytes.size() - done);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        done += static_cast<std::size_t>(r);
    }
    return true;
}

}  // namespace

RecordFile OpenRecords(const std::string& path) {
    RecordFile out;
    out.path = path;
    if (path == "-") {
        out.file = stdout;
        return out;
    }
    out.csv = EndsWithCsv(path);
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT)
            Fatal("%s: cannot write the results: %s", path.c_str(), std::strerror(errno));
        // A new file is made with the first record, so that a run that ends before it
        // leaves none; its folder must let it be made.
        std::string::size_type slash = path.rfind('/');
        const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
        if (faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
            Fatal("%s: cannot write the results: %s", path.c_str(), std::strerror(errno));
        return out;
    }
    if (S_ISDIR(st.st_mode)) Fatal("%s: cannot write the results: is a directory", path.c_str());
    out.fd = open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    if (out.fd < 0 && errno == EACCES) out.fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (out.fd < 0) Fatal("%s: cannot write the results: %s", path.c_str(), std::strerror(errno));
    out.regular = S_ISREG(st.st_mode);
    if (out.csv && out.regular) {
        Lock(out.fd, LOCK_SH);
        CheckHeader(out.fd, path);
        Lock(out.fd, LOCK_UN);
    }
    return out;
}

void WriteRecord(RecordFile& out, const ResultRecord& record) {
    std::string line = out.csv ? CsvRecord(record) : JsonRecord(record);
    if (out.file == stdout) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        if (ferror_unlocked(stdout)) OutputFailed();
        return;
    }
    if (out.fd < 0) {
        out.fd = open(out.path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (out.fd < 0)
            Fatal("%s: cannot write the results: %s", out.path.c_str(), std::strerror(errno));
        struct stat st;
        out.regular = fstat(out.fd, &st) == 0 && S_ISREG(st.st_mode);
    }
    // Under the lock, so that writers running at once agree on who writes the header and
    // never interleave their lines: the header when the file is empty, a line end when the
    // last line lacks one, then the record, in one write.
    Lock(out.fd, LOCK_EX);
    std::string bytes;
    struct stat st;
    if (out.regular && fstat(out.fd, &st) == 0) {
        if (out.csv && st.st_size == 0) bytes = CsvHeader() + "\n";
        if (out.csv && st.st_size > 0 && out.written == 0) CheckHeader(out.fd, out.path);
        if (EndsInsideALine(out.fd, st.st_size)) bytes += "\n";
    } else if (out.csv && out.written == 0) {
        bytes = CsvHeader() + "\n";  // a device or a pipe: the header before the first record
    }
    bytes += line;
    const bool ok = WriteAll(out.fd, bytes);
    const int saved = errno;
    Lock(out.fd, LOCK_UN);
    if (!ok) Fatal("%s: write error: %s", out.path.c_str(), std::strerror(saved));
    ++out.written;
}

void CloseRecords(RecordFile& out) {
    if (out.fd < 0) return;
    if (close(out.fd) != 0)
        Fatal("%s: write error: %s", out.path.c_str(), std::strerror(errno));
    out.fd = -1;
}

std::string ExecutableSha256() {
    static std::string hash;
    if (!hash.empty()) return hash;
    hash = "unknown";
    int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return hash;
    std::string bytes;
    char chunk[1 << 16];
    for (;;) {
        ssize_t r = read(fd, chunk, sizeof chunk);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            close(fd);
            return hash;
        }
        if (r == 0) break;
        bytes.append(chunk, static_cast<std::size_t>(r));
    }
    close(fd);
    hash = Sha256Hex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return hash;
}

// ---- SHA-256 (FIPS 180-4) --------------------------------------------------------------------

namespace {

const std::uint32_t K256[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

inline std::uint32_t Rotr(std::uint32_t x, int s) { return (x >> s) | (x << (32 - s)); }

void Sha256Block(std::uint32_t h[8], const unsigned char* p) {
    std::uint32_t w[64];
    for (int i = 0; i < 16; ++i)
        w[i] = std::uint32_t{p[4 * i]} << 24 | std::uint32_t{p[4 * i + 1]} << 16 |
               std::uint32_t{p[4 * i + 2]} << 8 | p[4 * i + 3];
    for (int i = 16; i < 64; ++i) {
        std::uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        std::uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int i = 0; i < 64; ++i) {
        std::uint32_t t1 = hh + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) +
                           K256[i] + w[i];
        std::uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        hh = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    h[0] += a; h[1] += b; h[2] += c; h[3] += d;
    h[4] += e; h[5] += f; h[6] += g; h[7] += hh;
}

}  // namespace

std::string Sha256Hex(const unsigned char* bytes, std::size_t size) {
    std::uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                          0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::size_t full = size / 64 * 64;
    for (std::size_t i = 0; i < full; i += 64) Sha256Block(h, bytes + i);
    unsigned char tail[128] = {};
    std::size_t rest = size - full;
    std::memcpy(tail, bytes + full, rest);
    tail[rest] = 0x80;
    std::size_t tailSize = rest + 9 <= 64 ? 64 : 128;
    std::uint64_t bits = std::uint64_t{size} * 8;
    for (int i = 0; i < 8; ++i) tail[tailSize - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
    for (std::size_t i = 0; i < tailSize; i += 64) Sha256Block(h, tail + i);
    char hex[65];
    for (int i = 0; i < 8; ++i) std::snprintf(hex + 8 * i, 9, "%08x", h[i]);
    return std::string(hex, 64);
}

std::string HostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "unknown";
    return name;
}

std::string CpuModel() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("model name", 0) != 0) continue;
        std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::size_t from = line.find_first_not_of(" \t", colon + 1);
        if (from != std::string::npos) return line.substr(from);
    }
    return "unknown";
}

std::string UtcNow() {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char out[32];
    std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return out;
}

// The peak resident memory of this program. getrusage's ru_maxrss survives exec, so a run
// started by a large process (a Python sweep, say) would report its parent's peak; VmHWM of
// /proc/self/status belongs to this program's own address space. ru_maxrss is the fallback
// where /proc is missing.
std::int64_t PeakRssKb() {
    if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        long long kb = -1;
        while (std::fgets(line, sizeof line, status))
            if (std::sscanf(line, "VmHWM: %lld kB", &kb) == 1) break;
        std::fclose(status);
        if (kb >= 0) return kb;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace approxbench
