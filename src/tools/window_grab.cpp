// Renders the debugger's window into a PNG without a display, so that its
// look can be reviewed: tarvik-window-grab <out.png> [module.mod]
// With a module, it is opened first, as the Open button would.
#include "main_window.h"
#include "qt_host.h"
#include "serial_port.h"
#include "target_link.h"
#include "window_state.h"

#include <QApplication>
#include <QPixmap>

#include <cstdio>
#include <optional>

namespace {

// The Qt host, except that the open dialog answers with a given file and
// messages go to stderr instead of a box.
class GrabHost final : public Host
{
public:
    explicit GrabHost(std::optional<QString> module) : m_module(std::move(module)) {}
    void Sleep(int ms) override { m_qt.Sleep(ms); }
    void ProcessMessages() override { m_qt.ProcessMessages(); }
    void RepaintPending() override { m_qt.RepaintPending(); }
    void ShowMessage(const QString& text) override
    {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    }
    std::optional<QString> ExecuteOpenDialog(OpenDialogSettings&, QWidget*) override
    {
        return std::exchange(m_module, std::nullopt);
    }
    void Terminate() override { m_qt.Terminate(); }
    std::unique_ptr<PollTimer> CreateTimer() override { return m_qt.CreateTimer(); }

private:
    QtHost m_qt;
    std::optional<QString> m_module;
};

} // namespace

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

    GrabHost host(argc > 2 ? std::optional<QString>(QString::fromLocal8Bit(argv[2])) : std::nullopt);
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
