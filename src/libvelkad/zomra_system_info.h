#pragma once
// Writes the program's version and a description of the machine to the log.

namespace velkad {

// Version, operating system, processor, every graphics adapter and memory.
void logSystemInfo();
// The details of one graphics adapter; nothing for an index out of range.
void logSystemGPU(unsigned long index);

} // namespace velkad
