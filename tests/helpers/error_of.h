// The error a piece of code raises, for tests.
#pragma once

#include <gtest/gtest.h>

#include "platform/error.h"

namespace pindrel::testing {

// Runs `body` and returns the platform::Error it raises; fails the test when it raises none.
template <class Body>
platform::Error ErrorOf(Body&& body) {
  try {
    body();
  } catch (const platform::Error& e) {
    return e;
  }
  ADD_FAILURE() << "no error was raised";
  return platform::Error(0, "", "");
}

}  // namespace pindrel::testing
