// Shared helpers of the tests: a text laid out as the harness lays it out, the capture of
// standard output, the parser of match lines, and a runner for the built executable.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/context.h"
#include "matchlines.h"

namespace helpers {

// The text buffer of the search context as the harness fills it: byte 0 unused, the text
// from byte 1 on, the sentinel '#', then a NUL. SetText points `buf` and `text` into it and
// sets `n` (the sentinel counted); print is switched off.
inline std::vector<char>& TextStorage() {
    static std::vector<char> storage;
    return storage;
}

inline void SetText(const std::string& bytes) {
    std::vector<char>& s = TextStorage();
    s.assign(bytes.size() + 3, '\0');
    if (!bytes.empty()) std::memcpy(s.data() + 1, bytes.data(), bytes.size());
    s[bytes.size() + 1] = '#';
    approxbench::buf = s.data();
    approxbench::text = s.data() + 1;
    approxbench::n = static_cast<std::uint32_t>(bytes.size() + 1);
    approxbench::print = false;
}

// The current text with its sentinel, as a string.
inline std::string CurrentText() { return std::string(approxbench::text, approxbench::n); }

// Runs f with standard output captured and returns what it printed.
template <class F>
std::string CaptureStdout(F&& f) {
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    f();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

using matchlines::ParseMatches;

// ---- The executable --------------------------------------------------------------------

struct RunResult {
    int status = -1;
    std::string out, err;
};

inline std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void Spit(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Runs the executable exe in directory dir with the given arguments and standard input, and
// returns its exit status (128 + the signal when it was killed) and both output streams.
inline RunResult RunExecutable(const std::string& exe, const std::string& dir,
                               const std::vector<std::string>& args, const std::string& input) {
    const std::string in = dir + "/.stdin", out = dir + "/.stdout", err = dir + "/.stderr";
    Spit(in, input);
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        int fd0 = open(in.c_str(), O_RDONLY);
        int fd1 = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int fd2 = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd0 < 0 || fd1 < 0 || fd2 < 0) _exit(127);
        dup2(fd0, 0);
        dup2(fd1, 1);
        dup2(fd2, 2);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(exe.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    RunResult r;
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = Slurp(out);
    r.err = Slurp(err);
    return r;
}

#ifdef APPROXBENCH_EXE
// The approxbench executable of this build.
inline RunResult RunApproxbench(const std::string& dir, const std::vector<std::string>& args,
                                const std::string& input = "") {
    return RunExecutable(APPROXBENCH_EXE, dir, args, input);
}
#endif

}  // namespace helpers
