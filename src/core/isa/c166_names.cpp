#include "c166_names.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <type_traits>

namespace c166 {

namespace {

struct Named
{
    std::uint32_t address;
    std::string_view name;
};

// Sorted by address: the CPU's registers, the ports, the timers, the
// capture/compare unit, the A/D converter and the serial channels.
constexpr Named kSfrs[] = {
    {0xF100, "DP0L"},   {0xF102, "DP0H"},     {0xF104, "DP1L"},     {0xF106, "DP1H"},
    {0xF108, "RP0H"},   {0xF1C2, "ODP2"},     {0xF1C6, "ODP3"},     {0xF1CE, "ODP6"},
    {0xF1D2, "ODP7"},   {0xF1D6, "ODP8"},
    {0xFE00, "DPP0"},   {0xFE02, "DPP1"},     {0xFE04, "DPP2"},     {0xFE06, "DPP3"},
    {0xFE08, "CSP"},    {0xFE0C, "MDH"},      {0xFE0E, "MDL"},      {0xFE10, "CP"},
    {0xFE12, "SP"},     {0xFE14, "STKOV"},    {0xFE16, "STKUN"},    {0xFE18, "ADDRSEL1"},
    {0xFE1A, "ADDRSEL2"}, {0xFE1C, "ADDRSEL3"}, {0xFE1E, "ADDRSEL4"}, {0xFE40, "T2"},
    {0xFE42, "T3"},     {0xFE44, "T4"},       {0xFE46, "T5"},       {0xFE48, "T6"},
    {0xFE4A, "CAPREL"}, {0xFE50, "T0"},       {0xFE52, "T1"},       {0xFE54, "T0REL"},
    {0xFE56, "T1REL"},  {0xFE80, "CC0"},      {0xFE82, "CC1"},      {0xFE84, "CC2"},
    {0xFE86, "CC3"},    {0xFE88, "CC4"},      {0xFE8A, "CC5"},      {0xFE8C, "CC6"},
    {0xFE8E, "CC7"},    {0xFE90, "CC8"},      {0xFE92, "CC9"},      {0xFE94, "CC10"},
    {0xFE96, "CC11"},   {0xFE98, "CC12"},     {0xFE9A, "CC13"},     {0xFE9C, "CC14"},
    {0xFE9E, "CC15"},   {0xFEA0, "ADDAT"},    {0xFEAE, "WDT"},      {0xFEB0, "S0TBUF"},
    {0xFEB2, "S0RBUF"}, {0xFEB4, "S0BG"},
    {0xFF00, "P0L"},    {0xFF02, "P0H"},      {0xFF04, "P1L"},      {0xFF06, "P1H"},
    {0xFF0C, "BUSCON0"}, {0xFF0E, "MDC"},     {0xFF10, "PSW"},      {0xFF12, "SYSCON"},
    {0xFF14, "BUSCON1"}, {0xFF16, "BUSCON2"}, {0xFF18, "BUSCON3"},  {0xFF1A, "BUSCON4"},
    {0xFF1C, "ZEROS"},  {0xFF1E, "ONES"},     {0xFF40, "T2CON"},    {0xFF42, "T3CON"},
    {0xFF44, "T4CON"},  {0xFF46, "T5CON"},    {0xFF48, "T6CON"},    {0xFFA0, "ADCON"},
    {0xFFA2, "P5"},     {0xFFAC, "TFR"},      {0xFFAE, "WDTCON"},   {0xFFB0, "S0CON"},
    {0xFFC0, "P2"},     {0xFFC2, "DP2"},      {0xFFC4, "P3"},       {0xFFC6, "DP3"},
    {0xFFC8, "P4"},     {0xFFCA, "DP4"},      {0xFFCC, "P6"},       {0xFFCE, "DP6"},
    {0xFFD0, "P7"},     {0xFFD2, "DP7"},      {0xFFD4, "P8"},       {0xFFD6, "DP8"},
};

struct NamedBit
{
    std::uint32_t address;
    unsigned bit;
    std::string_view name;
};

constexpr NamedBit kBits[] = {
    {0xFF10, 5, "MULIP"}, {0xFF10, 6, "USR0"},   {0xFF10, 10, "HLDEN"},
    {0xFF10, 11, "IEN"},  {0xFFAC, 0, "ILLBUS"}, {0xFFAC, 1, "ILLINA"}, {0xFFAC, 2, "ILLOPA"},
    {0xFFAC, 3, "PRTFLT"}, {0xFFAC, 7, "UNDOPC"}, {0xFFAC, 13, "STKUF"}, {0xFFAC, 14, "STKOF"},
    {0xFFAC, 15, "NMI"},
};

} // namespace

std::string_view sfrName(std::uint32_t address)
{
    static_assert(std::is_sorted(std::begin(kSfrs), std::end(kSfrs),
                                 [](const Named& a, const Named& b) { return a.address < b.address; }));
    const auto* found = std::lower_bound(
        std::begin(kSfrs), std::end(kSfrs), address,
        [](const Named& entry, std::uint32_t value) { return entry.address < value; });
    if (found == std::end(kSfrs) || found->address != address)
        return {};
    return found->name;
}

std::string_view bitName(std::uint32_t address, unsigned bit)
{
    for (const NamedBit& entry : kBits)
        if (entry.address == address && entry.bit == bit)
            return entry.name;
    return {};
}

} // namespace c166
