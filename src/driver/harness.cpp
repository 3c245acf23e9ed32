// The run harness: options, the text file, the pattern list, the timed loops of index
// builds, preparations and searches, and the summary line of each pass.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "costmodel/costmodel.h"
#include "driver/context.h"
#include "driver/dispatch.h"

namespace approxbench {

// Positions are printed with "%d": a text of 2^31 - 2 bytes or more is refused, so that every
// position, the sentinel's included, stays below 2^31 - 1.
constexpr std::size_t MaxTextBytes = std::size_t{INT32_MAX} - 1;

[[noreturn]] static void Usage(const char* argv0) {
    std::fprintf(stderr,
                 "usage: %s [-k err] [-s sil] [-e nex] [-p npp] [-a alg] [-r npp][string] file\n",
                 argv0);
    std::exit(1);
}

// Reads the whole file into buf from byte 1 on, appends the sentinel '#' and a NUL, and
// returns the number of bytes read.
static std::size_t LoadText(const char* path) {
    int fd = open(path, O_RDONLY);
    if (fd < 0) {
        std::perror(path);
        std::exit(1);
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        std::perror(path);
        std::exit(1);
    }
    if (S_ISDIR(st.st_mode)) Fatal("%s: is a directory, not a text file", path);
    if (S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) >= MaxTextBytes)
        Fatal("%s: %lld bytes is too large; a text must be smaller than %zu bytes", path,
              static_cast<long long>(st.st_size), MaxTextBytes);
    std::size_t length = S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) : 0;
    std::size_t room = length + 1027;
    buf = static_cast<char*>(xmalloc(room));
    std::size_t got = 0;
    for (;;) {
        if (got + 3 >= room) {  // a file that grew, or a pipe: make room for more
            room = room * 2;
            buf = static_cast<char*>(xrealloc(buf, room));
        }
        ssize_t r = read(fd, buf + 1 + got, room - got - 3);
        if (r < 0) {
            if (errno == EINTR) continue;
            int saved = errno;
            Fatal("%s: read failed: %s", path, std::strerror(saved));
        }
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
        if (got >= MaxTextBytes)
            Fatal("%s: too large; a text must be smaller than %zu bytes", path, MaxTextBytes);
    }
    close(fd);
    buf[got + 1] = '#';
    buf[got + 2] = '\0';
    return got;
}

// The pattern list from standard input: each newline ends a pattern, the list ends with two
// NULs (an empty line therefore ends the list).
static void ReadPatternList() {
    std::size_t size = 0, room = 4096;
    wbuf = static_cast<char*>(xmalloc(room));
    for (;;) {
        if (size + 2 >= room) {
            room *= 2;
            wbuf = static_cast<char*>(xrealloc(wbuf, room));
        }
        std::size_t got = std::fread(wbuf + size, 1, room - size - 2, stdin);
        if (got == 0) break;
        for (std::size_t i = size; i < size + got; ++i)
            if (wbuf[i] == '\n') wbuf[i] = '\0';
        size += got;
    }
    wbuf[size] = '\0';
    wbuf[size + 1] = '\0';
}

static int ParseCount(const char* argv0, char option, const char* value, int least) {
    int v = std::atoi(value);
    if (v < least) {
        std::fprintf(stderr, "%s: -%c must be at least %d (got %s)\n", argv0, option, least, value);
        Usage(argv0);
    }
    return v;
}

// Ends the run before a pass that cannot search every pattern of the list.
static void CheckPass(int code, int r, int kk) {
    std::string why;
    if (!PassRunnable(code, r, why)) Fatal("%s", why.c_str());
    int number = 0;
    for (const char* p = wbuf; *p; p += std::strlen(p) + 1) {
        ++number;
        std::uint32_t len = static_cast<std::uint32_t>(std::strlen(p));
        int suggest = 0;
        if (!WithinLimits(code, r, len, static_cast<std::uint32_t>(kk), why, suggest))
            Fatal("pattern %d (length %u, k=%d) cannot be searched with code %d: %s; code %d "
                  "can search it",
                  number, len, kk, code, why.c_str(), suggest);
    }
}

static void OutOfMemory() { Fatal("out of memory"); }

int RunHarness(int argc, char** argv) {
    std::set_new_handler(OutOfMemory);
    static char outbuf[1 << 16];
    std::setvbuf(stdout, outbuf, _IOFBF, sizeof outbuf);

    int kk = 1, silent = 0, nex = 1, npp = 1, alg = 1, r = 1, nin = 1;
    const char* argv0 = argv[0];
    int option;
    // The leading '+' keeps glibc's getopt from permuting: the options end at the first
    // operand, so "pattern file -s 1" has four operands, and a pattern may begin with '-'
    // once it follows another operand or "--".
    while ((option = getopt(argc, argv, "+k:s:e:p:a:r:i:")) != -1) {
        switch (option) {
        case 'k': kk = ParseCount(argv0, 'k', optarg, 0); break;
        case 's': silent = std::atoi(optarg); break;
        case 'e': nex = ParseCount(argv0, 'e', optarg, 1); break;
        case 'p': npp = ParseCount(argv0, 'p', optarg, 1); break;
        case 'a': alg = std::atoi(optarg); break;
        case 'r': r = std::atoi(optarg); break;
        case 'i': nin = ParseCount(argv0, 'i', optarg, 1); break;
        default: Usage(argv0);
        }
    }
    int operands = argc - optind;
    if (operands < 1 || operands > 2) Usage(argv0);
    const int printSwitch = silent == 0 ? 1 : 0;

    std::size_t got = LoadText(argv[argc - 1]);
    std::uint32_t textLength = static_cast<std::uint32_t>(got + 1);

    if (operands == 2) {
        const char* single = argv[optind];
        std::size_t len = std::strlen(single);
        wbuf = static_cast<char*>(xmalloc(len + 3));
        std::memcpy(wbuf, single, len + 1);
        wbuf[len + 1] = '\0';
    } else {
        ReadPatternList();
    }

    std::int32_t indexTicks = 0;
    startclock();
    for (int i = 0; i < nin; ++i) index(buf + 1, textLength, alg, printSwitch);
    indexTicks += stopclock();

    // Counted in 64 bits: with -r -2 the last piece count is k + 1, which overflows an int
    // for the largest -k.
    std::int64_t first = r, last = r;
    if (r == -2) {
        first = 1;
        last = std::int64_t{kk} + 1;
    } else if (r == 0 || r == -1) {
        first = last = CalcOptPart(textLength, static_cast<unsigned>(std::strlen(wbuf)),
                                   static_cast<unsigned>(kk), r, wbuf);
    }

    for (std::int64_t count = first; count <= last; ++count) {
        const int pass = static_cast<int>(count);
        CheckPass(alg, pass, kk);
        std::int32_t prepTicks = 0, execTicks = 0, np = 0;
        long long matchSum = 0;
        for (char* p = wbuf; *p; p += std::strlen(p) + 1) {
            ++np;
            unsigned len = static_cast<unsigned>(std::strlen(p));
            startclock();
            for (int i = 0; i < npp; ++i) prep(p, len, alg, pass, kk, printSwitch);
            prepTicks += stopclock();
            startclock();
            for (int i = 0; i < nex; ++i)
                matchSum += exec(buf + 1, textLength, alg, pass, kk, printSwitch);
            execTicks += stopclock();
        }
        std::printf("alg=%s a=%d k=%d s=%d r=%d np=%d match=%ld \n i=%4fs p=%.4fs(%ld/%d) "
                    "e=%.4fs(%ld/%d)\n",
                    argv0, alg, kk, silent, pass, np, static_cast<long>(matchSum / nex),
                    static_cast<double>(indexTicks) / (nin * hz),
                    static_cast<double>(prepTicks) / (npp * hz), static_cast<long>(prepTicks), npp,
                    static_cast<double>(execTicks) / (nex * hz), static_cast<long>(execTicks), nex);
    }
    std::fflush(stdout);
    return 0;
}

}  // namespace approxbench
