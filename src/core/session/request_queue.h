#pragma once

#include "monitor_protocol.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// What the PC sends the monitor and what it awaits in answer, in one queue.
// Each request carries its bytes, the answer it expects (a report with a
// given letter, a 32-byte dump, or none) and what to do when the answer
// comes or is given up; one answer is awaited at a time, and the next
// request goes out when it came or was given up. An action of the person's
// that must wait for what is under way (a breakpoint toggled meanwhile)
// waits its turn in the same queue.
//
// The board's answers carry no framing, so an answer is only ever read as
// the answer that was asked for. One that has not come within kAnswerMs is
// given up and the line counts as out of step: whatever arrives is dropped,
// and nothing goes out, until kResyncQuietMs have passed with nothing
// arriving. A late answer is never read as a report.
//
// The queue also says when the poller must look at the line again: an
// awaited answer as soon as its bytes can have arrived, a pause when it
// ends, and every kTickMs otherwise.
class RequestQueue
{
public:
    static constexpr std::int64_t kAnswerMs = 2000;
    static constexpr std::int64_t kResyncQuietMs = 3000;
    static constexpr std::int64_t kTickMs = 100;
    // How often an answer whose bytes should be in is looked for again.
    static constexpr std::int64_t kLookAgainMs = 5;

    enum class Expect { Nothing, Report, WholeDump };

    struct Request
    {
        monitor::Frame bytes;
        // Where the bytes are made only when the request goes out (the
        // memory request reads the memory-start box then).
        std::function<monitor::Frame()> makeBytes;
        Expect expect = Expect::Nothing;
        std::uint8_t letter = 0;
        // Sent only after this pause, counted from when it is next to go out.
        int pauseBefore = 0;
        // What the give-up message names ("the PSW after the stop at E000"),
        // and, where a give-up means more, the whole message.
        std::string what;
        std::string giveUpMessage;
        // Run when the request went out; `sent` is the count written.
        std::function<void(std::int32_t sent)> onSent;
        // Run with the answer.
        std::function<void(const std::vector<std::uint8_t>& answer)> onAnswer;
        // Run once the answer was given up and the line is in step again.
        std::function<void()> onMissing;
        // An action that waits its turn instead of bytes to send.
        std::function<void()> act;

        // Filled in when it goes out, and when its pause began.
        std::int64_t sentAt = 0;
        std::optional<std::int64_t> dueAt;
    };

    // Where requests go out.
    struct Line
    {
        virtual ~Line() = default;
        virtual bool canSend() = 0;
        virtual std::int32_t send(const monitor::Frame& frame) = 0;
    };

    // Adds a request. Inside a turn (while an answer, a report or an action
    // is acted on) it goes before the requests that were waiting, after
    // those the turn added before it: the turn's sequence carries on first.
    void enqueue(Request request);
    // Runs `act` as a turn.
    void inTurn(const std::function<void()>& act);
    bool inTurn() const { return m_turnDepth > 0; }

    // Sends what can go out now, until an answer is awaited, a pause runs or
    // the line is out of step.
    void pump(Line& line, std::int64_t now);

    bool awaitsAnswer() const { return m_awaited.has_value(); }
    const Request* awaited() const { return m_awaited ? &*m_awaited : nullptr; }
    bool empty() const { return m_queue.empty(); }
    bool underWay() const { return m_awaited.has_value() || !m_queue.empty() || outOfStep(); }
    bool anyWaiting(const std::function<bool(const Request&)>& test) const;
    // The awaited answer came: its request's onAnswer runs as a turn, and
    // the next requests go out.
    void answered(const std::vector<std::uint8_t>& answer, Line& line, std::int64_t now);

    // The awaited answer is given up when its time has run out; the message
    // to show, or nothing when nothing was given up.
    std::optional<std::string> giveUpOverdue(std::int64_t now, std::size_t bytesSoFar);
    // Gives up the awaited answer at once (what came of it cannot be
    // trusted); the message to show.
    std::string giveUpAwaited(std::int64_t now, const std::string& why);

    bool outOfStep() const { return m_outOfStepSince.has_value(); }
    // While out of step: something arrived and was dropped at `now`.
    void dropped(std::int64_t now) { m_lastDropAt = now; }
    // While out of step: true once the line has been quiet long enough; the
    // given-up requests' onMissing run then, as a turn.
    bool resyncIfQuiet(Line& line, std::int64_t now);

    // When the pause under way ends, if one does.
    std::optional<std::int64_t> pauseEnd() const;
    // How long the poller may wait before it looks at the line again.
    std::int64_t nextLookInMs(std::int64_t now) const;

    // Nothing is awaited or waiting any more (a new connection, or none).
    void clear();

private:
    void send(Request request, Line& line, std::int64_t now);

    std::deque<Request> m_queue;
    std::optional<Request> m_awaited;
    int m_turnDepth = 0;
    std::size_t m_turnAt = 0;
    std::optional<std::int64_t> m_outOfStepSince;
    std::int64_t m_lastDropAt = 0;
    std::vector<std::function<void()>> m_afterResync;
};

// How long `bytes` take on the line at 38400 baud (3840 bytes a second),
// rounded up to whole milliseconds.
constexpr std::int64_t lineMs(std::size_t bytes)
{
    return static_cast<std::int64_t>((bytes * 1000 + 3839) / 3840);
}
