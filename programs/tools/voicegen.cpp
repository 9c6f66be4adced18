// Builds the stock voice files and the categories file from their readable source.
//
//   quelor_voicegen VOICES CATEGORIES OUTDIR   writes OUTDIR/<name>.quelor and categories.quelorcat
//   quelor_voicegen --list                     prints every effect with its parameters
//
// VOICES holds one voice a line: "name | category/path | effect; effect; ...", where an effect is
// "Effect Name(Parameter Name = value, ...)" with the names the effects show in the chain editor
// and values in the units the editor shows; effects that share a name take their type code after
// it ("Pitch Shifter [14]"). Unnamed parameters keep the effect's defaults. Lines
// starting with "#" and blank lines are passed over. CATEGORIES holds one category path a line.
// The files are written with the library's own voice writer, so they are what the program reads.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <llib/core/lversion.h>
#include <llib/effects/lsoundprocess.h>
#include <platform/options.h>

#include "voices/quelordata.h"

namespace {

std::string Trim(const std::string& s)
{
    // A string of nothing but blanks leaves here, because substr with npos as its start would
    // throw. Past this point a character that isn't blank exists, so the search from the end can't
    // fail either.
    size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// Cuts s at sep, but not inside parentheses, and trims each piece. Empty pieces are kept and there
// is always at least one: "" gives one empty piece, "a;" gives "a" and "". main's field count
// relies on this, and callers that don't want empty pieces skip them themselves.
std::vector<std::string> Split(const std::string& s, char sep)
{
    std::vector<std::string> out;
    std::string cur;
    int depth = 0;
    for (char c : s) {
        // The parentheses stay in the piece, since ParseEffect looks for them. An unclosed "("
        // holds the depth above 0, so the separators after it no longer cut and the rest of the
        // text stays in one piece.
        if (c == '(') ++depth;
        if (c == ')') --depth;
        if (c == sep && depth == 0) {
            out.push_back(Trim(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(Trim(cur));
    return out;
}

// Every effect of the factory's table by the name it shows. Two effects that show the same name
// (the two pitch shifters) are told apart by their type code: "Name [type]".
std::map<std::string, int> EffectNames()
{
    // Types are grouped by name first, because whether a name needs its type code is known only
    // when the whole table has been read.
    std::map<std::string, std::vector<int>> byName;
    for (const auto& e : LSoundProcessMulti::GetEffectTypes()) {
        std::unique_ptr<LSoundProcess> p(e.create());
        char name[260] = {};
        p->GetName(name);
        // An effect that shows no name is left out, so it can be neither listed nor used in a
        // voice.
        if (name[0]) byName[name].push_back(e.type);
    }
    std::map<std::string, int> names;
    for (const auto& [name, types] : byName) {
        if (types.size() == 1) names[name] = types[0];
        else
            for (int t : types) names[name + " [" + std::to_string(t) + "]"] = t;
    }
    return names;
}

const char* TypeName(int type)
{
    switch (type) {
    case LSPP_INT32: return "int";
    case LSPP_INT16: return "int16";
    case LSPP_UINT8: return "uint8";
    case LSPP_DOUBLE: return "double";
    case LSPP_DB: return "dB";
    case LSPP_BOOL: return "bool";
    case LSPP_TIME: return "ms";
    case LSPP_FLOAT: return "float";
    case LSPP_UINT16: return "uint16";
    default: return "?";
    }
}

// Reads the value behind an untyped descriptor pointer as a double, so that bounds and values of
// all types can be compared and printed alike. v must point to a value of the type p.type names; a
// type not handled here gives 0.
double AsDouble(LSoundProcessParameter& p, const void* v)
{
    switch (p.type) {
    case LSPP_INT32: return *static_cast<const int*>(v);
    case LSPP_INT16: return *static_cast<const short*>(v);
    case LSPP_UINT8: return *static_cast<const unsigned char*>(v);
    case LSPP_DOUBLE: return *static_cast<const double*>(v);
    case LSPP_DB: return (signed char)*static_cast<const LdB<signed char>*>(v);
    case LSPP_BOOL: return *static_cast<const bool*>(v);
    case LSPP_TIME: return (double)*static_cast<const LSoundTime*>(v);
    case LSPP_FLOAT: return *static_cast<const float*>(v);
    case LSPP_UINT16: return *static_cast<const unsigned short*>(v);
    default: return 0;
    }
}

// Every effect with the parameters its table declares (through the descriptors, which read it; the
// value shown is the factory's, the declared default).
void List()
{
    for (const auto& [name, type] : EffectNames()) {
        LSoundProcessType t = type;
        std::unique_ptr<LSoundProcess> p(LSoundProcessMulti::CreateSoundProcessByType(t));
        std::printf("%s (type %d)\n", name.c_str(), type);
        for (int i = 0; i < p->GetNumParameters(); ++i) {
            LSoundProcessParameter par;
            p->GetParameterByIndex(i, &par);
            // Entries the call left uninitialised are passed over, here and in SetParameter, while
            // i still counts them.
            if (!par.initialised) continue;
            std::printf("    %s [%s %s] %g..%g, now %g\n", par.name, TypeName(par.type), par.unit,
                        AsDouble(par, par.minimum), AsDouble(par, par.maximum), AsDouble(par, par.value));
        }
    }
}

// Sets the first parameter with exactly this name, comparing case too. On failure it returns false
// with the reason in error and leaves the effect unchanged.
bool SetParameter(LSoundProcess* effect, const std::string& name, double value, std::string& error)
{
    for (int i = 0; i < effect->GetNumParameters(); ++i) {
        LSoundProcessParameter par;
        effect->GetParameterByIndex(i, &par);
        if (!par.initialised || name != par.name) continue;
        // The bounds are inclusive and in the units List prints, so a value shown there as minimum
        // or maximum is accepted.
        double lo = AsDouble(par, par.minimum), hi = AsDouble(par, par.maximum);
        if (value < lo || value > hi) {
            error = "parameter \"" + name + "\" out of range";
            return false;
        }
        // The setter takes an untyped pointer and the effect reads it as the parameter's own type,
        // so the value must first be stored in exactly that type. Every member starts at the same
        // address, so &v serves for each of them.
        union {
            int i32;
            short i16;
            unsigned char u8;
            double d;
            bool b;
            LSoundTime t;
            float f;
            unsigned short u16;
        } v{};
        // The cast cuts towards zero, so half is added away from zero first to round: 2.5 becomes
        // 3.0 and gives 3, -3.4 becomes -3.9 and gives -3. The plain integer cases below do not
        // round: 2.9 gives 2.
        LdB<signed char> db((signed char)(value < 0 ? value - 0.5 : value + 0.5));
        void* ptr = &v;
        switch (par.type) {
        case LSPP_INT32: v.i32 = (int)value; break;
        case LSPP_INT16: v.i16 = (short)value; break;
        case LSPP_UINT8: v.u8 = (unsigned char)value; break;
        case LSPP_DOUBLE: v.d = value; break;
        case LSPP_DB: ptr = &db; break;
        case LSPP_BOOL: v.b = value != 0; break;
        case LSPP_TIME: v.t = (LSoundTime)value; break;
        case LSPP_FLOAT: v.f = (float)value; break;
        case LSPP_UINT16: v.u16 = (unsigned short)value; break;
        default: error = "parameter \"" + name + "\" cannot be set"; return false;
        }
        effect->SetParameterByIndex(i, ptr);
        return true;
    }
    error = "no parameter \"" + name + "\"";
    return false;
}

// "Name(a = 1, b = 2)" or "Name".
LSoundProcess* ParseEffect(const std::string& text, const std::map<std::string, int>& names, std::string& error)
{
    // Returns a new effect that the caller owns, or null with the reason in error; each failure
    // after creation deletes the effect first. Without a "(" open is npos, and substr then takes
    // the whole text as the name.
    size_t open = text.find('(');
    std::string name = Trim(text.substr(0, open));
    auto found = names.find(name);
    if (found == names.end()) {
        error = "unknown effect \"" + name + "\"";
        // Looks for a key that begins with the name and " [". For "Pitch Shifter" lower_bound
        // lands on the first key not less than "Pitch Shifter [", and comparing 13 + 2 characters
        // tells whether it is such a key or just the next name in order.
        auto next = names.lower_bound(name + " [");
        if (next != names.end() && next->first.compare(0, name.size() + 2, name + " [") == 0)
            error += " (several effects have this name: add the type, \"" + name + " [type]\")";
        return nullptr;
    }
    LSoundProcessType type = found->second;
    LSoundProcess* effect = LSoundProcessMulti::CreateSoundProcessByType(type);
    if (open != std::string::npos) {
        size_t close = text.rfind(')');
        if (close == std::string::npos || close < open) {
            error = "missing \")\"";
            delete effect;
            return nullptr;
        }
        for (const std::string& assignment : Split(text.substr(open + 1, close - open - 1), ',')) {
            // "Name()" splits into one empty piece, which is passed over, so it means the same as
            // "Name".
            if (assignment.empty()) continue;
            size_t eq = assignment.find('=');
            if (eq == std::string::npos) {
                error = "\"" + assignment + "\" is not name = value";
                delete effect;
                return nullptr;
            }
            std::string key = Trim(assignment.substr(0, eq));
            std::string val = Trim(assignment.substr(eq + 1));
            char* end = nullptr;
            double value = std::strtod(val.c_str(), &end);
            // The words are tested before the end check because strtod stops at their first letter
            // and would have them refused. For a number, end must have reached the end of val:
            // "0.5x" stops at the x and is an error.
            if (val == "on" || val == "yes") value = 1, end = nullptr;
            else if (val == "off" || val == "no") value = 0, end = nullptr;
            else if (!end || *end) {
                error = "\"" + val + "\" is not a number";
                delete effect;
                return nullptr;
            }
            if (!SetParameter(effect, key, value, error)) {
                // SetParameter knows only the parameter, so the effect's name is put in front
                // here.
                error = name + ": " + error;
                delete effect;
                return nullptr;
            }
        }
    }
    return effect;
}

// Adds the parts from the top category down. Empty parts are dropped, so "a//b/" is the same path
// as "a/b".
VCategory ParsePath(const std::string& text)
{
    VCategory c;
    for (const std::string& n : Split(text, '/'))
        if (!n.empty()) c.AddSubCategoryBottom(n.c_str());
    return c;
}

int Fail(const std::string& file, int line, const std::string& error)
{
    std::fprintf(stderr, "%s:%d: %s\n", file.c_str(), line, error.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    // Tested ahead of the option reader, which is told to expect three arguments.
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
        List();
        return 0;
    }
    platform::options::Program options(
        "quelor_voicegen", "VOICES CATEGORIES OUTDIR | --list",
        "Builds the stock voice files from their readable source (data/install/voices.txt and\n"
        "categories.txt) into OUTDIR. --list prints the effect names a chain may use.",
        kQuelorVersion);
    std::vector<std::string> args;
    // A status of 0 or more is the exit status to end with; a negative one means the arguments
    // were read and work goes on.
    if (const int status = platform::options::ReadExactly(options, argc, argv, 3, args); status >= 0) return status;
    const std::string voicesFile = args[0], categoriesFile = args[1], outDir = args[2];
    const auto names = EffectNames();

    // Filled from the categories file first, then used to check each voice's category, and at the
    // end written out.
    VQuelorData data;
    {
        std::ifstream in(categoriesFile);
        if (!in) return Fail(categoriesFile, 0, "cannot be read");
        std::string line;
        int number = 0;
        while (std::getline(in, line)) {
            ++number;
            line = Trim(line);
            if (line.empty() || line[0] == '#') continue;
            VCategory c = ParsePath(line);
            if (data.TestIfCategoryExists(c)) return Fail(categoriesFile, number, "listed twice");
            data.categories.AddTail(new VCategory(c));
        }
    }

    std::ifstream in(voicesFile);
    if (!in) return Fail(voicesFile, 0, "cannot be read");
    std::string line;
    int number = 0;
    std::set<std::string> seen;
    while (std::getline(in, line)) {
        // Blank lines and comments count too, so the number in a message is the line's number in
        // the file.
        ++number;
        std::string text = Trim(line);
        if (text.empty() || text[0] == '#') continue;
        std::vector<std::string> fields = Split(text, '|');
        // The second bar is needed even when a voice has no effects: "a | b |" gives three fields,
        // the last one empty.
        if (fields.size() != 3) return Fail(voicesFile, number, "expected name | category | effects");
        const std::string& name = fields[0];
        if (!VVoice::IsNameUsableAsFileName(name.c_str())) return Fail(voicesFile, number, "bad voice name");
        // The name makes the file name, so a second voice of the same name would be written to the
        // same path as the first.
        if (!seen.insert(name).second) return Fail(voicesFile, number, "voice listed twice");
        VVoice voice(name.c_str());
        voice.category = ParsePath(fields[1]);
        if (!data.TestIfCategoryExists(voice.category))
            return Fail(voicesFile, number, "category \"" + fields[1] + "\" is not in the categories file");
        for (const std::string& e : Split(fields[2], ';')) {
            if (e.empty()) continue;
            std::string error;
            LSoundProcess* effect = ParseEffect(e, names, error);
            if (!effect) return Fail(voicesFile, number, error);
            // The effects run into the chain in the order the line gives them; from here on main
            // no longer deletes the effect.
            voice.chain.Append(effect);
        }
        const std::string path = outDir + "/" + name + kVVoiceExtension;
        // Each voice is written as soon as its line is read, so an error further down leaves the
        // files of the earlier voices in OUTDIR and the categories file unwritten.
        if (!voice.SaveStockToSDF(path.c_str())) return Fail(path, 0, "cannot be written");
    }

    const std::string cats = outDir + "/" + kVCategoriesFileName;
    bool ok = VReplaceFileSDF(cats.c_str(), kVCategoriesFileType, [&](LSDFWriter<LOutputStreamFile>& w) {
        // AddTail above kept the order of the source lines, and the file gets the same order, one
        // container for each category. The first step that fails ends the loop with false.
        for (const VCategory* c = data.categories.head; c; c = c->next)
            if (!w.StartContainer(VSDF_ID_CATEGORY) || !c->SaveToSDF(w) || !w.EndContainer(VSDF_ID_CATEGORY))
                return false;
        return true;
    });
    if (!ok) return Fail(cats, 0, "cannot be written");
    return 0;
}
