#pragma once

#include "session_engine.h"

#include <algorithm>

// True once the board has answered a set-breakpoint command with its word.
inline bool anyWordReported(const SessionEngine& session)
{
    const BreakpointTable& table = session.breakpoints();
    return std::any_of(table.begin(), table.end(),
                       [](const BreakpointEntry& entry) { return entry.WordReported; });
}
