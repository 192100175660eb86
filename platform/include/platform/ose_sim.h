// Simulation backend hooks of the OSE layer: processes are threads, each
// with its own signal queue. Only the simulation and tests include this.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include "platform/ose.h"

namespace ose_sim {

// Thrown out of receive() in a process that is being killed.
struct ProcessKilled {};

// Starts a process running entry(); returns its id.
ose::PROCESS create_process(const std::string& name, std::function<void()> entry);
// Ends a process blocked in (or next entering) receive, and joins it.
void kill_process(ose::PROCESS pid);
// The calling thread's process id; a thread that is no process gets one.
ose::PROCESS current();
bool process_stopped(ose::PROCESS pid);
// Signals waiting in a process's queue.
size_t queued(ose::PROCESS pid);

// Receive with a time limit in host milliseconds (simulation host side only);
// NULL on time-out.
SIGNAL* receive_w_tmo(uint32_t timeout_ms, const ose::SIGSELECT* sel);

// Debug-port capture: every dbgprintf/dbgwrite line goes here too.
std::string debug_text();
void debug_clear();
void set_debug_echo(bool on);  // also print to stderr

// Heap accounting, to find leaks in tests.
long heap_live_blocks();

}  // namespace ose_sim
