/*
 * Turns the events of one recorded run into a script of PC writes and timed board answers, and
 * checks what a replay sent against those writes. replayScriptOf walks the events once and ties
 * each answer to the bytes sent before it. compareWire joins each side's writes into one stream,
 * finds the first difference and maps it back to the writes it falls in, and WireDeparture::text
 * puts the result into words.
 */
#include "replay_script.h"

#include <algorithm>

std::size_t ReplayScript::sentBytes() const
{
    std::size_t count = 0;
    for (const ReplayWrite& write : writes)
        count += write.bytes.size();
    return count;
}

namespace {

// How long after the PC's last look in vain an answer goes out.
constexpr std::int64_t kAfterTheLookUs = 1'000;
// The window that wrote a trace without its looks read at each tick of
// 100 ms: its answers came up to a tick before their lines.
constexpr std::int64_t kOlderPollUs = 100'000;

} // namespace

ReplayScript replayScriptOf(const TraceRun& run)
{
    ReplayScript script;
    // Running state of the walk: both describe the Sent events met so far, so the events must come
    // in file order. Before the first write both are 0.
    std::size_t sent = 0;
    std::int64_t lastWriteUs = 0;
    for (const TraceEvent& event : run.events) {
        switch (event.kind) {
        case TraceEvent::Kind::Sent:
            script.writes.push_back({event.line, event.bytes});
            sent += event.bytes.size();
            lastWriteUs = event.timeUs;
            break;
        case TraceEvent::Kind::Received:
        case TraceEvent::Kind::LineGone: {
            ReplayAnswer answer;
            answer.line = event.line;
            answer.bytes = event.bytes;
            answer.lineGone = event.kind == TraceEvent::Kind::LineGone;
            answer.afterBytes = sent;
            // A LineGone event has no delay of its own, so it takes this branch as well. A read
            // 350 ms after the write gives 250 ms, one 40 ms after it gives 0. With a vain look at
            // 12.4 ms and the read at 112.5 ms, the next branch gives 13.4 ms.
            if (!event.afterWriteUs)
                answer.delayUs =
                    std::max<std::int64_t>(0, event.timeUs - lastWriteUs - kOlderPollUs);
            else if (event.noneYetUs)
                answer.delayUs = std::min(*event.afterWriteUs, *event.noneYetUs + kAfterTheLookUs);
            else
                answer.delayUs = 0;
            script.answers.push_back(std::move(answer));
            break;
        }
        default:
            break;
        }
    }
    return script;
}

std::string WireDeparture::text() const
{
    return (line > 0 ? "line " + std::to_string(line) : std::string("the start")) +
           ": the PC sent " + sent + " where the trace shows " + recorded;
}

namespace {

// The write holding the byte at `offset` of the stream, and where it starts.
template <typename Bytes>
std::optional<std::pair<std::size_t, std::size_t>> writeAt(const std::vector<Bytes>& writes,
                                                           std::size_t offset, const auto& bytesOf)
{
    std::size_t start = 0;
    for (std::size_t i = 0; i < writes.size(); ++i) {
        const std::size_t size = bytesOf(writes[i]).size();
        // The writes before this one ended at or before the offset, so only the upper end needs a
        // test; an empty write never matches. With sizes 2 and 3, offset 2 gives write 1, starting
        // at 2.
        if (offset < start + size)
            return std::pair{i, start};
        start += size;
    }
    return std::nullopt;
}

} // namespace

std::optional<WireDeparture> compareWire(const std::vector<ReplayWrite>& recorded,
                                         const std::vector<std::vector<std::uint8_t>>& sent)
{
    std::vector<std::uint8_t> want;
    for (const ReplayWrite& write : recorded)
        want.insert(want.end(), write.bytes.begin(), write.bytes.end());
    std::vector<std::uint8_t> got;
    for (const auto& write : sent)
        got.insert(got.end(), write.begin(), write.end());
    // The search also stops where the shorter stream ends. The offset is then that stream's
    // length, and writeAt finds no write for it.
    const auto [wantEnd, gotEnd] = std::mismatch(want.begin(), want.end(), got.begin(), got.end());
    if (wantEnd == want.end() && gotEnd == got.end())
        return std::nullopt;
    const auto offset = static_cast<std::size_t>(wantEnd - want.begin());
    const auto recordedWrite = writeAt(
        recorded, offset, [](const ReplayWrite& w) -> const auto& { return w.bytes; });
    const auto sentWrite = writeAt(
        sent, offset, [](const std::vector<std::uint8_t>& w) -> const auto& { return w; });
    WireDeparture departure;
    departure.recorded = recordedWrite ? traceHex(recorded[recordedWrite->first].bytes)
                                       : std::string("nothing more");
    departure.sent = sentWrite ? traceHex(sent[sentWrite->first]) : std::string("nothing more");
    // With no recorded writes at all the line stays 0, which text() shows as the start.
    if (recordedWrite)
        departure.line = recorded[recordedWrite->first].line;
    else if (!recorded.empty())
        departure.line = recorded.back().line;
    return departure;
}
