#pragma once

// What the system says for an error code, in the current locale, as the
// window puts it into its messages.
#include <QString>

#include <cerrno>
#include <system_error>

inline QString systemText(int error)
{
    return QString::fromStdString(std::generic_category().message(error));
}
