// The panels of the program's data in the window, on the virtual clock
// against the in-process board: the dumps the open panels ask for (shared
// and after the stop's reading), the watches following the demo's
// variables, the call stack in Delay, the breakpoints switched off and on.
#include "connected_window.h"

#include "breakpoints_panel.h"
#include "bytes_matcher.h"
#include "call_stack_panel.h"
#include "data_panels.h"
#include "memory_panel.h"
#include "program_image.h"
#include "watches_panel.h"

#include <QAction>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The address goes out as three bytes, highest first: 0xFE12 gives 'V', 'M', 00, FE, 12. Bits
// above the 24th are dropped by the casts.
Bytes dumpCommand(std::uint32_t address)
{
    return {'V', 'M', static_cast<std::uint8_t>(address >> 16),
            static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address)};
}

// The tests here follow one pattern: act on the window, settle(), then compare what the panels
// show with the memory of the board. Without settle() in between, a panel may still show what it
// had read before.
class DataPanelsTest : public ConnectedWindow
{
protected:
    DataPanels& panels() { return form->dataPanels(); }
    // Triggering the action toggles the panel, so it must be closed beforehand; a second call
    // would close it again and fail the assertion. The assertion leaves only this helper, and the
    // test itself goes on.
    void open(QDockWidget& panel)
    {
        panel.toggleViewAction()->trigger();
        ASSERT_FALSE(panel.isHidden());
    }
    // Lets the window run until the program stands and nothing is awaited.
    void settle()
    {
        // At most 500 turns of 10 ms. The state is looked at before each wait, so a window that
        // has already settled returns at once.
        for (int ms = 0; ms < 5000; ms += 10) {
            const SessionState state = form->session().state();
            // Stopped alone is not enough: a sequence of commands may still be under way, or a
            // step may be between two of its runs. Returning then would let a test look at
            // half-read panels.
            if ((state == SessionState::Stopped || state == SessionState::Loaded) &&
                !form->session().sequenceUnderWay() && !form->session().stepping())
                return;
            idle(10);
        }
        // This failure does not end the test, so the checks that follow still run and show how far
        // the session got.
        ADD_FAILURE() << "the session did not settle";
    }
    // Finds a watch by the exact text of its first column and gives nullptr if there is none. Of
    // several with the same name the first is taken.
    QTreeWidgetItem* watch(const char* name)
    {
        const auto found =
            panels().watches().view()->findItems(QString::fromLatin1(name), Qt::MatchExactly);
        return found.isEmpty() ? nullptr : found.front();
    }
    // A missing watch gives a text that no value equals, so the comparison fails with a readable
    // message instead of using a null pointer.
    QString watchValue(const char* name)
    {
        QTreeWidgetItem* item = watch(name);
        return item ? item->text(WatchesPanel::kValue) : QString("no watch");
    }
    // A value counts as marked only when it is both red and bold. A missing watch gives false, the
    // same as an unmarked one.
    bool watchChanged(const char* name)
    {
        QTreeWidgetItem* item = watch(name);
        return item && item->foreground(WatchesPanel::kValue).color() == Qt::red &&
               item->font(WatchesPanel::kValue).bold();
    }
    // The board's code is the module's image but for exactly `on`, where
    // the breakpoint's trap word stands.
    void expectImagePlus(const std::set<std::uint32_t>& on)
    {
        // The addresses in `on` must be even, since each byte is looked up by the address of its
        // word. With E018 in the set, the board must hold 9B at E018 and 10 at E019, the trap word
        // 109B with its low byte first; all other bytes must equal the image. byteAt is
        // dereferenced unchecked because each address comes from the image's own ranges.
        const ProgramImage& image = form->programImage();
        for (const ProgramImage::Range& range : image.ranges())
            for (std::uint32_t a = range.begin; a < range.end; ++a) {
                const std::uint32_t word = a & ~1u;
                const std::uint8_t trap = (a & 1u) ? 0x10 : 0x9B;
                const std::uint8_t expected = on.count(word) ? trap : *image.byteAt(a);
                ASSERT_EQ(board.memoryByte(a), expected) << std::hex << a;
            }
        // The loop sees only addresses inside the image, so the board's own list is compared too:
        // it also shows a breakpoint planted outside the ranges.
        EXPECT_EQ(board.breakpoints(), on);
    }
};

TEST_F(DataPanelsTest, TheOpenPanelsDumpsAreSharedAndReadAfterTheStopsReadingInOrder)
{
    open(panels().watches());
    open(panels().memory());
    open(panels().callStack());
    settle();
    // Drops the dumps that opening the panels caused, so that only the traffic of the step is
    // compared below.
    takeWrites();

    form->stepOver();
    settle();
    const std::vector<Bytes> writes = takeWrites();
    // What the step itself sends comes before the register read and is not compared. From 'V' 'R'
    // on, the order must match exactly.
    const auto registers = std::find(writes.begin(), writes.end(), Bytes{'V', 'R'});
    ASSERT_NE(registers, writes.end());
    // The stop's own reading, then SP from the CPU registers and the stack
    // from there (at its top here: one dump), then Counter and Pattern,
    // which share the first of the memory window's eight dumps.
    std::vector<Bytes> expected{{'V', 'R'},
                                dumpCommand(0xE000),
                                dumpCommand(0xFE00),
                                dumpCommand(board.memory().wordAt(0xFE12))};
    // From F600 to F6E0 in steps of 32 bytes, which is 256 bytes in all. Counter at F600 and
    // Pattern at F602 both lie in the first of them, so the watches add no dump of their own.
    for (std::uint32_t at = 0xF600; at < 0xF700; at += 32)
        expected.push_back(dumpCommand(at));
    EXPECT_EQ(std::vector<Bytes>(registers, writes.end()), expected);
    // The plan counts the shared dump once, and the reads for the call stack are not among these
    // starts.
    EXPECT_EQ(panels().plannedStarts().size(), 8u);
    EXPECT_TRUE(host.messages.isEmpty()) << host.messages.join(" | ").toStdString();
}

TEST_F(DataPanelsTest, F10ThroughTheLoopTheWatchesFollowCounterAndPattern)
{
    open(panels().watches());
    settle();
    ASSERT_NE(watch("Counter"), nullptr);
    EXPECT_EQ(watch("Counter")->text(WatchesPanel::kType), "CARDINAL");
    EXPECT_EQ(watch("Pattern")->text(WatchesPanel::kAddress), "00F602");
    // Remembers whether the mark was seen at all. Without it the loop would also pass if Pattern
    // stood still for all twelve steps.
    bool patternChanged = false;
    for (int step = 0; step < 12; ++step) {
        // The word as it was before the step. Afterwards the mark must be there exactly when the
        // board's word differs from it.
        const std::uint16_t pattern = board.memory().wordAt(0xF602);
        form->stepOver();
        settle();
        EXPECT_EQ(watchValue("Counter"), QString::number(board.memory().wordAt(0xF600)));
        EXPECT_EQ(watchValue("Pattern"), QString::number(board.memory().wordAt(0xF602)));
        // Four digits, filled with zeros and in capitals: a value of 0xA0 must read "00A0".
        EXPECT_EQ(watch("Pattern")->text(WatchesPanel::kHex),
                  QStringLiteral("%1")
                      .arg(board.memory().wordAt(0xF602), 4, 16, QLatin1Char('0'))
                      .toUpper());
        EXPECT_EQ(watchChanged("Pattern"), board.memory().wordAt(0xF602) != pattern)
            << "step " << step;
        patternChanged = patternChanged || watchChanged("Pattern");
    }
    EXPECT_TRUE(patternChanged) << "the light moved on";
    EXPECT_TRUE(host.messages.isEmpty()) << host.messages.join(" | ").toStdString();
}

TEST_F(DataPanelsTest, AWatchOfAnAddressAndOneRemoved)
{
    open(panels().watches());
    settle();
    WatchesPanel& watches = panels().watches();
    // The watches that came with the module stand first, so their number is also the index of the
    // first watch added by hand.
    const int module = static_cast<int>(watches.watches().size());
    // Both spellings are taken, with and without the leading zero and the h. The list shows the
    // address as "0E000h", the name by which it is looked up below.
    EXPECT_TRUE(watches.addWatch("E000", WatchSize::Long));
    EXPECT_TRUE(watches.addWatch("0E003h", WatchSize::Byte));
    settle();
    // DISWDT's bytes A5 5A A5 A5, the low word at the lower address.
    EXPECT_EQ(watchValue("0E000h"), QString::number(0xA5A55AA5u));
    // The words are 5AA5 at E000 and A5A5 at E002, and the higher one forms the upper half:
    // A5A55AA5.
    EXPECT_EQ(watch("0E000h")->text(WatchesPanel::kHex), "A5A55AA5");
    EXPECT_EQ(watch("0E003h")->text(WatchesPanel::kHex), "A5");
    // An unknown name is refused with false and one message, and adds no watch, as the count at
    // the end confirms.
    EXPECT_FALSE(watches.addWatch("Nowhere", WatchSize::Word));
    EXPECT_EQ(host.messages.size(), 1);
    // Removes the watch of E000, the first one added by hand. The one of E003 moves up, leaving
    // one more than the module brought.
    watches.removeWatch(module);
    EXPECT_EQ(watch("0E000h"), nullptr);
    EXPECT_EQ(static_cast<int>(watches.watches().size()), module + 1);
}

TEST_F(DataPanelsTest, InDelayTheCallStackNamesTheBodyThatCalledIt)
{
    // The double click sets the breakpoint that the run is to stop at. It must be settled before
    // the run starts.
    doubleClickRow(22); // Delay's first line, E032
    settle();
    form->run();
    settle();
    ASSERT_EQ(form->ipEdit->text(), "E032");
    open(panels().callStack());
    settle();
    const CallStack& stack = panels().callStack().callStack();
    // The innermost frame comes first: frame 0 is where the program stands, frame 1 is its caller.
    ASSERT_EQ(stack.frames.size(), 2u);
    EXPECT_EQ(stack.frames[0].procedure, "Delay");
    EXPECT_EQ(stack.frames[0].line, 22);
    EXPECT_EQ(stack.frames[1].procedure, "main");
    EXPECT_EQ(stack.frames[1].address, 0xE020u) << "after CALLR Delay";
    EXPECT_EQ(stack.frames[1].line, 46);
    // The stack word that holds the return address E020. The address column shows where the caller
    // goes on, the stack column where that was found.
    EXPECT_EQ(stack.frames[1].stackAddress, 0xFBFEu);
    EXPECT_EQ(stack.end, CallStack::End::StackTop);
    QTableWidget& table = *panels().callStack().table();
    EXPECT_EQ(table.item(1, CallStackPanel::kProcedure)->text(), "main");
    EXPECT_EQ(table.item(1, CallStackPanel::kAddress)->text(), "00E020");
    EXPECT_EQ(table.item(1, CallStackPanel::kStack)->text(), "FBFE");
    EXPECT_TRUE(form->findChild<QLabel*>("CallStackNote")->text().contains("read from the stack"));

    emit table.cellDoubleClicked(1, 0);
    EXPECT_EQ(selectedRow(), 46);
}

TEST_F(DataPanelsTest, ABreakpointSwitchedOffHandsItsWordBackAndOnPlantsItAgain)
{
    doubleClickRow(45); // E018
    doubleClickRow(30); // E03C
    open(panels().breakpoints());
    settle();
    QTableWidget& table = *panels().breakpoints().table();
    ASSERT_EQ(table.rowCount(), 2);
    // E018 comes first although its line number is the larger one, so the table is not sorted by
    // line.
    EXPECT_EQ(table.item(0, BreakpointsPanel::kLine)->text(), "45");
    EXPECT_EQ(table.item(0, BreakpointsPanel::kAddress)->text(), "00E018");
    EXPECT_EQ(table.item(0, BreakpointsPanel::kName)->text(), "loop");
    EXPECT_EQ(table.item(1, BreakpointsPanel::kName)->text(), "NextPattern");
    EXPECT_EQ(table.item(0, BreakpointsPanel::kSource)->text(), "NextPattern;");
    expectImagePlus({0xE018, 0xE03C});

    // Clearing the check box is all the user does. The board must get the original word back at
    // E018 while the trap at E03C stays.
    table.item(0, BreakpointsPanel::kOn)->setCheckState(Qt::Unchecked);
    settle();
    expectImagePlus({0xE03C});
    EXPECT_EQ(mark(45), QString::fromUtf8("\u25CB")) << "off, still listed";
    EXPECT_EQ(table.rowCount(), 2);
    EXPECT_EQ(table.item(0, BreakpointsPanel::kOn)->text(), "off");

    table.item(0, BreakpointsPanel::kOn)->setCheckState(Qt::Checked);
    settle();
    expectImagePlus({0xE018, 0xE03C});
    EXPECT_EQ(mark(45), "B");

    // A step's own breakpoints are not listed while it runs.
    form->stepOver();
    // Stops waiting in the middle of the step, once its run has been sent, because a settled
    // session would no longer have the step's own breakpoints.
    idleUntilRunSent();
    EXPECT_EQ(table.rowCount(), 2);
    settle();

    emit table.cellDoubleClicked(1, 0);
    EXPECT_EQ(selectedRow(), 30);
    // The delete button works on the current row, here the one of E03C, so only E018 is left.
    table.setCurrentCell(1, 0);
    form->findChild<QPushButton*>("DeleteBreakpointButton")->click();
    settle();
    expectImagePlus({0xE018});
    EXPECT_EQ(table.rowCount(), 1);
    form->findChild<QPushButton*>("DeleteAllBreakpointsButton")->click();
    settle();
    // With an empty set every byte of the image must be back on the board, and the board must list
    // no breakpoint.
    expectImagePlus({});
    EXPECT_EQ(table.rowCount(), 0);
    EXPECT_EQ(mark(45), "");
    EXPECT_TRUE(host.messages.isEmpty()) << host.messages.join(" | ").toStdString();
}

TEST_F(DataPanelsTest, TheMemoryWindowFromANamePagedFollowingSpWithTheProgramsOwnBytes)
{
    MemoryPanel& memory = panels().memory();
    open(memory);
    settle();
    EXPECT_TRUE(memory.showFrom("Pattern"));
    // The window starts at the very address of the name, not rounded down to the start of a
    // 32-byte dump.
    EXPECT_EQ(memory.start(), 0xF602u);
    EXPECT_EQ(form->findChild<QLabel*>("MemoryAddressName")->text(), "Pattern");
    settle();
    takeWrites();
    memory.pageDown();
    EXPECT_EQ(memory.start(), 0xF702u);
    settle();
    // The window's dumps are read at once: F700 to F800.
    const std::vector<Bytes> writes = takeWrites();
    // One page is 256 bytes, F702 to F801. Since dumps start at multiples of 32, eight of them
    // reach only to F7FF and a ninth is needed for the last two bytes.
    EXPECT_EQ(writes.size(), 9u);
    EXPECT_THAT(writes, testing::Contains(BytesAre(dumpCommand(0xF800))));
    EXPECT_EQ(memory.table()->verticalHeaderItem(0)->text(), "00F702");

    // A breakpoint's trap is never shown as the program's.
    doubleClickRow(45); // E018: BB 11, CALLR NextPattern
    settle();
    memory.showFrom("E010");
    settle();
    // The row starts at E010, so column 8 is E018. The board holds the trap's 9B 10 there, but the
    // window must show the program's BB 11.
    EXPECT_EQ(memory.table()->item(0, 8)->text(), "BB");
    EXPECT_EQ(memory.table()->item(0, 9)->text(), "11");
    // The underline marks the bytes under a breakpoint. Column 7 is E017, just before it, and
    // stays plain.
    EXPECT_TRUE(memory.table()->item(0, 8)->font().underline());
    EXPECT_FALSE(memory.table()->item(0, 7)->font().underline());
    memory.setFormat(MemoryCellFormat::Words);
    // Cell 4 holds the word at E010 + 2 * 4 = E018. Its low byte BB comes first in memory, so it
    // reads 11BB.
    EXPECT_EQ(memory.table()->item(0, 4)->text(), "11BB");

    memory.follow(1); // SP
    settle();
    EXPECT_EQ(memory.start(), board.memory().wordAt(0xFE12));
    EXPECT_FALSE(memory.table()->item(0, 0)->text().contains("?"));
    EXPECT_TRUE(host.messages.isEmpty()) << host.messages.join(" | ").toStdString();
    // The refused name comes last because it leaves a message, and the check before it needs the
    // list to be empty.
    EXPECT_FALSE(memory.showFrom("Nowhere"));
    EXPECT_EQ(host.messages.size(), 1);
}

struct PanelDumps
{
    const char* panel;
    std::vector<std::int32_t> starts;
    // Greater than zero if the panel needs the stack read. These dumps are counted apart from the
    // starts because their address depends on SP and is not known in advance.
    std::size_t stackDumps;
};

class EachPanelsDumps : public DataPanelsTest, public testing::WithParamInterface<PanelDumps>
{
};

// Each panel alone: what it asks to be read at every stop, and that it is
// read at once when it opens while the program stands.
TEST_P(EachPanelsDumps, AreAskedForWhenItOpensAndReadAtOnce)
{
    const PanelDumps& c = GetParam();
    // The panel is looked up by its object name, which also serves as the name of the test case.
    auto* panel = form->findChild<QDockWidget*>(QString::fromLatin1(c.panel));
    ASSERT_NE(panel, nullptr);
    settle();
    takeWrites();
    open(*panel);
    // The plan is there as soon as the panel is open, before any answer has arrived.
    EXPECT_EQ(panels().plannedStarts(), c.starts);
    EXPECT_EQ(panels().plannedStackDumps(), c.stackDumps);
    settle();
    std::vector<Bytes> expected;
    // SP lies at FE12, inside the dump from FE00, so that one must come first. SP stands at the
    // stack's top here, so one dump from there is enough, whatever number is planned.
    if (c.stackDumps > 0)
        expected = {dumpCommand(0xFE00), dumpCommand(board.memory().wordAt(0xFE12))};
    for (const std::int32_t start : c.starts)
        expected.push_back(dumpCommand(static_cast<std::uint32_t>(start)));
    EXPECT_EQ(takeWrites(), expected);

    // Closed, it asks for nothing more.
    panel->toggleViewAction()->trigger();
    EXPECT_TRUE(panels().plannedStarts().empty());
    EXPECT_EQ(panels().plannedStackDumps(), 0u);
    EXPECT_TRUE(takeWrites().empty());
}

// The watches need one dump for F600 and F602 together, the memory window eight of 32 bytes. The
// breakpoints panel asks for none, so opening it must send nothing.
INSTANTIATE_TEST_SUITE_P(
    Panels, EachPanelsDumps,
    testing::Values(PanelDumps{"WatchesPanel", {0xF600}, 0},
                    PanelDumps{"MemoryPanel",
                               {0xF600, 0xF620, 0xF640, 0xF660, 0xF680, 0xF6A0, 0xF6C0, 0xF6E0},
                               0},
                    PanelDumps{"CallStackPanel", {}, CallStackPanel::kStackDumps},
                    PanelDumps{"BreakpointsPanel", {}, 0}),
    [](const testing::TestParamInfo<PanelDumps>& param) { return std::string(param.param.panel); });

// The demo with a listing that ends before its symbol table.
class WithoutSymbolTable : public DataPanelsTest
{
protected:
    // Does not call the inherited SetUp: it opens the shortened module and connects by itself.
    void SetUp() override
    {
        namespace fs = std::filesystem;
        const fs::path demo = fs::path(sourcePath("examples/demo/demo.mod")).parent_path();
        // The process id in the folder's name keeps test processes running side by side out of
        // each other's files.
        folder =
            fs::temp_directory_path() / ("data_panels_no_symbols_" + std::to_string(::getpid()));
        fs::create_directories(folder);
        for (const char* name : {"demo.mod", "demo.hex", "stage2.bin"})
            fs::copy_file(demo / name, folder / name, fs::copy_options::overwrite_existing);
        std::ifstream listing(demo / "demo.lst");
        std::stringstream text;
        text << listing.rdbuf();
        const std::string whole = text.str();
        // The temporary stream is closed at the end of the statement, so the listing is completely
        // written before the module is opened. If the heading were not found, the whole listing
        // would be written.
        std::ofstream(folder / "demo.lst") << whole.substr(0, whole.find("Symboltabelle"));
        // The answer must be queued before openModule, which asks for the file.
        host.dialogAnswers.push_back(QString::fromStdString((folder / "demo.mod").string()));
        form->openModule();
        form->toggleConnection();
        ASSERT_EQ(board.phase(), BoardPhase::Monitor);
        // Messages and traffic from opening and connecting are cleared, so that a test sees only
        // its own.
        host.messages.clear();
        driver.clearWireLog();
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::filesystem::path folder;
};

TEST_F(WithoutSymbolTable, ThePanelsSaySoAndKeepWorking)
{
    for (QDockWidget* panel :
         std::initializer_list<QDockWidget*>{&panels().watches(), &panels().memory(),
                                             &panels().callStack(), &panels().breakpoints()})
        open(*panel);
    doubleClickRow(22);
    settle();
    form->run();
    settle();
    ASSERT_EQ(form->ipEdit->text(), "E032");
    EXPECT_TRUE(form->findChild<QLabel*>("WatchesNote")->text().contains("no symbol table"));
    // Without symbols the module brings no watches, so the one added next by its address is item
    // 0.
    EXPECT_EQ(panels().watches().view()->topLevelItemCount(), 0);
    EXPECT_TRUE(panels().watches().addWatch("F600", WatchSize::Word));
    settle();
    EXPECT_EQ(panels().watches().view()->topLevelItem(0)->text(WatchesPanel::kValue),
              QString::number(board.memory().wordAt(0xF600)));

    // The calls are still found, by line and address, without names.
    const CallStack& stack = panels().callStack().callStack();
    ASSERT_EQ(stack.frames.size(), 2u);
    EXPECT_EQ(stack.frames[1].line, 46);
    EXPECT_EQ(panels().callStack().table()->item(1, CallStackPanel::kProcedure)->text(), "?");

    EXPECT_TRUE(panels().memory().showFrom("FBF0"));
    settle();
    // Cell 14 of the row from FBF0 is FBFE. It holds the low byte of the return address E020,
    // which is 20.
    EXPECT_EQ(panels().memory().table()->item(0, 14)->text(), "20") << "the return E020 at FBFE";
    EXPECT_EQ(panels().breakpoints().table()->rowCount(), 1);
    EXPECT_TRUE(host.messages.isEmpty()) << host.messages.join(" | ").toStdString();
}

} // namespace
