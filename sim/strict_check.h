// The strict check of a whole job: after it, the four devices and the FPGA
// engine must have seen nothing but sound driving. Every job rig runs it
// (tests, the scheme conformance suite, progsim's report), so a driver fault
// that happens to leave the right bytes on the devices still fails.
//
// What counts (each device's NandCounters and the engine's EngineCounters):
// rejected commands and addresses, data cycles outside a data phase, cycles
// while busy, cycles meant for a socket whose chip enable was off, and the
// engine's own anomalies (a start while busy, an operation without the NAND
// lines, a latch bit the board does not wire, CPU cycles while the engine
// owns the lines, ...). Abandoned sequences are named by the device ("<what>
// broken off by <command>h"); only those in PrescribedAbandonedSequences()
// and those a test names for its own fault are allowed.
//
// Two patterns of the module's accelerated roads are counted apart and are
// not anomalies (NandCounters::readsBeforeSelect, loneEmptyReads):
// - one read of the gang port while the sockets are deselected, when the
//   next cycle finds them selected or switched off by the host (Verify_SM and BlankCheck_SM read the
//   port once, then select the die);
// - one or two data reads with nothing to output, ended by a command, an
//   address or data in (the program and Zephyr-Feed roads read the port
//   once before they start; the Zephyr-Feed verify at the block and again
//   at the die). A third in a row, or data right after them, counts.
// A test whose own fault causes an anomaly names it with the counter's name
// ("cyclesWhileBusy", "cpuCyclesWhileEngineOwnsLines", ...) in alsoExpected;
// an error raised inside an accelerated road, for example, leaves the
// engine with the NAND lines, so the power-down's cycles count as
// cpuCyclesWhileEngineOwnsLines.
#pragma once
#include <set>
#include <string>
#include <vector>

#include "sim/board.h"

namespace sim {

struct PrescribedAbandon {
  const char* name;  // as NandDevice::AbandonedByName() names it
  const char* why;   // the sequence of the module that does it
};

// The sequences the module breaks off by design.
const std::vector<PrescribedAbandon>& PrescribedAbandonedSequences();

// Empty when the job was clean; otherwise one line per finding ("socket 2:
// 3 cycles while deselected", "engine: 1 unwired latch bit", "socket 1:
// abandoned: program broken off by 70h x1"). `alsoExpected` names further
// abandoned sequences or counters ("cyclesWhileBusy", ...) that the caller's
// own fault causes.
std::string StrictAnomalies(Board& board, const std::set<std::string>& alsoExpected = {});

// Clears the devices' and the engine's counters (a rig that loads devices
// or sets up faults through the bus first).
void StrictCountersReset(Board& board);

}  // namespace sim
