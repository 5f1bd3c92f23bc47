#include "app_icons.h"
#include "command_line.h"
#include "debugger_window.h"
#include "open_at_start_host.h"
#include "port_check.h"
#include "protocol_trace.h"
#include "qt_host.h"
#include "serial_port.h"
#include "target_link.h"
#include "termination_signals.h"
#include "trace_replay.h"
#include "window_accessibility.h"

#include <QAccessible>
#include <QApplication>
#include <QScreen>
#include <QSettings>
#include <QComboBox>
#include <QToolButton>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>

namespace {

QStringList argumentsOf(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

// Carries out what the command line asks when it asks for no window, and
// gives the exit status; nothing when the window is to run.
std::optional<int> runWithoutWindow(const CommandLine& commandLine)
{
    switch (commandLine.action) {
    case CommandLine::Action::RunWindow:
        return std::nullopt;
    case CommandLine::Action::ShowHelp:
    case CommandLine::Action::ShowVersion:
        std::fputs(commandLine.text.toLocal8Bit().constData(), stdout);
        return 0;
    case CommandLine::Action::CheckPort:
        return checkPort(commandLine.port.toStdString(), PortCheckRoots{}, std::cout);
    case CommandLine::Action::Fail:
        std::fprintf(stderr, "tarvik-debugger: %s\n", commandLine.text.toLocal8Bit().constData());
        return 2;
    }
    return 2;
}

} // namespace

int main(int argc, char* argv[])
{
    // --help, --version and --check-port need no display: they are done
    // before there is an application object. A command line that fails here
    // may hold Qt's own options; it is read again once QApplication has
    // taken those out.
    const QStringList arguments = argumentsOf(argc, argv);
    CommandLine commandLine = parseCommandLine(arguments);
    const bool readAgain =
        commandLine.action == CommandLine::Action::Fail && mayHoldQtOptions(arguments);
    if (!readAgain) {
        if (const std::optional<int> status = runWithoutWindow(commandLine))
            return *status;
    }

    // The program's own modules come up in this order: the serial driver
    // with no port open, the link with its loader image.
    // The link's driver records every byte on its way in the trace.
    SerialPort serialPort;
    TracingComDriver tracingPort(serialPort);
    TargetLink targetLink(tracingPort);

    QApplication application(argc, argv);
    if (readAgain) {
        commandLine = parseCommandLine(QCoreApplication::arguments());
        if (const std::optional<int> status = runWithoutWindow(commandLine))
            return *status;
    }
    // The trace is appended to: a restart keeps the record of the run
    // before it, where the fault may have shown.
    // The trace goes to its panel in the window, and with --trace to the
    // file too.
    std::ofstream traceFile;
    TraceLines traceLines;
    std::ostream traceOut(&traceLines);
    ProtocolTrace trace(traceOut);
    if (!commandLine.traceFile.isEmpty()) {
        traceFile.open(commandLine.traceFile.toStdString(), std::ios::out | std::ios::app);
        if (!traceFile) {
            std::fprintf(stderr, "tarvik-debugger: cannot write the trace to %s\n",
                         commandLine.traceFile.toLocal8Bit().constData());
            return 2;
        }
        traceLines.setFile(&traceFile);
    }
    QApplication::setApplicationName(QStringLiteral("TarvikC167 Debugger"));
    QApplication::setOrganizationDomain(QStringLiteral("tarvik.example.org"));
    QApplication::setDesktopFileName(QStringLiteral("org.example.tarvik.C16xDebugger"));
    QApplication::setWindowIcon(applicationIcon());
    boundPixmapCache();
    installWindowAccessibility();
    QAccessible::setActive(true);

    // SIGTERM, SIGINT and SIGHUP end the program as the exit button does,
    // so the port is released; until here no port can be open.
    QtHost qtHost;
    const TerminationSignals terminationSignals([&targetLink, &qtHost](int signal) {
        qtHost.noteEnding();
        endOnSignal(targetLink, signal);
    });

    std::optional<QString> module;
    if (!commandLine.modulePath.isEmpty() && commandLine.replayFile.isEmpty())
        module = commandLine.modulePath;
    OpenAtStartHost openAtStart(qtHost, module);
    // With --replay, the window acts as the trace did (trace_replay.h).
    std::unique_ptr<TraceReplay> replay;
    if (!commandLine.replayFile.isEmpty()) {
        replay = std::make_unique<TraceReplay>(
            commandLine.replayFile, commandLine.modulePath, openAtStart, tracingPort,
            traceFile.is_open() ? &traceFile : nullptr, std::cout);
        if (!replay->error().empty()) {
            std::fprintf(stderr, "tarvik-debugger: %s\n", replay->error().c_str());
            return 2;
        }
    }
    // Every handler a person's action runs and every message shown are
    // recorded among the bytes.
    TracingHost host(replay ? replay->host() : static_cast<Host&>(openAtStart));
    DebuggerWindow window(targetLink, host);
    // What the window keeps between runs; nothing else is stored.
    QSettings settings(QStringLiteral("tarvik"), QStringLiteral("tarvik-debugger"));
    window.keepLayoutIn(settings, commandLine.resetLayout);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window.fitInto(screen->availableGeometry());
    traceLines.onLine = [&window](const std::string& line) {
        window.appendTraceLine(QString::fromStdString(line));
    };
    const std::string portName = portAtStart(window.portBox->currentText().toStdString(),
                                             commandLine.modulePath.toStdString());
    const ProtocolTrace::RunHeader run{versionText().trimmed().toStdString(),
                                       commandLine.modulePath.toStdString(), portName,
                                       targetLink.deviceOf(portName).value_or("")};
    if (replay) {
        // The replay keeps a trace of its own, appended to --trace's file.
        host.setTrace(&replay->trace());
        replay->start(window, run);
    } else {
        trace.header(run);
        tracingPort.setTrace(&trace);
        host.setTrace(&trace);
    }
    window.show();
    // A module from the command line is opened by clicking Open once the
    // message loop runs: the open dialog's answer is that module.
    if (openAtStart.hasModule())
        QMetaObject::invokeMethod(window.openButton, &QToolButton::click, Qt::QueuedConnection);
    const int result = replay ? replay->finish(QApplication::exec()) : QApplication::exec();
    // The window goes before the link, which may still tell the trace of a
    // close.
    traceLines.onLine = {};

    // On the way out the driver closes a port that is still open.
    serialPort.ComClose();
    return result;
}
