#include "text_line_reader.h"

#include "utf8_scan.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

TextLineReader::TextLineReader(std::string path, FileCalls calls, FileSizeLimit limit)
    : m_path(std::move(path)), m_read(readCallOf(calls)), m_limit(limit)
{
    OpenedFile opened = openRegularFile(m_path, m_limit, calls);
    m_fd = opened.fd;
    m_size = opened.size;
    m_failure = std::move(opened.failure);
}

TextLineReader::~TextLineReader()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

namespace {

// The most read at a time: a file of up to this size (and one byte, to see
// its end) is read in one call, a larger one a large page at a time.
constexpr std::size_t kMostReadAtOnce = std::size_t{2} << 20;

} // namespace

bool TextLineReader::readMore()
{
    if (m_ended)
        return false;
    if (m_buffer.empty())
        m_buffer.resize(
            static_cast<std::size_t>(std::clamp<std::uint64_t>(m_size + 1, 4096, kMostReadAtOnce)));
    if (m_next == m_filled)
        m_next = m_filled = 0;
    const ssize_t got =
        readRetried(m_read, m_fd, m_buffer.data() + m_filled, m_buffer.size() - m_filled);
    if (got < 0) {
        m_failure = FileError{m_path, errno};
        m_ended = true;
        return false;
    }
    if (got == 0) {
        m_ended = true;
        return false;
    }
    auto bytes = static_cast<std::uint64_t>(got);
    if (bytes > m_limit.maxBytes - m_total) {
        // The file grew past its bound: its bytes up to the bound count.
        bytes = m_limit.maxBytes - m_total;
        m_failure = tooLargeError(m_path, m_limit, std::nullopt);
        m_ended = true;
    }
    m_total += bytes;
    m_filled += static_cast<std::size_t>(bytes);
    return bytes != 0;
}

std::string_view TextLineReader::given(std::string_view bytes, bool validUtf8)
{
    if (validUtf8)
        return bytes;
    m_converted.clear();
    appendLatin1AsUtf8(m_converted, bytes);
    return m_converted;
}

bool TextLineReader::nextLine(std::string_view& line)
{
    line = {};
    if (m_fd < 0)
        return false;
    // The line given last, if it ran on past the buffer.
    m_carried.clear();
    if (m_atStart) {
        while (m_filled - m_next < kByteOrderMark.size() && readMore()) {
        }
        m_next += byteOrderMarkLength({m_buffer.data() + m_next, m_filled - m_next});
        m_atStart = false;
    }
    for (;;) {
        if (m_next == m_filled && !readMore()) {
            // Nothing after the last line end is no line; after a failure
            // the part line read is dropped.
            if (m_failure || m_carried.empty()) {
                m_carried.clear();
                return false;
            }
            line = given(m_carried, isValidUtf8(m_carried));
            return true;
        }
        const unsigned char* const base = bytesOf({m_buffer.data(), m_filled});
        if (m_afterCr) {
            m_afterCr = false;
            if (base[m_next] == '\n') {
                ++m_next;
                continue;
            }
        }
        const unsigned char* const begin = base + m_next;
        const unsigned char* const end = base + m_filled;
        const LineExtent extent = scanLine(begin, end);
        if (extent.end == end) {
            m_carried.append(textBetween(begin, end));
            m_next = m_filled;
            continue;
        }
        std::string_view bytes = textBetween(begin, extent.end);
        bool valid = extent.validUtf8;
        if (!m_carried.empty()) {
            // A character may have been cut where the line ran past the
            // buffer: the line is checked whole.
            m_carried.append(bytes);
            bytes = m_carried;
            valid = isValidUtf8(bytes);
        }
        if (*extent.end == '\r' && extent.end + 1 == end)
            m_afterCr = true;
        m_next = static_cast<std::size_t>(pastLineEnd(extent.end, end) - base);
        line = given(bytes, valid);
        return true;
    }
}

bool TextLineReader::readLine(std::string& line)
{
    std::string_view next;
    const bool got = nextLine(next);
    line.assign(next);
    return got;
}

void TextLineReader::skipToEnd()
{
    if (m_fd < 0)
        return;
    m_carried.clear();
    do
        m_next = m_filled;
    while (readMore());
}
