/** @file
  Emulated boot devices for host tests (see BootDevices.h).
**/
#include "BootDevices.h"

extern "C" {
#include <Protocol/DiskInfo.h>
#include <Protocol/DiskIo.h>
#include <Protocol/ComponentName2.h>
#include <Protocol/DriverBinding.h>
#include <Protocol/FirmwareVolume2.h>
#include <Protocol/NvmExpressPassthru.h>
#include <IndustryStandard/Nvme.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/DevicePathLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
}

#include <Protocol/DescriptionString.h>
#include <Protocol/DefaultBootFileExclusion.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

// Provides fake block, USB, PCI, NVMe and firmware volume devices behind real UEFI protocol
// structures, for host tests of boot code. Each Add function creates a state object in one shared
// store, fills in its callbacks, points Owner back at the state and installs the interface on a
// handle. A later protocol call arrives with just the interface pointer, and OwnerOf leads from it
// to the state. The states are heap objects, so their addresses hold until Reset drops the store;
// after that no interface installed here may be called. This bytewise GUID order exists for the
// maps of firmware volume files and is not the order of the printed text.
bool
operator< (const EFI_GUID &A, const EFI_GUID &B)
{
  return std::memcmp (&A, &B, sizeof (EFI_GUID)) < 0;
}

namespace Emu::Devices {

namespace {

/// A protocol structure followed by the device it belongs to.
template <typename Protocol, typename Device>
struct Bound {
  // Must stay the first member: OwnerOf treats the address of the interface as the address of the
  // whole structure.
  Protocol Interface{};
  // Null until the Add function sets it, which has to happen before the interface can be called.
  Device   *Owner = nullptr;
};

template <typename Protocol, typename Device>
Device &
OwnerOf (const Protocol *Interface)
{
  // Works for interfaces embedded in a Bound with exactly these template arguments; a protocol
  // structure from elsewhere has no Owner behind it.
  return *reinterpret_cast<const Bound<Protocol, Device> *>(Interface)->Owner;
}

// BlockIo.Interface.Media points into Public, so the object must keep its address once it has been
// set up.
struct BlockDeviceState {
  BlockDevice                                    Public;
  Bound<EFI_BLOCK_IO_PROTOCOL, BlockDeviceState> BlockIo;
};

struct UsbDeviceState {
  UsbDevice                                  Public;
  Bound<EFI_USB_IO_PROTOCOL, UsbDeviceState> UsbIo;
};

// One structure serves every disk type; the interface GUID inside DiskInfo decides whether Data is
// given out as inquiry or as identify data.
struct DiskInfoState {
  Bound<EFI_DISK_INFO_PROTOCOL, DiskInfoState> DiskInfo;
  Bytes                                        Data;
};

// Rom owns the bytes that PciIo.Interface.RomImage points to, and must live as long as the
// interface does.
struct PciFunctionState {
  PciFunction                                   Public;
  Bound<EFI_PCI_IO_PROTOCOL, PciFunctionState>  PciIo;
  Bytes                                         Rom;
};

// The driver matches on base class and subclass alone. OnStart may be empty, in which case a start
// is merely counted.
struct PciClassDriverState {
  Bound<EFI_DRIVER_BINDING_PROTOCOL, PciClassDriverState> Binding;
  UINT8                                                   BaseClass = 0;
  UINT8                                                   SubClass  = 0;
  std::function<void (PciFunction &)>                     OnStart;
};

// The interfaces hand out pointers to Mode and NameStorage, so both live here beside them instead
// of in the function that sets them up.
struct NvmeState {
  NvmeController                                        Public;
  Bound<EFI_COMPONENT_NAME2_PROTOCOL, NvmeState>        ComponentName;
  Bound<EFI_NVM_EXPRESS_PASS_THRU_PROTOCOL, NvmeState>  PassThru;
  EFI_NVM_EXPRESS_PASS_THRU_MODE                        Mode{};
  NVME_ADMIN_CONTROLLER_DATA                            Identify{};
  std::u16string                                        NameStorage;
};

// Files is the map the protocol reads from; SectionType is the one section type that each file of
// the volume answers to.
struct FirmwareVolumeState {
  FirmwareVolume                                              Public;
  Bound<EFI_FIRMWARE_VOLUME2_PROTOCOL, FirmwareVolumeState>   Fv;
  std::map<EFI_GUID, Bytes>                                   Files;
  EFI_SECTION_TYPE                                            SectionType;
};

// The vectors hold pointers and not the states themselves: growing a vector then leaves Owner
// pointers, installed interfaces and references returned to tests intact.
struct Store {
  std::vector<std::unique_ptr<BlockDeviceState>>     Blocks;
  std::vector<std::unique_ptr<UsbDeviceState>>       Usb;
  std::vector<std::unique_ptr<DiskInfoState>>        DiskInfos;
  std::vector<std::unique_ptr<PciFunctionState>>     Pci;
  std::vector<std::unique_ptr<PciClassDriverState>>  PciDrivers;
  std::vector<std::unique_ptr<NvmeState>>            Nvme;
  std::vector<std::unique_ptr<FirmwareVolumeState>>  Volumes;
  std::vector<std::unique_ptr<std::u16string>>       Strings;
  std::vector<std::unique_ptr<UINT8>>                Markers;
};

Store &
Devices ()
{
  // Created on first use, so it does not depend on the order in which static objects of different
  // source files are initialised.
  static Store  Instance;
  return Instance;
}

// -- Block I/O

EFI_STATUS EFIAPI
BlockReset (EFI_BLOCK_IO_PROTOCOL *, BOOLEAN)
{
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
BlockRead (EFI_BLOCK_IO_PROTOCOL *This, UINT32 MediaId, EFI_LBA Lba, UINTN BufferSize, VOID *Buffer)
{
  BlockDeviceState &Device = OwnerOf<EFI_BLOCK_IO_PROTOCOL, BlockDeviceState>(This);
  // Counted before the checks, so refused reads are included in the number a test sees.
  ++Device.Public.Reads;
  if (MediaId != Device.Public.Media.MediaId) {
    return EFI_MEDIA_CHANGED;
  }

  // A size of zero passes the modulo test and later copies nothing, but a null buffer is refused
  // even then.
  if ((Buffer == nullptr) || (BufferSize % Device.Public.Media.BlockSize != 0)) {
    return EFI_INVALID_PARAMETER;
  }

  // A controller with an alignment refuses other buffers, as the UEFI
  // specification lets ReadBlocks do.
  UINT32  IoAlign = Device.Public.Media.IoAlign;
  // Values 0 and 1 mean no requirement. With 16, a buffer at an address ending in 8 is refused.
  if ((IoAlign > 1) && ((reinterpret_cast<UINTN>(Buffer) % IoAlign) != 0)) {
    return EFI_INVALID_PARAMETER;
  }

  UINT64  Blocks = BufferSize / Device.Public.Media.BlockSize;
  // Compares with the blocks left instead of adding Lba and Blocks, which could overflow. With
  // LastBlock 99 and Lba 98, two blocks remain, so a request for three fails. The first test keeps
  // the subtraction from wrapping.
  if ((Lba > Device.Public.Media.LastBlock) || (Blocks > Device.Public.Media.LastBlock + 1 - Lba)) {
    return EFI_INVALID_PARAMETER;
  }

  std::memcpy (Buffer, Device.Public.Image.data () + Lba * Device.Public.Media.BlockSize, BufferSize);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
BlockWrite (EFI_BLOCK_IO_PROTOCOL *, UINT32, EFI_LBA, UINTN, VOID *)
{
  // Agrees with ReadOnly in the media data, so an image keeps its contents however the tested code
  // behaves.
  return EFI_WRITE_PROTECTED;
}

EFI_STATUS EFIAPI
BlockFlush (EFI_BLOCK_IO_PROTOCOL *)
{
  return EFI_SUCCESS;
}

// -- USB I/O

EFI_STATUS EFIAPI
UsbUnsupported ()
{
  // Has no parameters because AddUsbDevice casts it into slots of differing signatures; it must
  // not look at its arguments.
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
UsbDeviceDescriptor (EFI_USB_IO_PROTOCOL *This, EFI_USB_DEVICE_DESCRIPTOR *Descriptor)
{
  *Descriptor = OwnerOf<EFI_USB_IO_PROTOCOL, UsbDeviceState>(This).Public.Device;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
UsbInterfaceDescriptor (EFI_USB_IO_PROTOCOL *This, EFI_USB_INTERFACE_DESCRIPTOR *Descriptor)
{
  *Descriptor = OwnerOf<EFI_USB_IO_PROTOCOL, UsbDeviceState>(This).Public.Interface;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
UsbStringDescriptor (EFI_USB_IO_PROTOCOL *This, UINT16 LangId, UINT8 StringId, CHAR16 **String)
{
  // A string is found by its ID alone and is the same in each listed language. The language must
  // still be listed, so a device without languages has no readable strings.
  UsbDevice  &Device = OwnerOf<EFI_USB_IO_PROTOCOL, UsbDeviceState>(This).Public;
  bool       Listed  = false;
  for (UINT16 Language : Device.Strings.Languages) {
    Listed = Listed || (Language == LangId);
  }

  auto  Found = Device.Strings.Raw.find (StringId);
  if (!Listed || (Found == Device.Strings.Raw.end ())) {
    return EFI_NOT_FOUND;
  }

  //
  // As a bus driver reads it: the header first, then bLength bytes; a
  // device that delivers fewer bytes than it claims fails the transfer.
  //
  const Bytes  &Raw = Found->second;
  // Requires the two header bytes, the string type, and a claimed length that covers the header
  // without exceeding the data. Tests can therefore store malformed descriptors on purpose.
  if ((Raw.size () < 2) || (Raw[1] != USB_DESC_TYPE_STRING) || (Raw[0] < 2) || (Raw[0] > Raw.size ())) {
    return EFI_DEVICE_ERROR;
  }

  // The first byte counts the header too: 10 gives 4 characters. An odd length such as 11 also
  // gives 4, dropping the half character.
  std::size_t  Chars = (Raw[0] - 2) / 2;
  // The extra zeroed character terminates the text, since descriptors carry no terminator. The
  // copy comes from pool and belongs to the caller.
  CHAR16       *Copy = static_cast<CHAR16 *>(AllocateZeroPool ((Chars + 1) * sizeof (CHAR16)));
  if (Copy == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }

  std::memcpy (Copy, Raw.data () + 2, Chars * sizeof (CHAR16));
  *String = Copy;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
UsbLanguages (EFI_USB_IO_PROTOCOL *This, UINT16 **LangIdTable, UINT16 *TableSize)
{
  // The caller receives a pointer into the device's own list, not a copy, so it must not free it.
  // The size is in bytes: two languages give 4.
  UsbDevice  &Device = OwnerOf<EFI_USB_IO_PROTOCOL, UsbDeviceState>(This).Public;

  *LangIdTable = Device.Strings.Languages.data ();
  *TableSize   = static_cast<UINT16>(Device.Strings.Languages.size () * sizeof (UINT16));
  return EFI_SUCCESS;
}

// -- Disk Info

DiskInfoState &
DiskInfoOf (EFI_DISK_INFO_PROTOCOL *This)
{
  return OwnerOf<EFI_DISK_INFO_PROTOCOL, DiskInfoState>(This);
}

EFI_STATUS
AnswerDiskInfo (EFI_DISK_INFO_PROTOCOL *This, VOID *Data, UINT32 *Size)
{
  const Bytes  &Answer = DiskInfoOf (This).Data;
  // A small buffer receives a shortened answer with success, not an error: 4096 bytes of data and
  // a Size of 512 copy 512. Size then reports the number copied.
  UINT32       Copied  = static_cast<UINT32>(std::min<std::size_t>(Answer.size (), *Size));

  // An empty answer may have a null data pointer, which must not be passed to memcpy.
  if (Copied != 0) {
    std::memcpy (Data, Answer.data (), Copied);
  }

  *Size = Copied;
  return EFI_SUCCESS;
}

/// SCSI devices and USB mass-storage devices (as EDK II's USB mass storage
/// driver answers) have inquiry data; the others identify data.
bool
HasInquiryData (EFI_DISK_INFO_PROTOCOL *This)
{
  return CompareGuid (&This->Interface, &gEfiDiskInfoScsiInterfaceGuid) || CompareGuid (&This->Interface, &gEfiDiskInfoUsbInterfaceGuid);
}

EFI_STATUS EFIAPI
DiskInquiry (EFI_DISK_INFO_PROTOCOL *This, VOID *Data, UINT32 *Size)
{
  return HasInquiryData (This) ? AnswerDiskInfo (This, Data, Size) : EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI
DiskIdentify (EFI_DISK_INFO_PROTOCOL *This, VOID *Data, UINT32 *Size)
{
  // The mirror image of DiskInquiry: for a given disk, one of the two calls returns Data and the
  // other EFI_NOT_FOUND.
  return HasInquiryData (This) ? EFI_NOT_FOUND : AnswerDiskInfo (This, Data, Size);
}

EFI_STATUS EFIAPI
DiskSenseData (EFI_DISK_INFO_PROTOCOL *, VOID *, UINT32 *, UINT8 *)
{
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI
DiskWhichIde (EFI_DISK_INFO_PROTOCOL *, UINT32 *, UINT32 *)
{
  return EFI_UNSUPPORTED;
}

// -- PCI I/O

/// The configuration space bytes a read or write of Count units of Width at
/// Offset covers (their number in Size), or nullptr when the access does not
/// fit the function's configuration space.
UINT8 *
ConfigBytes (EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT32 Offset, UINTN Count, std::size_t &Size)
{
  PciFunction  &Function = OwnerOf<EFI_PCI_IO_PROTOCOL, PciFunctionState>(This).Public;
  // The low two bits of the width select 1, 2, 4 or 8 bytes; EfiPciIoWidthUint32 has the value 2
  // and gives 4.
  std::size_t  Unit      = std::size_t{ 1 } << (Width & 3);
  // The FIFO and fill widths come after Uint64 and are refused, because their low bits would
  // otherwise pass for plain sizes. An access may end exactly at the end: in a 256-byte space,
  // four bytes at 0xFC fit.
  if ((Width > EfiPciIoWidthUint64) || (Offset + Unit * Count > Function.Config.size ())) {
    return nullptr;
  }

  Size = Unit * Count;
  return Function.Config.data () + Offset;
}

EFI_STATUS EFIAPI
PciConfigRead (EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT32 Offset, UINTN Count, VOID *Buffer)
{
  std::size_t  Size    = 0;
  UINT8        *Config = ConfigBytes (This, Width, Offset, Count, Size);
  if (Config == nullptr) {
    return EFI_UNSUPPORTED;
  }

  std::memcpy (Buffer, Config, Size);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
PciConfigWrite (EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT32 Offset, UINTN Count, VOID *Buffer)
{
  std::size_t  Size    = 0;
  UINT8        *Config = ConfigBytes (This, Width, Offset, Count, Size);
  if (Config == nullptr) {
    return EFI_UNSUPPORTED;
  }

  // Every byte is writable, including the class codes at 9 to 11. A write there changes which
  // class drivers match the function afterwards.
  std::memcpy (Config, Buffer, Size);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
PciGetLocation (EFI_PCI_IO_PROTOCOL *This, UINTN *Segment, UINTN *Bus, UINTN *Device, UINTN *Function)
{
  // AddPciFunction fills Device and Function from the path but leaves Bus alone, so a test that
  // needs a particular bus has to set it itself. The segment is fixed at 0.
  PciFunction  &State = OwnerOf<EFI_PCI_IO_PROTOCOL, PciFunctionState>(This).Public;
  *Segment  = 0;
  *Bus      = State.Bus;
  *Device   = State.Device;
  *Function = State.Function;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
PciAttributes (EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_ATTRIBUTE_OPERATION Operation, UINT64 Attributes, UINT64 *Result)
{
  PciFunction  &State = OwnerOf<EFI_PCI_IO_PROTOCOL, PciFunctionState>(This).Public;
  // Enable and Disable change just the bits passed: with 0x7 enabled, disabling 0x2 leaves 0x5.
  // Result is needed for Get alone.
  switch (Operation) {
    case EfiPciIoAttributeOperationEnable:
      State.EnabledAttributes |= Attributes;
      return EFI_SUCCESS;
    case EfiPciIoAttributeOperationDisable:
      State.EnabledAttributes &= ~Attributes;
      return EFI_SUCCESS;
    case EfiPciIoAttributeOperationGet:
      if (Result == nullptr) {
        return EFI_INVALID_PARAMETER;
      }

      *Result = State.EnabledAttributes;
      return EFI_SUCCESS;
    // Set and Supported end up here, so code that asks for the supported attributes first receives
    // an error.
    default:
      return EFI_UNSUPPORTED;
  }
}

PciFunctionState *
PciStateOf (EFI_HANDLE Handle)
{
  // Tells functions made by AddPciFunction from any other handle, for which the result is null.
  // The pointer stays good until Reset.
  for (auto &Function : Devices ().Pci) {
    if (Function->Public.Handle == Handle) {
      return Function.get ();
    }
  }

  return nullptr;
}

EFI_STATUS EFIAPI
PciDriverSupported (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *)
{
  PciClassDriverState  &Driver   = OwnerOf<EFI_DRIVER_BINDING_PROTOCOL, PciClassDriverState>(This);
  PciFunctionState     *Function = PciStateOf (Controller);
  // The null test must come first, since drivers are offered handles of every kind. Offsets 11 and
  // 10 hold base class and subclass; the programming interface at 9 is not compared.
  if ((Function == nullptr) || (Function->Public.Config[11] != Driver.BaseClass) ||
      (Function->Public.Config[10] != Driver.SubClass))
  {
    return EFI_UNSUPPORTED;
  }

  VOID        *PciIo;
  // Opening by driver is a trial: it fails when a driver already manages the controller, so a
  // started function is not offered for a second start.
  EFI_STATUS  Status = gBS->OpenProtocol (Controller, &gEfiPciIoProtocolGuid, &PciIo, This->DriverBindingHandle,
                                          Controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  // The trial open must be undone, or the open in PciDriverStart would find the controller already
  // taken.
  gBS->CloseProtocol (Controller, &gEfiPciIoProtocolGuid, This->DriverBindingHandle, Controller);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
PciDriverStart (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *)
{
  PciClassDriverState  &Driver = OwnerOf<EFI_DRIVER_BINDING_PROTOCOL, PciClassDriverState>(This);
  VOID                 *PciIo;
  // This open is kept until PciDriverStop and is the record that marks the controller as managed.
  EFI_STATUS           Status  = gBS->OpenProtocol (Controller, &gEfiPciIoProtocolGuid, &PciIo, This->DriverBindingHandle,
                                                    Controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  // Used without a null test, because PciDriverSupported has already turned away handles that have
  // no state here.
  PciFunctionState  *Function = PciStateOf (Controller);
  // Raised before the callback runs, so OnStart sees the current start included in the count.
  ++Function->Public.Connects;
  // Calling an empty std::function would throw, so a driver registered without a callback is
  // skipped here.
  if (Driver.OnStart) {
    Driver.OnStart (Function->Public);
  }

  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
PciDriverStop (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN, EFI_HANDLE *)
{
  // Releases the open made by PciDriverStart; after this the function can be connected again, and
  // Connects then goes up once more.
  return gBS->CloseProtocol (Controller, &gEfiPciIoProtocolGuid, This->DriverBindingHandle, Controller);
}

// -- Component Name 2 of the NVMe driver

EFI_STATUS EFIAPI
NvmeDriverName (EFI_COMPONENT_NAME2_PROTOCOL *, CHAR8 *, CHAR16 **)
{
  return EFI_UNSUPPORTED;
}

/// Answers Identify Controller (admin queue, namespace 0, CNS 1) with the
/// controller's data, as NvmExpressDxe's pass-through passes the command to
/// the controller; every other command is refused.
EFI_STATUS EFIAPI
NvmePassThru (EFI_NVM_EXPRESS_PASS_THRU_PROTOCOL *This, UINT32 NamespaceId, EFI_NVM_EXPRESS_PASS_THRU_COMMAND_PACKET *Packet,
              EFI_EVENT Event)
{
  NvmeState  &Nvme = OwnerOf<EFI_NVM_EXPRESS_PASS_THRU_PROTOCOL, NvmeState>(This);
  // An event asks for asynchronous completion, which is not offered; callers must use the blocking
  // form.
  if ((Packet == nullptr) || (Packet->NvmeCmd == nullptr) || (Packet->NvmeCompletion == nullptr) || (Event != nullptr)) {
    return EFI_INVALID_PARAMETER;
  }

  // Cdw10 counts only when its valid flag is set, so a caller that fills in the value but forgets
  // the flag is refused.
  if ((NamespaceId != 0) || (Packet->QueueType != NVME_ADMIN_QUEUE) || (Packet->NvmeCmd->Cdw0.Opcode != NVME_ADMIN_IDENTIFY_CMD) ||
      ((Packet->NvmeCmd->Flags & CDW10_VALID) == 0) || (Packet->NvmeCmd->Cdw10 != 1))
  {
    return EFI_UNSUPPORTED;
  }

  // The buffer must hold the whole Identify structure; a shorter one gets an error and no partial
  // data.
  if ((Packet->TransferBuffer == nullptr) || (Packet->TransferLength < sizeof (Nvme.Identify))) {
    return EFI_BAD_BUFFER_SIZE;
  }

  std::memcpy (Packet->TransferBuffer, &Nvme.Identify, sizeof (Nvme.Identify));
  // A larger buffer is accepted, and its length is cut back to what was really written.
  Packet->TransferLength = sizeof (Nvme.Identify);
  *Packet->NvmeCompletion = {};
  return EFI_SUCCESS;
}

// Namespace enumeration and device path building: not needed by the
// boot option services, refused.
EFI_STATUS EFIAPI
NvmeGetNextNamespace (EFI_NVM_EXPRESS_PASS_THRU_PROTOCOL *, UINT32 *)
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
NvmeBuildDevicePath (EFI_NVM_EXPRESS_PASS_THRU_PROTOCOL *, UINT32, EFI_DEVICE_PATH_PROTOCOL **)
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
NvmeGetNamespace (EFI_NVM_EXPRESS_PASS_THRU_PROTOCOL *, EFI_DEVICE_PATH_PROTOCOL *, UINT32 *)
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
NvmeControllerName (EFI_COMPONENT_NAME2_PROTOCOL *This, EFI_HANDLE Controller, EFI_HANDLE Child, CHAR8 *Language, CHAR16 **Name)
{
  // The language must be exactly "en"; "eng" or "en-US" is refused. The name returned is
  // NameStorage itself, so the caller must not free it.
  NvmeState  &Nvme = OwnerOf<EFI_COMPONENT_NAME2_PROTOCOL, NvmeState>(This);
  if ((Language == nullptr) || (std::strcmp (Language, "en") != 0)) {
    return EFI_UNSUPPORTED;
  }

  // A name exists for the namespace as child of this controller. Asking about the controller
  // alone, with a null child, is refused.
  if ((Controller != Nvme.Public.Pci->Handle) || (Child != Nvme.Public.Namespace)) {
    return EFI_UNSUPPORTED;
  }

  *Name = reinterpret_cast<CHAR16 *>(Nvme.NameStorage.data ());
  return EFI_SUCCESS;
}

// -- Firmware Volume 2

EFI_STATUS
CopyOut (const Bytes &File, VOID **Buffer, UINTN *BufferSize)
{
  // Three ways to call: a null Buffer asks for the size, a null *Buffer has memory allocated for
  // the caller, and anything else is the caller's own buffer of *BufferSize bytes. If that is too
  // small, the needed size is returned with the error.
  if (Buffer == nullptr) {
    *BufferSize = File.size ();
    return EFI_SUCCESS;
  }

  if (*Buffer == nullptr) {
    *Buffer = AllocatePool (File.size ());
    if (*Buffer == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
  } else if (*BufferSize < File.size ()) {
    *BufferSize = File.size ();
    return EFI_BUFFER_TOO_SMALL;
  }

  // Reached with a buffer that is large enough in either case, whether allocated above or supplied
  // by the caller.
  std::memcpy (*Buffer, File.data (), File.size ());
  *BufferSize = File.size ();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
FvReadFile (CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This, CONST EFI_GUID *Name, VOID **Buffer, UINTN *BufferSize,
            EFI_FV_FILETYPE *FoundType, EFI_FV_FILE_ATTRIBUTES *Attributes, UINT32 *AuthenticationStatus)
{
  // The type, attribute and authentication outputs are written even when just the size is asked
  // for, so callers have to pass valid pointers for them.
  FirmwareVolumeState  &Volume = OwnerOf<EFI_FIRMWARE_VOLUME2_PROTOCOL, FirmwareVolumeState>(This);
  auto                 Found   = Volume.Files.find (*Name);
  if (Found == Volume.Files.end ()) {
    return EFI_NOT_FOUND;
  }

  *FoundType            = EFI_FV_FILETYPE_APPLICATION;
  *Attributes           = 0;
  *AuthenticationStatus = 0;
  return CopyOut (Found->second, Buffer, BufferSize);
}

EFI_STATUS EFIAPI
FvReadSection (CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This, CONST EFI_GUID *Name, EFI_SECTION_TYPE SectionType,
               UINTN SectionInstance, VOID **Buffer, UINTN *BufferSize, UINT32 *AuthenticationStatus)
{
  FirmwareVolumeState  &Volume = OwnerOf<EFI_FIRMWARE_VOLUME2_PROTOCOL, FirmwareVolumeState>(This);
  auto                 Found   = Volume.Files.find (*Name);
  // A file acts as if it held one section of the volume's type: instance 0 returns the same bytes
  // as FvReadFile, and any other type or instance is not found.
  if ((Found == Volume.Files.end ()) || (SectionType != Volume.SectionType) || (SectionInstance != 0)) {
    return EFI_NOT_FOUND;
  }

  *AuthenticationStatus = 0;
  return CopyOut (Found->second, Buffer, BufferSize);
}

std::unique_ptr<UINT8> &
NewMarker ()
{
  // What counts is a non-null address of its own for each marker, not the byte stored there. The
  // reference returned is to a vector element, so use it before the next marker is added.
  return Devices ().Markers.emplace_back (std::make_unique<UINT8>(0));
}

} // namespace

Bytes
ReadFile (const std::string &Path)
{
  std::ifstream  In (Path, std::ios::binary);
  // A missing file fails the test but does not stop it; the caller goes on with empty bytes, which
  // AddBlockDeviceOn reports again.
  EXPECT_TRUE (In.good ()) << "fixture missing: " << Path;
  return Bytes (std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

BlockDevice &
AddBlockDevice (const std::u16string &PathText, Bytes Image, bool Removable, UINT32 BlockSize)
{
  return AddBlockDeviceOn (AddDevicePathHandle (PathText), std::move (Image), Removable, BlockSize);
}

BlockDevice &
AddBlockDeviceOn (EFI_HANDLE Handle, Bytes Image, bool Removable, UINT32 BlockSize)
{
  auto  &State = Devices ().Blocks.emplace_back (std::make_unique<BlockDeviceState>());
  // A partial last block would be lost in the division below, and an empty image would make
  // LastBlock wrap round to the largest value.
  EXPECT_EQ (Image.size () % BlockSize, 0u);
  EXPECT_FALSE (Image.empty ());
  State->Public.Image                = std::move (Image);
  // BlockRead compares the caller's ID with this one, so a test can change it through the returned
  // reference to imitate exchanged media.
  State->Public.Media.MediaId        = 1;
  State->Public.Media.RemovableMedia = Removable;
  State->Public.Media.MediaPresent   = TRUE;
  State->Public.Media.ReadOnly       = TRUE;
  State->Public.Media.BlockSize      = BlockSize;
  // No alignment to begin with; a test that sets a larger value turns on the buffer check in
  // BlockRead.
  State->Public.Media.IoAlign        = 0;
  // The last valid block, not the count: a 1 MiB image with 512-byte blocks has 2048 blocks and
  // gives 2047.
  State->Public.Media.LastBlock      = State->Public.Image.size () / BlockSize - 1;
  State->BlockIo.Owner               = State.get ();
  State->BlockIo.Interface.Revision    = EFI_BLOCK_IO_PROTOCOL_REVISION;
  State->BlockIo.Interface.Media       = &State->Public.Media;
  State->BlockIo.Interface.Reset       = BlockReset;
  State->BlockIo.Interface.ReadBlocks  = BlockRead;
  State->BlockIo.Interface.WriteBlocks = BlockWrite;
  State->BlockIo.Interface.FlushBlocks = BlockFlush;
  // Installed last, once the callbacks, the media pointer and Owner are ready for whoever finds
  // the protocol.
  State->Public.Handle               = InstallProtocol (gEfiBlockIoProtocolGuid, &State->BlockIo.Interface, Handle);
  return State->Public;
}

void
ConnectBlockDevices ()
{
  for (auto &Device : Devices ().Blocks) {
    // The final TRUE connects recursively, so drivers also reach the children they create, such as
    // partitions. The status is dropped: a disk that no driver wants is not a failure.
    gBS->ConnectController (Device->Public.Handle, nullptr, nullptr, TRUE);
  }
}

void
DisconnectDrivers (EFI_HANDLE Handle)
{
  // The caller works from a list taken earlier; stopping one driver may already have destroyed a
  // child handle later in that list.
  if (!Emu::IsHandle (Handle)) {
    return;
  }

  // Drivers that opened Disk I/O are stopped first, one agent at a time, because they sit on top
  // of the driver that produces it. The general disconnect below then deals with what is left.
  if (Emu::ProtocolOn (Handle, gEfiDiskIoProtocolGuid) != nullptr) {
    for (const auto &Open : Emu::OpenRecords (Handle, gEfiDiskIoProtocolGuid)) {
      if ((Open.Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) != 0) {
        gBS->DisconnectController (Handle, Open.AgentHandle, nullptr);
      }
    }
  }

  gBS->DisconnectController (Handle, nullptr, nullptr);
}

void
DisconnectBlockDevices ()
{
  auto  Handles = Emu::HandlesWith (gEfiBlockIoProtocolGuid);
  // Runs from the back, so that handles listed later, such as partitions found on a disk, are
  // released before those listed ahead of them.
  for (auto Handle = Handles.rbegin (); Handle != Handles.rend (); ++Handle) {
    DisconnectDrivers (*Handle);
  }
}

Bytes
StringDescriptor (const std::u16string &Text)
{
  // The length byte covers the header and two bytes per character, so Text may have up to 126
  // characters. "QZ" gives 6, the type, then 'Q', 0, 'Z', 0.
  Bytes  Raw{ static_cast<UINT8>(2 + Text.size () * 2), USB_DESC_TYPE_STRING };
  for (char16_t Char : Text) {
    Raw.push_back (static_cast<UINT8>(Char & 0xFF));
    Raw.push_back (static_cast<UINT8>(Char >> 8));
  }

  return Raw;
}

UsbDevice &
AddUsbDevice (const std::u16string &PathText, const EFI_USB_DEVICE_DESCRIPTOR &Device,
              const EFI_USB_INTERFACE_DESCRIPTOR &Interface, UsbStrings Strings)
{
  auto  &State = Devices ().Usb.emplace_back (std::make_unique<UsbDeviceState>());
  State->Public.Device    = Device;
  State->Public.Interface = Interface;
  State->Public.Strings   = std::move (Strings);
  State->UsbIo.Owner      = State.get ();

  EFI_USB_IO_PROTOCOL  &UsbIo = State->UsbIo.Interface;
  using Unsupported = decltype (UsbIo.UsbControlTransfer);
  // Each slot not emulated gets a function that refuses, so a call to it returns EFI_UNSUPPORTED
  // instead of jumping through a null pointer.
  UsbIo.UsbControlTransfer          = reinterpret_cast<Unsupported>(UsbUnsupported);
  UsbIo.UsbBulkTransfer             = reinterpret_cast<decltype (UsbIo.UsbBulkTransfer)>(UsbUnsupported);
  UsbIo.UsbAsyncInterruptTransfer   = reinterpret_cast<decltype (UsbIo.UsbAsyncInterruptTransfer)>(UsbUnsupported);
  UsbIo.UsbSyncInterruptTransfer    = reinterpret_cast<decltype (UsbIo.UsbSyncInterruptTransfer)>(UsbUnsupported);
  UsbIo.UsbIsochronousTransfer      = reinterpret_cast<decltype (UsbIo.UsbIsochronousTransfer)>(UsbUnsupported);
  UsbIo.UsbAsyncIsochronousTransfer = reinterpret_cast<decltype (UsbIo.UsbAsyncIsochronousTransfer)>(UsbUnsupported);
  UsbIo.UsbGetDeviceDescriptor      = UsbDeviceDescriptor;
  UsbIo.UsbGetConfigDescriptor      = reinterpret_cast<decltype (UsbIo.UsbGetConfigDescriptor)>(UsbUnsupported);
  UsbIo.UsbGetInterfaceDescriptor   = UsbInterfaceDescriptor;
  UsbIo.UsbGetEndpointDescriptor    = reinterpret_cast<decltype (UsbIo.UsbGetEndpointDescriptor)>(UsbUnsupported);
  UsbIo.UsbGetStringDescriptor      = UsbStringDescriptor;
  UsbIo.UsbGetSupportedLanguages    = UsbLanguages;
  UsbIo.UsbPortReset                = reinterpret_cast<decltype (UsbIo.UsbPortReset)>(UsbUnsupported);

  // The path handle is created here, and the protocol goes on it once its function table is
  // complete.
  State->Public.Handle = InstallProtocol (gEfiUsbIoProtocolGuid, &UsbIo, AddDevicePathHandle (PathText));
  return State->Public;
}

void
AddDiskInfo (EFI_HANDLE Handle, const EFI_GUID &Interface, Bytes Data)
{
  auto  &State = Devices ().DiskInfos.emplace_back (std::make_unique<DiskInfoState>());
  State->Data                        = std::move (Data);
  State->DiskInfo.Owner              = State.get ();
  // This GUID drives behaviour as well as identification: HasInquiryData reads it to choose
  // between Inquiry and Identify.
  State->DiskInfo.Interface.Interface = Interface;
  State->DiskInfo.Interface.Inquiry   = DiskInquiry;
  State->DiskInfo.Interface.Identify  = DiskIdentify;
  State->DiskInfo.Interface.SenseData = DiskSenseData;
  State->DiskInfo.Interface.WhichIde  = DiskWhichIde;
  InstallProtocol (gEfiDiskInfoProtocolGuid, &State->DiskInfo.Interface, Handle);
}

PciFunction &
AddPciFunction (const std::u16string &PathText, UINT8 BaseClass, UINT8 SubClass, UINT8 ProgIf)
{
  auto  &State = Devices ().Pci.emplace_back (std::make_unique<PciFunctionState>());
  // Bytes 9 to 11 are the class code in PCI configuration space; PciDriverSupported compares the
  // upper two.
  State->Public.Config[9]  = ProgIf;
  State->Public.Config[10] = SubClass;
  State->Public.Config[11] = BaseClass;
  State->PciIo.Owner       = State.get ();
  State->PciIo.Interface.Pci.Read    = PciConfigRead;
  State->PciIo.Interface.Pci.Write   = PciConfigWrite;
  State->PciIo.Interface.GetLocation = PciGetLocation;
  State->PciIo.Interface.Attributes  = PciAttributes;

  //
  // Device and function from the path's last Pci() node.
  //
  auto  Last = PathText.rfind (u"Pci(");
  // The last node is the function itself, earlier ones being bridges. For "Pci(0x1F,0x2)" the text
  // from "0x1F" on is parsed: stoul stops at the comma and gives 31, and the part after the comma
  // gives 2. A path without such a node keeps the defaults.
  if (Last != std::u16string::npos) {
    std::string  Node = Utf8 (PathText.substr (Last + 4));
    State->Public.Device   = std::stoul (Node, nullptr, 16);
    State->Public.Function = std::stoul (Node.substr (Node.find (',') + 1), nullptr, 16);
  }

  State->Public.Handle = InstallProtocol (gEfiPciIoProtocolGuid, &State->PciIo.Interface, AddDevicePathHandle (PathText));
  return State->Public;
}

void
SetPciRom (PciFunction &Function, Bytes Rom)
{
  PciFunctionState  *State = PciStateOf (Function.Handle);
  ASSERT_NE (State, nullptr);
  // The bytes move into the state before their address is taken, so RomImage points at storage
  // that outlives this call. A second call replaces pointer and size together.
  State->Rom                     = std::move (Rom);
  State->PciIo.Interface.RomImage = State->Rom.data ();
  State->PciIo.Interface.RomSize  = State->Rom.size ();
}

void
AddPciClassDriver (UINT8 BaseClass, UINT8 SubClass, std::function<void (PciFunction &)> OnStart)
{
  auto  &State = Devices ().PciDrivers.emplace_back (std::make_unique<PciClassDriverState>());
  State->BaseClass = BaseClass;
  State->SubClass  = SubClass;
  State->OnStart   = std::move (OnStart);
  State->Binding.Owner               = State.get ();
  State->Binding.Interface.Supported = PciDriverSupported;
  State->Binding.Interface.Start     = PciDriverStart;
  State->Binding.Interface.Stop      = PciDriverStop;
  State->Binding.Interface.Version   = 0x10;
  // The handle is not known until the protocol has been installed, so the two handle fields are
  // filled in afterwards. That must be done before a controller is connected, because the opens in
  // Supported and Start use DriverBindingHandle as their agent.
  EFI_HANDLE  Driver = InstallProtocol (gEfiDriverBindingProtocolGuid, &State->Binding.Interface);
  State->Binding.Interface.ImageHandle         = Driver;
  State->Binding.Interface.DriverBindingHandle = Driver;
}

namespace {

/// The controller, its driver's names and its pass-through; Serial and
/// Model fill Identify Controller (blank padded).
NvmeController &
AddNvme (const std::u16string &PciPathText, const std::u16string &Name, const std::string &Serial, const std::string &Model)
{
  auto  &State = Devices ().Nvme.emplace_back (std::make_unique<NvmeState>());
  // The class code 01/08/02 is that of an NVMe controller. Keeping the address is sound because
  // the function's state lives on the heap until Reset.
  State->Public.Pci  = &AddPciFunction (PciPathText, 0x01, 0x08, 0x02);
  State->Public.Name = Name;
  // A second copy, which the driver hands out by pointer; changing Public.Name later does not
  // alter what the driver answers.
  State->NameStorage = Name;
  State->ComponentName.Owner                         = State.get ();
  State->ComponentName.Interface.GetDriverName       = NvmeDriverName;
  State->ComponentName.Interface.GetControllerName   = NvmeControllerName;
  State->ComponentName.Interface.SupportedLanguages  = const_cast<CHAR8 *>("en");
  State->Public.Driver = InstallProtocol (gEfiComponentName2ProtocolGuid, &State->ComponentName.Interface);

  VOID  *PciIo;
  // Records the driver as the manager of the controller, so code that looks for the agent holding
  // PCI I/O by driver finds the handle with the name protocol.
  EXPECT_EQ (gBS->OpenProtocol (State->Public.Pci->Handle, &gEfiPciIoProtocolGuid, &PciIo, State->Public.Driver,
                                State->Public.Pci->Handle, EFI_OPEN_PROTOCOL_BY_DRIVER), EFI_SUCCESS);

  // Identify strings are padded with blanks and have no terminator, so the fields are filled first
  // and then overwritten from the left. Longer text is cut at the field size.
  std::memset (State->Identify.Sn, ' ', sizeof (State->Identify.Sn));
  std::memset (State->Identify.Mn, ' ', sizeof (State->Identify.Mn));
  std::memcpy (State->Identify.Sn, Serial.data (), std::min (Serial.size (), sizeof (State->Identify.Sn)));
  std::memcpy (State->Identify.Mn, Model.data (), std::min (Model.size (), sizeof (State->Identify.Mn)));
  State->Mode = { EFI_NVM_EXPRESS_PASS_THRU_ATTRIBUTES_PHYSICAL | EFI_NVM_EXPRESS_PASS_THRU_ATTRIBUTES_LOGICAL |
                  EFI_NVM_EXPRESS_PASS_THRU_ATTRIBUTES_CMD_SET_NVM, sizeof (UINTN), 0x10100 };
  State->PassThru.Owner                      = State.get ();
  State->PassThru.Interface.Mode             = &State->Mode;
  State->PassThru.Interface.PassThru         = NvmePassThru;
  State->PassThru.Interface.GetNextNamespace = NvmeGetNextNamespace;
  State->PassThru.Interface.BuildDevicePath  = NvmeBuildDevicePath;
  State->PassThru.Interface.GetNamespace     = NvmeGetNamespace;
  InstallProtocol (gEfiNvmExpressPassThruProtocolGuid, &State->PassThru.Interface, State->Public.Pci->Handle);

  State->Public.Namespace = AddDevicePathHandle (PciPathText + u"/NVMe(0x1,00-00-00-00-00-00-00-00)");
  // The namespace answers Identify with 4096 zero bytes; the serial and model can be had through
  // the controller's pass-through alone.
  AddDiskInfo (State->Public.Namespace, gEfiDiskInfoNvmeInterfaceGuid, Bytes (4096, 0));
  return State->Public;
}

} // namespace

NvmeController &
AddNvmeController (const std::u16string &PciPathText, const std::u16string &Name)
{
  // With empty strings, the serial and model fields consist entirely of blanks.
  return AddNvme (PciPathText, Name, std::string (), std::string ());
}

NvmeController &
AddNvmeController (const std::u16string &PciPathText, const std::string &Serial, const std::string &Model, UINT64 Eui64)
{
  // "%a-%a-%x" of the padded serial and model and the EUI-64.
  auto  Padded = [](const std::string &Text, std::size_t Size) { return (Text + std::string (Size, ' ')).substr (0, Size); };
  // Room for the 16 hex digits of a 64-bit value and the null. Leading zeros are not printed, so
  // 0x25 becomes "25".
  char  Eui[17];
  std::snprintf (Eui, sizeof (Eui), "%llx", static_cast<unsigned long long>(Eui64));
  // Serial and model take fixed widths of 20 and 40, which puts the EUI-64 at offset 62 whatever
  // their real length.
  std::string  Name = Padded (Serial, 20) + "-" + Padded (Model, 40) + "-" + Eui;
  // The serial and model are passed on unpadded, because AddNvme does its own padding for the
  // Identify data.
  return AddNvme (PciPathText, std::u16string (Name.begin (), Name.end ()), Serial, Model);
}

FirmwareVolume &
AddFirmwareVolume (const std::u16string &PathText, const std::map<EFI_GUID, Bytes> &Files, EFI_SECTION_TYPE SectionType)
{
  auto  &State = Devices ().Volumes.emplace_back (std::make_unique<FirmwareVolumeState>());
  // The volume keeps its own copy, so the caller's map may go away after this call.
  State->Files                        = Files;
  State->SectionType                  = SectionType;
  State->Fv.Owner                     = State.get ();
  State->Fv.Interface.ReadFile        = FvReadFile;
  State->Fv.Interface.ReadSection     = FvReadSection;
  State->Public.Handle = InstallProtocol (gEfiFirmwareVolume2ProtocolGuid, &State->Fv.Interface, AddDevicePathHandle (PathText));
  // Gives tests a view keyed by GUID text. The protocol reads State->Files, so changes made to
  // this view do not reach it.
  for (const auto &[Guid, Data] : Files) {
    State->Public.Files[GuidText (Guid)] = Data;
  }

  return State->Public;
}

void
AddDescriptionString (EFI_HANDLE Handle, const std::u16string &Description)
{
  // The interface installed is the text itself, not a structure. Holding the string on the heap
  // keeps its characters in place while the vector grows, even for short strings stored inside the
  // object.
  auto  &Text = Devices ().Strings.emplace_back (std::make_unique<std::u16string>(Description));
  InstallProtocol (gQzDescriptionStringProtocolGuid, Text->data (), Handle);
}

void
AddDefaultBootFileExclusion (EFI_HANDLE Handle)
{
  // The presence of the protocol on the handle is the whole message; the marker byte merely
  // supplies an address to install.
  InstallProtocol (gQzDefaultBootFileExclusionProtocolGuid, NewMarker ().get (), Handle);
}

void
Reset ()
{
  // Destroys the states but uninstalls nothing, so handles that still carry these protocols must
  // not be used afterwards. References returned by the Add functions end here too.
  Devices () = Store{};
}

} // namespace Emu::Devices
