// The poller and the handlers it calls, fed any byte stream from the line:
// reports, dumps, short and split arrivals and garbage, with the person
// pressing Load, step, run and double-clicking lines in between. After each
// tick: nothing written outside the grid, the memo keeps four lines, the
// poller's timer runs again, and no address stands twice in the table.
#include "com_driver.h"
#include "debugger_window.h"
#include "target_link.h"

#include "virtual_clock.h"
#include "virtual_host.h"

#include <QApplication>
#include <QEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <set>
#include <span>

namespace {

// A line whose board side is the fuzz input: bytes become readable chunk by
// chunk; everything written is dropped.
class StreamDriver final : public ComDriver
{
public:
    std::int32_t ComOpenDevice(const std::string&, std::uint32_t, std::uint8_t, std::uint8_t,
                               std::uint8_t) override
    {
        m_open = true;
        return 0;
    }
    std::int32_t ComSetTimeouts(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                                std::uint32_t) override
    {
        return m_open ? 0 : -1;
    }
    std::int32_t ComWrite(std::span<const std::uint8_t> bytes) override
    {
        return m_open ? static_cast<std::int32_t>(bytes.size()) : -1;
    }
    std::int32_t ComRead(std::uint32_t n) override
    {
        if (!m_open)
            return -1;
        std::uint32_t count = 0;
        while (count < n && count < kBufferSize && !arrived.empty()) {
            m_buffer[count++] = arrived.front();
            arrived.pop_front();
        }
        return static_cast<std::int32_t>(count);
    }
    std::int32_t ComClose() override
    {
        const bool was = m_open;
        m_open = false;
        return was ? 0 : -1;
    }
    const std::array<std::uint8_t, kBufferSize>& ComBuffer() const override { return m_buffer; }
    bool isOpen() const override { return m_open; }
    std::string deviceForPort(std::uint8_t port) const override
    {
        return "COM" + std::to_string(port);
    }

    std::deque<std::uint8_t> arrived;

private:
    bool m_open = false;
    std::array<std::uint8_t, kBufferSize> m_buffer{};
};

struct Session
{
    Session()
    {
        // Rows 1 to 30 with ascending addresses, some shared, some without.
        SourceGrid& grid = form.sourceGrid();
        grid.setRowCount(32);
        for (int row = 1; row <= 30; ++row)
            if (row % 5 != 0)
                grid.setCell(SourceGrid::kAddressColumn, row,
                             std::to_string(0xE000 + (row / 3) * 4));
        form.session().setStartAddress(0xE000);
    }
    void reset()
    {
        driver.arrived.clear();
        host.messages.clear();
        link.OpenTarget("COM1");
        // A fresh session, as after a connect: nothing the last input left
        // waiting in the session's queue carries over.
        form.session().connected();
        form.pollTimer->setEnabled(true);
    }

    VirtualClock clock;
    VirtualHost host{clock};
    StreamDriver driver;
    TargetLink link{driver};
    DebuggerWindow form{link, host};
};

void check(Session& s, int rows)
{
    if (s.form.sourceGrid().RowCount() != rows)
        std::abort();
    if (s.form.memoryView->document()->blockCount() != 4)
        std::abort();
    if (s.link.TargetOpen && !s.form.pollTimer->isEnabled())
        std::abort(); // a poller that stopped while connected
    std::set<std::int32_t> addresses;
    for (const BreakpointEntry& entry : s.form.session().breakpoints())
        if (entry.Address != 0 && !addresses.insert(entry.Address).second)
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static int argc = 1;
    static char name[] = "poller";
    static char* argv[] = {name, nullptr};
    static QApplication* application = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    (void)application;
    static Session session;
    // What the last input left in Qt's queue (repaints, layouts, deferred
    // deletes) is handled before the next one, as an event loop would: a
    // queue left to grow slows every run after it and holds its memory.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    session.reset();
    const int rows = session.form.sourceGrid().RowCount();

    // Chunks: a head byte (bits 0-4 the length, bits 5-7 what the person
    // does first), then the bytes that arrive on the line.
    std::size_t i = 0;
    while (i < size) {
        const std::uint8_t head = data[i++];
        const std::size_t length = std::min<std::size_t>(head & 0x1F, size - i);
        switch (head >> 5) {
        case 4:
            session.form.loadRegisters();
            break;
        case 5:
            session.form.sourceGrid().selectRow(1 + head % 30);
            if (session.form.sourceView->isEnabled())
                session.form.toggleBreakpoint();
            break;
        case 6:
            if (session.form.stepButton->isEnabled())
                session.form.stepOver();
            break;
        case 7:
            if (session.form.runButton->isEnabled())
                session.form.run();
            break;
        default:
            break;
        }
        session.driver.arrived.insert(session.driver.arrived.end(), data + i, data + i + length);
        i += length;
        session.host.runFor(160);
        check(session, rows);
        if (session.host.messages.size() > 1000)
            session.host.messages.clear();
    }
    session.host.runFor(2000);
    check(session, rows);
    return 0;
}
