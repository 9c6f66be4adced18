// ctest-labels: effects acceptance
// The library's processor-specific forms (the AVX2 forms of the pitch kernels, the FFT convolver and
// the MP3 decoder) must give the samples of the plain forms, and a fused multiply-add, which rounds
// once where the plain form rounds twice, breaks that. objdump reads every layer's archive this
// test was linked with: no function in any of them may hold one.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

namespace {

std::vector<std::string> LayerArchives()
{
    std::vector<std::string> out;
    const std::string root = std::string(QUELOR_BINARY_DIR) + "/llib";
    if (DIR* d = opendir(root.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            const std::string archive = root + "/" + name + "/libllib_" + name + ".a";
            if (FILE* f = std::fopen(archive.c_str(), "rb")) {
                std::fclose(f);
                out.push_back(archive);
            }
        }
        closedir(d);
    }
    return out;
}

TEST(NoFusedMultiplyAdd, NoLayerHoldsOne)
{
    const auto archives = LayerArchives();
    // The layers whose forms are picked by processor must be among them.
    bool effects = false, audiofile = false;
    for (const auto& a : archives) {
        effects |= a.find("/libllib_effects.a") != std::string::npos;
        audiofile |= a.find("/libllib_audiofile.a") != std::string::npos;
    }
    ASSERT_TRUE(effects && audiofile) << "the layers' archives are not under " << QUELOR_BINARY_DIR;
    const std::regex fused(R"(\s(vfn?m(add|sub)(132|213|231)[ps][sd]|vfm(addsub|subadd)(132|213|231)p[sd])\s)");
    const std::regex function(R"(^[0-9a-f]+ <(.*)>:)");
    for (const auto& archive : archives) {
        const std::string command = "objdump -d --no-show-raw-insn -C '" + archive + "' 2>/dev/null";
        FILE* p = popen(command.c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string line, current;
        long long instructions = 0;
        std::vector<std::string> found;
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, p)) {
            line = buffer;
            std::smatch m;
            if (std::regex_search(line, m, function)) current = m[1];
            else if (line.find(":\t") != std::string::npos) ++instructions;
            if (line.find("vf") != std::string::npos && std::regex_search(line, fused)) found.push_back(current + ":" + line);
        }
        ASSERT_EQ(pclose(p), 0) << "objdump failed on " << archive;
        EXPECT_GT(instructions, 0) << archive;
        EXPECT_TRUE(found.empty()) << archive << " holds " << found.size() << " fused multiply-adds, first in "
                                   << (found.empty() ? "" : found[0]);
    }
}

}  // namespace
