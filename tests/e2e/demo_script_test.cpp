// scripts/demo.sh on a clone: it builds in a directory of its own, reuses
// that directory with whatever generator made it, and never touches a
// build/ made by hand. cmake, kova and kova-admin are stand-ins on PATH and
// in the build directory that write down how they were called, so the test
// checks the script's decisions without building anything.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

#include "e2e/run_process.h"

namespace fs = std::filesystem;

namespace {

void write_script(const std::string& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body;
    ::chmod(path.c_str(), 0755);
}

std::string slurp_text(const std::string& path) {
    std::stringstream s;
    s << std::ifstream(path).rdbuf();
    return s.str();
}

TEST(DemoScript, BuildsInItsOwnDirectoryAndReusesItsGenerator) {
    TempDir clone;
    fs::create_directories(clone / "scripts");
    fs::copy_file(KOVA_SOURCE_DIR "/scripts/demo.sh", clone / "scripts/demo.sh");
    // deps.sh installs packages; here everything counts as there.
    write_script(clone / "scripts/deps.sh", "exit 0\n");
    // A build/ made by plain cmake with Unix Makefiles: not the script's.
    fs::create_directories(clone / "build");
    std::ofstream(clone / "build/CMakeCache.txt") << "CMAKE_GENERATOR:INTERNAL=Unix Makefiles\n";
    const std::string bin = clone / "bin";
    fs::create_directories(bin);
    const std::string log = clone / "log";
    // The stand-in cmake makes the build directory's programs when asked to build.
    write_script(bin + "/cmake",
                 "echo \"cmake $*\" >> '" + log + "'\n"
                 "case \"$1\" in\n"
                 "  --build) d=$2\n"
                 "    printf '#!/bin/sh\\nmkdir -p \"$2\"; : > \"$2/TRACK.dat\"; echo demo >> %s\\n' '" + log +
                     "' > \"$d/kova-admin\"\n"
                 "    printf '#!/bin/sh\\necho \"kova in $(pwd)\" >> %s\\n' '" + log + "' > \"$d/kova\"\n"
                 "    chmod +x \"$d/kova-admin\" \"$d/kova\" ;;\n"
                 "  -S) mkdir -p \"$4\"; : > \"$4/CMakeCache.txt\" ;;\n"
                 "esac\n");
    const std::map<std::string, std::string> env{{"PATH", bin + ":/usr/bin:/bin"}};
    const std::string data = clone / "site";
    std::string jobs = run({"/usr/bin/nproc"}).out;
    while (!jobs.empty() && jobs.back() == '\n') jobs.pop_back();

    Outcome first = run({"/bin/sh", clone / "scripts/demo.sh", data}, "", "", env);
    ASSERT_EQ(first.code, 0) << first.err;
    const std::string build = clone.path + "/build-demo";
    EXPECT_EQ(slurp_text(log),
              "cmake -S " + clone.path + " -B " + build +
                  " -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOVA_TESTS=OFF -DKOVA_BENCH=OFF\n"
                  "cmake --build " + build + " -j" + jobs +
                  " --target kova kova-admin\n"
                  "demo\n"
                  "kova in " + data + "\n");

    // Again: the directory is configured, so no generator is named, and the
    // data directory is not made twice.
    fs::remove(log);
    Outcome second = run({"/bin/sh", clone / "scripts/demo.sh", data}, "", "", env);
    ASSERT_EQ(second.code, 0) << second.err;
    EXPECT_EQ(slurp_text(log), "cmake " + build + "\n"
                               "cmake --build " + build + " -j" +
                                   jobs +
                                   " --target kova kova-admin\n"
                                   "kova in " + data + "\n");
    EXPECT_EQ(slurp_text(clone / "build/CMakeCache.txt"), "CMAKE_GENERATOR:INTERNAL=Unix Makefiles\n");
}

// What README says the demo holds is what kova-admin demo makes.
TEST(DemoScript, ReadmeNamesTheDemosCounts) {
    TempDir dir;
    const Outcome r = run({KOVA_BINARY_DIR "/kova-admin", "demo", dir / "site"});
    ASSERT_EQ(r.code, 0) << r.err;
    std::string readme = slurp_text(KOVA_SOURCE_DIR "/README.md");
    for (char& c : readme)
        if (c == '\n') c = ' ';   // a count may be broken over two lines
    for (const char* count : {"12 clients", "3 of them administrators", "12 trouble codes", "5 LANs",
                              "2 printers", "60 problems"}) {
        EXPECT_NE(r.out.find(count), std::string::npos) << count << " in\n" << r.out;
        EXPECT_NE(readme.find(count), std::string::npos) << count << " in README";
    }
}

}  // namespace
