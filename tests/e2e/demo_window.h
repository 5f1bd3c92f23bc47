#pragma once

// The debugger's own pieces (window, real serial driver, target link) with
// the demo module open and the port box at tarvik-board's pseudo terminal,
// on Qt's event loop in real time. A person resets the board into its
// bootstrap loader while the connect's prompt is up.
#include "board_process.h"
#include "debugger_window.h"
#include "qt_printers.h"
#include "scripted_host.h"
#include "serial_port.h"
#include "target_link.h"

#include <QApplication>
#include <QComboBox>
#include <QToolButton>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace e2e {

// Lets Qt's event loop run until `done` holds or the deadline passes.
inline bool runUntil(const std::function<bool()>& done)
{
    const auto deadline = Clock::now() + kDeadline;
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class DemoWindow : public testing::Test
{
protected:
    // `boardArguments` go to tarvik-board (a slow monitor, say).
    explicit DemoWindow(std::vector<std::string> boardArguments = {})
        : board(std::move(boardArguments))
    {
    }

    void SetUp() override
    {
        const std::string line = board.lineWith("serving on ");
        ASSERT_FALSE(line.empty()) << "tarvik-board did not start";
        const auto at = line.find("/dev/");
        ASSERT_NE(at, std::string::npos) << line;
        const auto end = line.find_first_of(" )", at);
        device = line.substr(at, end == std::string::npos ? std::string::npos : end - at);

        host.onMessage = [this](const QString& text) {
            if (text == QStringLiteral("Reset Target to activate the bootstraploader!")) {
                board.command("reset-board");
                EXPECT_FALSE(board.lineWith("board reset into the bootstrap loader").empty());
            }
        };
        host.dialogAnswers.push_back(QString::fromStdString(sourcePath("examples/demo/demo.mod")));
        form.openModule();
        ASSERT_TRUE(form.connectButton->isEnabled()) << "the demo module opened";
        form.portBox->setEditText(QString::fromStdString(device));
    }

    BoardProcess board;
    std::string device;
    SerialPort serialPort;
    TargetLink link{serialPort};
    ScriptedHost host;
    DebuggerWindow form{link, host};
};

} // namespace e2e
