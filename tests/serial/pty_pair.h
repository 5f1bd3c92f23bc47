#pragma once

#include "hex_text.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <sys/types.h>

// A pseudo-terminal pair for driver tests: the driver opens the slave by its
// path, the test plays the far end on the master. Both ends start raw (no
// echo), so bytes stay where they were sent. The test keeps its own slave
// descriptor open for the life of the pair.
class PtyPair
{
public:
    PtyPair();
    ~PtyPair();

    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool valid() const { return m_master >= 0 && m_slave >= 0; }
    const std::string& slavePath() const { return m_slavePath; }
    int master() const { return m_master; }
    int slave() const { return m_slave; }
    // The terminal device number, to tell which terminal a descriptor is on.
    dev_t device() const;

    // Writes every byte to the master; false on failure.
    bool send(std::span<const std::uint8_t> bytes);
    bool send(std::initializer_list<std::uint8_t> bytes);
    // Reads from the master until `count` bytes came or `within` passed.
    std::vector<std::uint8_t> receive(std::size_t count, std::chrono::milliseconds within);
    // True once at least `count` bytes wait for the slave (they are not read).
    bool slaveHasInput(std::chrono::milliseconds within, std::size_t count = 1);
    // The far end hangs up: the slave side reads 0, then EIO, from now on.
    void closeMaster();

private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_slavePath;
};

// hexBytes ("00 7F FF"), so that failures show both sides readably.

// True when TIOCEXCL refuses this process a second open of a terminal, false
// when it may pass (root, or rather CAP_SYS_ADMIN). Found out on a pair of
// its own.
bool exclusiveRefusesUs();

// The device number of the terminal on a descriptor, 0 if none.
dev_t deviceOf(int fd);

// Sets an environment variable for the life of the object.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::string m_before;
    bool m_hadValue = false;
};
