// The register grid and the memory memo: Load, the area tabs, the memory
// start box and the two dumps as the poller hands them over.
#include "connected_window.h"

#include "bytes_matcher.h"
#include "hex_text.h"

#include <QTabBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

namespace {

using RegisterViewTest = ConnectedWindow;
using Bytes = std::vector<std::uint8_t>;

// A reading of `bytes` from `address` as the session holds it, with nothing
// seen before it.
Reading readingOf(const Bytes& bytes, std::int32_t address = 0)
{
    // Value-initialised, so the whole dump starts at zero before the copy.
    Dump dump{};
    // Copies exactly 32 bytes whatever the size of the vector, so a caller must pass at least 32;
    // a shorter one would be read past its end.
    std::copy(bytes.begin(), bytes.begin() + 32, dump.begin());
    Reading reading;
    reading.dump = dump;
    reading.address = address;
    return reading;
}

// Each byte is the first value plus its own offset, so a wrong position shows up in the text: from
// 0x20, offset 9 holds 29. The cast wraps values past FF round to 00.
Bytes countingDump(std::uint8_t first)
{
    Bytes bytes(32);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(first + i);
    return bytes;
}

QStringList memoLines(const DebuggerWindow& form)
{
    return form.memoryView->toPlainText().split('\n');
}

// Whether the memo shows the character `from` of a line as changed: red and
// bold, so that it reads without telling colours apart.
bool shownChanged(const DebuggerWindow& form, int line, int from)
{
    // A line number past the end gives an invalid block without fragments, so the answer is then
    // false.
    const QTextBlock block = form.memoryView->document()->findBlockByNumber(line);
    // A fragment is a run of characters with one format. Its position counts from the start of the
    // document, so the block's position is taken off before it is compared with the column.
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (fragment.position() - block.position() <= from &&
            from < fragment.position() - block.position() + fragment.length())
            return fragment.charFormat().foreground().color() == Qt::red &&
                   fragment.charFormat().fontWeight() >= QFont::Bold;
    }
    return false;
}

// Register i takes bytes 2i and 2i+1 of the dump: R7 is 0E 0F, R8 opens the second row with 10 11,
// and R15 is bytes 30 and 31.
TEST_F(RegisterViewTest, RegisterDumpFillsTwoRowsHighByteFirst)
{
    Bytes dump = countingDump(0);
    dump[0] = 0x12;
    dump[1] = 0x34;
    dump[30] = 0xAB;
    dump[31] = 0xCD;
    form->presenter().drawRegisters(readingOf(dump));
    EXPECT_EQ(form->registerGrid->item(0, 0)->text(), "1234");
    EXPECT_EQ(form->registerGrid->item(0, 7)->text(), "0E0F");
    EXPECT_EQ(form->registerGrid->item(1, 0)->text(), "1011");
    EXPECT_EQ(form->registerGrid->item(1, 7)->text(), "ABCD") << "R15";
    EXPECT_EQ(form->registerGrid->horizontalHeaderItem(0)->text(), "R0/8");
}

// The dump carries each word high byte first, but the memo lists bytes by rising address, so every
// pair is swapped: 12 34 shows as 34 12, and offsets 8 and 9 (28 29) as 29 28.
TEST_F(RegisterViewTest, MemoryDumpShowsFourLinesInMemoryOrder)
{
    Bytes dump = countingDump(0x20);
    const Bytes first = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
    std::copy(first.begin(), first.end(), dump.begin());
    form->presenter().drawMemory(readingOf(dump, 0xE000), 0);
    EXPECT_EQ(memoLines(*form),
              (QStringList{"00E000: 34 12 78 56 BC 9A F0 DE", "00E008: 29 28 2B 2A 2D 2C 2F 2E",
                           "00E010: 31 30 33 32 35 34 37 36", "00E018: 39 38 3B 3A 3D 3C 3F 3E"}));

    // The labels are those of the address asked for, whatever the box holds.
    form->memoryStartEdit->setText("F000");
    // FFFFFFF8 is -8 as a signed 32-bit address. The first line's label shows 000000 for it, and
    // the third, 16 bytes further on, 000008.
    form->presenter().drawMemory(readingOf(dump, HexToInt("FFFFFFF8")), 0);
    EXPECT_EQ(memoLines(*form).value(0).left(7), "000000:");
    EXPECT_EQ(memoLines(*form).value(2).left(7), "000008:");
    // An address of more than six digits widens the label instead of losing its leading digit.
    form->presenter().drawMemory(readingOf(dump, 0x1E00000), 0);
    EXPECT_EQ(memoLines(*form).value(1), "1E00008: 29 28 2B 2A 2D 2C 2F 2E");
    EXPECT_EQ(memoLines(*form).size(), 4);
    // The memo has been redrawn several times by now; an undo step kept for each would pile up
    // over a long session.
    EXPECT_EQ(form->memoryView->document()->availableUndoSteps(), 0) << "no history to grow";
}

TEST_F(RegisterViewTest, ReadingAfterAStopShowsTheBoardsRegistersAndMemory)
{
    // The program runs a while, so R1 holds its running light's pattern.
    form->run();
    idle(300);
    form->breakProgram();
    idle(800);
    ASSERT_EQ(form->stopReasonLabel->text(), "User break");
    // The expected text is four upper-case hex digits padded with zeros; register 8 is row 1,
    // column 0.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(form->registerGrid->item(i / 8, i % 8)->text(),
                  QStringLiteral("%1")
                      .arg(board.registers()[static_cast<std::size_t>(i)], 4, 16, QLatin1Char('0'))
                      .toUpper())
            << "R" << i;
    // Guards the loop above: a board and a grid both left at zero would agree there too.
    EXPECT_NE(form->registerGrid->item(0, 1)->text(), "0000") << "R1, the demo's pattern";
    EXPECT_EQ(memoLines(*form).value(0), "00E000: A5 5A A5 A5 E6 E1 FF 00");
    EXPECT_EQ(memoLines(*form).value(1), "00E008: E0 00 F6 F0 C0 FF F6 F0");
}

TEST_F(RegisterViewTest, EachTabShowsItsAreaAndAsksForAFreshReadingWhenStopped)
{
    // A complete reading first, its requests then discarded, so that the writes checked below come
    // from the tab change alone.
    form->loadRegisters();
    idle(800);
    takeWrites();

    form->memoryAreaTabs->setCurrentIndex(1);
    EXPECT_EQ(form->memoryStartEdit->text(), "00E7E0");
    EXPECT_TRUE(form->session().sequenceUnderWay());
    idle(800);
    // One reading is two requests, registers before memory, and the memory request carries its
    // address in three bytes, high byte first.
    EXPECT_THAT(takeWrites(), testing::ElementsAre(BytesAre(Bytes{'V', 'R'}),
                                                   BytesAre(Bytes{'V', 'M', 0x00, 0xE7, 0xE0})));
    EXPECT_EQ(memoLines(*form).value(0).left(7), "00E7E0:");

    // Typed text is the area's address; switching away and back shows it.
    form->memoryStartEdit->setText("e000");
    EXPECT_EQ(form->session().picture().memoryStarts()[1], 0xE000);
    EXPECT_TRUE(takeWrites().empty()) << "typing asks for nothing";
    form->memoryAreaTabs->setCurrentIndex(3);
    EXPECT_EQ(form->memoryStartEdit->text(), "00FE00");
    form->memoryAreaTabs->setCurrentIndex(1);
    EXPECT_EQ(form->memoryStartEdit->text(), "00E000");
}

TEST_F(RegisterViewTest, TabWhileRunningOrUnconnectedAsksForNothing)
{
    form->run();
    takeWrites();
    form->memoryAreaTabs->setCurrentIndex(2);
    EXPECT_EQ(form->memoryStartEdit->text(), "00FDE0");
    EXPECT_TRUE(takeWrites().empty());
    EXPECT_FALSE(form->session().sequenceUnderWay());

    form->toggleConnection(); // disconnect; Load keeps its state
    // With the button forced on, its state can't be what holds the requests back below; the absent
    // connection has to.
    form->loadButton->setEnabled(true);
    form->memoryAreaTabs->setCurrentIndex(3);
    EXPECT_EQ(form->memoryStartEdit->text(), "00FE00");
    form->loadRegisters();
    EXPECT_TRUE(takeWrites().empty());
    EXPECT_FALSE(form->session().sequenceUnderWay());
    EXPECT_FALSE(form->runButton->isEnabled()) << "no board: run stays off";
    EXPECT_FALSE(form->stepButton->isEnabled());
    EXPECT_FALSE(form->sourceView->isEnabled());
}

TEST_F(RegisterViewTest, LoadDuringAReadingWaitsForItAndAnEditMeanwhileKeepsTheLabels)
{
    // Two writes past this count are the register and the memory request. The wait ends there, so
    // the edit falls after the address was sent and before its dump is shown.
    const int before = driver.writeCount();
    form->loadRegisters();
    // The register dump came, and 50 ms later the memory request went out.
    for (int ms = 0; ms < 300 && driver.writeCount() < before + 2; ++ms)
        idle(1);
    ASSERT_TRUE(form->session().sequenceUnderWay());
    form->memoryStartEdit->setText("F000");
    idle(200);
    EXPECT_EQ(memoLines(*form).value(0), "00E000: A5 5A A5 A5 E6 E1 FF 00")
        << "the bytes under the address they came from";
    takeWrites();

    // The second Load lets the first one's reading in before it asks.
    form->loadRegisters();
    form->loadRegisters();
    EXPECT_TRUE(form->session().sequenceUnderWay());
    EXPECT_EQ(takeWrites(), (std::vector<Bytes>{{'V', 'R'}}));
    idle(600);
    // The first reading already asks for F000, because the box was edited before it began. The
    // second Load then runs its own full pair of requests.
    EXPECT_EQ(takeWrites(), (std::vector<Bytes>{{'V', 'M', 0x00, 0xF0, 0x00},
                                                {'V', 'R'},
                                                {'V', 'M', 0x00, 0xF0, 0x00}}));
    EXPECT_TRUE(host.messages.isEmpty());
}

// Return in the memory-start box loads as the Load button does, and like it
// only while the target is stopped.
TEST_F(RegisterViewTest, ReturnInMemoryStartLoads)
{
    form->memoryStartEdit->setText("F000");
    QTest::keyClick(form->memoryStartEdit, Qt::Key_Return);
    EXPECT_THAT(takeWrites(), testing::ElementsAre(BytesAre(Bytes{'V', 'R'})));
    idle(300);
    // The memory request was not among the writes right after the key; it goes out only once the
    // register dump has come.
    EXPECT_THAT(takeWrites(), testing::ElementsAre(BytesAre(Bytes{'V', 'M', 0x00, 0xF0, 0x00})));

    form->run();
    takeWrites();
    QTest::keyClick(form->memoryStartEdit, Qt::Key_Return);
    EXPECT_TRUE(takeWrites().empty()) << "running: Load is off, and so is Return";
}

TEST_F(RegisterViewTest, ChangedValuesShowRedAndBoldFromTheSecondDumpOn)
{
    form->loadRegisters();
    idle(800);
    // Eight characters of label, "00E000: ", then three for each byte: byte 7 starts at column 8 +
    // 3 * 7 = 29.
    for (int column = 0; column < 8; ++column)
        EXPECT_FALSE(shownChanged(*form, 0, 8 + 3 * column)) << "first dump: nothing red";
    EXPECT_NE(form->registerGrid->item(0, 0)->foreground().color(), QColor(Qt::red));
    EXPECT_FALSE(form->registerGrid->item(0, 0)->font().bold());

    // The high byte of MOV DP2,#00FFh: the program still runs.
    board.setMemoryByte(0xE007, 0x77);
    // Running and breaking again brings the second reading, which is compared with the first one.
    form->run();
    idle(300);
    form->breakProgram();
    idle(800);
    EXPECT_EQ(memoLines(*form).value(0), "00E000: A5 5A A5 A5 E6 E1 FF 77");
    EXPECT_TRUE(shownChanged(*form, 0, 8 + 3 * 7)) << "the byte at E007";
    // E006 shares a word with the changed byte but kept its FF, so marking goes by byte and not by
    // word.
    EXPECT_FALSE(shownChanged(*form, 0, 8 + 3 * 6));
    EXPECT_EQ(form->registerGrid->item(0, 1)->foreground().color(), QColor(Qt::red))
        << "R1, the demo's pattern";
    EXPECT_TRUE(form->registerGrid->item(0, 1)->font().bold()) << "R1";
    EXPECT_NE(form->registerGrid->item(0, 0)->foreground().color(), QColor(Qt::red))
        << "R0 stays 0";
    // Bold and red must go together for every register, changed or not.
    for (int i = 0; i < 16; ++i) {
        const QTableWidgetItem* item = form->registerGrid->item(i / 8, i % 8);
        EXPECT_EQ(item->font().bold(), item->foreground().color() == QColor(Qt::red)) << "R" << i;
    }
}

} // namespace
