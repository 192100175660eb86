/*
 * Turns the counters that the four devices and the engine kept during a job into a report, where
 * an empty string means no finding. Two tables pair each counter's name with a pointer to its
 * member, and one loop per table prints the nonzero ones. The printed name is also the key looked
 * up in the allowed set, so callers excuse a counter by its exact table name. Counters accumulate
 * until they are reset, so a rig that drives the bus during setup resets them before the job.
 */
#include "sim/strict_check.h"

#include <sstream>

namespace sim {

const std::vector<PrescribedAbandon>& PrescribedAbandonedSequences() {
  static const std::vector<PrescribedAbandon> list = {
      {"read of page 0 of block 0 broken off by 70h",
       "every die reset (ResetDie: after power-up, around each program, verify, read, blank check and erase pass, "
       "after each erased block) ends with 00h and the address of page 0 of block 0, then 70h polls and 00h: the "
       "small-page read form, which a large-page device sees broken off before its 30h"},
  };
  return list;
}

namespace {
struct Named {
  const char* name;
  uint64_t NandCounters::*field;
};
const Named kDeviceCounters[] = {
    {"rejectedCommands", &NandCounters::rejectedCommands},
    {"rejectedAddresses", &NandCounters::rejectedAddresses},
    {"ignoredDataIn", &NandCounters::ignoredDataIn},
    {"ignoredDataOut", &NandCounters::ignoredDataOut},
    {"cyclesWhileBusy", &NandCounters::cyclesWhileBusy},
    {"deselectedCycles", &NandCounters::deselectedCycles},
};
struct EngineNamed {
  const char* name;
  uint64_t EngineCounters::*field;
};
const EngineNamed kEngineCounters[] = {
    {"startsWhileBusy", &EngineCounters::startsWhileBusy},
    {"badStarts", &EngineCounters::badStarts},
    {"opsWithoutLines", &EngineCounters::opsWithoutLines},
    {"badSecondBufStart", &EngineCounters::badSecondBufStart},
    {"bufferOverruns", &EngineCounters::bufferOverruns},
    {"cpuCyclesWhileEngineOwnsLines", &EngineCounters::cpuCyclesWhileEngineOwnsLines},
    {"readOnlyWrites", &EngineCounters::readOnlyWrites},
    {"unwiredLatchBits", &EngineCounters::unwiredLatchBits},
    {"busWidthMismatches", &EngineCounters::busWidthMismatches},
    {"streamLoadsWithoutEngine", &EngineCounters::streamLoadsWithoutEngine},
};
}  // namespace

std::string StrictAnomalies(Board& board, const std::set<std::string>& alsoExpected) {
  // Counter names and abandoned-sequence names share this one set. An allowed name is excused on
  // every socket and whatever its count.
  std::set<std::string> allowed = alsoExpected;
  for (const PrescribedAbandon& p : PrescribedAbandonedSequences()) allowed.insert(p.name);
  std::ostringstream out;
  // The settle calls come before the counters are printed, so whatever they book still appears in
  // this report.
  board.Engine().DeselectedReadsSettle();
  // Sockets count from 1 here, while the reset below goes through Dut(), which counts from 0.
  for (int socket = 1; socket <= Board::kDuts; ++socket) {
    NandDevice& dev = board.Socket(socket);
    dev.EmptyReadSettle();
    const NandCounters& c = dev.Counters();
    for (const Named& n : kDeviceCounters)
      if (c.*n.field && !allowed.count(n.name)) out << "socket " << socket << ": " << n.name << " " << c.*n.field << "\n";
    for (const auto& a : dev.AbandonedByName())
      if (!allowed.count(a.first)) out << "socket " << socket << ": abandoned: " << a.first << " x" << a.second << "\n";
  }
  const EngineCounters& e = board.Engine().Counters();
  for (const EngineNamed& n : kEngineCounters)
    if (e.*n.field && !allowed.count(n.name)) out << "engine: " << n.name << " " << e.*n.field << "\n";
  return out.str();
}

void StrictCountersReset(Board& board) {
  for (int d = 0; d < Board::kDuts; ++d) board.Dut(d).CountersReset();
  board.Engine().CountersReset();
}

}  // namespace sim
