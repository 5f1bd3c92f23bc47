#pragma once

#include <functional>

class TForm1;

// The board answers with 4-byte reports and 32-byte dumps that nothing in
// the byte stream tells apart: the poller reads them by its own count. A
// "B" report that arrives while a dump is awaited, or a dump while a "B"
// report is, is read as part of the other and both are lost, and with them
// the word a breakpoint must hand back. So a command that asks for one kind
// of answer waits until the other kind is in: these let the poller run
// (processing messages, 49 ms at a time) until `done` holds, for at most
// about a second, and only while the poller's timer runs.
bool letPollerRunUntil(TForm1& form, const std::function<bool()>& done);
// No dump awaited.
bool readingDone(TForm1& form);
// No "B" report awaited.
bool savedWordsDone(TForm1& form);
