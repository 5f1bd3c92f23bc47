/*
 * Plants and clears breakpoints by queueing commands, and keeps for each table entry the program
 * word that the trap replaced. plant fills the entry at once, while the word comes later through
 * the request's handlers, from the board or else from the image. unplant frees the entry at once
 * as well; if the word is still awaited, the handler finds no entry and sends the clear itself.
 * Entries and handlers are matched by address, and m_setPending holds the addresses whose set is
 * not settled yet.
 */
#include "breakpoint_planting.h"

#include "hex_text.h"
#include "program_image.h"

#include <algorithm>

std::size_t BreakpointPlanting::freeEntries() const
{
    // Address 0 is the mark of a free entry, which is why the walks over the table skip it.
    return static_cast<std::size_t>(std::count_if(
        m_table.begin(), m_table.end(), [](const BreakpointEntry& entry) { return entry.Address == 0; }));
}

bool BreakpointPlanting::answered(std::int32_t address) const
{
    const std::size_t entry = find(address);
    // A word taken from the image does not count as an answer, since only the board's report sets
    // WordReported.
    return entry != 0 && m_table[entry].WordReported;
}

bool BreakpointPlanting::allAnswered(const std::vector<std::int32_t>& addresses) const
{
    // An empty list gives true.
    return std::all_of(addresses.begin(), addresses.end(),
                       [this](std::int32_t address) { return answered(address); });
}

std::optional<std::uint16_t> BreakpointPlanting::imageWord(std::int32_t address) const
{
    if (!m_image || address <= 0)
        return std::nullopt;
    const std::vector<std::uint8_t> bytes = m_image->bytesFrom(static_cast<std::uint32_t>(address), 2);
    // The image must hold both bytes of the word. Bytes 34 12 from the address on give the word
    // 1234h.
    if (bytes.size() < 2)
        return std::nullopt;
    // The C16x keeps a word's low byte at the lower address.
    return static_cast<std::uint16_t>(bytes[1] << 8 | bytes[0]);
}

namespace {

std::string breakpointWords(BreakpointPlanting::Whose whose)
{
    return whose == BreakpointPlanting::Whose::Step ? "The step's breakpoint" : "Breakpoint";
}

} // namespace

bool BreakpointPlanting::plant(std::int32_t address, Whose whose)
{
    const std::size_t entry = freeBreakpointEntry(m_table);
    if (entry == 0) {
        m_say("too many breakpoints!");
        return false;
    }
    // Both flags start false: no word is known yet, so unplant has nothing to hand back.
    m_table[entry] = BreakpointEntry{address, 0, false, false};
    m_lastAction = 'S';
    if (m_setPending.count(address) != 0) {
        // Cleared and set again while the first set's answer is awaited: the
        // board's breakpoint stays, and that answer's word is this one's.
        return true;
    }
    // Until the answer, a failed send or the give-up removes the address again, a repeated plant
    // sends no second set and unplant leaves the clear to the handlers.
    m_setPending.insert(address);

    RequestQueue::Request request;
    request.bytes = monitor::setBreakpointCommand(address);
    request.expect = RequestQueue::Expect::Report;
    request.letter = 'B';
    request.what = "the saved word of the breakpoint at " + IntToHexText(address);
    request.onSent = [this, address](std::int32_t sent) {
        // The whole command is 4 bytes, the letter "B" and the 3-byte address. After a failed send
        // no answer is awaited.
        if (sent != 4) {
            m_setPending.erase(address);
            m_say("Problem beim breakpoint");
        }
    };
    // The handlers capture the address and not the entry number, because the entry may be freed
    // and used for another address before the answer comes.
    request.onAnswer = [this, address, whose](const std::vector<std::uint8_t>& bytes) {
        m_setPending.erase(address);
        // The report carries the word high byte first, so last bytes 12 34 give 1234h.
        const auto word = static_cast<std::uint16_t>(bytes[2] << 8 | bytes[3]);
        if (const std::size_t at = find(address)) {
            m_table[at].SavedWord = word;
            m_table[at].WordReported = true;
            m_note(breakpointWords(whose) + " set at " + IntToHexText(address) +
                   ", the program's word there " +
                   ByteToHex(static_cast<std::uint8_t>(word >> 8)) +
                   ByteToHex(static_cast<std::uint8_t>(word & 0xFF)));
            return;
        }
        // Cleared while its word was on the way: the board gets it back.
        sendClear(address, word);
    };
    request.onMissing = [this, address] {
        m_setPending.erase(address);
        m_note("The saved word of the breakpoint at " + IntToHexText(address) + " was given up");
        // The image is asked at the moment of giving up, and its word serves both cases below:
        // kept for a later clear, or sent back at once.
        const std::optional<std::uint16_t> word = imageWord(address);
        const std::size_t at = find(address);
        if (!word)
            return; // the trap's word is not known; the give-up said so
        if (at != 0) {
            m_table[at].SavedWord = *word;
            m_table[at].WordFromImage = true;
        } else {
            // Cleared meanwhile: the program's own word goes back.
            sendClear(address, *word);
        }
    };
    const std::string where = IntToHexText(address);
    // The text is chosen when the set is queued: with an image word the program can still be
    // restored, without one only a new download helps.
    if (imageWord(address))
        request.giveUpMessage =
            "The board did not send the saved word of the breakpoint at " + where +
            " within 2 s; nothing was run. When the board is in step again the breakpoint is "
            "kept with the program's own word from the module's image, so that clearing it "
            "restores the program.";
    else
        request.giveUpMessage =
            "The board did not send the saved word of the breakpoint at " + where +
            " within 2 s; nothing was run. The board may hold a trap at " + where +
            " whose word is unknown: download the program again (disconnect and connect).";
    m_queue.enqueue(std::move(request));
    return true;
}

void BreakpointPlanting::sendClear(std::int32_t address, std::uint16_t word)
{
    // No handlers are set, as the table keeps nothing that waits for the outcome of a clear.
    RequestQueue::Request request;
    request.bytes = monitor::clearBreakpointCommand(address, word);
    m_queue.enqueue(std::move(request));
}

void BreakpointPlanting::unplant(std::size_t entry, bool tell, Whose whose)
{
    BreakpointEntry& breakpoint = m_table[entry];
    // Copied because the entry is blanked before the log line at the end names the address.
    const std::int32_t address = breakpoint.Address;
    if (address == 0)
        return;
    // Three cases: a known word is sent back now, an awaited one is left to the answer's handler,
    // and one that will not come can only be told of. The entry is freed in all three.
    if (breakpoint.WordReported || breakpoint.WordFromImage) {
        sendClear(address, static_cast<std::uint16_t>(breakpoint.SavedWord));
    } else if (m_setPending.count(address) == 0 && tell) {
        // The set went out without an answer and the image does not cover
        // the address: nothing known could be handed back.
        m_say("The breakpoint at " + IntToHexText(address) +
              " was taken off the list, but its word never came and the module's image does not "
              "hold it: a trap may stand there on the board. Download the program again "
              "(disconnect and connect).");
    }
    // A word still on its way is handed back by its answer's handler.
    breakpoint = BreakpointEntry{};
    m_lastAction = 'D';
    m_note(breakpointWords(whose) + " cleared at " + IntToHexText(address));
}

std::uint32_t BreakpointPlanting::showProgramBytes(std::int32_t address, Dump& dump) const
{
    std::uint32_t mask = 0;
    for (const BreakpointEntry& entry : m_table) {
        if (entry.Address == 0)
            continue;
        // Where the word is not known the dump keeps the byte the board sent, but its position is
        // still marked in the mask.
        const bool known = entry.WordReported || entry.WordFromImage;
        const auto word = static_cast<std::uint16_t>(entry.SavedWord);
        // The word's low byte stands at its address, the high byte after it;
        // memory byte k of the dump is at position k ^ 1.
        for (std::uint32_t k = 0; k < 2; ++k) {
            // The subtraction is unsigned, so a byte below the dump's start wraps to a huge offset
            // and is skipped like one past the end. A breakpoint that straddles either edge is
            // thus shown with the one byte that lies inside.
            const std::uint32_t offset = static_cast<std::uint32_t>(entry.Address) + k -
                                         static_cast<std::uint32_t>(address);
            if (offset >= dump.size())
                continue;
            // For a dump from 100h and the word 1234h at 102h, 34h goes to position 3 and 12h to
            // position 2, which sets mask bits 2 and 3 (0Ch).
            const std::size_t at = offset ^ 1u;
            if (known)
                dump[at] = static_cast<std::uint8_t>(k == 0 ? word & 0xFF : word >> 8);
            mask |= 1u << at;
        }
    }
    return mask;
}

void BreakpointPlanting::clearAll()
{
    // Entries count from 1, and unplant passes over free ones.
    for (std::size_t entry = 1; entry <= m_table.size(); ++entry)
        unplant(entry);
}

void BreakpointPlanting::forgetAll()
{
    m_table = BreakpointTable{};
    // An address left in here would make the next plant there take its set for a repeat and send
    // nothing.
    m_setPending.clear();
}
