// How fast the board model is: the whole bootstrap download of an image, and
// the CPU walk. The walk's speed bounds the useful --rate of tarvik-board.
#include "board_model.h"
#include "hex_text.h"
#include "target_link.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> hexImage(std::size_t records)
{
    std::string text;
    for (std::size_t r = 0; r < records; ++r) {
        const auto offset = static_cast<std::uint16_t>(r * 16 & 0xFFFF);
        std::vector<std::uint8_t> record{16, static_cast<std::uint8_t>(offset >> 8),
                                         static_cast<std::uint8_t>(offset & 0xFF), 0x00};
        for (unsigned i = 0; i < 16; ++i)
            record.push_back(static_cast<std::uint8_t>((r + i) & 0xFF));
        unsigned sum = 0;
        for (const auto b : record)
            sum += b;
        record.push_back(static_cast<std::uint8_t>(0x100 - (sum & 0xFF)));
        text += ':';
        for (const auto b : record)
            text += ByteToHex(b);
    }
    text += ":00000001FF";
    return {text.begin(), text.end()};
}

void BM_DownloadImage(benchmark::State& state)
{
    const auto image = hexImage(static_cast<std::size_t>(state.range(0)));
    const auto loader = makeLoaderImage();
    const std::vector<std::uint8_t> stage2{0xCC, 0x00, 0xB7, 0xB7};
    for (auto _ : state) {
        BoardModel board;
        board.receive(std::vector<std::uint8_t>{0x00}, 0);
        board.receive(loader.bytes(), 1);
        board.receive(stage2, 2);
        board.receive(image, 3);
        benchmark::DoNotOptimize(board.phase());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.size()));
}
BENCHMARK(BM_DownloadImage)->Arg(64)->Arg(4096);

void BM_RunSteps(benchmark::State& state)
{
    BoardConfig config;
    config.stepsPerSecond = 1'000'000;
    BoardModel board(config);
    board.receive(std::vector<std::uint8_t>{0x00}, 0);
    board.receive(makeLoaderImage().bytes(), 0);
    board.receive(std::vector<std::uint8_t>{0xB7, 0xB7}, 0);
    board.receive(hexImage(64), 0);
    board.receive(std::vector<std::uint8_t>{'S'}, 0);
    std::int64_t now = 0;
    for (auto _ : state) {
        now += 1'000; // 1000 steps
        board.advanceTo(now);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 1000));
}
BENCHMARK(BM_RunSteps);

} // namespace

BENCHMARK_MAIN();
