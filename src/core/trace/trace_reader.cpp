/*
 * Parses a trace by fixed columns into runs and events, and writes the delay text that the parser
 * takes apart again. readTrace goes line by line: a "=== " line opens a run, untimed lines after
 * it fill in the run's header, and timed lines go through timeOf and then readEvent. A line that
 * fails is noted in problems with its number, and reading goes on. Only the latest run is added
 * to, so the order of the lines matters.
 */
#include "trace_reader.h"

#include "hex_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

// This text and the next are used both for writing in afterWriteText and for reading in the take
// functions, so a change here means older traces no longer match.
constexpr std::string_view kAfterWrite = " ms after the last write";
constexpr std::string_view kNoneYet = ", none yet at ";
// The width of the time column and the two spaces after it.
constexpr std::size_t kTimeWidth = 12;
// The time fills columns 0 to 11, the kind 14 to 24, and the text starts at 27, with two columns
// between the fields.
constexpr std::size_t kWhatColumn = kTimeWidth + 2;
constexpr std::size_t kWhatWidth = 11;
constexpr std::size_t kTextColumn = kWhatColumn + kWhatWidth + 2;

// substr cuts the length to what is there, so a text shorter than the prefix just compares
// unequal.
bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// The time at the start of an event line, in microseconds; nothing when the
// line does not start with one.
std::optional<std::int64_t> timeOf(const std::string& line)
{
    // A line that passes here has at least kWhatColumn characters, which readEvent relies on when
    // it cuts out the kind.
    if (line.size() < kWhatColumn || line.compare(kTimeWidth, 2, "  ") != 0)
        return std::nullopt;
    const std::string field = line.substr(0, kTimeWidth);
    const std::size_t first = field.find_first_not_of(' ');
    if (first == std::string::npos)
        return std::nullopt;
    // The trace's numbers are written the same in every locale: they are read
    // so too, not by the C library's locale.
    double seconds = 0;
    const char* begin = field.data() + first;
    const char* finish = field.data() + field.size();
    const auto [end, error] = std::from_chars(begin, finish, seconds);
    // The number must fill the field to its end. The negated comparison also refuses NaN, and the
    // upper limit refuses infinity and keeps the microseconds well within 64 bits.
    if (error != std::errc() || end != finish || !(seconds >= 0) || seconds > 1e9)
        return std::nullopt;
    return static_cast<std::int64_t>(std::llround(seconds * 1e6));
}

// Reads pairs of digits with exactly one space between them; false for no bytes at all. On failure
// the bytes read so far stay in the vector.
bool readHex(std::string_view text, std::vector<std::uint8_t>& bytes)
{
    bytes.clear();
    while (!text.empty()) {
        if (text.size() < 2)
            return false;
        const int high = hexDigitValue(text[0]);
        const int low = hexDigitValue(text[1]);
        if (high < 0 || low < 0)
            return false;
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
        text.remove_prefix(2);
        if (!text.empty()) {
            if (text[0] != ' ')
                return false;
            text.remove_prefix(1);
        }
    }
    return !bytes.empty();
}

// Takes the whole string as one number, so "12.4" gives 12400 and "12.4x" nothing. Rounding keeps
// a product just below a whole microsecond from losing one.
std::optional<std::int64_t> millisecondsAsUs(const std::string& number)
{
    double ms = 0;
    const char* finish = number.data() + number.size();
    const auto [end, error] = std::from_chars(number.data(), finish, ms);
    if (number.empty() || error != std::errc() || end != finish || !(ms >= 0) || ms > 1e9)
        return std::nullopt;
    return static_cast<std::int64_t>(std::llround(ms * 1000));
}

// Takes ", none yet at N ms" off the end of a meaning.
std::optional<std::int64_t> takeNoneYet(std::string& meaning)
{
    constexpr std::string_view kMs = " ms";
    // The last match is taken, since the meaning before it is free text. The size test makes sure
    // that the marker and " ms" do not overlap.
    const std::size_t at = meaning.rfind(kNoneYet);
    if (at == std::string::npos || meaning.size() < at + kNoneYet.size() + kMs.size() ||
        meaning.compare(meaning.size() - kMs.size(), kMs.size(), kMs) != 0)
        return std::nullopt;
    const std::optional<std::int64_t> us = millisecondsAsUs(
        meaning.substr(at + kNoneYet.size(), meaning.size() - kMs.size() - at - kNoneYet.size()));
    // The meaning is shortened only when the number was good; otherwise it keeps its full text.
    if (us)
        meaning.erase(at);
    return us;
}

// Takes ", N ms after the last write" off the end of a meaning.
std::optional<std::int64_t> takeAfterWrite(std::string& meaning)
{
    if (meaning.size() <= kAfterWrite.size() ||
        meaning.compare(meaning.size() - kAfterWrite.size(), kAfterWrite.size(), kAfterWrite) != 0)
        return std::nullopt;
    // Searches backwards from the suffix for the comma before the number: "ready, 112.5 ms after
    // the last write" gives 112500 and leaves "ready".
    const std::size_t comma = meaning.rfind(", ", meaning.size() - kAfterWrite.size());
    if (comma == std::string::npos)
        return std::nullopt;
    const std::optional<std::int64_t> us = millisecondsAsUs(
        meaning.substr(comma + 2, meaning.size() - kAfterWrite.size() - comma - 2));
    if (us)
        meaning.erase(comma);
    return us;
}

struct Kinds
{
    std::string_view what;
    TraceEvent::Kind kind;
};

// The names are padded to kWhatWidth because readEvent compares the whole column, spaces included.
constexpr Kinds kKinds[] = {
    {"PC -> board", TraceEvent::Kind::Sent},          {"board -> PC", TraceEvent::Kind::Received},
    {"action     ", TraceEvent::Kind::Action},        {"message    ", TraceEvent::Kind::Message},
    {"answered   ", TraceEvent::Kind::MessageClosed}, {"dialog     ", TraceEvent::Kind::Dialog},
    {"open       ", TraceEvent::Kind::Open},          {"close      ", TraceEvent::Kind::Close},
    {"line gone  ", TraceEvent::Kind::LineGone},      {"question   ", TraceEvent::Kind::Question},
    {"chose      ", TraceEvent::Kind::Chosen},
};

// An event line; false (with `why`) when it is not one.
bool readEvent(const std::string& line, std::int64_t timeUs, TraceEvent& event, std::string& why)
{
    const std::string_view what = std::string_view(line).substr(kWhatColumn, kWhatWidth);
    const Kinds* found = nullptr;
    for (const Kinds& k : kKinds)
        if (what == k.what)
            found = &k;
    if (found == nullptr) {
        why = "no such kind of line: \"" + std::string(what) + "\"";
        return false;
    }
    event.kind = found->kind;
    event.timeUs = timeUs;
    std::string rest = line.size() > kTextColumn ? line.substr(kTextColumn) : std::string();
    switch (event.kind) {
    case TraceEvent::Kind::Sent:
    case TraceEvent::Kind::Received: {
        // Single spaces part the bytes, so the first double space ends them and the meaning
        // follows. Without one the whole rest is bytes and the meaning is empty.
        const std::size_t gap = rest.find("  ");
        if (!readHex(std::string_view(rest).substr(0, gap), event.bytes)) {
            why = "the bytes are not hex: \"" + rest.substr(0, gap) + "\"";
            return false;
        }
        event.text = gap == std::string::npos ? std::string() : rest.substr(gap + 2);
        if (event.kind == TraceEvent::Kind::Received) {
            // The vain look stands last on the line, so it has to come off first: takeAfterWrite
            // only matches at the very end of the text.
            event.noneYetUs = takeNoneYet(event.text);
            event.afterWriteUs = takeAfterWrite(event.text);
        }
        return true;
    }
    case TraceEvent::Kind::Action: {
        // Splits at the first ": ", so a later one stays in the detail. Without one the whole text
        // is the handler.
        const std::size_t colon = rest.find(": ");
        event.text = rest.substr(0, colon);
        if (colon != std::string::npos)
            event.detail = rest.substr(colon + 2);
        if (event.text.empty()) {
            why = "an action without a handler";
            return false;
        }
        return true;
    }
    case TraceEvent::Kind::Dialog:
        event.text = rest == "cancelled" ? std::string() : rest;
        return true;
    default:
        event.text = rest;
        return true;
    }
}

// Picks out the module and port lines; other header lines are passed over without a problem being
// noted. The trace's words for "none" become empty strings.
void readHeaderLine(const std::string& line, TraceRun& run)
{
    constexpr std::string_view kModule = "    module: ";
    constexpr std::string_view kPort = "    port:   ";
    if (startsWith(line, kModule)) {
        run.modulePath = line.substr(kModule.size());
        if (run.modulePath == "none given at start")
            run.modulePath.clear();
    } else if (startsWith(line, kPort)) {
        const std::string port = line.substr(kPort.size());
        const std::size_t equals = port.find(" = ");
        run.portName = port.substr(0, equals);
        if (equals != std::string::npos) {
            run.device = port.substr(equals + 3);
            if (run.device == "no port")
                run.device.clear();
        }
    }
}

} // namespace

TraceFile readTrace(std::istream& in)
{
    TraceFile file;
    int number = 0;
    bool inHeader = false;
    for (std::string line; std::getline(in, line);) {
        ++number;
        // getline leaves the carriage return of a CR LF line end, which would otherwise end up in
        // the last field.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (startsWith(line, "=== ")) {
            TraceRun run;
            run.headerLine = number;
            const std::size_t comma = line.find(", trace begun");
            run.version =
                line.substr(4, comma == std::string::npos ? std::string::npos : comma - 4);
            file.runs.push_back(std::move(run));
            inHeader = true;
            continue;
        }
        // A line of spaces that reaches the text column is kept, as it may be an empty line within
        // a message.
        if (line.find_first_not_of(' ') == std::string::npos && line.size() < kTextColumn)
            continue;
        const std::optional<std::int64_t> time = timeOf(line);
        if (!time) {
            if (file.runs.empty()) {
                file.problems.push_back("line " + std::to_string(number) +
                                        ": before the first run's header");
                continue;
            }
            TraceRun& run = file.runs.back();
            // Until the first timed line, an untimed line belongs to the header and is not a
            // problem.
            if (inHeader) {
                readHeaderLine(line, run);
                continue;
            }
            // A message of several lines goes on under its first line.
            if (!run.events.empty() && run.events.back().kind == TraceEvent::Kind::Message &&
                startsWith(line, std::string(kTextColumn, ' '))) {
                run.events.back().text += '\n' + line.substr(kTextColumn);
                continue;
            }
            file.problems.push_back("line " + std::to_string(number) + ": not a trace line");
            continue;
        }
        inHeader = false;
        if (file.runs.empty()) {
            file.problems.push_back("line " + std::to_string(number) +
                                    ": before the first run's header");
            continue;
        }
        TraceEvent event;
        event.line = number;
        std::string why;
        // A refused event is dropped whole, so a half-filled one never gets into the run.
        if (readEvent(line, *time, event, why))
            file.runs.back().events.push_back(std::move(event));
        else
            file.problems.push_back("line " + std::to_string(number) + ": " + why);
    }
    return file;
}

// Gives tenths of a millisecond, so reading the text back can differ from the value by up to 50
// microseconds.
std::string afterWriteText(std::int64_t us, std::optional<std::int64_t> noneYetUs)
{
    char text[48];
    std::snprintf(text, sizeof text, ", %.1f", static_cast<double>(us) / 1000.0);
    std::string result = text + std::string(kAfterWrite);
    if (noneYetUs) {
        std::snprintf(text, sizeof text, "%.1f ms", static_cast<double>(*noneYetUs) / 1000.0);
        result += std::string(kNoneYet) + text;
    }
    return result;
}

std::string traceHex(std::span<const std::uint8_t> bytes)
{
    return hexBytes(bytes);
}
