// The modes of what kova-admin writes: the site scripts, the help file, the
// backup folders and their MANIFEST follow the umask, and in a data
// directory shared by a group (group-writable or setgid) the group may
// write them too; MANIFEST carries no path of the machine.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/tmux_driver.h"

namespace kova::test {
namespace {

namespace fs = std::filesystem;
const std::string ADMIN = KOVA_BINARY_DIR "/kova-admin";

unsigned mode_of(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode) & 07777 : 0;
}

// kova-admin under a umask of its own.
int admin_with_umask(const std::string& umask, const std::vector<std::string>& args) {
    std::vector<std::string> argv{"sh", "-c", "umask " + umask + " && exec \"$@\"", "sh", ADMIN};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv).status;
}

TEST(WrittenFiles, FollowTheUmaskAndTheGroupOfASharedDirectory) {
    char t[] = "/tmp/kova-modes-XXXXXX";
    ASSERT_NE(mkdtemp(t), nullptr);
    const std::string root = t;
    struct Case {
        const char* what;
        const char* umask;
        unsigned dir_mode;   // the data directory made beforehand; 0: made by demo
        unsigned script, help, folder, manifest;
    };
    const Case cases[] = {
        {"a private umask", "077", 0, 0700, 0600, 0700, 0600},
        {"the usual umask", "022", 0, 0755, 0644, 0755, 0644},
        {"a group's setgid directory", "022", 02775, 0775, 0664, 02775, 0664},
        {"a group-writable directory, private umask", "077", 0770, 0770, 0660, 0770, 0660},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string data = root + "/site" + std::to_string(n++);
        if (c.dir_mode) {
            fs::create_directory(data);
            ASSERT_EQ(::chmod(data.c_str(), c.dir_mode), 0);
        }
        ASSERT_EQ(admin_with_umask(c.umask, {"demo", data}), 0);
        for (const char* s : {"BACKUP.BAT", "RESTORE.BAT", "REBUILD_.BAT"})
            EXPECT_EQ(mode_of(data + "/" + s), c.script) << s;
        EXPECT_EQ(mode_of(data + "/PROB.HLP"), c.help);

        ASSERT_EQ(admin_with_umask(c.umask, {"backup", data}), 0);
        EXPECT_EQ(mode_of(data + "/BACKUP"), c.folder);
        std::string folder;
        for (const auto& e : fs::directory_iterator(data + "/BACKUP")) folder = e.path().string();
        EXPECT_EQ(mode_of(folder), c.folder);
        EXPECT_EQ(mode_of(folder + "/MANIFEST"), c.manifest);

        // The directory by its name, and no path of this machine anywhere.
        std::ifstream in(folder + "/MANIFEST");
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_NE(text.str().find("\nfrom site" + std::to_string(n - 1) + "\n"), std::string::npos) << text.str();
        EXPECT_EQ(text.str().find('/'), std::string::npos) << text.str();
    }
    std::error_code ec;
    fs::remove_all(root, ec);
}

}  // namespace
}  // namespace kova::test
