// The module and listing reading: any bytes as a source file and as a
// listing, read line by line into the source grid, then the row walks.
#include "listing_scan.h"
#include "row_walks.h"
#include "source_grid.h"
#include "text_line_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The first half is the source, the rest the listing.
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string_view sourceText = input.substr(0, size / 2);
    const std::string_view listingText = input.substr(size / 2);

    // Memory-backed where the system has it: the reader reads real files.
    static const std::string path = (::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
                                    std::string("/tarvik-fuzz-listing-") +
                                    std::to_string(::getpid());
    SourceGrid grid;
    auto readFile = [](std::string_view text, auto&& onLine) {
        if (FILE* file = std::fopen(path.c_str(), "wb")) {
            std::fwrite(text.data(), 1, text.size(), file);
            std::fclose(file);
        }
        TextLineReader reader(path);
        std::string line;
        while (reader.readLine(line))
            if (!onLine(line))
                break;
    };

    int row = 0;
    readFile(sourceText, [&](std::string& line) {
        ++row;
        if (grid.RowCount() < row + 1)
            grid.addRow();
        grid.setCell(SourceGrid::kSourceColumn, row, line);
        return true;
    });
    grid.addRow();

    std::string startLabel;
    readFile(listingText, [&](const std::string& line) {
        const ListingLine listed = readListingLine(line, startLabel);
        if (listed.kind == ListingLineKind::StartLabel)
            startLabel = listed.text;
        if (listed.kind == ListingLineKind::Address && listed.lineNumber)
            grid.setCell(SourceGrid::kAddressColumn, *listed.lineNumber, listed.text);
        return !listed.endsScan;
    });

    // Each walk crosses the whole grid: up to 8 rows spread over it keep a
    // run linear in its input.
    const int stride = std::max(1, grid.RowCount() / 8);
    for (int r = 0; r < grid.RowCount(); r += stride) {
        const std::int32_t address = grid.addressOfRow(r);
        const int found = rowOfAddress(grid, address);
        if (found < 0 || found >= grid.RowCount())
            std::abort();
        if (const auto next = nextRowAbove(grid, r, address); next && *next >= grid.RowCount() - 1)
            std::abort();
        (void)firstRowNotBelow(grid, address);
        (void)markedRowsOfAddress(grid, address);
    }
    return 0;
}
