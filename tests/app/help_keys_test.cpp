// The help file names the alias of every key a terminal may not send: a
// topic that names Ctrl-M (Enter in most terminals) names Alt-M as well.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

TEST(HelpKeys, EveryTopicNamingCtrlMNamesItsAlias) {
    std::ifstream in(KOVA_SOURCE_DIR "/data/PROB.HLP", std::ios::binary);
    ASSERT_TRUE(in) << "PROB.HLP";
    std::stringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    int named = 0;
    for (size_t at = text.find("@@ "); at != std::string::npos;) {
        const size_t next = text.find("\n@@ ", at);
        const std::string topic = text.substr(at, next == std::string::npos ? std::string::npos : next - at);
        if (topic.find("Ctrl-M") != std::string::npos) {
            ++named;
            EXPECT_NE(topic.find("Alt-M"), std::string::npos) << topic.substr(0, topic.find('\n'));
        }
        at = next == std::string::npos ? next : next + 1;
    }
    EXPECT_GE(named, 4);   // the problem tables, trouble codes, clients, LANs
}

}  // namespace
