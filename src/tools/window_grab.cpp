// Renders the debugger's window into a PNG without a display, so that its
// look can be reviewed: tarvik-window-grab <out.png> [module.mod]
// With a module, it is opened first, as the Open button would.
#include "main_window.h"
#include "scripted_host.h"
#include "serial_port.h"
#include "target_link.h"
#include "window_state.h"

#include <QApplication>
#include <QPixmap>

#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <out.png> [module.mod]\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    SerialPort serialPort;
    TargetLink targetLink(serialPort);
    WindowState windowState;
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TarvikC167 Debugger"));

    ScriptedHost host;
    host.onMessage = [](const QString& text) {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    };
    if (argc > 2)
        host.dialogAnswers.push_back(QString::fromLocal8Bit(argv[2]));
    TForm1 form(windowState, targetLink, host);
    form.show();
    if (argc > 2)
        form.SpeedButton1Click();
    QApplication::processEvents();
    const QString out = QString::fromLocal8Bit(argv[1]);
    if (!form.grab().save(out)) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
