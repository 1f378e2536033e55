// The step runner the start-up, loop and shutdown code share: each step runs, or is handed by name
// to the test recorder instead.
#pragma once

#include <type_traits>

// True when a recorder is set: it was handed name and *answer holds its answer.
bool RecordMainStep(const char* name, bool* answer);

// Runs fn (returning nothing or a bool) and returns its result, or hands name to the recorder and
// returns the recorder's answer instead.
template <class F>
auto RunMainStep(const char* name, F&& fn) -> decltype(fn()) {
  bool answer = true;
  if constexpr (std::is_void_v<decltype(fn())>) {
    if (!RecordMainStep(name, &answer)) fn();
  } else {
    return RecordMainStep(name, &answer) ? answer : fn();
  }
}
