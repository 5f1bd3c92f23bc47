#pragma once

// The arguments a benchmark starts tarvik-board with, and those given in
// TARVIK_BENCH_BOARD_ARGS (split at spaces) after them: the board's
// injectable faults (--ack none, --no-break-reports, --short-dumps,
// --no-identification ...) make the benchmarks that talk to it fail, to see
// that they can.
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

class BoardArguments
{
public:
    BoardArguments(const char* program, std::vector<std::string> arguments)
        : m_texts(std::move(arguments))
    {
        m_texts.insert(m_texts.begin(), program);
        if (const char* extra = std::getenv("TARVIK_BENCH_BOARD_ARGS")) {
            std::istringstream words(extra);
            for (std::string word; words >> word;)
                m_texts.push_back(word);
        }
        for (std::string& text : m_texts)
            m_argv.push_back(text.data());
        m_argv.push_back(nullptr);
    }
    BoardArguments(const BoardArguments&) = delete;
    BoardArguments& operator=(const BoardArguments&) = delete;

    // For execv.
    char* const* argv() const { return m_argv.data(); }

private:
    std::vector<std::string> m_texts;
    std::vector<char*> m_argv;
};

} // namespace bench
