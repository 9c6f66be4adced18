// The installed font families and their member fonts, from fontconfig.
#include <platform/draw.h>

#include <fontconfig/fontconfig.h>

#include <map>

namespace platform::draw {

// Groups the installed fonts by family name, using one fontconfig query whose empty pattern
// matches every font. Families keep the order in which the query first yields them.
std::vector<FontFamily> InstalledFontFamilies() {
    std::vector<FontFamily> out;
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_POSTSCRIPT_NAME, nullptr);
    FcFontSet* set = FcFontList(nullptr, pattern, objects);
    std::map<std::string, std::size_t> index;
    if (set)
        for (int i = 0; i < set->nfont; ++i) {
            FcChar8* family = nullptr;
            // Fonts without a family name are skipped.
            if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch || !family) continue;
            const std::string name(reinterpret_cast<const char*>(family));
            // Maps a name to its position in out, which stays valid when push_back moves the
            // elements.
            auto [it, added] = index.emplace(name, out.size());
            if (added) out.push_back(FontFamily{name, {}});
            FcChar8* own = nullptr;
            // A font lacking this name still leaves its family listed.
            if (FcPatternGetString(set->fonts[i], FC_POSTSCRIPT_NAME, 0, &own) == FcResultMatch && own)
                out[it->second].members.emplace_back(reinterpret_cast<const char*>(own));
        }
    if (set) FcFontSetDestroy(set);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return out;
}

}  // namespace platform::draw
