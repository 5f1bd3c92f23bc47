#pragma once

#include "board_window.h"
#include "debugger_window.h"
#include "qt_printers.h"
#include "source_path.h"
#include "target_link.h"
#include "virtual_clock.h"
#include "virtual_host.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

// The window with the demo module open and connected to the in-process
// board, all on one virtual clock: the poller's timer runs as virtual time
// passes (`idle`), and every byte on the wire is recorded by the driver.
// The demo program stands stopped at its start, E000h (row 39).
class ConnectedWindow : public testing::Test, protected BoardWindow
{
protected:
    using Bytes = std::vector<std::uint8_t>;

    void SetUp() override
    {
        host.onMessage = [this](const QString& text) {
            if (onMessage)
                onMessage(text);
        };
        host.dialogAnswers.push_back(QString::fromStdString(sourcePath("examples/demo/demo.mod")));
        form->openModule();
        form->toggleConnection();
        ASSERT_TRUE(form->pollTimer->isEnabled()) << "connected";
        ASSERT_EQ(board.phase(), BoardPhase::Monitor);
        host.messages.clear();
        driver.clearWireLog();
    }

    // Lets the window run idle for `ms` of virtual time.
    void idle(int ms) { host.runFor(ms); }
    // Lets the window run idle until the poller has just ended a tick.
    void idleUntilJustAfterTick()
    {
        bool ticked = false;
        const std::function<void()> tick = form->pollTimer->onTimer;
        form->pollTimer->onTimer = [&] {
            ticked = true;
            tick();
        };
        while (!ticked)
            idle(1);
        form->pollTimer->onTimer = tick;
    }
    // Lets the window run idle until the run command has gone out (a step's
    // once the words of its breakpoints are in), and no longer: the program
    // has not been seen to stop yet.
    void idleUntilRunSent()
    {
        for (int ms = 0; ms < 3000; ++ms) {
            const std::vector<Bytes> writes = driver.writes();
            if (!writes.empty() && writes.back() == Bytes{'S'})
                return;
            idle(1);
        }
        ADD_FAILURE() << "the run command did not go out";
    }
    // Selects a row and double-clicks it, as a person would.
    void doubleClickRow(int row)
    {
        form->sourceGrid().selectRow(row);
        form->toggleBreakpoint();
    }
    // The writes to the board since the last call, one per command.
    std::vector<Bytes> takeWrites()
    {
        std::vector<Bytes> writes = driver.writes();
        driver.clearWireLog();
        return writes;
    }
    std::int64_t nowMs() const { return clock.nowUs() / 1000; }
    int selectedRow() { return form->sourceGrid().selectedRow(); }
    QString mark(int row) { return QString::fromStdString(form->sourceGrid().cell(0, row)); }

    // Acts while a message box is up, after the reset prompt of the connect.
    std::function<void(const QString&)> onMessage;
};
