// The standard options through GLib's option parser (see the header).
#include <platform/options.h>

#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

namespace platform::options {

namespace {

// True for "-crashhandler", false for "-h", "-" and "--help". The tests run from left to right and
// stop at the terminating zero, so short strings are not read past their end.
bool IsSingleDashWord(const char* a) { return a[0] == '-' && a[1] != '-' && a[1] && a[2]; }

}  // namespace

int Read(Program& program, int argc, char** argv, std::vector<std::string>& rest)
{
    rest.clear();
    // What the parser sees, each with its place on the command line; the program's own single-dash
    // words (before a "--") stay out of it.
    std::vector<char*> fed = {argc > 0 ? argv[0] : const_cast<char*>(program.name.c_str())};
    // Keyed by the address of the argument, not its text, so two equal arguments keep their own
    // places. This relies on GLib moving the pointers about without copying the strings.
    std::map<const char*, int> place;
    std::vector<std::pair<int, std::string>> kept;
    bool ended = false;
    for (int i = 1; i < argc; ++i) {
        // The "--" itself is still fed to the parser, which has to stop reading options at the
        // same point.
        if (std::strcmp(argv[i], "--") == 0) ended = true;
        if (!ended && program.keepSingleDashWords && IsSingleDashWord(argv[i])) {
            kept.emplace_back(i, argv[i]);
            continue;
        }
        place[argv[i]] = i;
        fed.push_back(argv[i]);
    }

    gboolean help = FALSE, version = FALSE;
    // Both lists get their full size here because the entries below hold pointers to their
    // elements; growing them later would leave those pointers dangling. Each option uses one of
    // its two slots.
    std::vector<gchar**> arrays(program.options.size(), nullptr);
    std::vector<gchar*> singles(program.options.size(), nullptr);
    std::vector<GOptionEntry> entries;
    entries.push_back({"help", 'h', 0, G_OPTION_ARG_NONE, &help, "Show this help and exit", nullptr});
    entries.push_back({"version", 'V', 0, G_OPTION_ARG_NONE, &version, "Show the version and exit", nullptr});
    for (size_t i = 0; i < program.options.size(); ++i) {
        // The entries borrow the option's strings, so program.options must not change until the
        // parser is done.
        const Option& o = program.options[i];
        if (o.repeats)
            entries.push_back({o.name.c_str(), 0, 0, G_OPTION_ARG_FILENAME_ARRAY, &arrays[i], o.help.c_str(),
                               o.valueName.c_str()});
        else
            entries.push_back({o.name.c_str(), 0, 0, G_OPTION_ARG_FILENAME, &singles[i], o.help.c_str(),
                               o.valueName.c_str()});
    }
    // GLib finds the end of the entries by this null name.
    entries.push_back({nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr});

    std::unique_ptr<GOptionContext, void (*)(GOptionContext*)> context(
        g_option_context_new(program.parameters.c_str()), g_option_context_free);
    // GLib's own help would print and exit the process by itself; turned off, --help becomes an
    // ordinary flag and the caller gets a status to return.
    g_option_context_set_help_enabled(context.get(), FALSE);
    if (!program.summary.empty()) g_option_context_set_summary(context.get(), program.summary.c_str());
    g_option_context_add_main_entries(context.get(), entries.data(), nullptr);

    int count = int(fed.size());
    // The parser removes what it has read from this list, so the caller's argv keeps its order and
    // contents.
    char** list = fed.data();
    GError* error = nullptr;
    const bool parsed = g_option_context_parse(context.get(), &count, &list, &error);
    int status = -1;
    // A mistake comes before --help, and --help before --version, when several are given together.
    if (!parsed) {
        status = Misused(program, error ? error->message : "the command line cannot be read");
        g_clear_error(&error);
    } else if (help) {
        gchar* text = g_option_context_get_help(context.get(), TRUE, nullptr);
        std::fputs(text, stdout);
        g_free(text);
        status = 0;
    } else if (version) {
        std::printf("%s (Quelor) %s\n", program.name.c_str(), program.version.c_str());
        status = 0;
    }
    for (size_t i = 0; i < program.options.size(); ++i) {
        Option& o = program.options[i];
        // Earlier values are dropped, so a second Read does not add to the first. Options that
        // were not given have null slots, which both free functions accept.
        o.values.clear();
        if (arrays[i])
            for (gchar** v = arrays[i]; *v; ++v) o.values.emplace_back(*v);
        if (singles[i]) o.values.emplace_back(singles[i]);
        g_strfreev(arrays[i]);
        g_free(singles[i]);
    }
    // On this path rest is still empty, as it was cleared at the start.
    if (status >= 0) {
        std::fflush(stdout);
        return status;
    }
    // The arguments left, in their order on the command line.
    for (int i = 1; i < count; ++i) {
        // The remaining arguments get their old positions back and are merged with the words kept
        // aside. With keepSingleDashWords, "a -word b" has -word kept at 2, then a at 1 and b at
        // 3, and the sort restores the order. An unknown pointer would go last.
        const auto at = place.find(list[i]);
        kept.emplace_back(at == place.end() ? argc : at->second, list[i]);
    }
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& k : kept) rest.push_back(std::move(k.second));
    return -1;
}

int ReadExactly(Program& program, int argc, char** argv, size_t count, std::vector<std::string>& args)
{
    const int status = Read(program, argc, argv, args);
    // A status from Read is passed on first, so --help works without the required arguments.
    if (status >= 0 || args.size() == count) return status;
    return Misused(program, "expected " + program.parameters);
}

int Misused(const Program& program, const std::string& what)
{
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", program.name.c_str(), what.c_str(),
                 program.name.c_str());
    return 2;
}

}  // namespace platform::options
