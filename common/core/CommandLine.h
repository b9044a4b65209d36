#pragma once
// The programs take no options of their own; they answer --help and
// --version, before any window exists, so both work without a display.

#include <QString>

#include <optional>

namespace zelto {

// The version of both programs, as the build names it.
QString ProgramVersion();

// When the arguments ask for help or the version, prints it to standard
// output and returns the exit code; otherwise returns nothing and the program
// starts as usual (the arguments still go to Qt, e.g. -platform).
std::optional<int> AnswerCommandLine(int argc, char **argv, const QString &program,
                                     const QString &description);

} // namespace zelto
