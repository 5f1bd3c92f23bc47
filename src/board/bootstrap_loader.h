#pragma once

#include "board_parts.h"
#include "intel_hex_reader.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Where the board is in its life after a reset: the bootstrap loader's
// stages, then the monitor that the download brings up.
enum class BoardPhase {
    WaitingForZero, // the chip's bootstrap loader waits for the zero byte
    Loader,         // taking the 32 bytes of the first-stage loader
    Stage2,         // the first-stage loader takes stage 2 until B7h B7h
    Image,          // stage 2 takes Intel HEX records
    Monitor,        // the monitor serves commands
    Silent,         // wrong loader or a bad record: the board says nothing more
};

const char* phaseName(BoardPhase phase);

// The C167's bootstrap loader and what the download brings up: the zero
// byte answered with the identification byte, the 32 bytes of the
// first-stage loader compared with the debugger's, the second-stage loader
// taken up to B7h B7h and acknowledged, then Intel HEX records into memory.
// It keeps the board's phase: its own stages, and at their end the monitor
// or silence.
class BootstrapLoader
{
public:
    enum class Outcome {
        More,    // waiting for more bytes
        Loaded,  // the end-of-file record came: the monitor starts
        Refused, // a wrong loader or a bad record: the board says nothing more
    };

    // A byte from the PC before the monitor runs (phase WaitingForZero to
    // Image); in the other phases it changes nothing.
    Outcome byte(BoardParts& board, std::uint8_t byte);
    void reset();

    BoardPhase phase() const { return m_phase; }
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

    BoardPhase m_phase = BoardPhase::WaitingForZero;
    std::vector<std::uint8_t> m_loader;
    std::vector<std::uint8_t> m_stage2;
    std::uint64_t m_stage2Count = 0;
    bool m_lastStage2WasB7 = false;
    IntelHexReader m_hexReader;
    HexAddressing m_hexAddressing;
    std::optional<std::uint32_t> m_imageStart;
    std::size_t m_records = 0;
};
