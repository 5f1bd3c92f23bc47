#include "app_icons.h"
#include "main_window.h"
#include "qt_host.h"
#include "serial_port.h"
#include "target_link.h"
#include "window_state.h"

#include <QAccessible>
#include <QApplication>

int main(int argc, char* argv[])
{
    // The program's own modules come up in this order: the serial driver
    // with no port open, the link with its loader image, the window state.
    SerialPort serialPort;
    TargetLink targetLink(serialPort);
    WindowState windowState;

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TarvikC167 Debugger"));
    QApplication::setOrganizationDomain(QStringLiteral("tarvik.example.org"));
    QApplication::setDesktopFileName(QStringLiteral("org.example.tarvik.C16xDebugger"));
    QApplication::setWindowIcon(applicationIcon());
    QAccessible::setActive(true);

    QtHost host;
    TForm1 Form1(windowState, targetLink, host);
    Form1.show();
    const int result = QApplication::exec();

    // The way out, in reverse order: the window state releases its texts,
    // then the driver closes a port that is still open.
    windowState.release();
    serialPort.ComClose();
    return result;
}
