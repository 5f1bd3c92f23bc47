#pragma once

#include <QString>
#include <QStringList>

// The debugger's command line:
//   tarvik-debugger [--trace FILE] [--reset-layout] [MODULE.mod]
//                                     the window, with the module opened
//   tarvik-debugger --replay TRACE [MODULE.mod]
//                                     the window performs the trace's actions
//   tarvik-debugger --check-port PORT a report on the port, no window
//   tarvik-debugger --help | --version
struct CommandLine
{
    enum class Action {
        RunWindow,
        ShowHelp,
        ShowVersion,
        CheckPort,
        // The command line is wrong; `text` says why.
        Fail,
    };

    Action action = Action::RunWindow;
    // RunWindow: the module to open at start as an absolute path, or empty.
    QString modulePath;
    // RunWindow: where the protocol trace goes, or empty for none.
    QString traceFile;
    // RunWindow: the window starts with a first run's layout.
    bool resetLayout = false;
    // RunWindow: the trace to replay, or empty; the module is then the one
    // to replay it with instead of the trace's own, and is not opened at
    // start (the replay clicks Open as the trace did).
    QString replayFile;
    // CheckPort: the port as given.
    QString port;
    // ShowHelp, ShowVersion: what to print; Fail: the error and a hint.
    QString text;
};

// The program's name and version, as --version prints them.
QString versionText();

// Reads the arguments (the program's name first, as argv gives it).
CommandLine parseCommandLine(const QStringList& arguments);

// True when `arguments` may hold options of Qt's own, such as "-platform
// offscreen" or "-style Fusion", which only QApplication understands and
// takes out of the arguments: a command line that parseCommandLine fails on
// is then read again once QApplication has done so.
bool mayHoldQtOptions(const QStringList& arguments);
