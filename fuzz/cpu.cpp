// The C166 core on random code: the input is the code at E000h (and, read
// again, the data at F600h), run for a bounded number of instructions.
// Every stop must be one the core reports with an address and a reason;
// the stack and context pointers stay in internal RAM. And a run goes where
// its single steps go: the same stop, address, registers, PSW and memory
// of the code and the internal RAM.
#include "cpu/c166_core.h"
#include "cpu/c166_registers.h"

#include <bitset>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    BoardMemory memory;
    for (std::size_t i = 0; i < size && i < 4096; ++i) {
        memory.setByte(0xE000 + static_cast<std::uint32_t>(i), data[i]);
        memory.setByte(0xF600 + static_cast<std::uint32_t>(i % 0x800), data[i]);
    }
    std::bitset<128> owned;
    for (const int n : {0, 2, 4, 6, 8, 0x0A, 0x0C, 0x0D})
        owned.set(static_cast<std::size_t>(n));
    c166::Core core;
    core.reset(memory, 0xE000);
    core.setMonitorTraps(owned);

    BoardMemory stepped = memory;
    c166::Core stepper = core;
    const c166::Core::Event ran = core.run(memory, 2'000, c166::Core::Unit::Instructions);
    // As many steps as the run executed, and one more for the instruction
    // that stopped it.
    const bool budgetSpent = ran.stop == c166::Core::Stop::Budget;
    c166::Core::Event last;
    for (std::uint64_t i = 0; i < core.spentInstructions() + (budgetSpent ? 0 : 1); ++i) {
        last = stepper.step(stepped);
        if (last.stop != c166::Core::Stop::Budget || stepper.idle())
            break;
    }
    if (last.stop != ran.stop || (!budgetSpent && last.address != ran.address))
        std::abort();
    if (core.address() != stepper.address() ||
        c166::Core::registers(memory) != c166::Core::registers(stepped))
        std::abort();
    for (std::uint32_t a = 0xE000; a < 0x10000; a += 2)
        if (memory.wordAt(a) != stepped.wordAt(a))
            std::abort();
    memory = stepped;
    core = stepper;

    // Stops are passed over as a monitor would on "run", up to 64 of them.
    for (int stops = 0; stops < 64; ++stops) {
        const c166::Core::Event event = core.run(memory, 2'000, c166::Core::Unit::Instructions);
        const std::uint16_t sp = memory.wordAt(c166::kSp);
        const std::uint16_t cp = memory.wordAt(c166::kCp);
        if ((sp & 0xF001) != 0xF000 || (cp & 0xF001) != 0xF000)
            std::abort();
        if (event.stop == c166::Core::Stop::Budget)
            break;
        if (event.what.empty() || event.address != core.address())
            std::abort();
        core.setAddress(memory, (core.address() & 0xFF0000) | ((core.address() + 2) & 0xFFFF));
    }
    return 0;
}
