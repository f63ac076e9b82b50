#pragma once
// Test helper shared by every test folder: files a shell recipe makes (a throwaway PKI by the
// openssl command line, ...) made once and copied into each test's own folder. Every CTest test
// is a process of its own; a recipe that costs a second of processor would otherwise be paid
// by every test. The files stay the real tool's output: only who pays for them changes.
// Any thread.
#include <chrono>
#include <string>

#include "platform/testsupport/RunCommand.h"

namespace jvtest {

// Entries older than this are made again (the recipes' certificates are valid for days).
inline constexpr std::chrono::hours kFixtureLifetime{6};

// Runs `recipe` (shell text; it must not depend on the test: no test's folder, port or name in
// it) through /bin/sh in an empty folder of its own, and copies the regular files it leaves
// there into `folder` (made when missing), modes kept. The first caller of a recipe text makes
// it; later callers, in any process, copy the files made then, until they are kFixtureLifetime
// old. The result is the recipe's own: its exit code and standard output (kept with the
// files). A recipe that fails is not kept, so the next caller runs it again.
CommandResult cachedFixture(const std::string& recipe, const std::string& folder);

// The folder of the recipe's entry: $TMPDIR (else /tmp)/jvtest-fixtures-<uid>/<SHA-256 of the
// recipe>; it exists only once the recipe has been made.
std::string cachedFixtureEntry(const std::string& recipe);

// The file in an entry holding the recipe's standard output; written last, its time is the
// entry's age.
inline constexpr const char* kFixtureOutputName = ".recipe-output";

}  // namespace jvtest
