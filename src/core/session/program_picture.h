#pragma once

#include "breakpoint_planting.h"
#include "request_queue.h"
#include "session_snapshot.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// What the window shows of the program on the board, and the readings that
// bring it: the stop report, its PSW, the registers, the memory of the area
// shown and, while their panel is open, the CPU registers. Every reading
// keeps what the person saw before the action that brought it, so that a
// change is marked against that, whatever readings a step made on its way.
class ProgramPicture
{
public:
    // The pause the monitor is given before the memory request.
    static constexpr int kMemoryPauseMs = 50;

    ProgramPicture(RequestQueue& queue, const BreakpointPlanting& breakpoints)
        : m_queue(queue), m_breakpoints(breakpoints)
    {
    }

    // --- Values ---------------------------------------------------------
    std::int32_t ip() const { return m_ip; }
    SessionSnapshot::IpShown ipShown() const { return m_ipShown; }
    std::uint64_t ipLineCount() const { return m_ipLineCount; }
    StopReason reason() const { return m_reason; }
    StopReason standingReason() const { return m_standingReason; }
    const std::optional<std::uint16_t>& psw() const { return m_psw; }
    bool stoppedWithoutPicture() const { return m_withoutPicture; }
    const Reading& registers() const { return m_registers; }
    const Reading& cpu() const { return m_cpu; }
    const Reading& memory(std::size_t area) const { return m_memory[area - 1]; }
    std::size_t memoryArea() const { return m_area; }
    std::int32_t memoryStart() const { return m_starts[m_area - 1]; }
    const std::array<std::int32_t, kMemoryAreaCount>& memoryStarts() const { return m_starts; }

    // Puts the picture into `snapshot`: the IP, the stop, the PSW, the
    // readings and the memory areas.
    void describe(SessionSnapshot& snapshot) const;

    // --- Changes --------------------------------------------------------
    // The module's start address; the IP shows it until a report comes.
    void setStart(std::int32_t address) { m_start = address; }
    void showStart();
    // No address is known to show (a module without its listing).
    void showUnknown() { m_ipShown = SessionSnapshot::IpShown::Unknown; }
    // Puts the IP where a report would have put it, without one.
    void setIp(std::int32_t address);
    // The IP's line is to be selected and marked again.
    void showIpLine() { ++m_ipLineCount; }
    // A stop report: where and why. `standing` is a stop that asks for no
    // PSW ("Invalid index", "NMI"): only break takes control then.
    void stopped(std::int32_t address, StopReason reason, bool standing);
    // The break that took control after such a stop reported `reason`.
    void running();
    void reset();
    void setPsw(std::uint16_t psw) { m_psw = psw; }
    void selectArea(std::size_t area);
    void setMemoryStart(std::int32_t address) { m_starts[m_area - 1] = address; }
    void setReadCpuRegisters(bool read) { m_readCpu = read; }
    // What the data panels read after the picture: the 32-byte dumps from
    // each of `starts` (the variables watched, a memory window), and up to
    // `stackDumps` dumps of the stack from SP towards its top (STKUN).
    void setPanelReadings(std::vector<std::int32_t> starts, std::size_t stackDumps);
    // The panels' dumps by start address, and the stack's from SP on.
    const std::vector<std::pair<std::int32_t, Reading>>& panelMemory() const { return m_panel; }
    const std::vector<std::pair<std::int32_t, Reading>>& stackMemory() const { return m_stack; }
    // Queues the data panels' dumps alone, as a reading queues them after
    // the picture.
    void queuePanelReadings();
    // Stores a reading that the person did not ask for on its own (the CPU
    // registers a step reads before it plans).
    void storeCpu(const Dump& dump) { store(m_cpu, kCpuRegistersAddress, dump); }

    // The person starts an action: what the window shows now is what its
    // readings are compared with.
    void actionStarts();
    // Forgets what was shown of the program (stop reason, PSW, readings).
    void forget();

    // --- Readings -------------------------------------------------------
    // Queues the PSW request after a stop report; `then` runs when the PSW
    // came, or once it was given up and the line is in step again.
    void queuePsw(std::function<void()> then);
    bool pswAwaited() const;
    // Queues the reading of the registers, then after the pause the memory,
    // then the CPU registers when their panel is open. One reading at a
    // time: a second one asked for before the first went out is the same.
    void queueReading();
    // Queues a dump of the 32 bytes at `address` outside the reading.
    void queueDump(std::int32_t address, std::string what, std::function<void(const Dump&)> then);

private:
    static void store(Reading& reading, std::int32_t address, const Dump& dump);
    // The memory `reading` of the 32 bytes from `address`, with the program's
    // own bytes where a breakpoint stands.
    void storeMemory(Reading& reading, std::int32_t address, Dump dump);
    Reading& readingIn(std::vector<std::pair<std::int32_t, Reading>>& readings,
                       std::int32_t address);

    RequestQueue& m_queue;
    const BreakpointPlanting& m_breakpoints;
    std::int32_t m_start = 0;
    std::int32_t m_ip = 0;
    SessionSnapshot::IpShown m_ipShown = SessionSnapshot::IpShown::Unknown;
    std::uint64_t m_ipLineCount = 0;
    StopReason m_reason = StopReason::None;
    StopReason m_standingReason = StopReason::None;
    std::optional<std::uint16_t> m_psw;
    bool m_withoutPicture = false;
    Reading m_registers;
    std::array<Reading, kMemoryAreaCount> m_memory;
    Reading m_cpu;
    // Start addresses of the memory areas "global", "frame", "stack", "free".
    std::array<std::int32_t, kMemoryAreaCount> m_starts{{0xE000, 0xE7E0, 0xFDE0, 0xFE00}};
    std::size_t m_area = 1;
    bool m_readCpu = false;
    std::vector<std::int32_t> m_panelStarts;
    std::size_t m_stackDumps = 0;
    std::vector<std::pair<std::int32_t, Reading>> m_panel;
    std::vector<std::pair<std::int32_t, Reading>> m_stack;
    bool m_readingQueued = false;
};
