// Seeds for the effect-chain harness: one chain of a single effect, at its defaults, for every type
// the factory makes, written as the bytes the harness takes (the root container's payload).
//   effectchain_seeds write <folder>   writes t<code>-<name> for every type
//   effectchain_seeds check <folder>   exit 1, naming them, when types have no seed there
// The check runs in the fuzz build, so an effect added to the factory without a seed is noticed.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include <llib/core/lfile.h>
#include <llib/data/lsdf.h>
#include <llib/effects/lsoundprocess.h>

namespace {

constexpr unsigned kFileType = 12;  // what the harness declares its file to be

std::string Prefix(int code) { return "t" + std::to_string(code) + "-"; }

std::string SeedName(int code, const LSoundProcess& effect)
{
    char name[260] = {};
    effect.GetName(name);
    std::string slug;
    for (const char* c = name; *c; ++c) {
        const unsigned char u = static_cast<unsigned char>(*c);
        if (std::isalnum(u)) slug += static_cast<char>(std::tolower(u));
        else if (!slug.empty() && slug.back() != '_') slug += '_';
    }
    while (!slug.empty() && slug.back() == '_') slug.pop_back();
    return Prefix(code) + (slug.empty() ? "effect" : slug);
}

// The chain saved as a file, less the file's head and end mark.
bool Payload(LSoundProcessMulti& chain, std::vector<unsigned char>& out)
{
    char path[] = "/tmp/effectchain_seeds.XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return false;
    close(fd);
    bool ok = false;
    {
        LOutputStreamFile file;
        LSDFWriter<LOutputStreamFile> w;
        ok = file.Open(path) && w.Open(file, kFileType, 1) && chain.SaveToSDF(w) && w.Close();
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    unlink(path);
    if (!ok || bytes.size() < 28) return false;
    const uint64_t size = lsdf_detail::Get64(bytes.data() + 16);
    if (size > bytes.size() - 24) return false;
    out.assign(bytes.begin() + 24, bytes.begin() + 24 + long(size));
    return true;
}

int Write(const std::string& folder)
{
    int failed = 0;
    for (const auto& e : LSoundProcessMulti::GetEffectTypes()) {
        LSoundProcessMulti chain;
        LSoundProcess* effect = e.create();
        const std::string name = SeedName(e.type, *effect);
        chain.Append(effect);
        std::vector<unsigned char> bytes;
        std::ofstream out(folder + "/" + name, std::ios::binary | std::ios::trunc);
        if (!Payload(chain, bytes) || !out.write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()))) {
            std::fprintf(stderr, "cannot write the seed %s\n", name.c_str());
            ++failed;
        }
    }
    return failed ? 1 : 0;
}

int Check(const std::string& folder)
{
    std::set<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* ent = readdir(d)) names.insert(ent->d_name);
        closedir(d);
    }
    int missing = 0;
    for (const auto& e : LSoundProcessMulti::GetEffectTypes()) {
        const std::string prefix = Prefix(e.type);
        auto it = names.lower_bound(prefix);
        if (it == names.end() || it->compare(0, prefix.size(), prefix) != 0) {
            std::fprintf(stderr, "no seed for effect type %d in %s (run: effectchain_seeds write %s)\n", int(e.type),
                         folder.c_str(), folder.c_str());
            ++missing;
        }
    }
    return missing ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "write") == 0) return Write(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "check") == 0) return Check(argv[2]);
    std::fprintf(stderr, "usage: %s write|check <folder>\n", argv[0]);
    return 2;
}
