// A module given on the command line: the first open dialog answers with it,
// so clicking Open at start opens it as the button does; later dialogs and
// everything else go to the wrapped host.
#include "open_at_start_host.h"

#include "debugger_window.h"
#include "protocol_trace.h"
#include "serial_port.h"
#include "source_grid.h"
#include "system_text.h"
#include "target_link.h"
#include "virtual_clock.h"
#include "virtual_host.h"

#include <QComboBox>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>

namespace {

// TARVIK_SOURCE_DIR in the environment wins over the compiled-in default, so a built test can use
// another source tree. A variable that is set but empty still counts as set.
QString demoModule()
{
    const char* root = std::getenv("TARVIK_SOURCE_DIR");
    return QString::fromStdString(std::string(root ? root : TARVIK_SOURCE_DIR_DEFAULT) +
                                  "/examples/demo/demo.mod");
}

// The window as main() builds it, on the virtual host wrapped by the
// decorator.
struct StartWindow
{
    explicit StartWindow(std::optional<QString> module) : startHost(host, std::move(module)) {}

    VirtualClock clock;
    VirtualHost host{clock};
    SerialPort driver;
    TargetLink link{driver};
    OpenAtStartHost startHost;
    DebuggerWindow form{link, startHost};
};

TEST(OpenAtStartHost, AnswersTheFirstDialogOnceThenAsksTheWrappedHost)
{
    VirtualClock clock;
    VirtualHost inner(clock);
    OpenAtStartHost host(inner, QStringLiteral("/home/ann/blink.mod"));
    OpenDialogSettings dialog;
    EXPECT_TRUE(host.hasModule());
    EXPECT_EQ(host.ExecuteOpenDialog(dialog, nullptr), QStringLiteral("/home/ann/blink.mod"));
    EXPECT_EQ(dialog.FileName, QStringLiteral("/home/ann/blink.mod"))
        << "the dialog starts from it next time, as from a chosen file";
    EXPECT_FALSE(host.hasModule());

    inner.dialogAnswers.push_back(QStringLiteral("/home/ann/other.mod"));
    EXPECT_EQ(host.ExecuteOpenDialog(dialog, nullptr), QStringLiteral("/home/ann/other.mod"));
    // The wrapped host saw the settings as they came in, so the name stored by the first answer
    // was passed on to it.
    EXPECT_EQ(inner.lastDialog.FileName, QStringLiteral("/home/ann/blink.mod"));
    // The one queued answer is used up; with an empty queue the virtual host returns no file.
    EXPECT_EQ(host.ExecuteOpenDialog(dialog, nullptr), std::nullopt) << "cancelled";
}

TEST(OpenAtStartHost, WithoutAModuleEveryDialogIsTheWrappedHosts)
{
    VirtualClock clock;
    VirtualHost inner(clock);
    OpenAtStartHost host(inner, std::nullopt);
    OpenDialogSettings dialog;
    EXPECT_FALSE(host.hasModule());
    EXPECT_EQ(host.ExecuteOpenDialog(dialog, nullptr), std::nullopt);
    // Reading the filter back from the wrapped host shows that the call reached it.
    EXPECT_EQ(inner.lastDialog.Filter, QStringLiteral("*.mod|*.mod"));
}

TEST(OpenAtStartHost, ClickingOpenOpensTheModuleAsTheButtonDoes)
{
    StartWindow window(demoModule());
    window.form.openButton->click();
    EXPECT_TRUE(window.host.messages.isEmpty()) << window.host.messages.join('\n').toStdString();
    const SourceGrid& grid = window.form.sourceGrid();
    EXPECT_EQ(QString::fromStdString(grid.cell(2, 0)) + QStringLiteral(".mod"), demoModule());
    EXPECT_EQ(window.form.moduleStart().label, " main");
    EXPECT_EQ(window.form.moduleStart().addressText, "0E000");
    EXPECT_TRUE(window.form.connectButton->isEnabled()) << "ready to connect";
    EXPECT_EQ(window.form.portBox->currentText(), QStringLiteral("COM1"));

    // The next click is the person's: a cancelled dialog changes nothing.
    window.form.openButton->click();
    EXPECT_EQ(QString::fromStdString(grid.cell(2, 0)) + QStringLiteral(".mod"), demoModule());
}

TEST(OpenAtStartHost, ModuleThatCannotBeReadIsToldInABox)
{
    StartWindow window(QStringLiteral("/nonexistent/blink.mod"));
    window.form.openButton->click();
    EXPECT_EQ(window.host.messages,
              QStringList{"Cannot read /nonexistent/blink.mod: " + systemText(ENOENT)});
    EXPECT_FALSE(window.form.connectButton->isEnabled());
}

// main() wraps the host twice (the module given at start, the trace): a
// question asked through the outer one reaches the person, and the button
// pressed comes back.
TEST(HostWrappers, PassAQuestionOnAndItsAnswerBack)
{
    VirtualClock clock;
    VirtualHost inner(clock);
    OpenAtStartHost startHost(inner, std::nullopt);
    std::ostringstream out;
    ProtocolTrace trace(out);
    TracingHost host(startHost, &trace);
    inner.answers = {1, 0};
    EXPECT_EQ(host.Ask(QStringLiteral("Go on?"), {QStringLiteral("Yes"), QStringLiteral("No")}), 1);
    EXPECT_EQ(startHost.Ask(QStringLiteral("Stop?"), {QStringLiteral("Stop")}), 0);
    EXPECT_EQ(host.Ask(QStringLiteral("Again?"), {QStringLiteral("Yes")}), -1)
        << "closed without a choice";
    EXPECT_EQ(inner.questions,
              (QStringList{"Go on? [Yes | No]", "Stop? [Stop]", "Again? [Yes]"}));
}

} // namespace
