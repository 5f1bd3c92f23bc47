/*
 * Translates in two steps between the monitor's stop report and the label: a letter becomes a
 * StopReason, and a StopReason becomes text. So 'I' gives Breakpoint and then "Breakpoint", while
 * an unlisted letter such as 'X' gives None and then "?".
 */
#include "session_snapshot.h"

std::string_view stopReasonText(StopReason reason)
{
    switch (reason) {
    case StopReason::None:
        return "?";
    case StopReason::InvalidIndex:
        return "Invalid index";
    case StopReason::StackOverflow:
        return "Stack overflow";
    case StopReason::Breakpoint:
        return "Breakpoint";
    case StopReason::ArithmeticOverflow:
        return "Arithmetic overflow";
    case StopReason::Nmi:
        return "NMI";
    case StopReason::UserBreak:
        return "User break";
    case StopReason::Reset:
        return "Reset";
    }
    // Reached only by a value outside the enumerators, since the switch names each of them and has
    // no default.
    return "?";
}

StopReason stopReasonOfLetter(std::uint8_t letter)
{
    switch (letter) {
    case 'A':
        return StopReason::InvalidIndex;
    case 'C':
        return StopReason::StackOverflow;
    case 'I':
        return StopReason::Breakpoint;
    case 'M':
        return StopReason::ArithmeticOverflow;
    case 'N':
        return StopReason::Nmi;
    case 'S':
        return StopReason::UserBreak;
    case 'R':
        return StopReason::Reset;
    // Letters are matched by exact case, so 'i' ends here too.
    default:
        return StopReason::None;
    }
}
