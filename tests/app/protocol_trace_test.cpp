// The protocol trace of a connect and a stop, with the in-process board.
#include "board_com_driver.h"
#include "board_model.h"
#include "main_window.h"
#include "protocol_trace.h"
#include "source_path.h"
#include "target_link.h"
#include "virtual_host.h"
#include "window_state.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace {

using testing::HasSubstr;

TEST(ProtocolTrace, NamesEveryMessageOfAConnectAndAStop)
{
    std::ostringstream out;
    ProtocolTrace trace(out);
    VirtualClock clock;
    VirtualHost host(clock);
    BoardModel board;
    BoardComDriver driver(
        board, [&] { return clock.nowUs(); }, [&](std::int64_t us) { clock.advanceUs(us); });
    TracingComDriver traced(driver, &trace);
    TargetLink link(traced);
    WindowState state;
    TForm1 form(state, link, host);

    host.dialogAnswers.push_back(QString::fromStdString(sourcePath("examples/demo/demo.mod")));
    form.SpeedButton1Click();
    form.SpeedButton6Click();
    board.stopWith('S', clock.nowUs());
    host.runFor(800);
    form.sourceGrid().selectRow(39);
    form.StringGrid1DblClick();
    host.runFor(200);
    form.SpeedButton6Click();

    std::vector<std::string> lines;
    std::istringstream in(out.str());
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_GT(lines.size(), 12u);
    EXPECT_THAT(lines.front(), HasSubstr("open"));
    EXPECT_THAT(lines[1], HasSubstr("PC -> board  00  bootstrap"));
    EXPECT_THAT(lines[2], HasSubstr("board -> PC  D5  bootstrap"));
    EXPECT_THAT(out.str(), HasSubstr("bootstrap image line \":00000001FF\""));
    const auto stop = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("stop report") != std::string::npos;
    });
    ASSERT_LE(stop + 10, lines.end()) << out.str();
    const std::vector<std::string> monitor(stop, stop + 10);
    EXPECT_THAT(monitor,
                testing::ElementsAre(
                    HasSubstr("board -> PC  53 00 E0 00  stop report S (User break) at 00E000"),
                    HasSubstr("PC -> board  50  PSW request"),
                    HasSubstr("board -> PC  50 00 00 00  PSW 0000"),
                    HasSubstr("PC -> board  56 52  register dump request"), HasSubstr("  dump"),
                    HasSubstr("PC -> board  56 4D 00 E0 00  memory dump request 00E000"),
                    HasSubstr("board -> PC  5A A5 A5 A5"),
                    HasSubstr("PC -> board  42 00 E0 00  set breakpoint 00E000"),
                    HasSubstr("board -> PC  42 00 5A A5  saved word 5AA5"), HasSubstr("close")))
        << out.str();
}

TEST(ProtocolTrace, NamesCommandsAndArrivalsOutsideTheMessageSet)
{
    const std::uint8_t clear[] = {'E', 0x00, 0xE0, 0x04, 0xE1, 0xE6};
    EXPECT_EQ(ProtocolTrace::commandMeaning(clear), "clear breakpoint 00E004 word E1E6");
    const std::uint8_t start[] = {'A', 0x01, 0x23, 0x45};
    EXPECT_EQ(ProtocolTrace::commandMeaning(start), "start address 012345");
    const std::uint8_t shortSet[] = {'B', 0x00};
    EXPECT_EQ(ProtocolTrace::commandMeaning(shortSet), "unknown");
    const std::uint8_t unknown[] = {'X', '1', '2', '3'};
    EXPECT_EQ(ProtocolTrace::arrivalMeaning(unknown, 4), "unknown");
    EXPECT_EQ(ProtocolTrace::arrivalMeaning(std::span(unknown).first(1), 4), "part of a report");
    EXPECT_EQ(ProtocolTrace::arrivalMeaning(unknown, 32), "dump, short");
    const std::uint8_t reset[] = {'R', 0, 0, 0};
    EXPECT_EQ(ProtocolTrace::arrivalMeaning(reset, 4), "reset report");
}

} // namespace
