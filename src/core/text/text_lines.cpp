#include "text_lines.h"

#include "utf8_scan.h"

#include <unistd.h>

#include <algorithm>

namespace {

constexpr std::size_t kStartSize = sizeof(std::uint32_t);

std::size_t alignedForStarts(std::size_t offset)
{
    return (offset + kStartSize - 1) & ~(kStartSize - 1);
}

} // namespace

bool TextLines::splitValidUtf8(ByteBuffer& bytes, std::size_t first)
{
    std::size_t textSize = bytes.size();
    // Room for the line end a last line may get, then the starts: in the
    // room the buffer has (a big block read from a file mostly has enough),
    // grown when that runs out.
    const std::size_t startsAt = alignedForStarts(textSize + 1);
    std::size_t room = bytes.capacity() > startsAt ? (bytes.capacity() - startsAt) / kStartSize : 0;
    bytes.resize(startsAt + room * kStartSize);
    std::size_t count = 0;
    const auto addStart = [&](std::size_t at) {
        if (count == room) {
            room = std::max<std::size_t>(room * 2, 1024);
            bytes.resize(startsAt + room * kStartSize);
        }
        const auto value = static_cast<std::uint32_t>(at);
        std::memcpy(bytes.data() + startsAt + count++ * kStartSize, &value, kStartSize);
    };

    addStart(first);
    for (std::size_t next = first; next != textSize;) {
        // The buffer may have moved since the last line.
        const unsigned char* const begin = bytesOf({bytes.data(), textSize});
        const unsigned char* const end = begin + textSize;
        const LineExtent line = scanLine(begin + next, end);
        if (!line.validUtf8) {
            bytes.resize(textSize);
            return false;
        }
        if (line.end == end) {
            // A last line without an end gets one, past the bytes read.
            bytes[textSize++] = '\n';
            addStart(textSize);
            break;
        }
        next = static_cast<std::size_t>(pastLineEnd(line.end, end) - begin);
        addStart(next);
    }
    bytes.resize(startsAt + count * kStartSize);
    if (bytes.capacity() >= kBigBlockBytes)
        releaseBigBlockTail(bytes.data(), bytes.size(), bytes.capacity());
    m_startsAt = startsAt;
    m_lineCount = count - 1;
    return true;
}

void TextLines::appendStarts(const std::vector<std::uint32_t>& starts)
{
    m_startsAt = alignedForStarts(m_text.size());
    m_text.resize(m_startsAt + starts.size() * kStartSize);
    std::memcpy(m_text.data() + m_startsAt, starts.data(), starts.size() * kStartSize);
    m_lineCount = starts.size() - 1;
}

void TextLines::splitConverting(std::string_view text)
{
    m_text.reserve(text.size() + text.size() / 8);
    std::vector<std::uint32_t> starts{0};
    const unsigned char* const end = bytesOf(text) + text.size();
    for (const unsigned char* at = bytesOf(text); at != end;) {
        const LineExtent line = scanLine(at, end);
        const std::string_view bytes = textBetween(at, line.end);
        if (line.validUtf8) {
            m_text.insert(m_text.end(), bytes.begin(), bytes.end());
        } else {
            const std::string converted = utf8OrLatin1(bytes);
            m_text.insert(m_text.end(), converted.begin(), converted.end());
        }
        m_text.push_back('\n');
        starts.push_back(static_cast<std::uint32_t>(m_text.size()));
        at = pastLineEnd(line.end, end);
    }
    appendStarts(starts);
}

TextLines TextLines::split(std::string_view bytes)
{
    ByteBuffer copy;
    copy.assign(bytes.begin(), bytes.end());
    return split(std::move(copy));
}

TextLines TextLines::split(ByteBuffer bytes)
{
    TextLines lines;
    const std::size_t first = byteOrderMarkLength({bytes.data(), bytes.size()});
    // Valid UTF-8 as a whole is valid in every line (a line end is never
    // inside a character): the text is then kept as it is. Else each line is
    // copied or converted into a new buffer.
    if (lines.splitValidUtf8(bytes, first)) {
        lines.m_text = std::move(bytes);
    } else {
        const std::string_view text(bytes.data(), bytes.size());
        lines.splitConverting(text.substr(first));
    }
    return lines;
}

namespace {

// The lines of a whole read; after a failure, only those whose line end was
// read, and the failure is moved to `failure`.
TextLines linesRead(FileBytes read, std::optional<FileError>& failure)
{
    if (read.failure) {
        const auto lastEnd = std::find_if(read.bytes.rbegin(), read.bytes.rend(),
                                          [](char c) { return c == '\r' || c == '\n'; });
        read.bytes.erase(lastEnd.base(), read.bytes.end());
        failure = std::move(read.failure);
    }
    return TextLines::split(std::move(read.bytes));
}

} // namespace

TextFile readTextFile(const std::string& path, const FileCalls& calls, const FileSizeLimit& limit)
{
    TextFile file;
    const OpenedFile opened = openRegularFile(path, limit, calls);
    if (opened.failure) {
        file.failure = opened.failure;
        return file;
    }
    file.opened = true;
    FileBytes read = readOpenedFile(opened.fd, opened.size, path, limit, readCallOf(calls));
    ::close(opened.fd);
    file.lines = linesRead(std::move(read), file.failure);
    return file;
}
