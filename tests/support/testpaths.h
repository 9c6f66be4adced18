// Where the checkout and its build folder are, found when a test runs rather than when it is
// compiled: no object of a test carries the checkout's path, so a clone in another folder compiles
// its tests from the compiler cache. Every test source sees this header (the build includes it).
#pragma once

namespace qtest {

// The build folder the running program belongs to: the nearest folder above the program that holds
// CMakeCache.txt (QUELOR_BINARY_DIR in the environment overrides it).
const char* BinaryDir();
// The source tree that build folder was configured from (QUELOR_SOURCE_DIR overrides it).
const char* SourceDir();

}  // namespace qtest

#define QUELOR_SOURCE_DIR (::qtest::SourceDir())
#define QUELOR_BINARY_DIR (::qtest::BinaryDir())
