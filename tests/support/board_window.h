#pragma once

#include "board_com_driver.h"
#include "board_model.h"
#include "debugger_window.h"
#include "target_link.h"
#include "virtual_clock.h"
#include "virtual_host.h"

#include <cstdint>
#include <memory>

// The window on the virtual clock, talking to the in-process board through
// the real target link: the board's replies and the host's timer ticks
// move with the same clock, and the driver records every byte.
struct BoardWindow
{
    VirtualClock clock;
    VirtualHost host{clock};
    BoardModel board;
    BoardComDriver driver{board, [this] { return clock.nowUs(); },
                          [this](std::int64_t us) { clock.advanceUs(us); }};
    TargetLink link{driver};
    std::unique_ptr<DebuggerWindow> form = std::make_unique<DebuggerWindow>(link, host);
};
