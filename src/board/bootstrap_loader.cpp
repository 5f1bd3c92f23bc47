/*
 * Takes the PC's download one byte at a time and moves a phase forward: zero byte, first-stage
 * loader, stage 2, Intel HEX image, then monitor or silence. The phase picks the handler for each
 * byte, so a handler that changes it decides who gets the next one. Progress and refusals go to
 * the board's log, the one-byte answers to its line, and image data to its memory and list of
 * loaded ranges. Nothing goes back to an earlier phase except a reset.
 */
#include "bootstrap_loader.h"

#include "hex_text.h"
#include "loader_image.h"

namespace {

constexpr std::uint8_t kStage2End = 0xB7;
// Limits only what is stored; the count in the log covers the bytes past it too.
constexpr std::size_t kMaxStage2Kept = 64 * 1024;

} // namespace

// Assigning a fresh object takes every member back to its default initializer, so a field added
// later is reset as well. Stage 2 bytes, record count and start address are lost here.
void BootstrapLoader::reset()
{
    *this = BootstrapLoader();
}

const char* phaseName(BoardPhase phase)
{
    switch (phase) {
    case BoardPhase::WaitingForZero:
        return "waiting for zero";
    case BoardPhase::Loader:
        return "loader";
    case BoardPhase::Stage2:
        return "stage 2";
    case BoardPhase::Image:
        return "image";
    case BoardPhase::Monitor:
        return "monitor";
    case BoardPhase::Silent:
        return "silent";
    }
    return "?";
}

// Loaded and Refused are each returned for the one byte that causes them; later bytes get More,
// because Monitor and Silent have no handler.
BootstrapLoader::Outcome BootstrapLoader::byte(BoardParts& board, std::uint8_t byte)
{
    switch (m_phase) {
    case BoardPhase::WaitingForZero:
        return zeroByte(board, byte);
    case BoardPhase::Loader:
        return loaderByte(board, byte);
    case BoardPhase::Stage2:
        return stage2Byte(board, byte);
    case BoardPhase::Image:
        return imageByte(board, byte);
    case BoardPhase::Monitor:
    case BoardPhase::Silent:
        break;
    }
    return Outcome::More;
}

BootstrapLoader::Outcome BootstrapLoader::zeroByte(BoardParts& board, std::uint8_t byte)
{
    // The chip measures the baud rate on the zero byte; anything else is noise.
    if (byte != 0x00) {
        board.log.skip(SkippedKind::Noise, byte, board.nowUs);
        return Outcome::More;
    }
    // The phase moves on before the fault check, so with the identification byte withheld the
    // loader bytes are still taken.
    m_phase = BoardPhase::Loader;
    if (board.config.faults.noIdentification) {
        board.log.note("bootstrap: zero byte, no identification byte (fault)");
        return Outcome::More;
    }
    const std::uint8_t id = board.config.identificationByte;
    board.log.note("bootstrap: zero byte, identification " + ByteToHex(id) + "h");
    board.line.send(std::span<const std::uint8_t>(&id, 1), board.nowUs, board.config);
    return Outcome::More;
}

BootstrapLoader::Outcome BootstrapLoader::loaderByte(BoardParts& board, std::uint8_t byte)
{
    m_loader.push_back(byte);
    // Nothing is compared until the full length is in, so a wrong first byte is refused only after
    // the last one. The position in the message counts from 1.
    if (m_loader.size() < kLoaderImage.size())
        return Outcome::More;
    for (std::size_t i = 0; i < kLoaderImage.size(); ++i) {
        const std::uint8_t want = kLoaderImage[i];
        if (m_loader[i] != want)
            return refuse(board, "first-stage loader differs at byte " + std::to_string(i + 1) +
                                     ": " + ByteToHex(m_loader[i]) + "h instead of " +
                                     ByteToHex(want) + "h");
    }
    board.log.note("first-stage loader received, running it");
    m_phase = BoardPhase::Stage2;
    return Outcome::More;
}

BootstrapLoader::Outcome BootstrapLoader::stage2Byte(BoardParts& board, std::uint8_t byte)
{
    ++m_stage2Count;
    if (m_stage2.size() < kMaxStage2Kept)
        m_stage2.push_back(byte);
    // The end mark is two B7h in a row, and a single one is ordinary data: B7 41 B7 B7 ends at the
    // fourth byte. Tested on the flag, not on the stored bytes, it still works once storing has
    // stopped.
    const bool end = m_lastStage2WasB7 && byte == kStage2End;
    m_lastStage2WasB7 = byte == kStage2End && !end;
    if (!end)
        return Outcome::More;

    m_phase = BoardPhase::Image;
    const auto& config = board.config;
    // The image phase has already begun, so records are accepted even when no acknowledge is sent.
    // The empty optional must be ruled out before it is dereferenced below.
    if (!config.acknowledgeByte || config.faults.noAcknowledge) {
        board.log.note("stage 2: " + std::to_string(m_stage2Count) + " bytes, no acknowledge");
        return Outcome::More;
    }
    const std::uint8_t ack = *config.acknowledgeByte;
    board.log.note("stage 2: " + std::to_string(m_stage2Count) + " bytes, acknowledge " +
                   ByteToHex(ack) + "h");
    board.line.send(std::span<const std::uint8_t>(&ack, 1), board.nowUs, config);
    return Outcome::More;
}

BootstrapLoader::Outcome BootstrapLoader::imageByte(BoardParts& board, std::uint8_t byte)
{
    // The reader keeps the partial record between calls; only a byte that completes or spoils one
    // leads further.
    switch (m_hexReader.feed(byte)) {
    case IntelHexReader::Status::NeedMore:
        return Outcome::More;
    case IntelHexReader::Status::Error:
        return refuse(board,
                      "image: bad record \"" + m_hexReader.text() + "\": " + m_hexReader.error());
    case IntelHexReader::Status::Record:
        return applyRecord(board, m_hexReader.record());
    }
    return Outcome::More;
}

BootstrapLoader::Outcome BootstrapLoader::applyRecord(BoardParts& board, const HexRecord& record)
{
    // Counts records of every type, the end-of-file record and ignored types included.
    ++m_records;
    switch (record.type) {
    case HexRecord::kData: {
        // The address is worked out anew for each byte, since a record can wrap and its bytes then
        // don't lie in one run.
        for (std::size_t i = 0; i < record.data.size(); ++i)
            board.memory.setByte(m_hexAddressing.addressOf(record.offset, i), record.data[i]);
        if (!record.data.empty()) {
            const std::uint32_t first = m_hexAddressing.addressOf(record.offset, 0);
            const std::uint32_t last =
                m_hexAddressing.addressOf(record.offset, record.data.size() - 1);
            // Ranges are given with their end one past the last byte: 16 bytes at 000100h give
            // first 000100h, last 00010Fh and an end of 000110h.
            if (last >= first) {
                board.loaded.add(first, last + 1);
            } else { // wrapped inside its 64 KB window
                board.loaded.add(first, (first | 0xFFFF) + 1);
                board.loaded.add(last & ~0xFFFFu, last + 1);
            }
        }
        return Outcome::More;
    }
    case HexRecord::kEndOfFile:
        m_phase = BoardPhase::Monitor;
        return Outcome::Loaded;
    case HexRecord::kExtendedSegmentAddress:
    case HexRecord::kExtendedLinearAddress:
        if (!m_hexAddressing.apply(record))
            return refuse(board,
                          "image: address record \"" + m_hexReader.text() + "\" beyond 16 MB");
        return Outcome::More;
    case HexRecord::kStartSegmentAddress: {
        const auto& d = record.data;
        const std::uint32_t segment = static_cast<std::uint32_t>(d[0] << 8 | d[1]);
        const std::uint32_t offset = static_cast<std::uint32_t>(d[2] << 8 | d[3]);
        // Segment 1000h with offset 0200h gives 10000h + 0200h = 010200h. The address is only
        // remembered for startAddress(); a later start record replaces it.
        m_imageStart = (segment * 16 + offset) & BoardMemory::kAddressMask;
        return Outcome::More;
    }
    case HexRecord::kStartLinearAddress: {
        const auto& d = record.data;
        // The top byte d[0] is left out: 00 01 02 00 gives 010200h.
        m_imageStart = (static_cast<std::uint32_t>(d[1]) << 16 |
                        static_cast<std::uint32_t>(d[2]) << 8 | d[3]) &
                       BoardMemory::kAddressMask;
        return Outcome::More;
    }
    default:
        return Outcome::More;
    }
}

// Shared end for a wrong loader, a bad record and an address out of range. The reason reaches only
// the log, nothing is sent on the line, and only reset() leaves the silent phase.
BootstrapLoader::Outcome BootstrapLoader::refuse(BoardParts& board, const std::string& why)
{
    board.log.note(why + "; the board stays silent");
    m_phase = BoardPhase::Silent;
    return Outcome::Refused;
}
