// Renders the debugger's window into PNGs without a display, so that its
// look can be reviewed:
//   tarvik-window-grab <out.png> [module.mod]
//       the window, with the module opened first as the Open button would;
//   tarvik-window-grab --tour <folder> <demo folder>
//       a walk through the demo on the in-process virtual board, one PNG
//       per step: before connecting, at a breakpoint, after a step, the
//       same with the disassembly and CPU registers panels open, after
//       "Invalid index" (the faults example), and at 1600 x 1000.
#include "board_com_driver.h"
#include "board_model.h"
#include "breakpoints_panel.h"
#include "call_stack_panel.h"
#include "data_panels.h"
#include "debugger_window.h"
#include "memory_panel.h"
#include "watches_panel.h"
#include "scripted_host.h"
#include "serial_port.h"
#include "target_link.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QThread>
#include <QToolButton>

#include <chrono>
#include <vector>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

namespace {

bool save(QWidget& form, const QString& out)
{
    QApplication::processEvents();
    if (!form.grab().save(out)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(out));
        return false;
    }
    std::printf("wrote %s\n", qPrintable(out));
    return true;
}

int grabOne(int argc, char* argv[])
{
    SerialPort serialPort;
    TargetLink targetLink(serialPort);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TarvikC167 Debugger"));

    ScriptedHost host;
    host.onMessage = [](const QString& text) {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    };
    if (argc > 2)
        host.dialogAnswers.push_back(QString::fromLocal8Bit(argv[2]));
    DebuggerWindow form(targetLink, host);
    form.show();
    if (argc > 2)
        form.openModule();
    return save(form, QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}

// Lets the window run in real time until `done` holds, for at most
// `limitMs`; false when time ran out.
bool runUntil(const std::function<bool()>& done, int limitMs)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done()) {
        if (elapsed.elapsed() > limitMs)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

void runFor(int ms)
{
    runUntil([] { return false; }, ms);
}

int tour(int argc, char* argv[])
{
    const QString folder = QString::fromLocal8Bit(argv[2]);
    const QString demo = QString::fromLocal8Bit(argv[3]);

    // The in-process board on real time: the bytes go without the line's
    // 38400-baud pace, so the download takes no time worth waiting for.
    const auto start = std::chrono::steady_clock::now();
    const auto nowUs = [start] {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now() - start)
            .count();
    };
    BoardModel board;
    BoardComOptions options;
    options.wireTime = false;
    BoardComDriver driver(
        board, nowUs, [](std::int64_t us) { QThread::usleep(static_cast<unsigned long>(us)); },
        options);
    TargetLink targetLink(driver);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TarvikC167 Debugger"));

    ScriptedHost host;
    bool failed = false;
    host.onMessage = [](const QString& text) {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    };
    DebuggerWindow form(targetLink, host);
    // A desktop's screen, where opened panels give the window room.
    form.availableArea = [] { return QRect(0, 0, 1920, 1080); };
    form.show();
    auto step = [&failed](const char* what, bool done) {
        if (!done) {
            std::fprintf(stderr, "tour: %s did not happen\n", what);
            failed = true;
        }
        return done;
    };
    auto stoppedWith = [&form](const char* reason) {
        return [&form, reason] {
            return form.stopReasonLabel->text() == QLatin1String(reason) && form.loadButton->isEnabled() &&
                   form.stepButton->isEnabled();
        };
    };
    auto connect = [&] {
        form.toggleConnection();
        return step("the connect", runUntil([&] { return form.runButton->isEnabled(); }, 5000));
    };

    // 1. The demo open, before connecting.
    host.dialogAnswers.push_back(demo + QStringLiteral("/demo.mod"));
    form.openModule();
    if (!save(form, folder + QStringLiteral("/demo-before-connect.png")) || !connect())
        return 1;

    // 2. A breakpoint on line 45 (CALLR NextPattern), and a run to it.
    form.sourceGrid().selectRow(45);
    form.toggleBreakpoint();
    runFor(300);
    form.run();
    step("the stop at the breakpoint", runUntil(stoppedWith("Breakpoint"), 5000));
    runFor(500);
    save(form, folder + QStringLiteral("/demo-at-breakpoint.png"));

    // 3. A single step to the next line.
    form.stepOver();
    step("the step", runUntil(stoppedWith("Breakpoint"), 5000));
    runFor(500);
    save(form, folder + QStringLiteral("/demo-after-step.png"));

    // 3b. The same with the program panels docked beside the canvas.
    const QSize withoutPanels = form.size();
    form.toggleDisassembly();
    form.toggleCpuRegisters();
    runFor(500);
    save(form, folder + QStringLiteral("/demo-with-panels.png"));
    form.toggleDisassembly();
    form.toggleCpuRegisters();
    form.resize(withoutPanels);
    runFor(300);

    // 3c. The data panels: watches, memory window, call stack, breakpoints.
    const std::vector<QDockWidget*> dataPanels{
        &form.dataPanels().watches(), &form.dataPanels().memory(), &form.dataPanels().callStack(),
        &form.dataPanels().breakpoints()};
    for (QDockWidget* panel : dataPanels)
        panel->toggleViewAction()->trigger();
    runFor(800);
    save(form, folder + QStringLiteral("/demo-with-data-panels.png"));
    for (QDockWidget* panel : dataPanels)
        panel->toggleViewAction()->trigger();
    form.resize(withoutPanels);
    runFor(300);

    // 4. The faults example runs into its index check: "Invalid index".
    form.toggleConnection();
    host.dialogAnswers.push_back(demo + QStringLiteral("/faults.mod"));
    form.openModule();
    if (!connect())
        return 1;
    form.run();
    step("the index check",
         runUntil([&form] { return form.stopReasonLabel->text() == QLatin1String("Invalid index"); },
                  5000));
    runFor(500);
    save(form, folder + QStringLiteral("/faults-invalid-index.png"));

    // 5. The same at 1600 x 1000: the source grid takes the room.
    form.resize(1600, 1000);
    runFor(300);
    save(form, folder + QStringLiteral("/faults-1600x1000.png"));

    form.toggleConnection();
    return failed ? 1 : 0;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 4 && std::strcmp(argv[1], "--tour") == 0)
        return tour(argc, argv);
    if (argc < 2 || argv[1][0] == '-') {
        std::fprintf(stderr,
                     "usage: %s <out.png> [module.mod]\n"
                     "       %s --tour <folder> <demo folder>\n",
                     argv[0], argv[0]);
        return 2;
    }
    return grabOne(argc, argv);
}
