// The debugger's command line, read without starting anything.
#include "command_line.h"

#include "row_name.h"

#include <QDir>

#include <gtest/gtest.h>

#include <ostream>

namespace {

using Action = CommandLine::Action;

// One row of the table: the arguments and what parseCommandLine must make of them. Rows are filled
// by position, and modulePath, port and text share one type, so swapping two of these fields here
// still compiles and silently checks the wrong member.
struct ArgumentsCase
{
    const char* name;
    QStringList arguments; // after the program's name
    Action action;
    // Absolute even when the argument is relative; empty when no module is taken, which includes
    // the failing rows that name one.
    QString modulePath;
    QString port;
    QString text; // the start of the printed text or error
    // GoogleTest finds this friend by argument-dependent lookup and prints the row's name in a
    // failure; without it the report would show the struct's raw bytes.
    friend void PrintTo(const ArgumentsCase& row, std::ostream* out) { *out << row.name; }
};

// Empty because the rows share no state: each one becomes a test of its own with a fresh fixture.
class Arguments : public testing::TestWithParam<ArgumentsCase>
{
};

TEST_P(Arguments, AreReadAsTheProgramTakesThem)
{
    const ArgumentsCase& row = GetParam();
    // The program's path goes in front because the parser takes a whole argv-style list, whose
    // first entry is not an argument.
    const CommandLine line =
        parseCommandLine(QStringList{QStringLiteral("/usr/bin/tarvik-debugger")} + row.arguments);
    EXPECT_EQ(line.action, row.action);
    EXPECT_EQ(line.modulePath, row.modulePath);
    EXPECT_EQ(line.port, row.port);
    // Only a prefix is compared, so a row with an empty text accepts whatever was printed; the
    // long help needs just its opening words.
    EXPECT_TRUE(line.text.startsWith(row.text)) << line.text.toStdString();
    // The expectation comes from the row's own arguments instead of a column. contains() compares
    // whole entries, so a new row must pass "--trace" and "/tmp/t.log" as two entries;
    // "--trace=/tmp/t.log" would make this line expect an empty name. Rows without the option
    // prove that it stays empty.
    EXPECT_EQ(line.traceFile, row.arguments.contains("--trace") ? "/tmp/t.log" : "");
    EXPECT_EQ(line.resetLayout, row.arguments.contains("--reset-layout"));
    // The same rule as for the trace file, with /tmp/r.trace as the one name rows may use;
    // ReplayAndTrace checks that both options hold side by side.
    EXPECT_EQ(line.replayFile, row.arguments.contains("--replay") ? "/tmp/r.trace" : "");
}

// Read once during static initialisation, so the relative rows hold only while the working
// directory stays the same until the tests run: "demo/demo.mod" must come back as this path plus
// "/demo/demo.mod".
const QString kHere = QDir::currentPath();

// A failing row expects empty results even where its arguments were usable: CheckPortAndModule
// passes port "1" and "x.mod", yet both fields must be empty. The Version row joins TARVIK_VERSION
// to its neighbours, so the macro has to be a string literal.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, Arguments,
    testing::Values(
        ArgumentsCase{"Nothing", {}, Action::RunWindow, {}, {}, {}},
        ArgumentsCase{"TraceWithAModule",
                      {"--trace", "/tmp/t.log", "/home/ann/blink.mod"},
                      Action::RunWindow,
                      "/home/ann/blink.mod",
                      {},
                      {}},
        ArgumentsCase{"ResetLayoutWithAModule",
                      {"--reset-layout", "/home/ann/blink.mod"},
                      Action::RunWindow,
                      "/home/ann/blink.mod",
                      {},
                      {}},
        ArgumentsCase{"ReplayWithAModule",
                      {"--replay", "/tmp/r.trace", "/home/ann/blink.mod"},
                      Action::RunWindow,
                      "/home/ann/blink.mod",
                      {},
                      {}},
        ArgumentsCase{"ReplayAndTrace",
                      {"--replay", "/tmp/r.trace", "--trace", "/tmp/t.log"},
                      Action::RunWindow,
                      {},
                      {},
                      {}},
        ArgumentsCase{"AbsoluteModule",
                      {"/home/ann/blink.mod"},
                      Action::RunWindow,
                      "/home/ann/blink.mod",
                      {},
                      {}},
        ArgumentsCase{"RelativeModuleMadeAbsolute",
                      {"demo/demo.mod"},
                      Action::RunWindow,
                      kHere + "/demo/demo.mod",
                      {},
                      {}},
        ArgumentsCase{"ModuleThatLooksLikeAnOption",
                      {"--", "-odd.mod"},
                      Action::RunWindow,
                      kHere + "/-odd.mod",
                      {},
                      {}},
        ArgumentsCase{"Help",
                      {"--help"},
                      Action::ShowHelp,
                      {},
                      {},
                      "Usage: tarvik-debugger [options] [MODULE.mod]\n"},
        ArgumentsCase{"ShortHelp", {"-h"}, Action::ShowHelp, {}, {}, "Usage: tarvik-debugger"},
        ArgumentsCase{"HelpWinsOverAModule",
                      {"x.mod", "--help"},
                      Action::ShowHelp,
                      {},
                      {},
                      "Usage: tarvik-debugger"},
        ArgumentsCase{"Version",
                      {"--version"},
                      Action::ShowVersion,
                      {},
                      {},
                      "tarvik-debugger " TARVIK_VERSION "\n"},
        ArgumentsCase{"CheckPort", {"--check-port", "COM3"}, Action::CheckPort, {}, "COM3", {}},
        ArgumentsCase{"CheckPortWithEquals",
                      {"--check-port=/dev/ttyUSB0"},
                      Action::CheckPort,
                      {},
                      "/dev/ttyUSB0",
                      {}},
        ArgumentsCase{"CheckPortWithoutPort",
                      {"--check-port"},
                      Action::Fail,
                      {},
                      {},
                      "Missing value after '--check-port'."},
        ArgumentsCase{"CheckPortAndModule",
                      {"--check-port", "1", "x.mod"},
                      Action::Fail,
                      {},
                      {},
                      "--check-port takes no module."},
        ArgumentsCase{
            "TwoModules", {"a.mod", "b.mod"}, Action::Fail, {}, {}, "One module at most, not 2."},
        ArgumentsCase{
            "UnknownOption", {"--bogus"}, Action::Fail, {}, {}, "Unknown option 'bogus'."}),
    RowName());

TEST(CommandLine, HelpNamesEveryOption)
{
    const QString help = parseCommandLine({"tarvik-debugger", "--help"}).text;
    // Options that take a value are sought together with their placeholder, so renaming <PORT> or
    // <FILE> in the help fails here too.
    for (const char* option :
         {"--help", "--version", "--check-port <PORT>", "--trace <FILE>", "--reset-layout",
          "MODULE.mod"})
        EXPECT_TRUE(help.contains(QLatin1String(option))) << option;
    // Qt's QCommandLineParser prints this placeholder for the program's name when no application
    // object exists, and the help must not show it.
    EXPECT_FALSE(help.contains(QLatin1String("<executable_name>")));
}

TEST(CommandLine, HelpListsTheWindowsKeys)
{
    const QString help = parseCommandLine({"tarvik-debugger", "--help"}).text;
    // The search is for substrings; a trailing space demands that the key's name ends there and is
    // followed by a blank.
    for (const char* key : {"F5 ", "F10 ", "Ctrl+F10 ", "F9 ", "Pause", "Shift+F5", "Ctrl+O", "Return", "Esc"})
        EXPECT_TRUE(help.contains(QLatin1String(key))) << key;
}

TEST(CommandLine, QtOptionsAreSingleDashUntilTheEndOfOptions)
{
    EXPECT_TRUE(mayHoldQtOptions({"p", "-platform", "offscreen"}));
    // A module in front does not end the search for Qt options.
    EXPECT_TRUE(mayHoldQtOptions({"p", "x.mod", "-style", "Fusion"}));
    EXPECT_FALSE(mayHoldQtOptions({"p", "--bogus"}));
    // A lone dash has no option name after it and does not count.
    EXPECT_FALSE(mayHoldQtOptions({"p", "-"}));
    // Everything after "--" is a plain argument, so neither "-odd.mod" nor "-x" counts despite the
    // single dash.
    EXPECT_FALSE(mayHoldQtOptions({"p", "--", "-odd.mod", "-x"}));
    EXPECT_FALSE(mayHoldQtOptions({"-p"})) << "the program's own name is no option";
}

} // namespace
