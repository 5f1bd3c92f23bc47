// The breakpoint toggle on the demo's source lines against the in-process
// board, whose memory shows each trap and each word handed back.
#include "connected_window.h"

#include "bytes_matcher.h"
#include "session_probe.h"

namespace {

using BreakpointsTest = ConnectedWindow;
using Bytes = std::vector<std::uint8_t>;

// Rows of the demo's module body: line 39 holds E000 (code A5 5A ...),
// line 40 E004 (E6 E1 ...), line 41 E008; line 44 has no code.
constexpr int kRowE000 = 39;
constexpr int kRowE004 = 40;
constexpr int kRowE008 = 41;

TEST_F(BreakpointsTest, SetAndClearWithTheExactBytesAndTheWordTheBoardSaved)
{
    doubleClickRow(kRowE000);
    EXPECT_EQ(mark(kRowE000), "B");
    EXPECT_EQ(form->panelText(kBreakpointPanel), "S");
    EXPECT_EQ(form->session().breakpoints()[1].Address, 0xE000);
    EXPECT_THAT(takeWrites(), testing::ElementsAre(BytesAre(Bytes{0x42, 0x00, 0xE0, 0x00})));
    EXPECT_EQ(board.memory().wordAt(0xE000), BoardModel::kTrapWord);

    idle(200);
    EXPECT_EQ(form->session().breakpoints()[1].SavedWord, 0x5AA5);
    EXPECT_TRUE(anyWordReported(form->session()));

    doubleClickRow(kRowE000);
    EXPECT_EQ(mark(kRowE000), "");
    EXPECT_EQ(form->panelText(kBreakpointPanel), "D");
    EXPECT_EQ(form->session().breakpoints()[1].Address, 0);
    EXPECT_THAT(takeWrites(),
                testing::ElementsAre(BytesAre(Bytes{0x45, 0x00, 0xE0, 0x00, 0x5A, 0xA5})));
    idle(10);
    EXPECT_EQ(board.memoryByte(0xE000), 0xA5);
    EXPECT_EQ(board.memoryByte(0xE001), 0x5A);
    EXPECT_TRUE(host.messages.isEmpty());
}

TEST_F(BreakpointsTest, TwentyFitTheTwentyFirstIsRefusedAndAFreedEntryIsReusedFirst)
{
    doubleClickRow(kRowE000);
    EXPECT_EQ(form->session().breakpoints()[1].Address, 0xE000);
    idle(200);
    const auto filler = [](std::size_t entry) { return static_cast<std::int32_t>(0xE100 + 2 * entry); };
    for (std::size_t entry = 2; entry <= kBreakpointCount; ++entry)
        form->session().toggleBreakpointAt(filler(entry));
    idle(2000);
    takeWrites();

    doubleClickRow(kRowE004);
    EXPECT_EQ(host.messages, QStringList{"too many breakpoints!"});
    EXPECT_EQ(mark(kRowE004), "");
    EXPECT_TRUE(takeWrites().empty());

    form->session().toggleBreakpointAt(filler(7));
    form->session().toggleBreakpointAt(filler(9));
    doubleClickRow(kRowE004);
    EXPECT_EQ(form->session().breakpoints()[7].Address, 0xE004);
}

TEST_F(BreakpointsTest, RowsSharingAnAddressAreMarkedOneByOneAndClearedTogether)
{
    // Line 44 given the address of line 43: both hold E012.
    form->sourceGrid().setCell(1, 44, "0E012");
    doubleClickRow(44);
    EXPECT_EQ(mark(44), "B");
    EXPECT_EQ(mark(43), "");
    // The last row is never looked at, whatever it holds.
    const int last = form->sourceGrid().RowCount() - 1;
    form->sourceGrid().setCell(1, last, "0E012");
    idle(200);

    // The other row of the address clears the breakpoint and every mark of it.
    doubleClickRow(43);
    EXPECT_EQ(mark(43), "");
    EXPECT_EQ(mark(44), "");
    EXPECT_EQ(mark(last), "");
    EXPECT_EQ(findBreakpoint(form->session().breakpoints(), 0xE012), 0u);
}

TEST_F(BreakpointsTest, ShortSendKeepsEntryMarkAndStatus)
{
    driver.shortenWrite(driver.writeCount() + 1, 2);
    doubleClickRow(kRowE008);
    EXPECT_EQ(host.messages, QStringList{"Problem beim breakpoint"});
    EXPECT_EQ(mark(kRowE008), "B");
    EXPECT_EQ(form->panelText(kBreakpointPanel), "S");
    EXPECT_EQ(form->session().breakpoints()[1].Address, 0xE008);
}

TEST_F(BreakpointsTest, LineWithoutCodeChangesNothing)
{
    doubleClickRow(44);
    EXPECT_TRUE(takeWrites().empty());
    EXPECT_EQ(mark(44), "");
    EXPECT_EQ(form->panelText(kBreakpointPanel), "");
    EXPECT_EQ(freeBreakpointEntry(form->session().breakpoints()), 1u);
}

// The monitor answers in order; each report belongs to the oldest set
// command still waiting, whichever line is selected when it is read.
TEST_F(BreakpointsTest, QuickDoubleClicksEachKeepTheirOwnWord)
{
    doubleClickRow(kRowE000);
    doubleClickRow(kRowE004);
    form->sourceGrid().selectRow(kRowE008);
    idle(400);
    EXPECT_TRUE(host.messages.isEmpty()) << host.messages.join(", ").toStdString();
    EXPECT_EQ(form->session().breakpoints()[1].SavedWord, 0x5AA5);
    EXPECT_EQ(form->session().breakpoints()[2].SavedWord, 0xE1E6);

    takeWrites();
    doubleClickRow(kRowE004);
    doubleClickRow(kRowE000);
    EXPECT_THAT(takeWrites(),
                testing::ElementsAre(BytesAre(Bytes{0x45, 0x00, 0xE0, 0x04, 0xE1, 0xE6}),
                                     BytesAre(Bytes{0x45, 0x00, 0xE0, 0x00, 0x5A, 0xA5})));
    idle(10);
    EXPECT_EQ(board.memory().wordAt(0xE000), 0x5AA5);
    EXPECT_EQ(board.memory().wordAt(0xE004), 0xE1E6);
}

// A second double click while the first one's word is on its way waits its
// turn: the clear goes out with the word, once it came.
TEST_F(BreakpointsTest, ClearBeforeTheReportSendsTheReportedWordWhenItComes)
{
    doubleClickRow(kRowE000);
    doubleClickRow(kRowE000);
    EXPECT_THAT(takeWrites(), testing::ElementsAre(BytesAre(Bytes{0x42, 0x00, 0xE0, 0x00})))
        << "no word yet, so no clear yet";

    idle(200);
    EXPECT_EQ(mark(kRowE000), "");
    EXPECT_EQ(form->panelText(kBreakpointPanel), "D");
    EXPECT_THAT(takeWrites(),
                testing::ElementsAre(BytesAre(Bytes{0x45, 0x00, 0xE0, 0x00, 0x5A, 0xA5})));
    EXPECT_TRUE(host.messages.isEmpty());
    idle(10);
    EXPECT_EQ(board.memory().wordAt(0xE000), 0x5AA5);
    EXPECT_TRUE(board.breakpoints().empty());
}

TEST_F(BreakpointsTest, SetAgainBeforeTheReportKeepsTheBoardsBreakpoint)
{
    doubleClickRow(kRowE000);
    doubleClickRow(kRowE000);
    doubleClickRow(kRowE000);
    idle(400);
    EXPECT_EQ(mark(kRowE000), "B");
    EXPECT_EQ(takeWrites().size(), 3u) << "set, cleared with its word, set again";
    EXPECT_EQ(board.breakpoints(), (std::set<std::uint32_t>{0xE000}));
    EXPECT_EQ(form->session().breakpoints()[1].SavedWord, 0x5AA5);
    doubleClickRow(kRowE000);
    idle(10);
    EXPECT_EQ(board.memory().wordAt(0xE000), 0x5AA5);
}

// A breakpoint whose word never came is taken out with the program's own
// word, the module image's: no trap stays behind.
TEST_F(BreakpointsTest, ALostWordIsHandedBackFromTheImageAndAStrayReportIsRefused)
{
    board.config().faults.noBreakReports = true;
    doubleClickRow(kRowE000);
    idle(2200);
    ASSERT_EQ(host.messages.size(), 1) << "given up after 2 s";
    EXPECT_TRUE(host.messages[0].startsWith("The board did not send the saved word"))
        << host.messages[0].toStdString();
    idle(3100);
    doubleClickRow(kRowE000);
    EXPECT_THAT(takeWrites(),
                testing::ElementsAre(BytesAre(Bytes{0x42, 0x00, 0xE0, 0x00}),
                                     BytesAre(Bytes{0x45, 0x00, 0xE0, 0x00, 0x5A, 0xA5})))
        << "the image's word, A5 5A at E000";
    idle(10);
    EXPECT_EQ(board.memory().wordAt(0xE000), 0x5AA5);
    EXPECT_EQ(host.messages.size(), 1) << "one fault, one message";

    host.messages.clear();
    board.injectGarbage(Bytes{'B', 0, 0x12, 0x34}, clock.nowUs());
    idle(100);
    EXPECT_EQ(host.messages, QStringList{"no breakpoint!"});
}

// Nothing in the byte stream tells a "B" report from part of a dump: a set
// command waits until the reading under way is in, and a reading waits
// until the word of a set command is in.
TEST_F(BreakpointsTest, ReportsAndDumpsNeverMeetOnTheLine)
{
    form->loadRegisters();
    doubleClickRow(kRowE004);
    idle(600);
    EXPECT_THAT(takeWrites(), testing::ElementsAre(BytesAre(Bytes{'V', 'R'}),
                                                   BytesAre(Bytes{'V', 'M', 0x00, 0xE0, 0x00}),
                                                   BytesAre(Bytes{0x42, 0x00, 0xE0, 0x04})));
    EXPECT_EQ(form->session().breakpoints()[1].SavedWord, 0xE1E6);

    doubleClickRow(kRowE000);
    form->loadRegisters();
    idle(600);
    EXPECT_THAT(takeWrites(), testing::ElementsAre(BytesAre(Bytes{0x42, 0x00, 0xE0, 0x00}),
                                                   BytesAre(Bytes{'V', 'R'}),
                                                   BytesAre(Bytes{'V', 'M', 0x00, 0xE0, 0x00})));
    EXPECT_EQ(form->session().breakpoints()[2].SavedWord, 0x5AA5);
    // The program's own bytes where the breakpoints stand, not the traps.
    EXPECT_EQ(form->memoryView->toPlainText().split('\n').value(0), "00E000: A5 5A A5 A5 E6 E1 FF 00");
    EXPECT_TRUE(host.messages.isEmpty()) << host.messages.join(", ").toStdString();
}

} // namespace
