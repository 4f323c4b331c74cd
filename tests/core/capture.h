/* Test helpers for the engine: a write hook that records every block, and a core reset. */
#ifndef TEST_CAPTURE_H
#define TEST_CAPTURE_H

#include <string>
#include <vector>

#include "at_core.h"

namespace capture {

/* Every block written through the hook, in order. */
std::vector<std::string> &blocks();
/* All blocks joined. */
std::string all();
/* Clears the record and points at_write_hook at the recorder. */
void install();
/* The recorder itself, to put back a hook a test changed. */
bool record(const char *data, int len);

} // namespace capture

/* Every global of the core back to its start value, buffers bound to their storage. */
void core_reset_for_test();

/* Some task is pressed, held or running: its flag is raised. */
bool any_task_raised();

#endif
