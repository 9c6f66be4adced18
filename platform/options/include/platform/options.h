// A program's command line read as GNU programs read theirs: "--help" (-h) prints the usage and
// "--version" (-V) the version on standard output and the program ends with status 0, before it
// opens a display, reads its settings or starts anything; a mistake in an option is named on
// standard error with a hint to "--help", and the program ends with status 2. Long options take
// their value as "--name=value" or "--name value"; "--" ends the options.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace platform::options {

// An option of the program's own beyond --help and --version, taking a value.
struct Option {
    std::string name;       // the long name, without "--"
    std::string valueName;  // shown in the help: "PROGRAM", "FOLDER"
    std::string help;       // one line
    bool repeats = false;   // may be given more than once (every value kept)
    std::vector<std::string> values;  // what the command line gave, in order (filled by Read)
};

struct Program {
    Program(std::string name, std::string parameters, std::string summary, std::string version)
        : name(std::move(name)), parameters(std::move(parameters)), summary(std::move(summary)),
          version(std::move(version)) {}
    std::string name;        // as the usage shows it: "quelor"
    std::string parameters;  // what follows the options in the usage line: "[FILE|ADDRESS...]"
    std::string summary;     // what the program does, shown under the usage line
    std::string version;     // "10.00"
    std::vector<Option> options;
    // The program's own single-dash words longer than one letter ("-crashhandler") are left to it,
    // not read as a cluster of short options.
    bool keepSingleDashWords = false;
};

// Reads the options of `argv` into `program.options` and the other arguments into `rest` (in
// order, argv[0] not among them). Returns -1 when the program goes on, or the status it must end
// with: 0 after --help or --version, 2 after a mistake (both already printed).
int Read(Program& program, int argc, char** argv, std::vector<std::string>& rest);
// Read, for a program that takes exactly `count` arguments besides its options: fewer or more is a
// mistake, named with the usage's parameters.
int ReadExactly(Program& program, int argc, char** argv, size_t count, std::vector<std::string>& args);
// Names a mistake in the arguments on standard error ("<name>: <what>") with the hint to --help;
// the status to end with (2).
int Misused(const Program& program, const std::string& what);

}  // namespace platform::options
