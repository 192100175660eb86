// OSE real-time kernel services used by the load module.
// Target backend: the kernel's own calls, resolved by the loader.
// Simulation backend: threads as processes, queues as signal pools.
#pragma once
#include <cstddef>
#include <cstdint>

union SIGNAL;  // defined by each user; its first word is the signal number

namespace ose {

using SIGSELECT = uint32_t;
using PROCESS = uint32_t;
using OSBUFSIZE = uint32_t;

// sel[0] = number of entries that follow; 0 entries means any signal.
SIGNAL* receive(const SIGSELECT* sel);
PROCESS sender(SIGNAL** sig);
SIGNAL* alloc(OSBUFSIZE size, SIGSELECT signo);
void send(SIGNAL** sig, PROCESS to);  // *sig is NULL afterwards
void free_buf(SIGNAL** sig);
OSBUFSIZE sigsize(SIGNAL** sig);
void stop_current();

void delay(uint32_t ms);
uint32_t clock_us();  // free-running 32-bit microsecond clock

void* heap_alloc(size_t bytes);
void heap_free(void* p);

int dbgprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void dbgwrite(const char* text, size_t len);

}  // namespace ose

// The kernel's spellings, used throughout the module.
using ose::dbgprintf;
