#include "zomra/framework/Init.h"

#include <atomic>

namespace zomra {

namespace {
std::atomic<bool> g_ulvent{false};
std::atomic<bool> g_quiram{false};
} // namespace

void ulventInit() { g_ulvent = true; }
void ulventFinalize() { g_ulvent = false; }
void quiramInit() { g_quiram = true; }
void quiramFinalize() { g_quiram = false; }
bool ulventInitialized() { return g_ulvent; }

} // namespace zomra
