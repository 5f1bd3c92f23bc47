#include "board_com_driver.h"
#include "board_model.h"
#include "board_window.h"
#include "debugger_window.h"
#include "system_text.h"
#include "target_link.h"
#include "virtual_host.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>

#include "row_name.h"
#include <gmock/gmock.h>

#include <gtest/gtest.h>

#include <ostream>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

const QString kResetPrompt = QStringLiteral("Reset Target to activate the bootstraploader!");

// An Intel HEX data record of `data` at `address`, with its checksum.
std::string dataRecord(std::uint16_t address, const Bytes& data)
{
    static const char digits[] = "0123456789ABCDEF";
    Bytes record = {static_cast<std::uint8_t>(data.size()), static_cast<std::uint8_t>(address >> 8),
                    static_cast<std::uint8_t>(address & 0xFF), 0x00};
    record.insert(record.end(), data.begin(), data.end());
    std::uint8_t sum = 0;
    for (const std::uint8_t byte : record)
        sum = static_cast<std::uint8_t>(sum + byte);
    record.push_back(static_cast<std::uint8_t>(0x100 - sum));
    std::string text = ":";
    for (const std::uint8_t byte : record) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

const std::string kEndRecord = ":00000001FF";

Bytes stage2Of(std::size_t size)
{
    Bytes bytes(size, 0x5A);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i);
    if (size >= 2)
        bytes[size - 2] = bytes[size - 1] = 0xB7;
    return bytes;
}

Bytes bytesOf(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// The window on the virtual clock, talking to the in-process board through
// the real target link. Files are made in a temporary folder; the module
// path in the title cell names "prog" there.
class ConnectionTest : public testing::Test, protected BoardWindow
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        modulePath = dir.filePath(QStringLiteral("prog")).toStdString();
        form->sourceGrid().setCell(2, 0, modulePath);
        form->connectButton->setEnabled(true);
        form->portBox->setEditText(QStringLiteral("COM1"));
    }

    void writeFile(const QString& name, const Bytes& bytes)
    {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    }
    void writeImage(const std::vector<std::string>& lines, const char* lineEnd = "\n")
    {
        std::string text;
        for (const std::string& line : lines)
            text += line + lineEnd;
        writeFile(QStringLiteral("prog.hex"), bytesOf(text));
    }
    // A loader of `stage2Size` bytes and a two-line image that the board
    // takes whole.
    void writeGoodFiles(std::size_t stage2Size = 100)
    {
        writeFile(QStringLiteral("stage2.bin"), stage2Of(stage2Size));
        imageLines = {dataRecord(0xE000, {0xE6, 0xF0, 0x60, 0xFA, 0xCB, 0x00}), kEndRecord};
        writeImage(imageLines);
    }

    // A tiny stage 2 and an image of `records` data records of `fill`.
    void writeLongImage(std::uint16_t records, std::uint8_t fill)
    {
        writeFile(QStringLiteral("stage2.bin"), stage2Of(2));
        std::vector<std::string> lines;
        for (std::uint16_t i = 0; i < records; ++i)
            lines.push_back(
                dataRecord(static_cast<std::uint16_t>(0xE000 + 16 * i), Bytes(16, fill)));
        lines.push_back(kEndRecord);
        writeImage(lines);
    }

    QString panel2() const { return form->panelText(kConnectionPanel); }
    QString hint() const { return form->connectButton->toolTip(); }
    // Writes after the zero byte, the loader and stage 2's blocks.
    std::vector<Bytes> writes() const { return driver.writes(); }

    void expectNotConnected()
    {
        EXPECT_EQ(hint(), "connect to target");
        EXPECT_FALSE(link.TargetOpen);
        EXPECT_FALSE(driver.isOpen());
        EXPECT_FALSE(form->pollTimer->isEnabled());
        EXPECT_FALSE(form->sourceView->isEnabled());
    }

    QTemporaryDir dir;
    std::string modulePath;
    std::vector<std::string> imageLines;
};

TEST_F(ConnectionTest, WholeConnectOnTheWireByteForByte)
{
    writeGoodFiles(100);
    // A leftover mark that a connect must clear.
    form->sourceGrid().setCell(0, 4, "B");

    form->connectButton->click();

    EXPECT_EQ(host.messages, QStringList{kResetPrompt});
    const Bytes stage2 = stage2Of(100);
    const Bytes loader(link.LoaderImage.bytes().begin(), link.LoaderImage.bytes().end());
    const std::vector<Bytes> expected = {
        {0x00},
        loader,
        Bytes(stage2.begin(), stage2.begin() + 80),
        Bytes(stage2.begin() + 80, stage2.end()),
        bytesOf(imageLines[0]),
        bytesOf(kEndRecord),
    };
    EXPECT_EQ(writes(), expected);
    EXPECT_EQ(driver.bytesRead(), (Bytes{0xD5, 0x01}));
    EXPECT_EQ(panel2(), "CPU: D5. 1, 2 (01), A");

    // The port: 38400 8N1, a read time-out of n + 1 ms, a write time-out of n + 1 ms.
    ASSERT_EQ(driver.opens().size(), 1u);
    EXPECT_EQ(driver.opens()[0].baudRate, 38400u);
    EXPECT_EQ(driver.opens()[0].dataBits, 8);
    ASSERT_EQ(driver.timeoutsSet().size(), 1u);
    EXPECT_EQ(driver.timeoutsSet()[0].readMultiplier, 1u);
    EXPECT_EQ(driver.timeoutsSet()[0].readConstant, 1u);

    // The board took it all and its monitor runs with the image in memory.
    EXPECT_EQ(board.phase(), BoardPhase::Monitor);
    EXPECT_EQ(board.stage2Bytes(), stage2);
    EXPECT_EQ(board.memoryByte(0xE000), 0xE6);
    EXPECT_EQ(board.memoryByte(0xE005), 0x00);

    // The running state.
    EXPECT_EQ(hint(), "disconnect target");
    EXPECT_TRUE(form->pollTimer->isEnabled());
    EXPECT_TRUE(form->runButton->isEnabled());
    EXPECT_TRUE(form->stepButton->isEnabled());
    EXPECT_FALSE(form->breakButton->isEnabled());
    EXPECT_FALSE(form->resetButton->isEnabled());
    EXPECT_TRUE(form->sourceView->isEnabled());
    EXPECT_EQ(form->sourceGrid().cell(0, 4), "");
    EXPECT_EQ(form->session().breakpoints()[3].Address, 0);
    EXPECT_FALSE(form->session().sequenceUnderWay() || form->session().stepping());
    EXPECT_EQ(form->session().steps().stopAddress(), 0);
    EXPECT_EQ(form->session().steps().liftedRow(), 0);
    EXPECT_FALSE(form->findChild<QProgressBar*>(QStringLiteral("DownloadProgress"))->isVisible());
}

TEST_F(ConnectionTest, PausesHappenWhereTheBoardNeedsThem)
{
    writeGoodFiles(100);
    form->connectButton->click();

    // Write and read times in the order they happened.
    std::vector<std::int64_t> writeTimes;
    std::vector<std::int64_t> readTimes;
    for (const auto& record : driver.wireLog())
        (record.direction == BoardComDriver::Direction::ToBoard ? writeTimes : readTimes)
            .push_back(record.timeUs);
    ASSERT_EQ(writeTimes.size(), 6u);
    ASSERT_EQ(readTimes.size(), 2u);
    EXPECT_GE(readTimes[0] - writeTimes[0], 10'000) << "10 ms after the zero byte";
    EXPECT_GE(readTimes[1] - writeTimes[3], 200'000) << "200 ms before the acknowledge";
    EXPECT_GE(writeTimes[5] - writeTimes[4], 1'000) << "1 ms after each image line";
    EXPECT_GE(clock.nowUs() - writeTimes[5], 1'000);
}

TEST_F(ConnectionTest, AnAbsentAcknowledgeIsNoFailure)
{
    writeGoodFiles();
    board.config().acknowledgeByte.reset();
    form->connectButton->click();
    EXPECT_EQ(panel2(), "CPU: D5. 1, 2 , A");
    EXPECT_TRUE(form->pollTimer->isEnabled());
}

// A connect that stops part way: which write falls short or what the board
// leaves out, what panel 2 shows then, and what the message must say.
struct StopCase
{
    const char* name;
    int shortWrite;        // the write that falls short (0: none)
    std::size_t keepBytes; // what of it goes out
    bool noIdentification;
    std::uint16_t imageRecords; // 0: the two-line image and 100 bytes of stage 2
    const char* panel2;
    std::vector<std::string> messageParts;
    friend void PrintTo(const StopCase& row, std::ostream* out) { *out << row.name; }
};

class ConnectionStopTest : public ConnectionTest, public testing::WithParamInterface<StopCase>
{
};

// The message names the step and the port and what to check; the port is
// closed and free, the window is not connected with panel 2 still showing
// how far the connect got, and the next connect to a healthy board works.
TEST_P(ConnectionStopTest, StopsPartWayTellsWhyAndIsUndone)
{
    const StopCase& c = GetParam();
    if (c.imageRecords != 0)
        writeLongImage(c.imageRecords, 0x44); // writes: 1 zero, 2 loader, 3 stage 2, 4... image
    else
        writeGoodFiles(100); // writes: 1 zero, 2 loader, 3 and 4 stage 2, 5 and 6 image
    if (c.shortWrite)
        driver.shortenWrite(c.shortWrite, c.keepBytes);
    board.config().faults.noIdentification = c.noIdentification;

    form->connectButton->click();

    EXPECT_EQ(driver.writeCount(), c.shortWrite ? c.shortWrite : 1)
        << "nothing sent after the stop";
    EXPECT_EQ(panel2(), QString::fromLatin1(c.panel2));
    ASSERT_EQ(host.messages.size(), 2)
        << host.messages.join(QStringLiteral("\n---\n")).toStdString();
    EXPECT_EQ(host.messages[0], kResetPrompt);
    const std::string message = host.messages[1].toStdString();
    for (const std::string& part : c.messageParts)
        EXPECT_THAT(message, testing::HasSubstr(part));
    EXPECT_THAT(message, testing::HasSubstr("bootstrap mode and was reset while the prompt"));
    EXPECT_THAT(message, testing::HasSubstr("tarvik-debugger --check-port COM1"));
    expectNotConnected();
    EXPECT_EQ(driver.closeCount(), 1);
    EXPECT_FALSE(form->runButton->isEnabled());
    EXPECT_FALSE(form->stepButton->isEnabled());

    // The port is free: another open takes it.
    ASSERT_TRUE(link.OpenTarget("COM1"));
    link.CloseTarget();

    // The fault gone, the next click connects again from the start.
    if (c.shortWrite)
        driver.shortenWrite(c.shortWrite, std::numeric_limits<std::size_t>::max());
    board.config().faults.noIdentification = false;
    host.messages.clear();
    form->connectButton->click();
    EXPECT_EQ(host.messages, QStringList{kResetPrompt});
    EXPECT_EQ(panel2(), "CPU: D5. 1, 2 (01), A");
    EXPECT_EQ(hint(), "disconnect target");
    EXPECT_TRUE(form->pollTimer->isEnabled());
    EXPECT_EQ(board.phase(), BoardPhase::Monitor);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ConnectionStopTest,
    testing::Values(
        StopCase{"ZeroByteNotSent",
                 1,
                 0,
                 false,
                 0,
                 "connected",
                 {"The connect stopped: the bootstrap zero byte did not go out on COM1."}},
        StopCase{"NoIdentificationByte",
                 0,
                 0,
                 true,
                 0,
                 "CPU: ",
                 {"the board did not answer the bootstrap zero byte on COM1 with its "
                  "identification byte"}},
        StopCase{"LoaderNotSentWhole",
                 2,
                 31,
                 false,
                 0,
                 "CPU: D5",
                 {"the first-stage loader did not go out whole on COM1 (31 of 32 bytes)"}},
        StopCase{"Stage2BlockNotSentWhole",
                 4,
                 3,
                 false,
                 0,
                 "CPU: D5. 1",
                 {"block 2 of ", "stage2.bin did not go out whole on COM1 (3 of 20 bytes)"}},
        StopCase{"ImageLineNotSentWhole",
                 6,
                 4,
                 false,
                 0,
                 "CPU: D5. 1, 2 (01)",
                 {"Problem mit Anwendung\n", "line 2 of ",
                  "prog.hex did not go out whole on COM1 (4 of 11 characters)"}},
        StopCase{"BoardStopsReadingMidImage",
                 15,
                 0,
                 false,
                 40,
                 "CPU: D5. 1, 2 (01)",
                 {"Problem mit Anwendung\n", "line 12 of ",
                  "prog.hex did not go out whole on COM1 (0 of 43 characters)"}}),
    RowName());

// The board's side hangs up while the image goes out: the message says the
// line went away, and the window is not connected.
TEST_F(ConnectionTest, ALineThatGoesAwayMidImageIsSaid)
{
    writeLongImage(300, 0x55);
    host.onRepaint = [&] {
        if (host.repaints == 3)
            board.hangUp();
    };

    form->connectButton->click();

    ASSERT_EQ(host.messages.size(), 2);
    const std::string message = host.messages[1].toStdString();
    EXPECT_THAT(message, testing::StartsWith("Problem mit Anwendung\nThe connect stopped: line "));
    EXPECT_THAT(message, testing::HasSubstr("The line went away"));
    EXPECT_THAT(message, testing::Not(testing::HasSubstr("stopped reading")));
    expectNotConnected();
    EXPECT_EQ(panel2(), "CPU: D5. 1, 2 (01)");
}

TEST_F(ConnectionTest, MissingFilesAreNamedLoaderFirst)
{
    form->connectButton->click();
    EXPECT_EQ(host.messages,
              QStringList{QStringLiteral("File not found: ") + dir.filePath("stage2.bin")});

    writeFile(QStringLiteral("stage2.bin"), stage2Of(10));
    form->connectButton->click();
    EXPECT_EQ(host.messages.last(), QStringLiteral("File not found: ") + dir.filePath("prog.hex"));

    EXPECT_TRUE(driver.opens().empty());
    EXPECT_EQ(panel2(), "");
    expectNotConnected();
}

// "Can not open: " and the name first, then the device and why, and the
// port check to run.
TEST_F(ConnectionTest, APortThatDoesNotOpenIsNamedWithTheReason)
{
    writeGoodFiles();
    driver.options().openResult = -3;
    form->portBox->setEditText(QStringLiteral("/dev/ttyUSB97"));
    form->connectButton->click();
    ASSERT_EQ(host.messages.size(), 2);
    EXPECT_EQ(host.messages[0], kResetPrompt);
    const std::string message = host.messages[1].toStdString();
    EXPECT_THAT(message, testing::StartsWith("Can not open: /dev/ttyUSB97\n"));
    EXPECT_THAT(message,
                testing::HasSubstr("/dev/ttyUSB97 does not exist. Is the adapter plugged in?"));
    EXPECT_THAT(message, testing::HasSubstr("tarvik-debugger --check-port /dev/ttyUSB97"));
    EXPECT_EQ(panel2(), "");
    expectNotConnected();
    EXPECT_EQ(driver.writeCount(), 0);

    // A name that selects no port says so.
    host.messages.clear();
    form->portBox->setEditText(QStringLiteral("COM10"));
    form->connectButton->click();
    ASSERT_EQ(host.messages.size(), 2);
    EXPECT_EQ(host.messages[1], QStringLiteral("Can not open: COM10\n\"COM10\" names no port: give "
                                               "COM1 to COM9, 1 to 9, or a device path beginning "
                                               "with /."));
}

struct BlockCase
{
    const char* name;
    std::size_t stage2Size;
    std::vector<std::size_t> blockSizes;
    friend void PrintTo(const BlockCase& row, std::ostream* out) { *out << row.name; }
};

class ConnectionBlockTest : public ConnectionTest, public testing::WithParamInterface<BlockCase>
{
};

TEST_P(ConnectionBlockTest, Stage2GoesOutInBlocksOfAtMost80)
{
    writeGoodFiles(GetParam().stage2Size);
    form->connectButton->click();
    const std::vector<Bytes> all = writes();
    const std::size_t blocks = GetParam().blockSizes.size();
    ASSERT_EQ(all.size(), 2 + blocks + imageLines.size());
    std::vector<std::size_t> sizes;
    for (std::size_t i = 2; i < 2 + blocks; ++i)
        sizes.push_back(all[i].size());
    EXPECT_EQ(sizes, GetParam().blockSizes);
    EXPECT_EQ(board.stage2Bytes(), stage2Of(GetParam().stage2Size));
    EXPECT_TRUE(panel2().endsWith(", A"));
}

INSTANTIATE_TEST_SUITE_P(Sizes, ConnectionBlockTest,
                         testing::Values(BlockCase{"TwoBytes", 2, {2}},
                                         BlockCase{"OneFullBlock", 80, {80}},
                                         BlockCase{"OneByteMore", 81, {80, 1}},
                                         BlockCase{"TwoFullBlocks", 160, {80, 80}}),
                         RowName());

TEST_F(ConnectionTest, AnEmptyImageLineIsAnEmptyWrite)
{
    writeFile(QStringLiteral("stage2.bin"), stage2Of(2));
    writeImage({dataRecord(0xE000, {0x01, 0x02}), "", kEndRecord}, "\r\n");
    form->connectButton->click();
    const std::vector<Bytes> all = writes();
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(all[3], bytesOf(dataRecord(0xE000, {0x01, 0x02})));
    EXPECT_EQ(all[4], Bytes{});
    EXPECT_EQ(all[5], bytesOf(kEndRecord));
    EXPECT_EQ(panel2(), "CPU: D5. 1, 2 (01), A");
}

struct RefusedCase
{
    const char* name;
    Bytes stage2;
    std::string image;
    const char* message; // %1: the folder
    friend void PrintTo(const RefusedCase& row, std::ostream* out) { *out << row.name; }
};

class ConnectionRefusedTest : public ConnectionTest, public testing::WithParamInterface<RefusedCase>
{
};

TEST_P(ConnectionRefusedTest, RefusesBeforeThePromptAndSendsNothing)
{
    writeFile(QStringLiteral("stage2.bin"), GetParam().stage2);
    writeFile(QStringLiteral("prog.hex"), bytesOf(GetParam().image));
    form->connectButton->click();
    EXPECT_EQ(host.messages, QStringList{QString::fromLatin1(GetParam().message).arg(dir.path())});
    EXPECT_TRUE(driver.opens().empty());
    expectNotConnected();
}

INSTANTIATE_TEST_SUITE_P(
    Files, ConnectionRefusedTest,
    testing::Values(
        RefusedCase{"ImageLineLongerThan80", stage2Of(4),
                    ":00000001FF\n" + std::string(80, 'A') + "\n" + std::string(81, 'B') + "\n",
                    "Cannot send %1/prog.hex: line 3 is longer than 80 characters."},
        RefusedCase{"Stage2WithoutB7B7", Bytes{0x01, 0x02, 0xB7}, ":00000001FF\n",
                    "Cannot send %1/stage2.bin: a second-stage loader must end with the two bytes "
                    "B7h B7h that start it on the board."},
        RefusedCase{"EmptyStage2", Bytes{}, ":00000001FF\n",
                    "Cannot send %1/stage2.bin: a second-stage loader must end with the two bytes "
                    "B7h B7h that start it on the board."},
        // The image is read whole before anything goes out: the board would
        // stop taking it at the bad line, and the window call it loaded.
        RefusedCase{"ImageWithABadChecksum", stage2Of(4), ":02E0000001020A\n:00000001FF\n",
                    "Cannot send %1/prog.hex: line 1: checksum wrong."},
        RefusedCase{"ImageWithAMalformedRecord", stage2Of(4), ":02E00000010Z1B\n:00000001FF\n",
                    "Cannot send %1/prog.hex: line 1: byte 5Ah inside a record."},
        RefusedCase{"ImageCutShort", stage2Of(4), ":02E000000102 1B\n",
                    "Cannot send %1/prog.hex: line 1: byte 20h inside a record."},
        RefusedCase{"ImageWithoutItsEndRecord", stage2Of(4), ":02E0000001021B\n",
                    "Cannot send %1/prog.hex: no end-of-file record."}),
    RowName());

TEST_F(ConnectionTest, AFileThatCannotBeReadIsNamedWithTheReason)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("stage2.bin")));
    writeImage({kEndRecord});
    form->connectButton->click();
    EXPECT_EQ(
        host.messages,
        QStringList{
            QStringLiteral("Cannot read %1/stage2.bin: %2").arg(dir.path(), systemText(EISDIR))});
    expectNotConnected();
}

TEST_F(ConnectionTest, DisconnectClosesThePortAndSendsNothing)
{
    writeGoodFiles();
    form->connectButton->click();
    const int writesBefore = driver.writeCount();
    form->breakButton->setEnabled(true);
    form->resetButton->setEnabled(true);

    form->connectButton->click();

    EXPECT_EQ(driver.writeCount(), writesBefore);
    EXPECT_EQ(driver.closeCount(), 1);
    EXPECT_EQ(panel2(), "not connected");
    expectNotConnected();
    for (QToolButton* button :
         {form->runButton, form->stepButton, form->breakButton, form->resetButton})
        EXPECT_FALSE(button->isEnabled()) << button->objectName().toStdString();
    EXPECT_TRUE(form->loadButton->isEnabled()) << "the other controls keep their state";

    // And a second connect starts from the beginning on a freshly reset board.
    host.messages.clear();
    form->connectButton->click();
    EXPECT_EQ(panel2(), "CPU: D5. 1, 2 (01), A");
}

TEST_F(ConnectionTest, ExitWhileConnectedClosesTheLinkFirst)
{
    writeGoodFiles();
    form->connectButton->click();
    ASSERT_TRUE(link.TargetOpen);
    form->exitButton->click();
    EXPECT_FALSE(link.TargetOpen);
    EXPECT_EQ(driver.closeCount(), 1);
    EXPECT_TRUE(host.terminated);
}

TEST_F(ConnectionTest, ACloseRequestDuringTheDownloadWaitsForItsEnd)
{
    writeLongImage(300, 0x11);
    form->show();
    bool closedDuringDownload = false;
    int progressShown = 0;
    host.onRepaint = [&] {
        auto* progress = form->findChild<QProgressBar*>(QStringLiteral("DownloadProgress"));
        progressShown += progress->isVisible() ? 1 : 0;
        form->close();
        closedDuringDownload |= !form->isVisible();
    };

    form->connectButton->click();

    EXPECT_GT(progressShown, 2) << "the progress is shown as the lines go out";
    EXPECT_FALSE(closedDuringDownload);
    EXPECT_EQ(panel2(), "CPU: D5. 1, 2 (01), A");
    EXPECT_TRUE(form->isVisible());
    QApplication::processEvents();
    EXPECT_FALSE(form->isVisible()) << "the close request is carried out afterwards";
}

// The window shows the progress, and looks for Esc, 10 times a second of the
// download: a line costs the window nothing else. The last line's state is
// always shown.
TEST_F(ConnectionTest, TheProgressIsShownTenTimesASecondAndAtTheEnd)
{
    writeLongImage(300, 0x66);
    form->show();
    auto* progress = form->findChild<QProgressBar*>(QStringLiteral("DownloadProgress"));
    std::vector<std::pair<std::int64_t, int>> shown; // time in ms, percent
    host.onRepaint = [&] { shown.emplace_back(host.NowMs(), progress->value()); };

    form->connectButton->click();

    ASSERT_EQ(panel2(), "CPU: D5. 1, 2 (01), A");
    ASSERT_GE(shown.size(), 3u);
    const std::int64_t took = shown.back().first - shown.front().first;
    EXPECT_LE(shown.size(), static_cast<std::size_t>(took / 100 + 2));
    for (std::size_t i = 1; i + 1 < shown.size(); ++i)
        EXPECT_GE(shown[i].first - shown[i - 1].first, 100) << "at " << i;
    EXPECT_EQ(shown.back().second, 100);
    EXPECT_FALSE(progress->isVisible()) << "hidden once the download is done";
}

// Esc while the image goes out: nothing more is sent, the port is closed and
// the window is as after a disconnect, with a message saying so. The board,
// reset at the next prompt, takes a whole connect again.
TEST_F(ConnectionTest, EscStopsTheDownloadAndClosesTheLink)
{
    writeLongImage(300, 0x22);
    form->show();
    auto* progress = form->findChild<QProgressBar*>(QStringLiteral("DownloadProgress"));
    std::size_t writesAtEscape = 0;
    host.onRepaint = [&] {
        if (host.repaints == 3) {
            writesAtEscape = driver.writes().size();
            host.pressEscape();
        }
    };

    form->connectButton->click();

    EXPECT_EQ(driver.writes().size(), writesAtEscape) << "no line after the Esc";
    EXPECT_EQ(driver.closeCount(), 1);
    expectNotConnected();
    EXPECT_EQ(panel2(), "not connected");
    EXPECT_FALSE(progress->isVisible());
    for (QToolButton* button : {form->runButton, form->stepButton})
        EXPECT_FALSE(button->isEnabled()) << button->objectName().toStdString();
    EXPECT_EQ(host.messages,
              (QStringList{kResetPrompt, QStringLiteral("Download stopped. The board is not "
                                                        "connected; reset it before connecting "
                                                        "again.")}));

    host.onRepaint = nullptr;
    host.messages.clear();
    form->connectButton->click();
    EXPECT_EQ(panel2(), "CPU: D5. 1, 2 (01), A");
    EXPECT_EQ(host.messages, QStringList{kResetPrompt});
}

// A termination signal handled while the prompt is up ends the prompt's
// loop; the connect must not go on to open the port and download. One
// handled during the download closes the link under it: no message then.
TEST_F(ConnectionTest, AProgramToldToEndStartsNoDownload)
{
    writeGoodFiles();
    host.onMessage = [&](const QString&) { host.terminated = true; };

    form->connectButton->click();

    EXPECT_EQ(host.messages, QStringList{kResetPrompt});
    EXPECT_EQ(driver.writeCount(), 0);
    EXPECT_FALSE(link.TargetOpen);
    EXPECT_EQ(hint(), "connect to target");
}

TEST_F(ConnectionTest, ALinkClosedByTheProgramsEndEndsTheDownloadQuietly)
{
    writeLongImage(300, 0x33);
    host.onRepaint = [&] {
        if (host.repaints == 3) {
            link.CloseTarget();
            host.terminated = true;
        }
    };

    form->connectButton->click();

    EXPECT_EQ(host.messages, QStringList{kResetPrompt});
    EXPECT_FALSE(link.TargetOpen);
}

// An assistive tool's "press" reaches a button's handler without any
// input event; none may run in the middle of a download.
TEST_F(ConnectionTest, NoOtherHandlerRunsDuringTheDownload)
{
    writeGoodFiles();
    form->show();
    host.dialogAnswers.push_back(QStringLiteral("/nonexistent/other.mod"));
    int presses = 0;
    host.onRepaint = [&] {
        ++presses;
        for (QToolButton* button : {form->openButton, form->connectButton, form->exitButton})
            button->click();
    };

    form->connectButton->click();

    EXPECT_GT(presses, 0);
    EXPECT_EQ(panel2(), "CPU: D5. 1, 2 (01), A");
    EXPECT_FALSE(host.terminated) << "exit waited";
    EXPECT_EQ(host.dialogAnswers.size(), 1u) << "no open dialog";
    EXPECT_EQ(hint(), "disconnect target") << "no disconnect";
    EXPECT_TRUE(link.TargetOpen);
}

} // namespace
