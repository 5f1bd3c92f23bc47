// The virtual board's monitor: any bytes as commands, arriving over time,
// with the program running between them.
#include "board_model.h"
#include "target_link.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string demoFile(const char* name)
{
    const char* root = std::getenv("TARVIK_SOURCE_DIR");
    return std::string(root != nullptr ? root : TARVIK_SOURCE_DIR_DEFAULT) + "/examples/demo/" +
           name;
}

std::vector<std::uint8_t> fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Brings a board through the demo's download to its monitor.
void boot(BoardModel& b)
{
    static const std::vector<std::uint8_t> stage2 = fileBytes(demoFile("stage2.bin"));
    static const std::vector<std::uint8_t> image = [] {
        std::vector<std::uint8_t> bytes = fileBytes(demoFile("demo.hex"));
        std::erase(bytes, '\n');
        std::erase(bytes, '\r');
        return bytes;
    }();
    {
        std::int64_t now = 0;
        auto feed = [&](const std::vector<std::uint8_t>& bytes) {
            b.receive(bytes, now);
            now += 1000;
            b.takeOutput(now);
        };
        feed({0x00});
        const ShortBytes loader = makeLoaderImage();
        feed({loader.bytes().begin(), loader.bytes().end()});
        feed(stage2);
        feed(image);
        if (b.phase() != BoardPhase::Monitor)
            std::abort(); // the demo did not boot: nothing would be fuzzed
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Every run starts from a copy of one board booted once.
    static const BoardModel booted = [] {
        BoardModel b;
        boot(b);
        return b;
    }();
    BoardModel board = booted;
    std::int64_t now = 1'000'000;
    // Chunks: a length byte (low 4 bits) and a pause (high 4 bits, ms).
    std::size_t i = 0;
    while (i < size) {
        const std::uint8_t head = data[i++];
        const std::size_t length = std::min<std::size_t>(head & 0x0F, size - i);
        board.receive({data + i, length}, now);
        i += length;
        now += (head >> 4) * 1000 + 1;
        board.advanceTo(now);
        (void)board.takeOutput(now);
    }
    board.advanceTo(now + 100'000);
    (void)board.takeOutput(now + 100'000);
    return 0;
}
