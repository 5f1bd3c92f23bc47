// The debugger's own pieces (window, real serial driver, target link) against
// tarvik-board over a pseudo terminal: a full connect of the demo image in
// real time. Generous deadlines; only bounds are asserted.
#include "demo_window.h"
#include "intel_hex_reader.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QToolButton>

#include <fstream>
#include <map>
#include <string>

namespace {

using namespace e2e;

// The demo image's bytes by address, read with the board's record reader.
std::map<std::uint32_t, std::uint8_t> imageBytes(const std::string& path)
{
    std::map<std::uint32_t, std::uint8_t> bytes;
    std::ifstream in(path);
    IntelHexReader reader;
    HexAddressing addressing;
    for (char c; in.get(c);) {
        if (reader.feed(static_cast<std::uint8_t>(c)) != IntelHexReader::Status::Record)
            continue;
        const HexRecord& record = reader.record();
        if (record.type == HexRecord::kData)
            for (std::size_t i = 0; i < record.data.size(); ++i)
                bytes[addressing.addressOf(record.offset, i)] = record.data[i];
        else
            addressing.apply(record);
    }
    return bytes;
}

class ConnectionEndToEnd : public DemoWindow
{
protected:
    // A memory dump of 32 bytes from `address`, straight through the link.
    Bytes memoryDump(std::uint32_t address)
    {
        const std::uint8_t request[5] = {'V', 'M', static_cast<std::uint8_t>(address >> 16),
                                         static_cast<std::uint8_t>(address >> 8),
                                         static_cast<std::uint8_t>(address)};
        link.TxBuf.assign(request);
        EXPECT_EQ(link.SendBytes(5), 5);
        Bytes dump;
        const auto deadline = Clock::now() + kDeadline;
        while (dump.size() < 32 && Clock::now() < deadline) {
            const std::int32_t got = link.ReceiveBytes(static_cast<std::int32_t>(32 - dump.size()));
            for (std::int32_t i = 1; i <= got; ++i)
                dump.push_back(link.RxBuf[i]);
        }
        return dump;
    }
};

TEST_F(ConnectionEndToEnd, DownloadsTheDemoImageIntoTheBoardsMemory)
{
    form.connectButton->click();

    EXPECT_EQ(host.messages,
              QStringList{QStringLiteral("Reset Target to activate the bootstraploader!")});
    EXPECT_EQ(form.panelText(kConnectionPanel), "CPU: D5. 1, 2 (01), A");
    EXPECT_EQ(form.connectButton->toolTip(), "disconnect target");
    EXPECT_TRUE(form.pollTimer->isEnabled());
    form.pollTimer->setEnabled(false);

    // The monitor answers, and the memory holds every byte of the image
    // (a dump gives each word high byte first).
    const auto image = imageBytes(sourcePath("examples/demo/demo.hex"));
    ASSERT_FALSE(image.empty());
    const std::uint32_t first = image.begin()->first & ~31u;
    const std::uint32_t last = image.rbegin()->first;
    for (std::uint32_t start = first; start <= last; start += 32) {
        const Bytes dump = memoryDump(start);
        ASSERT_EQ(dump.size(), 32u) << "dump at " << std::hex << start;
        for (std::uint32_t k = 0; k < 32; ++k) {
            const std::uint32_t address = start + (k ^ 1u);
            if (const auto byte = image.find(address); byte != image.end()) {
                EXPECT_EQ(dump[k], byte->second) << "address " << std::hex << address;
            }
        }
    }
}

TEST_F(ConnectionEndToEnd, DisconnectAndConnectAgainFindsTheBootstrapLoader)
{
    form.connectButton->click();
    ASSERT_EQ(form.panelText(kConnectionPanel), "CPU: D5. 1, 2 (01), A");
    form.connectButton->click();
    EXPECT_EQ(form.panelText(kConnectionPanel), "not connected");
    EXPECT_FALSE(link.TargetOpen);
    // A person's next click comes after the board has seen the line close.
    EXPECT_FALSE(board.lineWith("client closed the line").empty());

    form.connectButton->click();
    EXPECT_EQ(form.panelText(kConnectionPanel), "CPU: D5. 1, 2 (01), A");

    form.exitButton->click();
    EXPECT_FALSE(link.TargetOpen);
    EXPECT_TRUE(host.terminated);
}

// Esc pressed while the demo image goes out, as a key event through Qt's
// queue: the download stops with its message, the line is closed, and the
// next connect (the board reset at its prompt) loads the whole image.
TEST_F(ConnectionEndToEnd, EscStopsTheDownloadAndTheNextConnectWorks)
{
    const auto reset = host.onMessage;
    host.onMessage = [&](const QString& text) {
        reset(text);
        if (text.startsWith(QStringLiteral("Reset Target")))
            QCoreApplication::postEvent(
                &form, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    };
    form.connectButton->click();

    EXPECT_EQ(form.panelText(kConnectionPanel), "not connected");
    EXPECT_EQ(form.connectButton->toolTip(), "connect to target");
    EXPECT_FALSE(link.TargetOpen);
    ASSERT_EQ(host.messages.size(), 2);
    EXPECT_TRUE(host.messages[1].startsWith(QStringLiteral("Download stopped.")))
        << host.messages[1].toStdString();
    EXPECT_FALSE(board.lineWith("client closed the line").empty());

    host.onMessage = reset;
    host.messages.clear();
    form.connectButton->click();
    EXPECT_EQ(form.panelText(kConnectionPanel), "CPU: D5. 1, 2 (01), A");
    EXPECT_TRUE(form.pollTimer->isEnabled());
}

// A board that does not answer the zero byte: the connect says so, names
// the port and the check to run, closes the port so that another program
// can open it, and the next connect gets in. Every time.
TEST_F(ConnectionEndToEnd, AFailedConnectIsUndoneAndTheNextOneGetsIn)
{
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        board.command("noid on");
        ASSERT_FALSE(board.lineWith("noid on").empty());
        host.messages.clear();
        form.connectButton->click();

        ASSERT_EQ(host.messages.size(), 2)
            << host.messages.join(QStringLiteral("\n")).toStdString();
        const std::string message = host.messages[1].toStdString();
        EXPECT_NE(message.find("did not answer the bootstrap zero byte on " + device),
                  std::string::npos)
            << message;
        EXPECT_NE(message.find("tarvik-debugger --check-port " + device), std::string::npos)
            << message;
        EXPECT_EQ(form.panelText(kConnectionPanel), "CPU: ");
        EXPECT_EQ(form.connectButton->toolTip(), "connect to target");
        EXPECT_FALSE(link.TargetOpen);
        EXPECT_FALSE(board.lineWith("client closed the line").empty());

        // The exclusive claim went with the port: another opener gets it.
        {
            SerialPort other;
            TargetLink otherLink(other);
            EXPECT_TRUE(otherLink.OpenTarget(device));
            otherLink.CloseTarget();
        }
        EXPECT_FALSE(board.lineWith("client closed the line").empty());

        board.command("noid off");
        ASSERT_FALSE(board.lineWith("noid off").empty());
        host.messages.clear();
        form.connectButton->click();
        EXPECT_EQ(host.messages,
                  QStringList{QStringLiteral("Reset Target to activate the bootstraploader!")});
        EXPECT_EQ(form.panelText(kConnectionPanel), "CPU: D5. 1, 2 (01), A");
        form.connectButton->click();
        EXPECT_EQ(form.panelText(kConnectionPanel), "not connected");
        EXPECT_FALSE(board.lineWith("client closed the line").empty());
    }
}

} // namespace
