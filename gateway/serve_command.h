// `vlcheck serve [options]`: the gateway in the foreground until SIGINT or SIGTERM (Ctrl-C or
// Ctrl-Break on Windows).
#pragma once

#include <string>
#include <vector>

// Runs the gateway with the arguments after "serve". Returns the exit code: 0 after a stop
// that was asked for, 1 when the gateway could not start or its listener failed, 2 for bad
// options (with one line on standard error).
int RunServe(const std::vector<std::string>& arguments);
