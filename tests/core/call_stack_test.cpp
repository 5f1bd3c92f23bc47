#include "call_stack.h"

#include "example_module.h"
#include "target_memory.h"

#include <gtest/gtest.h>

namespace {

// The stack from SP up as the program pushed it: `words` from SP upward,
// each with its low byte at the lower address.
std::vector<std::uint8_t> stackOf(const std::vector<std::uint16_t>& words)
{
    std::vector<std::uint8_t> bytes;
    for (const std::uint16_t word : words) {
        bytes.push_back(static_cast<std::uint8_t>(word));
        bytes.push_back(static_cast<std::uint8_t>(word >> 8));
    }
    return bytes;
}

std::vector<std::string> proceduresOf(const CallStack& stack)
{
    std::vector<std::string> names;
    for (const StackFrame& frame : stack.frames)
        names.push_back(frame.procedure);
    return names;
}

TEST(CallStack, TheDemoInDelayCalledFromTheBody)
{
    const ExampleModule demo("demo");
    // Stopped at E036 (SUB R8,#1, line 23) inside Delay, which the body's
    // CALLR at E01E (line 46) entered: it pushed E020 at FBFE.
    const std::vector<std::uint8_t> bytes = stackOf({0xE020});
    const CallStack stack =
        readCallStack({0xE036, 0xFBFE, 0xFC00, bytes}, demo.image, demo.symbols, demo.grid);
    EXPECT_EQ(stack.end, CallStack::End::StackTop);
    ASSERT_EQ(stack.frames.size(), 2u);
    EXPECT_EQ(stack.frames[0], (StackFrame{"Delay", 0xE036, 0xE036, 23, std::nullopt}));
    EXPECT_EQ(stack.frames[1], (StackFrame{"main", 0xE020, 0xE01E, 46, 0xFBFE}));
}

TEST(CallStack, WordsThatAreNoReturnAddressesArePassedOver)
{
    const ExampleModule demo("demo");
    // In NextPattern, called at E018: below its return address a saved
    // register (0040), an address of code not after a call (E034), an odd
    // one (E01B) and one outside the image (F020).
    const std::vector<std::uint8_t> bytes = stackOf({0x0040, 0xE034, 0xE01B, 0xF020, 0xE01A});
    const CallStack stack =
        readCallStack({0xE046, 0xFBF6, 0xFC00, bytes}, demo.image, demo.symbols, demo.grid);
    EXPECT_EQ(proceduresOf(stack), (std::vector<std::string>{"NextPattern", "main"}));
    EXPECT_EQ(stack.frames[0].line, 31);
    EXPECT_EQ(stack.frames[1].line, 45);
    EXPECT_EQ(stack.frames[1].stackAddress, 0xFBFEu);
}

// The faults example's Deep calls itself: main's CALLR at E068 pushed E06A,
// each of Deep's own at E076 pushes E078.
TEST(CallStack, TheFaultsRecursion)
{
    const ExampleModule faults("faults");
    const std::vector<std::uint8_t> bytes = stackOf({0xE078, 0xE078, 0xE06A});
    const CallStack stack =
        readCallStack({0xE06C, 0xFBFA, 0xFC00, bytes}, faults.image, faults.symbols, faults.grid);
    EXPECT_EQ(stack.end, CallStack::End::StackTop);
    EXPECT_EQ(proceduresOf(stack), (std::vector<std::string>{"Deep", "Deep", "Deep", "main"}));
    EXPECT_EQ(stack.frames[0].line, 25);
    EXPECT_EQ(stack.frames[1].line, 26);
    EXPECT_EQ(stack.frames[1].callAddress, 0xE076u);
    EXPECT_EQ(stack.frames[3].line, 41);
    EXPECT_EQ(stack.frames[3].stackAddress, 0xFBFEu);
}

TEST(CallStack, TheOverflowedRecursionStopsAtTheBound)
{
    const ExampleModule faults("faults");
    // The stack overflow stop: Depth 0100h, SP F9FE, 256 returns into Deep
    // over main's.
    std::vector<std::uint16_t> words(256, 0xE078);
    words.push_back(0xE06A);
    const std::vector<std::uint8_t> bytes = stackOf(words);
    const CallStack stack = readCallStack({0xE076, 0xF9FE, 0xFC00, bytes}, faults.image,
                                          faults.symbols, faults.grid, 32);
    EXPECT_EQ(stack.end, CallStack::End::Bound);
    EXPECT_EQ(stack.frames.size(), 32u);
    EXPECT_EQ(stack.frames.back().procedure, "Deep");
    // With a bound above the depth it reads to the top.
    const CallStack whole = readCallStack({0xE076, 0xF9FE, 0xFC00, bytes}, faults.image,
                                          faults.symbols, faults.grid, 1000);
    EXPECT_EQ(whole.end, CallStack::End::StackTop);
    EXPECT_EQ(whole.frames.size(), 258u);
    EXPECT_EQ(whole.frames.back().procedure, "main");
}

TEST(CallStack, StackBytesEndingBelowTheTopAreSaid)
{
    const ExampleModule faults("faults");
    const std::vector<std::uint8_t> bytes = stackOf({0xE078});
    const CallStack stack =
        readCallStack({0xE06C, 0xFBFA, 0xFC00, bytes}, faults.image, faults.symbols, faults.grid);
    EXPECT_EQ(stack.end, CallStack::End::BytesMissing);
    EXPECT_EQ(stack.frames.size(), 2u);
    // SP at or above STKUN: an empty stack.
    const CallStack empty =
        readCallStack({0xE06C, 0xFC00, 0xFC00, {}}, faults.image, faults.symbols, faults.grid);
    EXPECT_EQ(empty.end, CallStack::End::StackTop);
    EXPECT_EQ(empty.frames.size(), 1u);
    const CallStack above =
        readCallStack({0xE06C, 0xFC02, 0xFC00, {}}, faults.image, faults.symbols, faults.grid);
    EXPECT_EQ(above.frames.size(), 1u);
}

// Every call instruction's return: a small image of CALLA, CALLI, PCALL and
// a CALLS into segment 1, each followed by a NOP.
TEST(CallStack, EachKindOfCall)
{
    ProgramImage image;
    const auto put = [&image](std::uint32_t at, std::vector<std::uint8_t> bytes) {
        for (std::size_t k = 0; k < bytes.size(); ++k)
            image.set(at + static_cast<std::uint32_t>(k), bytes[k]);
    };
    put(0xE000, {0xCA, 0x00, 0x00, 0xE1}); // CALLA cc_UC,0E100h
    put(0xE004, {0xAB, 0x04});             // CALLI cc_UC,[R4]
    put(0xE006, {0xE2, 0xF0, 0x00, 0xE1}); // PCALL R0,0E100h
    put(0xE00A, {0xDA, 0x01, 0x00, 0x20}); // CALLS 01h,02000h
    put(0x12000, {0xCB, 0x00});            // RET
    SymbolTable symbols;
    symbols.symbols.push_back({"Far", SymbolKind::Procedure, "", 0x12000, 0});
    symbols.symbols.push_back({"Body", SymbolKind::ModuleBody, "", 0xE000, 0});
    const SourceGrid grid;

    struct Case
    {
        std::uint32_t ip;
        std::vector<std::uint16_t> words;
        std::uint32_t address;
        std::uint32_t call;
    };
    // A CALLS return: its offset and, above it, the segment it came from
    // (the IP in segment 1); PCALL's register stands above its return.
    for (const Case& c : {Case{0xE100, {0xE004}, 0xE004, 0xE000}, Case{0xE100, {0xE006}, 0xE006, 0xE004},
                          Case{0xE100, {0xE00A, 0x1234}, 0xE00A, 0xE006},
                          Case{0x12000, {0xE00E, 0x0000}, 0xE00E, 0xE00A}}) {
        const std::vector<std::uint8_t> bytes = stackOf(c.words);
        const auto sp = static_cast<std::uint16_t>(0xFC00 - 2 * c.words.size());
        const CallStack stack = readCallStack({c.ip, sp, 0xFC00, bytes}, image, symbols, grid);
        ASSERT_EQ(stack.frames.size(), 2u) << std::hex << c.address;
        EXPECT_EQ(stack.frames[1].address, c.address);
        EXPECT_EQ(stack.frames[1].callAddress, c.call);
        EXPECT_EQ(stack.frames[1].procedure, "Body");
    }
    // A near return seen from segment 1 is looked for there: none.
    const std::vector<std::uint8_t> near = stackOf({0xE004});
    EXPECT_EQ(readCallStack({0x12000, 0xFBFE, 0xFC00, near}, image, symbols, grid).frames.size(), 1u);
    EXPECT_EQ(readCallStack({0x12000, 0xFBFE, 0xFC00, near}, image, symbols, grid).frames[0].procedure,
              "Far");
}

// The demo in Delay, read as the panels would: the system registers' dump
// gives SP and STKUN, the stack's dump the words from SP up.
TEST(CallStack, FromTheDumpsTheMonitorSends)
{
    const ExampleModule demo("demo");
    // Sent high byte first: CSP 0000 at FE08, SP FBFE at FE12, STKUN FC00 at FE16.
    std::array<std::uint8_t, kDumpBytes> registers{};
    registers[0x12] = 0xFB;
    registers[0x13] = 0xFE;
    registers[0x16] = 0xFC;
    registers[0x17] = 0x00;
    DumpedMemory memory;
    EXPECT_FALSE(stackRegisters(memory));
    memory.add(kStackRegistersDump, registers);
    const std::optional<StackRegisters> stackAt = stackRegisters(memory);
    ASSERT_TRUE(stackAt);
    EXPECT_EQ(stackAt->sp, 0xFBFE);
    EXPECT_EQ(stackAt->stkun, 0xFC00);
    EXPECT_EQ(stackAt->csp, 0);

    const AddressRange stack = stackRange(stackAt->sp, stackAt->stkun);
    EXPECT_EQ(stack, (AddressRange{0xFBFE, 2}));
    EXPECT_EQ(plannedDumps(std::vector<AddressRange>{stack}), std::vector<std::uint32_t>{0xFBE0});
    std::array<std::uint8_t, kDumpBytes> words{};
    words[0x1E] = 0xE0; // E020 at FBFE, high byte first
    words[0x1F] = 0x20;
    memory.add(0xFBE0, words);
    const std::vector<std::uint8_t> bytes = *memory.allBytes(stack.begin, stack.size);
    const CallStack calls = readCallStack({0xE036, stackAt->sp, stackAt->stkun, bytes}, demo.image,
                                          demo.symbols, demo.grid);
    ASSERT_EQ(calls.frames.size(), 2u);
    EXPECT_EQ(calls.frames[1].procedure, "main");

    EXPECT_EQ(stackRange(0xF9FE, 0xFC00, 16), (AddressRange{0xF9FE, 32}));
    EXPECT_EQ(stackRange(0xFC00, 0xFC00).size, 0u);
    EXPECT_EQ(stackRange(0xFC02, 0xFC00).size, 0u);
}

} // namespace
