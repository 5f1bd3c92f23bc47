/*
 * Sends requests one after another and holds back the next while an answer is awaited. pump sends,
 * answered hands the answer over and pumps again. An overdue request is given up, which puts the
 * queue out of step: nothing is sent until resyncIfQuiet finds the line quiet. Requests queued
 * from a callback go to the front, so a chain of requests is finished before older ones.
 */
#include "request_queue.h"

#include <algorithm>
#include <utility>

void RequestQueue::enqueue(Request request)
{
    if (m_turnDepth == 0) {
        m_queue.push_back(std::move(request));
        return;
    }
    // With X waiting, a callback that queues A and then B leaves A, B, X. The limit is needed
    // because the callback may have shortened the queue meanwhile.
    const std::size_t at = std::min(m_turnAt, m_queue.size());
    m_queue.insert(m_queue.begin() + static_cast<std::ptrdiff_t>(at), std::move(request));
    m_turnAt = at + 1;
}

void RequestQueue::inTurn(const std::function<void()>& act)
{
    // Only the outermost turn starts at the front; a nested one goes on behind what was already
    // inserted, which keeps the order.
    if (m_turnDepth == 0)
        m_turnAt = 0;
    ++m_turnDepth;
    act();
    --m_turnDepth;
}

bool RequestQueue::anyWaiting(const std::function<bool(const Request&)>& test) const
{
    return (m_awaited && test(*m_awaited)) || std::any_of(m_queue.begin(), m_queue.end(), test);
}

void RequestQueue::pump(Line& line, std::int64_t now)
{
    // A request's callbacks may pump again; the outer pump goes on after.
    while (!m_awaited && !m_queue.empty() && !outOfStep() && line.canSend()) {
        // dueAt is set at the first look only, or each look would push it back: a pause of 50
        // first seen at 1000 ends at 1050. Requests behind this one wait as well.
        if (Request& next = m_queue.front(); next.pauseBefore > 0) {
            // Its pause begins now; the look that comes when it is over
            // sends it, and nothing waits meanwhile.
            if (!next.dueAt)
                next.dueAt = now + next.pauseBefore;
            if (now < *next.dueAt)
                break;
        }
        // Taken off the queue before it runs, because its callbacks may insert at the front or
        // clear the queue.
        Request request = std::move(m_queue.front());
        m_queue.pop_front();
        if (request.act)
            inTurn(request.act);
        else
            send(std::move(request), line, now);
    }
}

void RequestQueue::send(Request request, Line& line, std::int64_t now)
{
    if (request.makeBytes)
        request.bytes = request.makeBytes();
    const std::int32_t sent = line.send(request.bytes);
    request.sentAt = now;
    // After a short send no answer is awaited; onSent learns of it from the count it is given.
    const bool whole = sent == static_cast<std::int32_t>(request.bytes.size());
    // Moved out first, as the request itself may go into m_awaited. That is set before onSent
    // runs, so a pump from within onSent sends nothing over an awaited answer.
    auto onSent = std::move(request.onSent);
    if (whole && request.expect != Expect::Nothing)
        m_awaited = std::move(request);
    if (onSent)
        inTurn([&] { onSent(sent); });
}

void RequestQueue::answered(const std::vector<std::uint8_t>& answer, Line& line, std::int64_t now)
{
    // Needs an awaited request. It is released before the callback, which may then pump or clear.
    Request request = std::move(*m_awaited);
    m_awaited.reset();
    if (request.onAnswer)
        inTurn([&] { request.onAnswer(answer); });
    pump(line, now);
}

std::optional<std::string> RequestQueue::giveUpOverdue(std::int64_t now, std::size_t bytesSoFar)
{
    if (!m_awaited || now - m_awaited->sentAt < kAnswerMs)
        return std::nullopt;
    std::string what = m_awaited->what;
    if (bytesSoFar > 0)
        what += " whole (Weniger als 32 Bytes: " + std::to_string(bytesSoFar) + " came)";
    return giveUpAwaited(now, "The board did not send " + what + " within 2 s; it was given up.");
}

std::string RequestQueue::giveUpAwaited(std::int64_t now, const std::string& why)
{
    Request request = std::move(*m_awaited);
    m_awaited.reset();
    // onMissing is put off until the line is in step, since what it queues could not be sent now.
    if (request.onMissing)
        m_afterResync.push_back(std::move(request.onMissing));
    m_outOfStepSince = now;
    m_lastDropAt = now;
    const std::string advice = " Whatever the board sends now is dropped until it has been quiet "
                               "for 3 s. Check the cable and that the board's monitor runs; break "
                               "and disconnect work meanwhile.";
    return (request.giveUpMessage.empty() ? why : request.giveUpMessage) + advice;
}

bool RequestQueue::resyncIfQuiet(Line& line, std::int64_t now)
{
    if (now - m_lastDropAt < kResyncQuietMs)
        return false;
    // Being in step again comes first, so that a callback that pumps can send.
    m_outOfStepSince.reset();
    // The list is moved out because a callback may change m_afterResync while the loop runs.
    std::vector<std::function<void()>> after = std::exchange(m_afterResync, {});
    inTurn([&] {
        for (const std::function<void()>& act : after)
            act();
    });
    pump(line, now);
    return true;
}

std::optional<std::int64_t> RequestQueue::pauseEnd() const
{
    if (!m_awaited && !m_queue.empty() && !outOfStep())
        return m_queue.front().dueAt;
    return std::nullopt;
}

std::int64_t RequestQueue::nextLookInMs(std::int64_t now) const
{
    if (outOfStep())
        return kTickMs;
    if (const std::optional<std::int64_t> end = pauseEnd())
        return std::max<std::int64_t>(*end - now, 1);
    if (!m_awaited)
        return kTickMs;
    // The answer's bytes follow the command's on the line.
    const std::size_t answerBytes = m_awaited->expect == Expect::WholeDump ? monitor::kDumpSize
                                                                       : monitor::kReportSize;
    const std::int64_t arrives =
        m_awaited->sentAt + lineMs(m_awaited->bytes.size()) + lineMs(answerBytes);
    const std::int64_t deadline = m_awaited->sentAt + kAnswerMs;
    // Sent at 1000 with the answer due at 1040, a look at 1010 asks for 30 ms, at most kTickMs.
    // Once 1040 has passed, looks follow every kLookAgainMs up to the deadline.
    const std::int64_t at = now < arrives ? arrives : std::min(now + kLookAgainMs, deadline);
    return std::clamp<std::int64_t>(at - now, 1, kTickMs);
}

// Drops the onMissing callbacks without running them. m_turnDepth stays, since a callback may call
// this in its turn; what it queues next then starts at the front.
void RequestQueue::clear()
{
    m_queue.clear();
    m_awaited.reset();
    m_outOfStepSince.reset();
    m_afterResync.clear();
    m_turnAt = 0;
}
