// Real processes for the tests of the command-line programs: a temporary
// directory removed with everything in it, and a program run with its stdin
// fed from a string and its stdout and stderr captured.
#pragma once
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct TempDir {
    std::string path;
    TempDir() {
        char templ[] = "/tmp/kova-admin-test-XXXXXX";
        char* p = mkdtemp(templ);
        if (!p) std::abort();
        path = p;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

struct Outcome {
    int code = -1;
    std::string out, err;
};

// Runs argv with stdin fed from `input`, in `cwd` when given, with extra
// environment entries; captures stdout and stderr.
Outcome run(const std::vector<std::string>& argv, const std::string& input = "", const std::string& cwd = "",
        const std::map<std::string, std::string>& env = {}) {
    TempDir io;
    const std::string in_path = io / "in", out_path = io / "out", err_path = io / "err";
    std::ofstream(in_path) << input;
    pid_t pid = fork();
    if (pid == 0) {
        int in = open(in_path.c_str(), O_RDONLY);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        for (const auto& [k, v] : env) {
            if (v.empty()) unsetenv(k.c_str());   // "" takes a variable away
            else setenv(k.c_str(), v.c_str(), 1);
        }
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    Outcome r;
    int status = 0;
    waitpid(pid, &status, 0);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::stringstream o, e;
    o << std::ifstream(out_path).rdbuf();
    e << std::ifstream(err_path).rdbuf();
    r.out = o.str();
    r.err = e.str();
    return r;
}

}  // namespace
