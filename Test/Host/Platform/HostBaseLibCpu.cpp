/** @file
  The parts of BaseLib that are assembly or stop the CPU in a firmware
  build. On the host they cannot work as there, so they fail the test
  instead of hanging or jumping into the void.
**/
#include "PlatformState.h"

#include <cstdlib>

extern "C" {

VOID EFIAPI
CpuDeadLoop (VOID)
{
  // A dead loop would hang the test run; the caller continues instead.
  ADD_FAILURE () << "firmware entered CpuDeadLoop";
}

UINTN EFIAPI
SetJump (OUT BASE_LIBRARY_JUMP_BUFFER *JumpBuffer)
{
  (void)JumpBuffer;
  ADD_FAILURE () << "SetJump is not available on the host";
  return 0;
}

VOID EFIAPI
InternalLongJump (IN BASE_LIBRARY_JUMP_BUFFER *JumpBuffer, IN UINTN Value)
{
  (void)JumpBuffer;
  (void)Value;
  ADD_FAILURE () << "LongJump is not available on the host";
  std::abort ();
}

VOID EFIAPI
InternalSwitchStack (IN SWITCH_STACK_ENTRY_POINT EntryPoint, IN VOID *Context1, IN VOID *Context2, IN VOID *NewStack)
{
  (void)NewStack;
  // Runs the entry on the current stack; it must not return.
  EntryPoint (Context1, Context2);
  ADD_FAILURE () << "SwitchStack entry returned";
  std::abort ();
}

} // extern "C"
