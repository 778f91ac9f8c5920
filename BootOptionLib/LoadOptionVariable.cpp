/** @file
  Load option variables.
**/
#include <Library/BootOptionLib.h>
