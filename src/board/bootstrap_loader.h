#pragma once

#include "board_parts.h"
#include "intel_hex_reader.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The C167's bootstrap loader and what the download brings up: the zero
// byte answered with the identification byte, the 32 bytes of the
// first-stage loader compared with the debugger's, the second-stage loader
// taken up to B7h B7h and acknowledged, then Intel HEX records into memory.
class BootstrapLoader
{
public:
    enum class Stage { WaitingForZero, Loader, Stage2, Image };
    enum class Outcome {
        More,    // waiting for more bytes
        Loaded,  // the end-of-file record came: the monitor starts
        Refused, // a wrong loader or a bad record: the board says nothing more
    };

    Outcome byte(BoardParts& board, std::uint8_t byte);
    void reset();

    Stage stage() const { return m_stage; }
    // Where the program starts: the image's start record, else its lowest
    // loaded address.
    std::uint32_t startAddress(const LoadedRanges& loaded) const
    {
        return m_imageStart.value_or(loaded.lowest());
    }
    const std::vector<std::uint8_t>& stage2Bytes() const { return m_stage2; }
    std::size_t recordCount() const { return m_records; }

private:
    Outcome zeroByte(BoardParts& board, std::uint8_t byte);
    Outcome loaderByte(BoardParts& board, std::uint8_t byte);
    Outcome stage2Byte(BoardParts& board, std::uint8_t byte);
    Outcome imageByte(BoardParts& board, std::uint8_t byte);
    Outcome applyRecord(BoardParts& board, const HexRecord& record);
    Outcome refuse(BoardParts& board, const std::string& why);

    Stage m_stage = Stage::WaitingForZero;
    std::vector<std::uint8_t> m_loader;
    std::vector<std::uint8_t> m_stage2;
    std::uint64_t m_stage2Count = 0;
    bool m_lastStage2WasB7 = false;
    IntelHexReader m_hexReader;
    HexAddressing m_hexAddressing;
    std::optional<std::uint32_t> m_imageStart;
    std::size_t m_records = 0;
};
