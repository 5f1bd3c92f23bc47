// The protocol trace of a connect and a stop, with the in-process board.
#include "board_com_driver.h"
#include "board_model.h"
#include "debugger_window.h"
#include "protocol_trace.h"
#include "serial_port.h"
#include "source_path.h"
#include "target_link.h"
#include "virtual_host.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QTableView>
#include <QToolButton>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <sstream>
#include <system_error>

namespace {

using testing::HasSubstr;

// The header names the port the window will use: opening a module with its
// listing at start sets the port box to COM1.
TEST(ProtocolTraceHeader, NamesThePortTheOpenAtStartLeaves)
{
    EXPECT_EQ(portAtStart("/dev/ttyS0", ""), "/dev/ttyS0");
    EXPECT_EQ(portAtStart("/dev/ttyS0", sourcePath("examples/demo/demo.mod")), "COM1");
    EXPECT_EQ(portAtStart("/dev/ttyS0", sourcePath("tests/app/fixtures/no_listing.mod")),
              "/dev/ttyS0")
        << "without a listing the open leaves the port box as it is";
}

// Blank lines inside the text are kept as empty strings, while the newline that ends the text adds
// no extra entry. Tests that count lines or index into them rely on both.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The index of the first line from `from` on that holds `text`; fails the
// test when there is none.
std::size_t lineWith(const std::vector<std::string>& lines, const std::string& text,
                     std::size_t from = 0)
{
    // The search includes the line at `from` itself, so a caller that passes its last match can
    // get the same line again.
    for (std::size_t i = from; i < lines.size(); ++i)
        if (lines[i].find(text) != std::string::npos)
            return i;
    // ADD_FAILURE does not stop the test, and the returned size is one past the last line. A
    // caller must check the result before indexing with it.
    ADD_FAILURE() << "no line with \"" << text << "\" from line " << from;
    return lines.size();
}

// The window with the trace on the driver and on the host, as the program
// runs it with --trace, on the in-process board.
struct TracedWindow
{
    // The trace writes into the caller's stream, so the stream has to outlive the window.
    explicit TracedWindow(std::ostream& out) : trace(out) {}

    ProtocolTrace trace;
    VirtualClock clock;
    VirtualHost virtualHost{clock};
    TracingHost host{virtualHost, &trace};
    BoardModel board;
    BoardComDriver driver{board, [this] { return clock.nowUs(); },
                          [this](std::int64_t us) { clock.advanceUs(us); }};
    TracingComDriver traced{driver, &trace};
    TargetLink link{traced};
    DebuggerWindow form{link, host};
};

// The trace's header for the demo, the demo opened and the board connected;
// the demo's module path without ".mod".
std::string openDemoAndConnect(TracedWindow& window)
{
    const std::string module = sourcePath("examples/demo/demo");
    window.trace.header({"tarvik-debugger 9.9", module + ".mod", "COM1", "COM1"});
    window.virtualHost.dialogAnswers.push_back(QString::fromStdString(module + ".mod"));
    window.form.openButton->click();
    window.form.connectButton->click();
    return module;
}

// A short session: the header, then what the person did, what the board
// said and what was shown, in the order it happened.
TEST(ProtocolTrace, RecordsActionsMessagesAndBytesInOrder)
{
    std::ostringstream out;
    TracedWindow window(out);
    const std::string module = openDemoAndConnect(window);
    window.board.stopWith('S', window.clock.nowUs());
    window.virtualHost.runFor(800);
    window.form.sourceGrid().selectRow(39);
    emit window.form.sourceView->doubleClicked(window.form.sourceView->model()->index(38, 0));
    window.virtualHost.runFor(200);
    window.form.connectButton->click();

    const std::vector<std::string> lines = linesOf(out.str());
    ASSERT_GT(lines.size(), 12u) << out.str();
    EXPECT_THAT(lines[0], HasSubstr("=== tarvik-debugger 9.9, trace begun 20"));
    EXPECT_THAT(lines[0], HasSubstr(" UTC"));
    EXPECT_THAT(lines[1], HasSubstr("module: " + module + ".mod"));
    EXPECT_THAT(lines[2], HasSubstr("port:   COM1 = COM1"));

    std::size_t at = lineWith(lines, "action       SpeedButton1Click");
    at = lineWith(
        lines, "action       SpeedButton6Click: connect, port COM1 = COM1, module " + module, at);
    at = lineWith(lines, "message      Reset Target to activate the bootstraploader!", at);
    at = lineWith(lines, "open         COM1", at);
    EXPECT_EQ(at + 1, lineWith(lines, "PC -> board  00  bootstrap", at));
    EXPECT_EQ(at + 2, lineWith(lines, "board -> PC  D5  bootstrap", at));
    at = lineWith(lines, "bootstrap image line \":00000001FF\"", at);

    const std::size_t stop = lineWith(lines, "stop report", at);
    ASSERT_LE(stop + 10, lines.size()) << out.str();
    const std::vector<std::string> monitor(lines.begin() + static_cast<std::ptrdiff_t>(stop),
                                           lines.begin() + static_cast<std::ptrdiff_t>(stop) + 10);
    EXPECT_THAT(monitor,
                testing::ElementsAre(
                    HasSubstr("board -> PC  53 00 E0 00  stop report S (User break) at 00E000"),
                    HasSubstr("PC -> board  50  PSW request"),
                    HasSubstr("board -> PC  50 00 00 00  PSW 0000"),
                    HasSubstr("PC -> board  56 52  register dump request"), HasSubstr("  dump"),
                    HasSubstr("PC -> board  56 4D 00 E0 00  memory dump request 00E000"),
                    HasSubstr("board -> PC  5A A5 A5 A5"),
                    HasSubstr("action       StringGrid1DblClick: row 39, address"),
                    HasSubstr("PC -> board  42 00 E0 00  set breakpoint 00E000"),
                    HasSubstr("board -> PC  42 00 5A A5  saved word 5AA5")))
        << out.str();
    // The breakpoint planted comes out of the program before the line closes.
    at = lineWith(lines, "action       SpeedButton6Click: disconnect", stop);
    EXPECT_EQ(at + 1, lineWith(lines, "PC -> board  45 00 E0 00 5A A5  clear breakpoint", at));
    EXPECT_EQ(at + 2, lineWith(lines, "close", at));
}

// A Load records the memory start it reads from, so that a replay reads
// from there too.
TEST(ProtocolTrace, ALoadTellsItsMemoryStart)
{
    std::ostringstream out;
    TracedWindow window(out);
    openDemoAndConnect(window);
    window.form.memoryStartEdit->setText(QStringLiteral("00F600"));
    window.form.loadButton->click();
    window.virtualHost.runFor(300);
    const std::vector<std::string> lines = linesOf(out.str());
    lineWith(lines, "action       LoadRegsClick: memory start \"00F600\"");
}

// A box with choices is recorded with them and with the choice taken, for a
// replay to take the same.
TEST(ProtocolTrace, RecordsAQuestionAndTheChoiceTaken)
{
    std::ostringstream out;
    TracedWindow window(out);
    window.virtualHost.answers = {1, -1};
    EXPECT_EQ(window.host.Ask(QStringLiteral("Break first?"),
                              {QStringLiteral("Break first"), QStringLiteral("Exit anyway")}),
              1);
    EXPECT_EQ(window.host.Ask(QStringLiteral("Again?"), {QStringLiteral("Yes")}), -1);
    const std::vector<std::string> lines = linesOf(out.str());
    const std::size_t asked =
        lineWith(lines, "question     Break first? [Break first | Exit anyway]");
    EXPECT_EQ(asked + 1, lineWith(lines, "chose        Exit anyway", asked));
    lineWith(lines, "chose        no choice", asked + 2);
}

// A message of several lines keeps them, each under the first; a second run
// of the program adds its own header after the first run's lines.
TEST(ProtocolTrace, KeepsEveryLineOfAMessageAndAppendsRuns)
{
    std::ostringstream out;
    {
        TracedWindow window(out);
        window.trace.header({"tarvik-debugger 9.9", "", "COM3", "/dev/ttyUSB0"});
        window.host.ShowMessage(
            QStringLiteral("Can not open: COM3\nCOM3 means /dev/ttyUSB0.\n\nTo check"));
    }
    {
        TracedWindow window(out);
        window.trace.header({"tarvik-debugger 9.9", "", "COM3", ""});
    }
    const std::vector<std::string> lines = linesOf(out.str());
    ASSERT_EQ(lines.size(), 13u) << out.str();
    EXPECT_THAT(lines[1], HasSubstr("module: none given at start"));
    EXPECT_THAT(lines[2], HasSubstr("port:   COM3 = /dev/ttyUSB0"));
    EXPECT_THAT(lines[4], HasSubstr("message      Can not open: COM3"));
    const std::string indent(27, ' ');
    EXPECT_EQ(lines[5], indent + "COM3 means /dev/ttyUSB0.");
    EXPECT_EQ(lines[6], indent);
    EXPECT_EQ(lines[7], indent + "To check");
    EXPECT_THAT(lines[8], HasSubstr("answered     OK")) << "the box's close, for a replay";
    EXPECT_THAT(lines[9], HasSubstr("=== tarvik-debugger 9.9"));
    EXPECT_THAT(lines[11], HasSubstr("port:   COM3 = no port"));
}

// An open that fails is recorded with the system's reason.
TEST(ProtocolTrace, AFailedOpenSaysWhy)
{
    std::ostringstream out;
    ProtocolTrace trace(out);
    SerialPort port;
    TracingComDriver traced(port, &trace);
    TargetLink link(traced);
    EXPECT_FALSE(link.OpenTarget("/dev/tarvik-no-such-device"));
    EXPECT_THAT(out.str(), HasSubstr("open         /dev/tarvik-no-such-device failed (-3: " +
                                     std::system_category().message(ENOENT) + ")"));
}

// The times read the same on every machine: a point before the decimals,
// also where the locale writes a decimal comma.
TEST(ProtocolTrace, WritesItsTimesWithAPointInEveryLocale)
{
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "C"}) {
        if (std::setlocale(LC_NUMERIC, name) == nullptr)
            continue;
        std::ostringstream out;
        ProtocolTrace trace(out);
        trace.closed();
        const std::string text = out.str();
        EXPECT_THAT(text.substr(0, text.find("  close")),
                    testing::MatchesRegex(" *[0-9]+\\.[0-9]{6}"))
            << name << ": " << text;
    }
    std::setlocale(LC_NUMERIC, before.c_str());
}

TEST(ProtocolTrace, NamesCommandsAndArrivalsOutsideTheMessageSet)
{
    // A letter, three address bytes with the highest first, then the word: 00 E0 04 reads as
    // 00E004 and E1 E6 as E1E6.
    const std::uint8_t clear[] = {'E', 0x00, 0xE0, 0x04, 0xE1, 0xE6};
    EXPECT_EQ(ProtocolTrace::commandMeaning(clear), "clear breakpoint 00E004 word E1E6");
    const std::uint8_t start[] = {'A', 0x01, 0x23, 0x45};
    EXPECT_EQ(ProtocolTrace::commandMeaning(start), "start address 012345");
    // The letter alone does not decide; a known command with too few bytes is unknown.
    const std::uint8_t shortSet[] = {'B', 0x00};
    EXPECT_EQ(ProtocolTrace::commandMeaning(shortSet), "unknown");
    const std::uint8_t unknown[] = {'X', '1', '2', '3'};
    // The second argument is the length expected, 4 for a report and 32 for a dump. The same four
    // bytes are an unknown report against 4 but a short dump against 32, whatever their first
    // letter.
    EXPECT_EQ(ProtocolTrace::arrivalMeaning(unknown, 4), "unknown");
    EXPECT_EQ(ProtocolTrace::arrivalMeaning(std::span(unknown).first(1), 4), "part of a report");
    EXPECT_EQ(ProtocolTrace::arrivalMeaning(unknown, 32), "dump, short");
    const std::uint8_t reset[] = {'R', 0, 0, 0};
    EXPECT_EQ(ProtocolTrace::arrivalMeaning(reset, 4), "reset report");
    const std::uint8_t memory[] = {'V', 'M', 0x00, 0xFD, 0xE0};
    EXPECT_EQ(ProtocolTrace::commandMeaning(memory), "memory dump request 00FDE0");
    // Four of the five bytes leave the address incomplete, so the matching V and M are not enough.
    EXPECT_EQ(ProtocolTrace::commandMeaning(std::span(memory).first(4)), "unknown");
    // Letters are matched by case.
    const std::uint8_t lowerCase[] = {'s'};
    EXPECT_EQ(ProtocolTrace::commandMeaning(lowerCase), "unknown");
}

} // namespace
