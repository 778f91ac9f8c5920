/** @file
  Variable services with the UEFI rules: attributes, deletion, refusal to
  change attributes, buffer sizes, enumeration and storage accounting, plus
  a capacity limit, write-failure injection and a write log for tests.
**/
#include "PlatformState.h"

extern "C" {
#include <Library/VarCheckLib.h>
// Emulates the UEFI variable services on a vector of variables held in the shared test state.
// InitVariableServices places the four service functions in the runtime services table; a write
// passes from RtSetVariable to SetVariableRules, which validates it, applies injected failures and
// changes the store, and the outcome is then logged. The functions in namespace Emu let a test
// prepare and inspect the same vector directly, without the rules, the injected failures or the
// log. The order of the vector is the enumeration order, and a pointer into it lasts only until
// the vector changes.
RETURN_STATUS EFIAPI VarCheckUefiLibNullClassConstructor (VOID);
}

#include <algorithm>
#include <cstring>

namespace Emu::Detail {

namespace {

constexpr UINT32 kSupportedAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                                        EFI_VARIABLE_RUNTIME_ACCESS | EFI_VARIABLE_HARDWARE_ERROR_RECORD |
                                        EFI_VARIABLE_APPEND_WRITE;
// Only RtQueryVariableInfo reports this figure, when no capacity is set; SetVariableRules takes a
// capacity of zero as no limit.
constexpr std::size_t kDefaultStorage = 0x40000;

// Counts the name with its terminator plus the data: "BootOrder" with four bytes of data takes 10
// * 2 + 4 = 24 bytes.
std::size_t
Footprint (const Variable &V)
{
  return (V.Name.size () + 1) * sizeof (CHAR16) + V.Data.size ();
}

// The sum is taken afresh on each call, so code that edits the vector directly has no running
// total to maintain.
std::size_t
StoreUsed (const State &St)
{
  std::size_t Used = 0;
  for (const auto &V : St.Variables) {
    Used += Footprint (V);
  }
  return Used;
}

// Name and GUID must both match, and the name is case-sensitive. The pointer becomes invalid when
// a variable is added or erased.
Variable *
Find (State &St, const std::u16string &Name, const EFI_GUID &Guid)
{
  for (auto &V : St.Variables) {
    if (V.Name == Name && CompareGuid (&V.Guid, &Guid)) {
      return &V;
    }
  }
  return nullptr;
}

// After ExitBootServices only variables with runtime access can be seen; the others stay in the
// store but are reported as not found.
bool
VisibleNow (const State &St, const Variable &V)
{
  return !St.BootServicesExited || (V.Attributes & EFI_VARIABLE_RUNTIME_ACCESS) != 0;
}

// A buffer that is too small still receives the needed size and the attributes, so a caller can
// ask with size zero, allocate and call again.
EFI_STATUS EFIAPI
RtGetVariable (CHAR16 *VariableName, EFI_GUID *VendorGuid, UINT32 *Attributes, UINTN *DataSize, VOID *Data)
{
  CheckTplCeiling ("GetVariable");
  State &St = S ();
  if (VariableName == nullptr || VendorGuid == nullptr || DataSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (VariableName[0] == 0) {
    return EFI_NOT_FOUND;
  }
  Variable *V = Find (St, U16 (VariableName), *VendorGuid);
  if (V == nullptr || !VisibleNow (St, *V)) {
    return EFI_NOT_FOUND;
  }
  EFI_STATUS Status;
  if (*DataSize >= V->Data.size ()) {
    // Null Data is an error only when the given size would have been enough; with a smaller size
    // the call is a size query and answers EFI_BUFFER_TOO_SMALL.
    if (Data == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    // The data pointer of an empty vector may be null, which memcpy does not allow even for a
    // length of zero.
    if (!V->Data.empty ()) {
      std::memcpy (Data, V->Data.data (), V->Data.size ());
    }
    Status = EFI_SUCCESS;
  } else {
    Status = EFI_BUFFER_TOO_SMALL;
  }
  *DataSize = V->Data.size ();
  if (Attributes != nullptr) {
    *Attributes = V->Attributes;
  }
  return Status;
}

// Enumerates by position: an empty name starts at the first variable, any other name continues
// after the variable it identifies together with the GUID.
EFI_STATUS EFIAPI
RtGetNextVariableName (UINTN *VariableNameSize, CHAR16 *VariableName, EFI_GUID *VendorGuid)
{
  CheckTplCeiling ("GetNextVariableName");
  State &St = S ();
  if (VariableNameSize == nullptr || VariableName == nullptr || VendorGuid == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The input name must end within the given buffer size.
  std::size_t MaxChars = *VariableNameSize / sizeof (CHAR16);
  std::size_t Length   = 0;
  while (Length < MaxChars && VariableName[Length] != 0) {
    ++Length;
  }
  // No terminator was found within the buffer. A size of 0 or 1 ends here too, since it holds no
  // whole character.
  if (Length == MaxChars) {
    return EFI_INVALID_PARAMETER;
  }
  std::size_t Next = 0;
  if (Length > 0) {
    std::u16string Current (reinterpret_cast<const char16_t *>(VariableName), Length);
    auto           It = std::find_if (St.Variables.begin (), St.Variables.end (), [&] (const Variable &V) {
      return V.Name == Current && CompareGuid (&V.Guid, VendorGuid);
    });
    // The previous name must still exist, so a caller that deletes the variable it has just been
    // given cannot continue from it.
    if (It == St.Variables.end ()) {
      return EFI_INVALID_PARAMETER;
    }
    Next = static_cast<std::size_t>(It - St.Variables.begin ()) + 1;
  }
  while (Next < St.Variables.size () && !VisibleNow (St, St.Variables[Next])) {
    ++Next;
  }
  if (Next >= St.Variables.size ()) {
    return EFI_NOT_FOUND;
  }
  const Variable &V      = St.Variables[Next];
  UINTN           Needed = (V.Name.size () + 1) * sizeof (CHAR16);
  // Only the size is changed here; name and GUID keep their values, so the same step can be
  // repeated with a larger buffer.
  if (*VariableNameSize < Needed) {
    *VariableNameSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy (VariableName, V.Name.c_str (), Needed);
  *VendorGuid       = V.Guid;
  *VariableNameSize = Needed;
  return EFI_SUCCESS;
}

// The checks run in a fixed order: parameters, EDK II's variable checks, the existing variable,
// injected failures, then capacity. An injected failure therefore meets only writes that would
// otherwise pass validation, and a refused write leaves the store as it was.
EFI_STATUS
SetVariableRules (State &St, const std::u16string &Name, const EFI_GUID &Guid, UINT32 Attributes, UINTN DataSize,
                  const VOID *Data)
{
  if (DataSize != 0 && Data == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if ((Attributes & ~kSupportedAttributes) != 0) {
    // Authenticated writes (and unknown bits) are not supported here.
    return (Attributes & (EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS | EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS)) != 0 ? EFI_UNSUPPORTED : EFI_INVALID_PARAMETER;
  }
  // Runtime access requires boot service access as well. With neither bit set the call goes on,
  // because that requests a delete.
  if ((Attributes & (EFI_VARIABLE_RUNTIME_ACCESS | EFI_VARIABLE_BOOTSERVICE_ACCESS)) == EFI_VARIABLE_RUNTIME_ACCESS) {
    return EFI_INVALID_PARAMETER;
  }
  if ((Attributes & EFI_VARIABLE_HARDWARE_ERROR_RECORD) != 0 &&
      (Attributes & kNvBsRt) != kNvBsRt) {
    return EFI_INVALID_PARAMETER;
  }
  if (DataSize > St.MaxVariableSize) {
    // EDK II's variable driver refuses data above its maximum size so.
    return EFI_INVALID_PARAMETER;
  }
  if (St.UefiVariableChecks) {
    // EDK II's own checks of UEFI-defined variables, as OVMF's variable
    // driver makes them once the end of DXE has passed.
    std::vector<CHAR16> CName (Name.begin (), Name.end ());
    CName.push_back (0);
    EFI_STATUS Checked = VarCheckLibSetVariableCheck (CName.data (), const_cast<EFI_GUID *>(&Guid), Attributes, DataSize,
                                                      const_cast<VOID *>(Data), VarCheckFromUntrusted);
    if (EFI_ERROR (Checked)) {
      return Checked;
    }
  }
  Variable *Existing = Find (St, Name, Guid);
  if (Existing != nullptr) {
    if (St.BootServicesExited && (Existing->Attributes & EFI_VARIABLE_RUNTIME_ACCESS) == 0) {
      return EFI_WRITE_PROTECTED;
    }
    // Rewriting with other attributes is refused, except a delete by no
    // access attributes and a difference in APPEND_WRITE alone.
    if (Attributes != 0 && (Attributes & ~EFI_VARIABLE_APPEND_WRITE) != Existing->Attributes) {
      return EFI_INVALID_PARAMETER;
    }
  }
  bool Append = (Attributes & EFI_VARIABLE_APPEND_WRITE) != 0;
  // Two forms delete: a write of no data without the append bit, and a write with no access
  // attributes whatever its size, so attributes of 0 with five bytes of data still delete.
  bool Delete = (!Append && DataSize == 0) || (Attributes & (EFI_VARIABLE_RUNTIME_ACCESS | EFI_VARIABLE_BOOTSERVICE_ACCESS)) == 0;
  if (Delete) {
    // Answered before the counter below, so deleting a missing variable does not use up an
    // injected failure.
    if (Existing == nullptr) {
      return EFI_NOT_FOUND;
    }
  }
  // The counter is raised before the comparison: with FailWriteAt 3 and the counter at 0, two
  // writes pass this point and the third fails.
  if (++St.WriteAttempts == St.FailWriteAt) {
    St.WriteFailureInjected = true;
    return EFI_DEVICE_ERROR;
  }
  // This failure is used up by the first write to reach it.
  if (St.FailNextWrite) {
    EFI_STATUS Injected = *St.FailNextWrite;
    St.FailNextWrite.reset ();
    return Injected;
  }
  // These failures are matched by name alone, under any GUID, and last until they are cleared.
  if (auto It = St.FailWritesByName.find (Name); It != St.FailWritesByName.end ()) {
    return It->second;
  }
  if (Delete) {
    St.Variables.erase (St.Variables.begin () + (Existing - St.Variables.data ()));
    return EFI_SUCCESS;
  }
  // Appending nothing succeeds without creating a missing variable. Past this point DataSize is
  // not zero and Data is not null.
  if (Append && DataSize == 0) {
    return EFI_SUCCESS;
  }
  const auto *Raw = static_cast<const UINT8 *>(Data);
  // The append bit describes the write and is not stored; otherwise later writes would fail the
  // comparison with the existing attributes.
  Variable    Updated{Name, Guid, Attributes & ~EFI_VARIABLE_APPEND_WRITE, Bytes (Raw, Raw + DataSize)};
  if (Append && Existing != nullptr) {
    Updated.Data = Existing->Data;
    Updated.Data.insert (Updated.Data.end (), Raw, Raw + DataSize);
  }
  std::size_t Capacity = St.VariableCapacity;
  if (Capacity != 0) {
    // The old copy is taken off before the new one is added: with 100 bytes used, replacing 24 by
    // 30 gives 106. A total equal to the capacity is accepted.
    std::size_t Used = StoreUsed (St) - (Existing ? Footprint (*Existing) : 0) + Footprint (Updated);
    if (Used > Capacity) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  // Replacing in place keeps the variable's position in the enumeration; a new variable goes to
  // the end.
  if (Existing != nullptr) {
    *Existing = std::move (Updated);
  } else {
    St.Variables.push_back (std::move (Updated));
  }
  return EFI_SUCCESS;
}

// Each call with a usable name and GUID is logged with its status, refused ones included. Calls
// turned away by the check on those arguments leave no entry.
EFI_STATUS EFIAPI
RtSetVariable (CHAR16 *VariableName, EFI_GUID *VendorGuid, UINT32 Attributes, UINTN DataSize, VOID *Data)
{
  CheckTplCeiling ("SetVariable");
  State &St = S ();
  if (VariableName == nullptr || VariableName[0] == 0 || VendorGuid == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::u16string Name   = U16 (VariableName);
  EFI_STATUS     Status = SetVariableRules (St, Name, *VendorGuid, Attributes, DataSize, Data);
  St.Writes.push_back (VariableWrite{Name, *VendorGuid, Attributes, DataSize, Status});
  return Status;
}

EFI_STATUS EFIAPI
RtQueryVariableInfo (UINT32 Attributes, UINT64 *MaximumVariableStorageSize, UINT64 *RemainingVariableStorageSize,
                     UINT64 *MaximumVariableSize)
{
  CheckTplCeiling ("QueryVariableInfo");
  State &St = S ();
  if (MaximumVariableStorageSize == nullptr || RemainingVariableStorageSize == nullptr ||
      MaximumVariableSize == nullptr || Attributes == 0) {
    return EFI_INVALID_PARAMETER;
  }
  if ((Attributes & (EFI_VARIABLE_RUNTIME_ACCESS | EFI_VARIABLE_BOOTSERVICE_ACCESS)) == EFI_VARIABLE_RUNTIME_ACCESS) {
    return EFI_INVALID_PARAMETER;
  }
  std::size_t Capacity = St.VariableCapacity != 0 ? St.VariableCapacity : kDefaultStorage;
  // The store can exceed the capacity, since PutVariable does not check it and the limit can be
  // lowered later; the remaining size is then reported as zero instead of wrapping.
  std::size_t Used     = StoreUsed (St);
  *MaximumVariableStorageSize   = Capacity;
  *RemainingVariableStorageSize = Used >= Capacity ? 0 : Capacity - Used;
  *MaximumVariableSize          = std::min<UINT64>(St.MaxVariableSize, *RemainingVariableStorageSize);
  return EFI_SUCCESS;
}

} // namespace

void
InitVariableChecks (State &St)
{
  // The check library starts afresh with the EDK II libraries' globals.
  PlatformAllocations Own;
  // The constructor registers the checks and must run first, because VarCheckLib accepts no more
  // handlers once the end of DXE is declared.
  VarCheckUefiLibNullClassConstructor ();
  VarCheckLibInitializeAtEndOfDxe (nullptr);
  (void)St;
}

void
InitVariableServices (State &St)
{
  auto &Rt = St.RuntimeServices;
  Rt.GetVariable         = RtGetVariable;
  Rt.GetNextVariableName = RtGetNextVariableName;
  Rt.SetVariable         = RtSetVariable;
  Rt.QueryVariableInfo   = RtQueryVariableInfo;
}

} // namespace Emu::Detail

namespace Emu {

using namespace Detail;

// Sets up a variable whatever its attributes, size or the capacity, and leaves no entry in the
// write log. An existing variable may change its attributes here, which SetVariable refuses.
void
PutVariable (const std::u16string &Name, const EFI_GUID &Guid, UINT32 Attributes, const Bytes &Data)
{
  State &St = S ();
  if (Variable *V = Find (St, Name, Guid)) {
    V->Attributes = Attributes;
    V->Data       = Data;
    return;
  }
  St.Variables.push_back (Variable{Name, Guid, Attributes, Data});
}

// Returns a copy, also of variables hidden from the services after ExitBootServices. Attributes is
// left unchanged when the variable is missing.
std::optional<Bytes>
FindVariable (const std::u16string &Name, const EFI_GUID &Guid, UINT32 *Attributes)
{
  Variable *V = Find (S (), Name, Guid);
  if (V == nullptr) {
    return std::nullopt;
  }
  if (Attributes != nullptr) {
    *Attributes = V->Attributes;
  }
  return V->Data;
}

// Removing a variable that is not there does nothing.
void
RemoveVariable (const std::u16string &Name, const EFI_GUID &Guid)
{
  auto &Vars = S ().Variables;
  Vars.erase (std::remove_if (Vars.begin (), Vars.end (),
                              [&] (const Variable &V) { return V.Name == Name && CompareGuid (&V.Guid, &Guid); }),
              Vars.end ());
}

std::size_t
VariableCount ()
{
  return S ().Variables.size ();
}

std::vector<std::u16string>
VariableNames (const EFI_GUID &Guid)
{
  std::vector<std::u16string> Out;
  for (const auto &V : S ().Variables) {
    if (CompareGuid (&V.Guid, &Guid)) {
      Out.push_back (V.Name);
    }
  }
  return Out;
}

std::vector<SavedVariable>
SaveVariables ()
{
  std::vector<SavedVariable> Saved;
  for (const auto &V : S ().Variables) {
    Saved.push_back ({ V.Name, V.Guid, V.Attributes, V.Data });
  }
  return Saved;
}

// Replaces the whole store, so variables created since the save disappear; the write log and the
// injected failures are kept.
void
RestoreVariables (const std::vector<SavedVariable> &Saved)
{
  S ().Variables.clear ();
  for (const auto &V : Saved) {
    S ().Variables.push_back ({ V.Name, V.Guid, V.Attributes, V.Data });
  }
}

// Compares by value, so a variable rewritten with the same data and attributes does not count.
// Added and altered names come first, in store order, then the removed ones; a name that changed
// under two GUIDs appears twice.
std::vector<std::u16string>
ChangedVariables (const std::vector<SavedVariable> &Saved)
{
  auto  Same = [](const std::u16string &Name, const EFI_GUID &Guid, const auto &Other) {
    return (Other.Name == Name) && CompareGuid (&Other.Guid, &Guid);
  };
  std::vector<std::u16string> Changed;
  for (const auto &V : S ().Variables) {
    auto Old = std::find_if (Saved.begin (), Saved.end (), [&](const SavedVariable &O) { return Same (V.Name, V.Guid, O); });
    if ((Old == Saved.end ()) || (Old->Attributes != V.Attributes) || (Old->Data != V.Data)) {
      Changed.push_back (V.Name);
    }
  }
  for (const auto &O : Saved) {
    if (std::none_of (S ().Variables.begin (), S ().Variables.end (), [&](const auto &V) { return Same (O.Name, O.Guid, V); })) {
      Changed.push_back (O.Name);
    }
  }
  return Changed;
}

// This is the live log, not a copy: later writes and ClearVariableWrites change what the reference
// shows.
const std::vector<VariableWrite> &
VariableWrites ()
{
  return S ().Writes;
}

// Counts attempts, including those that were refused or made to fail.
std::size_t
VariableWriteCount (const std::u16string &Name, const EFI_GUID &Guid)
{
  std::size_t Count = 0;
  for (const auto &W : S ().Writes) {
    Count += (W.Name == Name && CompareGuid (&W.Guid, &Guid)) ? 1 : 0;
  }
  return Count;
}

void
ClearVariableWrites ()
{
  S ().Writes.clear ();
}

// Zero removes the limit. Lowering it deletes nothing and only affects later writes.
void
SetVariableCapacity (std::size_t Bytes)
{
  S ().VariableCapacity = Bytes;
}

void
SetMaxVariableSize (std::size_t Bytes)
{
  S ().MaxVariableSize = Bytes;
}

void
FailNextVariableWrite (EFI_STATUS Status)
{
  S ().FailNextWrite = Status;
}

void
FailVariableWrites (const std::u16string &Name, EFI_STATUS Status)
{
  S ().FailWritesByName[Name] = Status;
}

void
SetUefiVariableChecks (bool Enabled)
{
  S ().UefiVariableChecks = Enabled;
}

// FailWriteAt and its attempt counter are not reset here.
void
ClearVariableWriteFailures ()
{
  S ().FailNextWrite.reset ();
  S ().FailWritesByName.clear ();
}

} // namespace Emu
