/*
 * Keeps what the window shows of the program and queues the requests that refresh it. A reading is
 * a chain: the answer with the registers queues the memory request, and the memory's answer queues
 * the panels' dumps. Each answer replaces only a Reading's current dump; actionStarts sets the
 * dump it is compared with. The queued callbacks hold `this`, so the picture must outlive them.
 */
#include "program_picture.h"

#include "dump_view.h"
#include "hex_text.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace {

// A short answer leaves the remaining bytes zero and a long one is cut off, so the copy stays
// within both buffers.
Dump dumpOf(const std::vector<std::uint8_t>& bytes)
{
    Dump dump{};
    std::copy_n(bytes.begin(), std::min(bytes.size(), dump.size()), dump.begin());
    return dump;
}

// The address goes along with the bytes, because an area can be moved to another start between two
// readings.
void remember(Reading& reading)
{
    reading.before = reading.dump;
    reading.beforeAddress = reading.address;
}

} // namespace

std::vector<int> Reading::changedBytes() const
{
    // Without two dumps from the same address there is nothing to compare, so a first reading or a
    // moved area marks no byte.
    if (!dump || !before || beforeAddress != address)
        return {};
    return changedDumpBytes(*before, *dump);
}

bool Reading::wordChanged(std::size_t index) const
{
    // The order of the tests matters: the dumps are dereferenced only after both are known to
    // exist.
    return dump && before && beforeAddress == address &&
           dumpWord(*dump, index) != dumpWord(*before, index);
}

void ProgramPicture::describe(SessionSnapshot& s) const
{
    s.ip = m_ip;
    s.ipShown = m_ipShown;
    s.ipLineCount = m_ipLineCount;
    s.reason = m_reason;
    s.standingReason = m_standingReason;
    s.psw = m_psw;
    s.stoppedWithoutPicture = m_withoutPicture;
    s.registers = m_registers;
    s.memoryArea = m_area;
    s.memoryStarts = m_starts;
    s.memory = m_memory;
    s.cpu = m_cpu;
    s.panelMemory = m_panel;
    s.stackMemory = m_stack;
}

// Shows the address that setStart stored last; setStart alone does not move the IP.
void ProgramPicture::showStart()
{
    m_ip = m_start;
    m_ipShown = SessionSnapshot::IpShown::Start;
}

void ProgramPicture::setIp(std::int32_t address)
{
    m_ip = address;
    m_ipShown = SessionSnapshot::IpShown::Report;
}

void ProgramPicture::stopped(std::int32_t address, StopReason reason, bool standing)
{
    m_ip = address;
    m_ipShown = SessionSnapshot::IpShown::Report;
    m_reason = reason;
    // After a stop that only break takes control of, the reason the
    // program stopped stays in view beside the break's.
    if (standing)
        m_standingReason = reason;
    else if (!(reason == StopReason::UserBreak && m_withoutPicture))
        m_standingReason = StopReason::None;
    // Set only now, since the test above needs the flag of the previous stop. After a standing
    // stop for reason X, a UserBreak finds the flag true and keeps X, then clears the flag; a
    // second UserBreak finds it false and drops X.
    m_withoutPicture = standing;
    showIpLine();
}

// The IP, the PSW and the readings keep their values of the last stop while the program runs.
void ProgramPicture::running()
{
    m_reason = StopReason::None;
    m_standingReason = StopReason::None;
    m_withoutPicture = false;
}

void ProgramPicture::reset()
{
    m_psw.reset();
    forget();
    showStart();
    // forget leaves m_reason alone, so the reason is set here.
    m_reason = StopReason::Reset;
    m_withoutPicture = false;
    m_standingReason = StopReason::None;
    showIpLine();
}

void ProgramPicture::selectArea(std::size_t area)
{
    // Areas count from 1 and m_area - 1 indexes the arrays, so 0 must become 1 and a number too
    // high the last area.
    m_area = std::clamp<std::size_t>(area, 1, kMemoryAreaCount);
}

// To be called before the action's first reading is stored. A call between the readings of one
// step would move the baseline and hide what changed earlier in that step.
void ProgramPicture::actionStarts()
{
    remember(m_registers);
    remember(m_cpu);
    for (Reading& memory : m_memory)
        remember(memory);
    for (auto& [start, reading] : m_panel)
        remember(reading);
    for (auto& [start, reading] : m_stack)
        remember(reading);
}

void ProgramPicture::forget()
{
    m_psw.reset();
    m_withoutPicture = false;
    m_standingReason = StopReason::None;
    for (Reading* reading : {&m_registers, &m_cpu, &m_memory[0], &m_memory[1], &m_memory[2],
                             &m_memory[3]}) {
        // The count goes on instead of starting over: 5 becomes 6 with no dump behind it. Whoever
        // compares counts thus sees that the reading changed.
        const std::uint64_t count = reading->count + 1;
        *reading = Reading{};
        reading->count = count;
    }
    m_panel.clear();
    m_stack.clear();
}

// `before` is left alone, so several readings within one action are all compared with the same
// earlier picture.
void ProgramPicture::store(Reading& reading, std::int32_t address, const Dump& dump)
{
    reading.dump = dump;
    reading.address = address;
    ++reading.count;
}

// Covers a PSW request still in the queue as well as one already sent. One that was given up no
// longer counts, although its `then` may still be due.
bool ProgramPicture::pswAwaited() const
{
    return m_queue.anyWaiting([](const RequestQueue::Request& request) {
        return request.expect == RequestQueue::Expect::Report && request.letter == 'P';
    });
}

void ProgramPicture::queuePsw(std::function<void()> then)
{
    RequestQueue::Request request;
    request.bytes = monitor::pswRequest();
    request.expect = RequestQueue::Expect::Report;
    request.letter = 'P';
    // The text is built now, from the IP that stopped has just set, and stays right if the IP
    // moves before the request goes out.
    request.what = "the PSW after the stop at " + IntToHexText(m_ip);
    request.onAnswer = [this, then](const std::vector<std::uint8_t>& bytes) {
        // The high byte comes first: 0x12 and 0x34 give 0x1234. The value is stored before `then`
        // runs, so `then` can use it.
        m_psw = static_cast<std::uint16_t>(bytes[2] << 8 | bytes[3]);
        then();
    };
    // Without its PSW the stop is still carried on, so that a step ends and
    // nothing stays planted.
    request.onMissing = then;
    m_queue.enqueue(std::move(request));
}

void ProgramPicture::queueReading()
{
    if (m_readingQueued)
        return;
    m_readingQueued = true;
    RequestQueue::Request registers;
    registers.bytes = monitor::registerDumpRequest();
    registers.expect = RequestQueue::Expect::WholeDump;
    registers.what = "its registers";
    // From here on a new reading may be queued, even while this one's answer is still awaited.
    registers.onSent = [this](std::int32_t) { m_readingQueued = false; };
    // There is no onMissing, so if the registers are given up, the memory and the panels' dumps
    // are not asked for either.
    registers.onAnswer = [this](const std::vector<std::uint8_t>& bytes) {
        store(m_registers, 0, dumpOf(bytes));
        RequestQueue::Request memory;
        memory.expect = RequestQueue::Expect::WholeDump;
        memory.pauseBefore = kMemoryPauseMs;
        memory.what = "the memory";
        // The memory is read from where the box stands when it is asked
        // for, and shown in the area that was shown then.
        auto asked = std::make_shared<std::pair<std::size_t, std::int32_t>>();
        // Runs only when the request is sent, after the pause. The shared pair carries the area
        // and address chosen then over to onAnswer, so a change of area in between cannot put the
        // bytes in the wrong one.
        memory.makeBytes = [this, asked] {
            *asked = {m_area, memoryStart()};
            return monitor::memoryDumpRequest(asked->second);
        };
        memory.onAnswer = [this, asked](const std::vector<std::uint8_t>& answer) {
            storeMemory(m_memory[asked->first - 1], asked->second, dumpOf(answer));
            queuePanelReadings();
        };
        // Queued from within the registers' answer, so it goes ahead of requests that were already
        // waiting.
        m_queue.enqueue(std::move(memory));
    };
    m_queue.enqueue(std::move(registers));
}

void ProgramPicture::storeMemory(Reading& reading, std::int32_t address, Dump dump)
{
    // Must come before store: it works on this method's own copy of the dump, and that copy is
    // what gets shown.
    reading.breakpointBytes = m_breakpoints.showProgramBytes(address, dump);
    store(reading, address, dump);
}

void ProgramPicture::setPanelReadings(std::vector<std::int32_t> starts, std::size_t stackDumps)
{
    m_panelStarts = std::move(starts);
    m_stackDumps = stackDumps;
}

// The reference lasts only until the next reading is added to the vector, so it is used at once
// and not kept. A new reading has no `before` and marks no change.
Reading& ProgramPicture::readingIn(std::vector<std::pair<std::int32_t, Reading>>& readings,
                                   std::int32_t address)
{
    for (auto& [start, reading] : readings)
        if (start == address)
            return reading;
    return readings.emplace_back(address, Reading{}).second;
}

// After the picture: the CPU registers for their panel and for SP, the
// stack from SP, then the dumps the data panels asked for.
void ProgramPicture::queuePanelReadings()
{
    // The stack dumps need SP, so the CPU registers are read for them even when m_readCpu is off.
    if (m_readCpu || m_stackDumps > 0)
        queueDump(kCpuRegistersAddress, "the CPU registers", [this](const Dump& cpu) {
            storeCpu(cpu);
            const std::int32_t sp = dumpWord(cpu, kSpIndex);
            const std::int32_t top = dumpWord(cpu, kStkunIndex);
            // Dumps that now lie below SP or from the top on are dropped; the others keep their
            // `before` for comparison.
            m_stack.erase(std::remove_if(m_stack.begin(), m_stack.end(),
                                         [&](const auto& dump) {
                                             return dump.first < sp || dump.first >= top;
                                         }),
                          m_stack.end());
            for (std::size_t i = 0; i < m_stackDumps; ++i) {
                const std::int32_t at = sp + static_cast<std::int32_t>(32 * i);
                // With SP 0xFBC0 and top 0xFC00, dumps go out for 0xFBC0 and 0xFBE0, and the
                // third, at 0xFC00, ends the loop. The first one is read even when SP is not below
                // the top.
                if (at >= top && i > 0)
                    break;
                // These are queued in the turn of the CPU registers' answer, so they go out before
                // the panel dumps queued below.
                queueDump(at, "the stack at " + IntToHexText(at), [this, at](const Dump& stack) {
                    storeMemory(readingIn(m_stack, at), at, stack);
                });
            }
        });
    // Dumps no longer asked for go away; those still wanted stay, since their `before` is needed
    // for marking changes.
    std::erase_if(m_panel, [this](const auto& dump) {
        return std::find(m_panelStarts.begin(), m_panelStarts.end(), dump.first) ==
               m_panelStarts.end();
    });
    for (const std::int32_t at : m_panelStarts)
        queueDump(at, "the memory at " + IntToHexText(at), [this, at](const Dump& memory) {
            storeMemory(readingIn(m_panel, at), at, memory);
        });
}

void ProgramPicture::queueDump(std::int32_t address, std::string what,
                               std::function<void(const Dump&)> then)
{
    RequestQueue::Request request;
    request.bytes = monitor::memoryDumpRequest(address);
    request.expect = RequestQueue::Expect::WholeDump;
    request.what = std::move(what);
    // If the dump is given up, `then` does not run and the reading shown stays as it was.
    request.onAnswer = [then = std::move(then)](const std::vector<std::uint8_t>& bytes) {
        then(dumpOf(bytes));
    };
    m_queue.enqueue(std::move(request));
}
