// The Debian package built from the tree by scripts/deb.sh
// (dpkg-buildpackage -us -uc -b, then lintian with no errors allowed) installs
// what cmake --install does. The build takes minutes, so it runs when
// KOVA_PACKAGE_TEST=1 is set; where debhelper or lintian is missing the test
// is skipped and says which.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "e2e/run_process.h"

namespace {

TEST(DebianPackage, BuildsAndPassesLintian) {
    const char* asked = std::getenv("KOVA_PACKAGE_TEST");
    if (!asked || std::string(asked) != "1")
        GTEST_SKIP() << "set KOVA_PACKAGE_TEST=1 to build the Debian package (minutes): scripts/deb.sh";
    for (const char* tool : {"/usr/bin/dh", "/usr/bin/dpkg-buildpackage", "/usr/bin/lintian"})
        if (!std::filesystem::exists(tool))
            GTEST_SKIP() << tool << " is not installed (apt-get install debhelper lintian): "
                         << "the Debian package is not built here; scripts/deb.sh builds it";
    TempDir out;
    const Outcome r = run({"/bin/sh", KOVA_SOURCE_DIR "/scripts/deb.sh", out.path});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    std::string deb = r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1);
    while (!deb.empty() && deb.back() == '\n') deb.pop_back();
    const Outcome contents = run({"/usr/bin/dpkg-deb", "-c", deb});
    ASSERT_EQ(contents.code, 0) << contents.err;
    for (const char* path : {"./usr/bin/kova", "./usr/bin/kova-admin", "./usr/bin/kova-print",
                             "./usr/share/kova/PROB.HLP", "./usr/share/kova/demo/BACKUP.BAT",
                             "./usr/share/man/man1/kova.1.gz", "./usr/share/man/man1/kova-print.1.gz",
                             "./usr/share/man/man8/kova-admin.8.gz"})
        EXPECT_NE(contents.out.find(path), std::string::npos) << path << " in\n" << contents.out;
}

}  // namespace
