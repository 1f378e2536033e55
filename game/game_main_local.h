// The step runner the start-up, loop and shutdown code share: each step's name goes to the log at
// debug level ("-loglevel debug" shows the order of work), then the step runs.
#pragma once

// Writes the step's name to the log at debug level.
void LogMainStep(const char* name);

// Logs name, then runs fn (returning nothing or a bool) and returns its result.
template <class F>
auto RunMainStep(const char* name, F&& fn) -> decltype(fn()) {
  LogMainStep(name);
  return fn();
}
