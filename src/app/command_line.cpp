/*
 * Turns the program's arguments into one CommandLine value: an action and the fields that action
 * uses. Nothing here prints, exits or opens a file; the caller acts on the result. The checks run
 * in a fixed order (parse errors, help, version, port check, then the window), and the first that
 * applies returns, so later options no longer count. A separate scan tells the caller whether a
 * failed reading may be due to options meant for Qt.
 */
#include "command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

namespace {

const QString kProgram = QStringLiteral("tarvik-debugger");

// The window's keys, listed after the options.
const QString kKeysHelp =
    QStringLiteral("\nKeys in the window (each acts only while its control is enabled):\n"
                   "  F5              Run.\n"
                   "  F10             Single step to the next line the program reaches,\n"
                   "                  over calls.\n"
                   "  F11             Step into: to the next line, into calls.\n"
                   "  Shift+F11       Step out: until the procedure returns to its caller.\n"
                   "  Ctrl+F11        One machine instruction.\n"
                   "  Ctrl+F10        Run to the selected line.\n"
                   "  F9              Set or clear the breakpoint of the selected line.\n"
                   "  Pause, Shift+F5 Break.\n"
                   "  Ctrl+O          Open a module.\n"
                   "  Ctrl+D          Show or hide the disassembly.\n"
                   "  Ctrl+R          Show or hide the CPU registers.\n"
                   "  Return          In \"Memory start\": load the registers and memory.\n"
                   "  Esc             During a download: stop it.\n"
                   "Every command is also in the window's menus, with its keys.\n");

} // namespace

// QStringLiteral accepts only a string literal, so the build must define TARVIK_VERSION with its
// quotes. The text ends in a newline already.
QString versionText()
{
    return kProgram + QLatin1Char(' ') + QStringLiteral(TARVIK_VERSION) + QLatin1Char('\n');
}

CommandLine parseCommandLine(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Debugger for C167-family boards on a serial line.\n"
                       "With MODULE.mod, the module is opened at start as the Open button "
                       "would.\n"
                       "Ends on SIGTERM, SIGINT and SIGHUP as the exit button does, with the "
                       "exit status 128 + the signal's number."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Shows this help."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Shows the program's version."));
    // The last argument, the value's name, is what makes this option take a value. Given without
    // one, it makes parse() fail; declared without the name, it would be a plain flag and "COM1"
    // would count as a module.
    const QCommandLineOption checkPort(
        QStringLiteral("check-port"),
        QStringLiteral("Tells, without a window, whether PORT can be used and what to do if "
                       "not: COM1 to COM9 (TARVIK_COM<n>, else /dev/ttyS<n-1>), 1 to 9, or a "
                       "device path beginning with /. Exit status 0 when it can be used."),
        QStringLiteral("PORT"));
    const QCommandLineOption trace(
        QStringLiteral("trace"),
        QStringLiteral("Appends a record of the session to FILE, for a bug report: a header "
                       "(version, date, module, port and device), then in time order every "
                       "action taken, every message shown, and every byte sent to and received "
                       "from the board with its time, direction and meaning."),
        QStringLiteral("FILE"));
    const QCommandLineOption resetLayout(
        QStringLiteral("reset-layout"),
        QStringLiteral("Starts with the window's layout of a first run: its size and place, "
                       "and every panel closed. The recent modules stay."));
    const QCommandLineOption replay(
        QStringLiteral("replay"),
        QStringLiteral("Performs the actions of the trace's last run (a trace --trace wrote) at "
                       "their recorded times, with MODULE.mod if given, else the trace's own "
                       "module, and at the end prints where what the window sent departed from "
                       "the trace. Exit status 0 when it did not."),
        QStringLiteral("TRACE"));
    parser.addOptions({help, version, checkPort, trace, resetLayout, replay});
    // This only describes the argument in the help text. The parser accepts any number of
    // positional arguments, so their count is checked below.
    parser.addPositionalArgument(QStringLiteral("MODULE.mod"),
                                 QStringLiteral("The module to open at start."),
                                 QStringLiteral("[MODULE.mod]"));

    CommandLine result;
    const QString hint = QStringLiteral("\nSee %1 --help.").arg(kProgram);
    // parse() reports failure by its result, where process() would print and end the program
    // itself. An unknown option fails here even beside --help.
    if (!parser.parse(arguments)) {
        result.action = CommandLine::Action::Fail;
        result.text = parser.errorText() + hint;
        return result;
    }
    // Help is looked at before version, so "-hv", read as -h and -v, shows the help.
    if (parser.isSet(help)) {
        // Qt names the program by its path, or not at all without an
        // application object; the usage line is ours.
        result.action = CommandLine::Action::ShowHelp;
        // section() from index 1 drops the first line of Qt's help, its own usage line, and keeps
        // the rest.
        result.text = QStringLiteral("Usage: %1 [options] [MODULE.mod]\n").arg(kProgram) +
                      parser.helpText().section(QLatin1Char('\n'), 1) + kKeysHelp;
        return result;
    }
    if (parser.isSet(version)) {
        result.action = CommandLine::Action::ShowVersion;
        result.text = versionText();
        return result;
    }
    const QStringList modules = parser.positionalArguments();
    if (parser.isSet(checkPort)) {
        if (!modules.isEmpty()) {
            result.action = CommandLine::Action::Fail;
            result.text = QStringLiteral("--check-port takes no module.") + hint;
            return result;
        }
        result.action = CommandLine::Action::CheckPort;
        // The port is passed on as typed; whether it names a usable port is not decided here.
        result.port = parser.value(checkPort);
        return result;
    }
    if (modules.size() > 1) {
        result.action = CommandLine::Action::Fail;
        result.text = QStringLiteral("One module at most, not %1.").arg(modules.size()) + hint;
        return result;
    }
    // The path is made absolute against the current directory at this moment, so a later change of
    // directory does not affect it. Whether the file exists is not checked. The trace and replay
    // paths below stay as typed.
    if (!modules.isEmpty())
        result.modulePath = QFileInfo(modules.constFirst()).absoluteFilePath();
    if (parser.isSet(trace))
        result.traceFile = parser.value(trace);
    result.resetLayout = parser.isSet(resetLayout);
    if (parser.isSet(replay))
        result.replayFile = parser.value(replay);
    return result;
}

// Judges by form alone and knows no Qt option names, so the program's own "-v" also gives true.
// The scan starts at 1 to pass over the program's name; an empty list gives false.
bool mayHoldQtOptions(const QStringList& arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // After "--" everything is positional, so a later "-style" is no option.
        if (argument == QStringLiteral("--"))
            return false;
        // A lone "-" is too short to count and "--trace" has two dashes; "-platform" matches.
        if (argument.size() > 1 && argument.startsWith(QLatin1Char('-')) &&
            !argument.startsWith(QStringLiteral("--")))
            return true;
    }
    return false;
}
