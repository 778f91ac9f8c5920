/** @file
  One emulated platform per fuzz input (see FuzzPlatform.h).
**/
#include "FuzzPlatform.h"

#include <cstdio>
#include <cstdlib>

namespace Fuzz {
namespace {

/// GoogleTest reports the platform's failures even with no test running;
/// in a harness each one ends the run after it is printed.
class AbortOnFailure : public ::testing::EmptyTestEventListener {
  void OnTestPartResult (const ::testing::TestPartResult &Result) override
  {
    if (Result.failed ()) {
      std::fprintf (stderr, "%s:%d: %s\n", Result.file_name () ? Result.file_name () : "?",
                    Result.line_number (), Result.message ());
      std::abort ();
    }
  }
};

/// The fixture of the host tests, driven by hand.
class Platform : public Emu::PlatformTest {
public:
  void Run (const std::function<void ()> &Body)
  {
    SetUp ();
    Body ();
    TearDown ();
  }

private:
  void TestBody () override {}
};

} // namespace

void
OnFreshPlatform (const std::function<void ()> &Body)
{
  static bool  Listening = false;
  if (!Listening) {
    ::testing::UnitTest::GetInstance ()->listeners ().Append (new AbortOnFailure);
    Listening = true;
  }

  Platform  P;
  P.Run (Body);
}

void
Fail (const char *What)
{
  std::fprintf (stderr, "fuzz check failed: %s\n", What);
  std::abort ();
}

} // namespace Fuzz
