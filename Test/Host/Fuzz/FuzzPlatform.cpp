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
  explicit Platform (const std::function<void ()> &Before) : Before_ (Before) {}

  void Run (const std::function<void ()> &Body)
  {
    SetUp ();
    Body ();
    TearDown ();
  }

  /// The first half of Run, for a platform kept across inputs.
  void Start () { SetUp (); }

private:
  void TestBody () override {}

  void BeforeConstructors () override
  {
    if (Before_) {
      Before_ ();
    }
  }

  std::function<void ()>  Before_;
};

void
ListenForFailures ()
{
  static bool  Listening = false;
  if (!Listening) {
    ::testing::UnitTest::GetInstance ()->listeners ().Append (new AbortOnFailure);
    Listening = true;
  }
}

} // namespace

void
OnFreshPlatform (const std::function<void ()> &Body, const std::function<void ()> &Before)
{
  ListenForFailures ();
  Platform  P (Before);
  P.Run (Body);
}

void
OnSharedPlatform (const std::function<void ()> &Body, const std::function<void ()> &Start,
                  const std::function<void ()> &Before)
{
  static Platform  *Shared = nullptr;
  if (Shared == nullptr) {
    ListenForFailures ();
    Shared = new Platform (Before);
    Shared->Start ();
    Start ();
    Emu::KeepAllocations ();
  }

  Body ();
  Emu::CheckLeaks ();
}

namespace {
const char  *gSeedDirectory = nullptr;
}

void
MakeSeedsIfAsked (const std::function<void ()> &Make)
{
  gSeedDirectory = std::getenv ("QZ_FUZZ_WRITE_SEEDS");
  if (gSeedDirectory == nullptr) {
    return;
  }

  Make ();
  std::exit (0);
}

void
WriteSeed (const std::string &Name, const Emu::Bytes &Bytes)
{
  Check (gSeedDirectory != nullptr, "a seed written outside MakeSeedsIfAsked");
  std::string  Path = std::string (gSeedDirectory) + "/" + Name;
  std::FILE    *File = std::fopen (Path.c_str (), "wb");
  Check (File != nullptr, "a seed file cannot be created");
  bool  Written = std::fwrite (Bytes.data (), 1, Bytes.size (), File) == Bytes.size ();
  Check ((std::fclose (File) == 0) && Written, "a seed file cannot be written");
}

void
Fail (const char *What)
{
  std::fprintf (stderr, "fuzz check failed: %s\n", What);
  std::abort ();
}

} // namespace Fuzz
