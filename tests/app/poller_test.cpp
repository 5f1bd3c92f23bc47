// The poller on the virtual clock against the in-process board: reports and
// dumps as they arrive, short and split arrivals, and a line that goes away.
#include "connected_window.h"

#include "bytes_matcher.h"
#include "row_name.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>

#include <ostream>

namespace {

using PollerTest = ConnectedWindow;
using Bytes = std::vector<std::uint8_t>;

struct StopCase
{
    const char* name;
    Bytes report;
    QString ip;
    int row;
    QString reason;
    bool asksForPsw;
};

void PrintTo(const StopCase& row, std::ostream* out)
{
    *out << row.name;
}

class StopReports : public ConnectedWindow, public testing::WithParamInterface<StopCase>
{
};

// Rows of the demo: its procedures (lines 22 to 36, from E032) come before
// the module body (lines 39 to 50, from E000); an IP in the body shows the
// body's line all the same (E004 is line 40). Line 23 holds E036 and line
// 25 E03A; E038 lies in the code of line 23.
TEST_P(StopReports, ShowReasonIpAndLine)
{
    const StopCase& c = GetParam();
    board.injectGarbage(c.report, clock.nowUs());
    idle(100);

    EXPECT_EQ(form->ipEdit->text(), c.ip);
    EXPECT_EQ(selectedRow(), c.row);
    EXPECT_EQ(form->stopReasonLabel->text(), c.reason);
    EXPECT_EQ(takeWrites(), c.asksForPsw ? std::vector<Bytes>{{'P'}} : std::vector<Bytes>{});
    EXPECT_TRUE(host.messages.isEmpty()) << host.messages.join(", ").toStdString();
    EXPECT_TRUE(form->pollTimer->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    Poller, StopReports,
    testing::Values(
        StopCase{"InvalidIndex", {'A', 0, 0xE0, 0x04}, "E004", 40, "Invalid index", false},
        StopCase{"StackOverflow", {'C', 0, 0xE0, 0x36}, "E036", 23, "Stack overflow", true},
        StopCase{"Breakpoint", {'I', 0, 0xE0, 0x60}, "E060", 36, "Breakpoint", true},
        StopCase{
            "ArithmeticOverflow", {'M', 0, 0xE0, 0x04}, "E004", 40, "Arithmetic overflow", true},
        StopCase{"Nmi", {'N', 0, 0xE0, 0x38}, "E038", 23, "NMI", false},
        StopCase{"UserBreak", {'S', 0, 0xE0, 0x3C}, "E03C", 30, "User break", true},
        StopCase{"AddressZeroLeavesTheIpEmpty", {'S', 0, 0, 0}, "", 1, "User break", true}),
    RowName());

// A stop that asks for the PSW is shown whole four ticks later: reason and
// line, PSW and level, registers, memory. The window never sleeps through
// the pause before the memory request: it takes clicks and paints.
TEST_F(PollerTest, AStopIsShownWholeInFourTicks)
{
    host.sleeps = 0;
    board.stopWith('S', clock.nowUs());
    idle(800);
    EXPECT_EQ(host.sleeps, 0);

    EXPECT_THAT(takeWrites(), testing::ElementsAre(BytesAre(Bytes{'P'}), BytesAre(Bytes{'V', 'R'}),
                                                   BytesAre(Bytes{'V', 'M', 0x00, 0xE0, 0x00})));
    EXPECT_EQ(form->stopReasonLabel->text(), "User break");
    EXPECT_EQ(form->ipEdit->text(), "E000");
    EXPECT_EQ(selectedRow(), 39);
    // The board's CPU has not run: its PSW and registers are all clear.
    EXPECT_EQ(form->pswEdit->text(), "- - - - - - - - - ");
    EXPECT_EQ(form->interruptLevelEdit->text(), "0");
    EXPECT_EQ(form->registerGrid->item(0, 0)->text(), "0000");
    // The demo's first code bytes, in memory order, as its listing shows them.
    EXPECT_EQ(form->memoryView->toPlainText().split('\n').value(0), "00E000: A5 5A A5 A5 E6 E1 FF 00");
    EXPECT_FALSE(form->session().sequenceUnderWay() || form->session().sequenceUnderWay());
    EXPECT_TRUE(form->loadButton->isEnabled());
    EXPECT_TRUE(host.messages.isEmpty());
}

TEST_F(PollerTest, PswReportShowsFlagsAndLevelThenAsksForRegisters)
{
    board.injectGarbage(Bytes{'P', 0x77, 0x54, 0x0A}, clock.nowUs());
    idle(100);
    EXPECT_EQ(form->pswEdit->text(), "- H - - - Z - C - ");
    EXPECT_EQ(form->pswEdit->text().size(), 18);
    EXPECT_EQ(form->interruptLevelEdit->text(), "5");
    EXPECT_EQ(takeWrites(), (std::vector<Bytes>{{'V', 'R'}}));
    EXPECT_TRUE(form->session().sequenceUnderWay());
    EXPECT_EQ(form->session().state(), SessionState::Stopped);
    idle(400);
    EXPECT_TRUE(form->resetButton->isEnabled()) << "the stopped state, its reading in";
}

// The rest of a report in pieces still short once its time on the line has
// passed is read 50 ms later, by a tick of its own: the window does not
// sleep meanwhile.
TEST_F(PollerTest, ReportInTwoPiecesIsActedOnWhole)
{
    board.config().faults.splitReports = true;
    board.config().faults.splitDelayUs = 30'000;
    idleUntilJustAfterTick();
    idle(90);
    host.sleeps = 0;
    board.stopWith('I', clock.nowUs());
    // The stop's report alone comes in pieces.
    board.config().faults.splitReports = false;
    idle(100);
    EXPECT_EQ(host.sleeps, 0);
    EXPECT_EQ(host.messages, QStringList{"weniger als 4 Zeichen"});
    EXPECT_EQ(form->stopReasonLabel->text(), "Breakpoint");
    EXPECT_EQ(form->ipEdit->text(), "E000");
    const std::vector<Bytes> writes = takeWrites();
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.front(), (Bytes{'P'})) << "the stop's PSW request first";
}

TEST_F(PollerTest, LoneByteIsDroppedWithTwoMessages)
{
    board.injectGarbage(Bytes{'I'}, clock.nowUs());
    idle(200); // the next tick reads the byte; 50 ms later the rest is looked for
    EXPECT_EQ(host.messages, (QStringList{"weniger als 4 Zeichen", "Problem"}));
    EXPECT_EQ(form->stopReasonLabel->text(), "?");
    EXPECT_TRUE(form->pollTimer->isEnabled());
}

// A dump is read whole or not at all: its pieces are waited for, a report
// among them is part of it, and one that stays short is given up.
TEST_F(PollerTest, ShortDumpAndAReportInPlaceOfADumpAreNeverReadAsReports)
{
    board.shortenNextDump();
    form->loadRegisters();
    idle(100);
    EXPECT_TRUE(host.messages.isEmpty()) << "the rest may still come";
    EXPECT_TRUE(form->session().sequenceUnderWay());

    board.injectGarbage(Bytes{'S', 0, 0xE0, 0x04}, clock.nowUs());
    idle(150);
    EXPECT_TRUE(form->session().sequenceUnderWay());
    EXPECT_EQ(form->stopReasonLabel->text(), "?") << "not read as a report";
    idle(2000);
    ASSERT_EQ(host.messages.size(), 1);
    EXPECT_TRUE(host.messages[0].contains("Weniger als 32 Bytes")) << host.messages[0].toStdString();
    EXPECT_TRUE(form->session().outOfStep()) << "the reading is given up, the line out of step";
    EXPECT_EQ(form->stopReasonLabel->text(), "?");
}

TEST_F(PollerTest, UnknownReportShowsItsFirstThreeBytes)
{
    board.injectGarbage(Bytes{'X', '1', '2', '3'}, clock.nowUs());
    idle(100);
    ASSERT_EQ(host.messages.size(), 1) << "one message for the four bytes";
    EXPECT_TRUE(host.messages[0].startsWith("Got: X12 (4 bytes")) << host.messages[0].toStdString();
}

TEST_F(PollerTest, ResetReportIsAnsweredWithTheStartAddress)
{
    form->session().setIp(0xE012);
    board.injectGarbage(Bytes{'R', 1, 2, 3}, clock.nowUs());
    idle(100);
    EXPECT_EQ(form->ipEdit->text(), "0E000") << "the listing's text, unchanged";
    EXPECT_EQ(form->stopReasonLabel->text(), "Reset");
    EXPECT_EQ(selectedRow(), 39);
    EXPECT_EQ(takeWrites(), (std::vector<Bytes>{{'A', 0x00, 0xE0, 0x00}}));

    form->moduleStart().addressText.clear();
    form->session().setStartAddress(0);
    board.injectGarbage(Bytes{'R', 0, 0, 0}, clock.nowUs());
    idle(200);
    EXPECT_EQ(form->ipEdit->text(), "");
    EXPECT_EQ(takeWrites(), (std::vector<Bytes>{{'A', 0, 0, 0}}));
}

TEST_F(PollerTest, QuietTicksEndAtOnceAndBusyOnesPause)
{
    int ticks = 0;
    const std::function<void()> tick = form->pollTimer->onTimer;
    form->pollTimer->onTimer = [&] {
        ++ticks;
        tick();
    };
    // Each quiet tick reads for 5 ms and starts the next interval at once.
    idle(1000);
    EXPECT_GE(ticks, 9);

    // Reports one after the other: 50 ms more between ticks.
    ticks = 0;
    for (int i = 0; i < 12; ++i)
        board.injectGarbage(Bytes{'N', 0, 0xE0, 0x04}, clock.nowUs());
    idle(1000);
    EXPECT_LE(ticks, 7);
    EXPECT_GE(ticks, 6);
}

TEST_F(PollerTest, LineThatGoesAwayIsReportedOnceAndTheWindowDisconnects)
{
    board.hangUp();
    idle(100);
    EXPECT_EQ(host.messages, QStringList{"The connection on COM1 was lost."});
    EXPECT_EQ(form->connectButton->toolTip(), "connect to target");
    EXPECT_EQ(form->panelText(kConnectionPanel), "not connected");
    EXPECT_FALSE(form->pollTimer->isEnabled());
    EXPECT_FALSE(link.TargetOpen);
    EXPECT_FALSE(driver.isOpen());
    EXPECT_FALSE(form->runButton->isEnabled());

    idle(5000);
    EXPECT_EQ(host.messages.size(), 1) << "no tick runs on a dead line";

    // The board is back: a connect works again.
    host.messages.clear();
    form->toggleConnection();
    EXPECT_TRUE(form->pollTimer->isEnabled());
    EXPECT_EQ(board.phase(), BoardPhase::Monitor);
}

} // namespace
