/** @file
  The bounds checks on stored load options: every case is handed over in a
  buffer of exactly its size, so a read past it fails under
  AddressSanitizer.
**/
#include "LoadOptionFixture.h"

#include <memory>

namespace BootOptionTests {
namespace {

using namespace BootOption;

/// Attributes 1, the given FilePathListLength, then Rest.
Bytes
Stored (UINT16 PathListLength, const Bytes &Rest)
{
  // The length is stored low byte first and is taken as given, not computed from Rest, so a case
  // can claim a path list longer or shorter than what follows.
  Bytes  Data = { 1, 0, 0, 0, static_cast<UINT8>(PathListLength), static_cast<UINT8>(PathListLength >> 8) };
  Data.insert (Data.end (), Rest.begin (), Rest.end ());
  return Data;
}

// Puts the parts one behind the other, so that a case can be spelled out node by node.
Bytes
Join (std::initializer_list<Bytes> Parts)
{
  Bytes  Out;
  for (const Bytes &Part : Parts) {
    Out.insert (Out.end (), Part.begin (), Part.end ());
  }

  return Out;
}

const Bytes  kDescription = { 'A', 0, 0, 0 };                  // "A" and its NUL
// A device path node starts with type, subtype and a 16-bit length that includes these four bytes.
// Subtype 0xFF ends the entire path.
const Bytes  kEnd         = { 0x7F, 0xFF, 4, 0 };
// Subtype 0x01 ends one instance only; another instance must follow.
const Bytes  kEndInstance = { 0x7F, 0x01, 4, 0 };
// Six bytes: the node header, then function 2 and device 0x1F.
const Bytes  kPci         = { 0x01, 0x01, 6, 0, 0x02, 0x1F };

// For empty data one byte is allocated but size 0 is passed on, so that case tests the size and
// not a null pointer, which the refusal test checks separately.
bool
Validate (const Bytes &Data)
{
  // Exactly Data.size () bytes on the heap.
  std::unique_ptr<UINT8[]>  Copy (new UINT8[Data.size () ? Data.size () : 1]);
  std::copy (Data.begin (), Data.end (), Copy.get ());
  return ValidateLoadOptionData (Copy.get (), Data.size ()) != FALSE;
}

TEST (LoadOptionValidation, AcceptsWellFormedOptions)
{
  struct Case {
    const char  *What;
    Bytes       Data;
  };
  // The PCI node and the end node take 6 + 4 = 10 bytes, and two such instances take 20. Bytes
  // behind the path list are optional data. A list of 8 bytes whose path ends after 4 is accepted
  // as well.
  const Case  Cases[] = {
    { "end node only",                   Stored (4, Join ({ kDescription, kEnd })) },
    { "node then end, optional data",    Stored (10, Join ({ kDescription, kPci, kEnd, { 1, 2, 3 } })) },
    { "empty description",               Stored (4, Join ({ { 0, 0 }, kEnd })) },
    { "two instances",                   Stored (20, Join ({ kDescription, kPci, kEndInstance, kPci, kEnd })) },
    { "path list longer than the path",  Stored (8, Join ({ kDescription, kEnd, { 9, 9, 9, 9 } })) },
    { "made by libefiboot",              EfiBoot::Create (1, ShortFilePath (), "Disk", { 5 }) },
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE (C.What);
    EXPECT_TRUE (Validate (C.Data));
  }
}

TEST (LoadOptionValidation, RefusesMalformedOptionsWithoutReadingPastThem)
{
  struct Case {
    const char  *What;
    Bytes       Data;
  };
  // Nodes are bounded by the path list, not by the buffer. In "node past the path list" the node
  // claims 12 bytes and the buffer holds them, but the list has only 8. In "end node past the path
  // list" 2 of the 6 bytes remain for a 4-byte end node. An end node must be exactly 4 bytes long,
  // and a length of 0 would keep a walk on the same node forever.
  const Case  Cases[] = {
    { "empty",                              {} },
    { "header only",                        Stored (4, {}) },
    { "odd byte after header",              Stored (4, { 'A' }) },
    { "description without NUL",            Stored (4, { 'A', 0, 'B', 0 }) },
    { "NUL split by the end",               Stored (4, { 'A', 0, 0 }) },
    { "path list length 0",                 Stored (0, Join ({ kDescription, kEnd })) },
    { "path list past the end",             Stored (8, Join ({ kDescription, kEnd })) },
    { "no room for the path",               Stored (4, kDescription) },
    { "node length below 4",                Stored (8, Join ({ kDescription, { 0x01, 0x01, 3, 0 }, kEnd })) },
    { "node length 0",                      Stored (8, Join ({ kDescription, { 0x01, 0x01, 0, 0 }, kEnd })) },
    // Length 2 would step into the node's own length field, read as a node.
    { "node length 2",                      Stored (10, Join ({ kDescription, { 0x01, 0x01, 2, 0, 4, 0 }, kEnd })) },
    { "end node longer than the path list", Stored (4, Join ({ kDescription, { 0x7F, 0xFF, 8, 0 }, { 0, 0, 0, 0 } })) },
    { "node past the path list",            Stored (8, Join ({ kDescription, { 0x01, 0x01, 12, 0 }, kEnd, { 0, 0, 0, 0 } })) },
    { "end node past the path list",        Stored (6, Join ({ kDescription, { 0x01, 0x01, 4, 0 }, kEnd })) },
    { "no end of the entire path",          Stored (10, Join ({ kDescription, kPci, kEndInstance })) },
    { "path list ends inside a node header", Stored (6, Join ({ kDescription, kPci })) },
    { "end node of 8 bytes",                Stored (8, Join ({ kDescription, { 0x7F, 0xFF, 8, 0, 0, 0, 0, 0 } })) },
    { "file path text without its NUL",     Stored (10, Join ({ kDescription, { 0x04, 0x04, 6, 0, 'A', 0 }, kEnd })) },
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE (C.What);
    EXPECT_FALSE (Validate (C.Data));
  }

  // A null pointer is refused even with a plausible size.
  EXPECT_FALSE (ValidateLoadOptionData (nullptr, 32));
}

} // namespace
} // namespace BootOptionTests
