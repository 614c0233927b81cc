// The help text of one very long line (1, 2 and 4 MB, blanks every few
// characters, then one without any blank): looking the topic up and breaking
// the line into window rows, against the raw baseline of reading the same
// file and counting its lines. Goal: time per MB the same at every length
// (linear), within a small factor of the baseline.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/files.h"
#include "screen/handler_impl.h"

using namespace kova;

namespace {

template <class Fn>
double seconds(Fn&& fn) {
    auto t0 = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main() {
    char tmpl[] = "/tmp/kova-bench-help-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::string path = std::string(tmpl) + "/PROB.HLP";
    int status = 0;
    std::printf("%-22s %10s %10s %12s %12s\n", "line", "raw s", "help s", "help s/MB", "rows");
    for (bool blanks : {true, false})
        for (std::size_t mb : {1, 2, 4}) {
            std::string line;
            line.reserve(mb << 20);
            while (line.size() < (mb << 20)) line += blanks ? "word " : "xxxxx";
            std::ofstream(path) << "@@ LONG Long\n" << line << "\n";

            std::size_t newlines = 0;
            double raw = seconds([&] {
                std::string text;
                if (platform::read_regular_file(path, std::size_t{8} << 20, text) != 0) status = 1;
                for (char c : text) newlines += c == '\n';
            });
            screen::HelpTopic topic;
            double help = seconds([&] {
                if (screen::find_help(path, "LONG", topic) != screen::HelpLookup::found) status = 1;
            });
            char what[32];
            std::snprintf(what, sizeof what, "%zu MB, %s", mb, blanks ? "with blanks" : "no blank");
            std::printf("%-22s %10.4f %10.4f %12.4f %12zu\n", what, raw, help, help / double(mb),
                        topic.lines.size());
            if (newlines != 2 || topic.lines.empty()) status = 1;
        }
    ::unlink(path.c_str());
    ::rmdir(tmpl);
    return status;
}
