#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class SessionLine;

// What arrives from the board, gathered into whole reports and dumps. The
// protocol has no framing, so what a message is comes from what is awaited:
// a dump while one is, a report otherwise.
//
// A report or dump looked at while its bytes are still on the line is
// gathered silently; a report still short once its rest's time on the line
// has passed is read again after a pause ("weniger als 4 Zeichen", then
// "Problem" when its rest never comes). A byte that begins no report is
// dropped alone, so the report behind it is read whole, and a burst of such
// bytes is told of in one message. A whole dump is taken only when nothing
// follows it at once: bytes right behind it mean some of its bytes belong to
// no request, and it is not trusted.
class IncomingReader
{
public:
    using Say = std::function<void(const std::string& text)>;
    // The pause before the rest of a short report is read.
    static constexpr std::int64_t kShortReportPauseMs = 50;
    // How long a whole dump must be followed by silence before it is taken.
    static constexpr std::int64_t kDumpSettleMs = 2;

    explicit IncomingReader(Say say) : m_say(std::move(say)) {}

    // A whole report, when one is in.
    std::optional<std::vector<std::uint8_t>> readReport(SessionLine& line, std::int64_t now);

    enum class DumpEnd { Nothing, Gathering, Whole, Untrusted };
    struct DumpRead
    {
        DumpEnd end = DumpEnd::Nothing;
        std::vector<std::uint8_t> bytes; // the dump, when Whole
    };
    DumpRead readDump(SessionLine& line, std::int64_t now);
    // The bytes of a dump gathered so far.
    std::size_t dumpBytesSoFar() const { return m_dump.size(); }

    // True while a report or dump is half read: nothing goes out then.
    bool midMessage() const { return m_piece.has_value() || m_dumpWholeAt.has_value(); }
    // When the message half read must be looked at again.
    std::optional<std::int64_t> lookAt() const;
    // Tells of the stray bytes dropped since the last word about them.
    void tellNoise();
    // Forgets everything half read (a give-up, a new connection).
    void clear();

private:
    std::vector<std::uint8_t> take(SessionLine& line, std::size_t max);
    std::optional<std::vector<std::uint8_t>> readRestOfReport(SessionLine& line, std::int64_t now);

    Say m_say;
    // Bytes read from the line and not yet looked at.
    std::vector<std::uint8_t> m_unread;
    std::vector<std::uint8_t> m_dump;
    std::optional<std::int64_t> m_dumpWholeAt;
    struct ReportPiece
    {
        std::vector<std::uint8_t> bytes;
        std::int64_t lookAt = 0;
        bool toldShort = false;
    };
    std::optional<ReportPiece> m_piece;
    std::size_t m_noiseCount = 0;
    std::string m_noiseStart;
};
