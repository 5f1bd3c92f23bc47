// The board's Intel HEX reader: any bytes, record by record.
#include "intel_hex_reader.h"

#include <cstdint>
#include <cstdlib>

// Feeds the input to one reader byte by byte and runs each finished record through the addressing;
// no result is compared, so only a crash, hang or sanitizer report fails a run.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    IntelHexReader reader;
    HexAddressing addressing;
    for (std::size_t i = 0; i < size; ++i) {
        const IntelHexReader::Status status = reader.feed(data[i]);
        if (status == IntelHexReader::Status::Record) {
            const HexRecord& record = reader.record();
            if (record.type == HexRecord::kData)
                for (std::size_t k = 0; k < record.data.size(); ++k)
                    (void)addressing.addressOf(record.offset, k);
            else
                addressing.apply(record);
        } else if (status == IntelHexReader::Status::Error) {
            // Only the reader starts over: addressing carries the records applied before the error
            // into later ones.
            reader = IntelHexReader();
        }
    }
    return 0;
}
