// The command line of kova, kova-admin and kova-print, answered before the terminal is
// taken: help on stdout, the version, and usage on stderr with exit code 2
// for anything not understood. stdin is a plain file, not a terminal, so a
// program that tried to take the terminal would fail instead of answering.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/run_process.h"

namespace {

const std::string KOVA = KOVA_BINARY_DIR "/kova";
const std::string KOVA_ADMIN = KOVA_BINARY_DIR "/kova-admin";
const std::string KOVA_PRINT = KOVA_BINARY_DIR "/kova-print";

struct Case {
    std::string program;
    std::vector<std::string> args;
    int code;
    std::string out;   // stdout starts with this ("" : stdout is empty)
    std::string err;   // stderr holds this ("" : stderr is empty)
};

TEST(CommandLine, HelpVersionAndUsageErrors) {
    const std::string version = "1.0.0";
    const Case cases[] = {
        {KOVA, {"--help"}, 0, "usage: kova [--help | --version]\n", ""},
        {KOVA, {"-h"}, 0, "usage: kova", ""},
        {KOVA, {"--version"}, 0, "kova " + version + "\n", ""},
        {KOVA, {"-V"}, 0, "kova " + version + "\n", ""},
        {KOVA, {"--colour"}, 2, "", "kova: unknown option '--colour'\nusage: kova"},
        {KOVA, {"/srv/helpdesk"}, 2, "", "kova: unexpected argument '/srv/helpdesk'\nusage: kova"},
        {KOVA, {"--help", "extra"}, 2, "", "kova: unexpected argument 'extra'\n"},
        {KOVA, {""}, 2, "", "kova: unexpected argument ''\n"},
        {KOVA_ADMIN, {"--version"}, 0, "kova-admin " + version + "\n", ""},
        {KOVA_ADMIN, {"--help"}, 0, "usage: kova-admin COMMAND DIR [ARG]\n", ""},
        {KOVA_ADMIN, {"frobnicate", "/tmp"}, 2, "", "unknown command 'frobnicate'"},
        {KOVA_PRINT, {"--help"}, 0, "usage: kova-print FILE\n       kova-print --view FILE\n", ""},
        {KOVA_PRINT, {"--version"}, 0, "kova-print " + version + "\n", ""},
        {KOVA_PRINT, {}, 2, "", "usage: kova-print FILE\n"},
        {KOVA_PRINT, {"--colour", "report.txt"}, 2, "", "usage: kova-print FILE\n"},
        {KOVA_PRINT, {"/nonexistent/report.txt"}, 2, "", "kova-print: /nonexistent/report.txt cannot be read\n"},
        {KOVA_PRINT, {"--view", "/nonexistent/report.txt"}, 2, "", "kova-print: /nonexistent/report.txt cannot be read\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{c.program};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const Outcome r = run(argv);
        const std::string what = c.program + " " + (c.args.empty() ? "" : c.args[0]);
        EXPECT_EQ(r.code, c.code) << what << "\nstderr: " << r.err;
        if (c.out.empty()) EXPECT_EQ(r.out, "") << what;
        else EXPECT_EQ(r.out.substr(0, c.out.size()), c.out) << what << "\nstdout: " << r.out;
        if (c.err.empty()) EXPECT_EQ(r.err, "") << what;
        else EXPECT_NE(r.err.find(c.err), std::string::npos) << what << "\nstderr: " << r.err;
        // No terminal control reached either stream: the answer came first.
        EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << what;
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << what;
    }
}

}  // namespace
