// The I/O manager of the simulated kernel: handles, object references,
// device objects and their names, device stacks, requests with their stack
// locations, completion, cancel, share access, memory descriptors.
#include "kernel/km/km_private.h"
#include "kernel/km/km_probe.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <vector>

namespace {
// Guards the handle table and the object-kind map. NewHandle, HandleObject, CloseHandleEntry,
// RegisterObject, UnregisterObject and KindOf each hold it for their whole body. ResetIo takes it
// only after g_names.
std::mutex g_objects;
// Never destroyed: a system thread may drop its last reference while the
// program's exit handlers run.
std::map<void*, km::ObjectKind>& g_kinds = *new std::map<void*, km::ObjectKind>;
// One slot of the handle table. A slot whose object is null is free, and NewHandle reuses it
// before it grows the table.
struct HandleEntry {
  km::HandleKind kind;
  void* object;
};
// A handle value maps to a slot as (index + 1) * 4, so slot 0 is handle 4 and slot 2 is handle 12.
// The value 0 never names a slot.
std::vector<HandleEntry> g_handles;

// It is recursive so that code already holding it can call functions that take it again, such as
// OpenFile calling ResolveName.
std::recursive_mutex g_names;
std::map<std::u16string, DEVICE_OBJECT*> g_devices;      // lower-case name -> device
// Keys are lower-cased, but targets are kept as given. ResolveName lower-cases the name only after
// it has put the target in place of the link.
std::map<std::u16string, std::u16string> g_links;        // lower-case link -> target
// One cancel lock serves every request. IoCancelIrp holds it while it takes a request's cancel
// routine.
std::mutex g_cancelLock;

// Runs only once nothing refers to the device: from IoDeleteDevice when the count is already zero,
// or from ObDereferenceObject when the last reference drops after the delete. The extension was
// allocated with 16-byte alignment, so it is freed with the matching aligned delete.
void FreeDevice(DEVICE_OBJECT* d) {
  km::UnregisterObject(d);
  ::operator delete(d->DeviceExtension, std::align_val_t(16));
  delete d;
}
}  // namespace

namespace km {

// Folds only ASCII A to Z, so "\Device\Foo" becomes "\device\foo" while other characters keep
// their case. Every key of the name maps goes through this.
std::u16string Lower(std::u16string s) {
  for (auto& c : s)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return s;
}

// Widens each byte to a char16_t without decoding it. A null pointer gives an empty string.
std::u16string U16(const char* ascii) {
  std::u16string s;
  for (; ascii && *ascii; ++ascii) s += static_cast<char16_t>(static_cast<unsigned char>(*ascii));
  return s;
}

// Length counts bytes, so it is halved to get characters: a Length of 10 gives 5. The buffer needs
// no terminator because the length bounds the copy.
std::u16string Str(const UNICODE_STRING* s) {
  if (!s || !s->Buffer) return {};
  return std::u16string(s->Buffer, s->Length / 2);
}

bool MakePoolString(const std::u16string& text, UNICODE_STRING* out) {
  size_t bytes = text.size() * 2;
  // The limit 0xFFFC keeps bytes + 2 within the 16-bit MaximumLength: 0xFFFC + 2 = 0xFFFE. The
  // caller owns the pool buffer. On failure, out is left untouched.
  if (bytes > 0xFFFC) return false;
  auto* b = static_cast<WCHAR*>(ExAllocatePoolWithTag(PagedPool, bytes + 2, Tag("KmSt")));
  if (!b) return false;
  std::memcpy(b, text.data(), bytes);
  out->Buffer = b;
  out->Length = static_cast<uint16_t>(bytes);
  out->MaximumLength = static_cast<uint16_t>(bytes + 2);
  return true;
}

// Takes the lowest free slot. With slots [A, null, B], a new handle goes in slot 1 and gets the
// value 8. When no slot is free, one is appended first.
HANDLE NewHandle(HandleKind kind, void* object) {
  std::lock_guard<std::mutex> lk(g_objects);
  size_t i = 0;
  while (i < g_handles.size() && g_handles[i].object) ++i;
  if (i == g_handles.size()) g_handles.push_back({kind, nullptr});
  g_handles[i] = {kind, object};
  return reinterpret_cast<HANDLE>((i + 1) * 4);
}

// The caller must hold g_objects. Rejects 0, values that are not a multiple of 4, and values past
// the table: with three slots, 12 is the last valid value and 16 fails because 16 / 4 = 4 > 3. A
// closed slot also gives null.
static HandleEntry* Entry(HANDLE h) {
  size_t v = reinterpret_cast<size_t>(h);
  if (v == 0 || v % 4 || v / 4 > g_handles.size()) return nullptr;
  HandleEntry* e = &g_handles[v / 4 - 1];
  return e->object ? e : nullptr;
}

// A handle of another kind gives null, just as an unknown handle does.
void* HandleObject(HANDLE h, HandleKind kind) {
  std::lock_guard<std::mutex> lk(g_objects);
  HandleEntry* e = Entry(h);
  return e && e->kind == kind ? e->object : nullptr;
}

// Frees the slot for reuse and hands the object back for the caller to release; nothing is
// dereferenced here. An unknown or already closed handle returns false and leaves the outputs
// unwritten.
bool CloseHandleEntry(HANDLE h, HandleKind* kind, void** object) {
  std::lock_guard<std::mutex> lk(g_objects);
  HandleEntry* e = Entry(h);
  if (!e) return false;
  *kind = e->kind;
  *object = e->object;
  e->object = nullptr;
  return true;
}

// An object must be registered before ObReferenceObject or ObDereferenceObject sees it, or KindOf
// stops the machine. Registering again overwrites the kind.
void RegisterObject(void* object, ObjectKind kind) {
  std::lock_guard<std::mutex> lk(g_objects);
  g_kinds[object] = kind;
}

void UnregisterObject(void* object) {
  std::lock_guard<std::mutex> lk(g_objects);
  g_kinds.erase(object);
}

// An unregistered pointer bugchecks rather than being treated as any kind. The lock is released
// before the caller acts on the kind it gets.
static ObjectKind KindOf(void* object) {
  std::lock_guard<std::mutex> lk(g_objects);
  auto it = g_kinds.find(object);
  if (it == g_kinds.end()) BugCheck("reference to an unknown object");
  return it->second;
}

// Takes g_names before g_objects. Device and file objects are not freed here, and g_kinds is left
// as it is.
void ResetIo() {
  std::lock_guard<std::recursive_mutex> lk(g_names);
  g_devices.clear();
  g_links.clear();
  std::lock_guard<std::mutex> lo(g_objects);
  g_handles.clear();
}

// The lookup is case-insensitive. IoDeleteDevice erases the name, so a deleted device is not found
// here.
DEVICE_OBJECT* FindDevice(const std::u16string& name) {
  std::lock_guard<std::recursive_mutex> lk(g_names);
  auto it = g_devices.find(Lower(name));
  return it == g_devices.end() ? nullptr : it->second;
}

// Gives an empty string when no such link exists.
std::u16string LinkTarget(const std::u16string& link) {
  std::lock_guard<std::recursive_mutex> lk(g_names);
  auto it = g_links.find(Lower(link));
  return it == g_links.end() ? std::u16string() : it->second;
}

// Walks the driver's chain, which IoCreateDevice builds newest first and IoDeleteDevice unlinks
// from.
size_t DeviceCount(DRIVER_OBJECT* driver) {
  size_t n = 0;
  for (DEVICE_OBJECT* d = driver->DeviceObject; d; d = d->NextDevice) ++n;
  return n;
}

// Splits a kernel object name into its device and the rest below it: the
// longest device name that ends at a separator.
DEVICE_OBJECT* ResolveName(std::u16string name, std::u16string* rest) {
  std::lock_guard<std::recursive_mutex> lk(g_names);
  if (name.rfind(u"\\\\.\\", 0) == 0 || name.rfind(u"\\\\?\\", 0) == 0) name = u"\\??\\" + name.substr(4);
  if (name.rfind(u"\\??\\", 0) == 0) {
    size_t end = name.find(u'\\', 4);
    std::u16string link = name.substr(0, end);
    auto it = g_links.find(Lower(link));
    if (it == g_links.end()) return nullptr;
    name = it->second + (end == std::u16string::npos ? std::u16string() : name.substr(end));
  }
  std::u16string lower = Lower(name);
  // Tries the whole name first, then each shorter prefix ending just before a backslash. For
  // "\device\bar\x" it tries "\device\bar\x", then "\device\bar", then "\device", then the empty
  // prefix, and then stops. Lower keeps the length, so rest is cut from the original name and
  // keeps the caller's case.
  for (size_t end = lower.size(); end > 0; end = lower.rfind(u'\\', end - 1)) {
    auto it = g_devices.find(lower.substr(0, end));
    // A device pending deletion is passed over, and a shorter prefix is tried.
    if (it != g_devices.end() && !it->second->DeletePending) {
      *rest = name.substr(end);
      return it->second;
    }
    if (end == 0) break;
  }
  return nullptr;
}

}  // namespace km

// ---- object references ---------------------------------------------------

static void CloseFileObject(FILE_OBJECT* file);

// Device and file counts are plain increments; the calling code must keep them from racing.
void ObReferenceObject(void* object) {
  switch (km::KindOf(object)) {
    case km::ObjectKind::Device: ++static_cast<DEVICE_OBJECT*>(object)->ReferenceCount; break;
    case km::ObjectKind::File: ++static_cast<FILE_OBJECT*>(object)->ReferenceCount; break;
    case km::ObjectKind::Thread: km::ReferenceThread(object); break;
  }
}

// A device is freed only when its count reaches zero after IoDeleteDevice has marked it. A file
// object whose count reaches zero is closed with IRP_MJ_CLOSE and freed, which in turn drops its
// reference on the device.
void ObDereferenceObject(void* object) {
  switch (km::KindOf(object)) {
    case km::ObjectKind::Device: {
      auto* d = static_cast<DEVICE_OBJECT*>(object);
      if (--d->ReferenceCount == 0 && d->DeletePending) FreeDevice(d);
      break;
    }
    case km::ObjectKind::File: {
      auto* f = static_cast<FILE_OBJECT*>(object);
      if (--f->ReferenceCount == 0) CloseFileObject(f);
      break;
    }
    case km::ObjectKind::Thread: km::DereferenceThread(object); break;
  }
}

// ---- device objects and names ------------------------------------------------

NTSTATUS IoCreateDevice(DRIVER_OBJECT* driver, uint32_t extensionSize, const UNICODE_STRING* name,
                        uint32_t deviceType, uint32_t characteristics, bool, DEVICE_OBJECT** out) {
  *out = nullptr;
  std::u16string text = km::Str(name);
  std::lock_guard<std::recursive_mutex> lk(g_names);
  // A name already in use, compared without case, fails before anything is allocated.
  if (!text.empty() && g_devices.count(km::Lower(text))) return STATUS_OBJECT_NAME_COLLISION;
  // A nonempty name must start with a backslash. An unnamed device goes only into the driver's
  // chain and can never be found by name.
  if (!text.empty() && text[0] != u'\\') return STATUS_OBJECT_NAME_INVALID;
  auto* d = new (std::nothrow) DEVICE_OBJECT();
  if (!d) return STATUS_INSUFFICIENT_RESOURCES;
  // At least one byte is allocated, so a zero-sized extension still gets a distinct non-null
  // pointer. The 16-byte alignment matches the delete in FreeDevice.
  d->DeviceExtension = ::operator new(std::max<uint32_t>(extensionSize, 1), std::align_val_t(16), std::nothrow);
  if (!d->DeviceExtension) {
    delete d;
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  std::memset(d->DeviceExtension, 0, std::max<uint32_t>(extensionSize, 1));
  d->DriverObject = driver;
  d->DeviceType = deviceType;
  d->Characteristics = characteristics;
  // PnpArrive clears this flag at once on the bus's devices.
  d->Flags = DO_DEVICE_INITIALIZING;
  // A lone device needs one stack location. IoAttachDeviceToDeviceStack raises this for devices
  // attached above it.
  d->StackSize = 1;
  d->Name = text;
  // Pushed at the head, so the newest device is driver->DeviceObject.
  d->NextDevice = driver->DeviceObject;
  driver->DeviceObject = d;
  if (!text.empty()) g_devices[km::Lower(text)] = d;
  // Registered last, so no failure above leaves anything registered.
  km::RegisterObject(d, km::ObjectKind::Device);
  *out = d;
  return STATUS_SUCCESS;
}

void IoDeleteDevice(DEVICE_OBJECT* device) {
  std::lock_guard<std::recursive_mutex> lk(g_names);
  // A second delete bugchecks, whether or not references still hold the object.
  if (device->DeletePending) km::BugCheck("IoDeleteDevice twice");
  // A pointer-to-pointer walk unlinks the device the same way at the head of the chain or in the
  // middle.
  for (DEVICE_OBJECT** p = &device->DriverObject->DeviceObject; *p; p = &(*p)->NextDevice)
    if (*p == device) {
      *p = device->NextDevice;
      break;
    }
  // The name goes at once, so new opens fail and the name can be reused while references keep the
  // object alive.
  if (!device->Name.empty()) g_devices.erase(km::Lower(device->Name));
  device->DeletePending = true;
  // While referenced, the device is freed later by the last ObDereferenceObject.
  if (device->ReferenceCount == 0) FreeDevice(device);
}

NTSTATUS IoCreateSymbolicLink(const UNICODE_STRING* link, const UNICODE_STRING* target) {
  std::lock_guard<std::recursive_mutex> lk(g_names);
  std::u16string l = km::Lower(km::Str(link));
  if (l.empty()) return STATUS_OBJECT_NAME_INVALID;
  // An existing link is reported as a collision, not replaced.
  if (g_links.count(l)) return STATUS_OBJECT_NAME_COLLISION;
  g_links[l] = km::Str(target);
  return STATUS_SUCCESS;
}

NTSTATUS IoDeleteSymbolicLink(const UNICODE_STRING* link) {
  std::lock_guard<std::recursive_mutex> lk(g_names);
  return g_links.erase(km::Lower(km::Str(link))) ? STATUS_SUCCESS : STATUS_OBJECT_NAME_NOT_FOUND;
}

// Follows AttachedDevice upward to the highest device.
static DEVICE_OBJECT* TopOfStack(DEVICE_OBJECT* d) {
  while (d->AttachedDevice) d = d->AttachedDevice;
  return d;
}

// Attaches above whatever is highest over target, which may not be target itself, and returns that
// device for the caller to send requests to. The stack size is one more than that device's: a PDO
// has 1, the first device above it 2, the next 3.
DEVICE_OBJECT* IoAttachDeviceToDeviceStack(DEVICE_OBJECT* source, DEVICE_OBJECT* target) {
  std::lock_guard<std::recursive_mutex> lk(g_names);
  DEVICE_OBJECT* top = TopOfStack(target);
  top->AttachedDevice = source;
  source->AttachedTo = top;
  source->StackSize = static_cast<int8_t>(top->StackSize + 1);
  return top;
}

// Only the link between target and its attached device is cut. Stack sizes stay as they are.
void IoDetachDevice(DEVICE_OBJECT* target) {
  std::lock_guard<std::recursive_mutex> lk(g_names);
  if (target->AttachedDevice) target->AttachedDevice->AttachedTo = nullptr;
  target->AttachedDevice = nullptr;
}

// The caller must drop the reference taken here, as SendPnp does after its wait.
DEVICE_OBJECT* IoGetAttachedDeviceReference(DEVICE_OBJECT* device) {
  std::lock_guard<std::recursive_mutex> lk(g_names);
  DEVICE_OBJECT* top = TopOfStack(device);
  ObReferenceObject(top);
  return top;
}

// ---- requests ----------------------------------------------------------------

IRP* IoAllocateIrp(int8_t stackSize, bool) {
  // Sizes of zero or below fail.
  if (stackSize < 1) return nullptr;
  auto* irp = new (std::nothrow) IRP();
  if (!irp) return nullptr;
  // One spare location above the top keeps the completed request's current
  // location inside the array.
  irp->Stack = new (std::nothrow) IO_STACK_LOCATION[stackSize + 1]();
  if (!irp->Stack) {
    delete irp;
    return nullptr;
  }
  // Starts past the last real location. With stackSize 2, locations 0 and 1 are real,
  // CurrentLocation is 3 and the current pointer is the spare at Stack + 2. The first IoCallDriver
  // then moves to 2 and Stack + 1, which is the location IoGetNextIrpStackLocation hands out
  // before that call.
  irp->StackCount = stackSize;
  irp->CurrentLocation = static_cast<int8_t>(stackSize + 1);
  irp->Tail.Overlay.CurrentStackLocation = irp->Stack + stackSize;
  // Builders overwrite this. A request left as allocated bugchecks if it reaches the top without a
  // completion routine that stops it.
  irp->Origin = km::IrpAllocated;
  InitializeListHead(&irp->Tail.Overlay.ListEntry);
  return irp;
}

// Frees only the stack and the request. A system buffer or MDL must be released by the caller, as
// FinishBuiltIrp does.
void IoFreeIrp(IRP* irp) {
  if (!irp) return;
  delete[] irp->Stack;
  delete irp;
}

// Flags private to this file. IrpCopyOutput makes FinishBuiltIrp copy the system buffer back to
// the caller's output. IrpFreeBuffer marks a system buffer that FinishBuiltIrp must free.
constexpr uint32_t IrpCopyOutput = 0x10;
constexpr uint32_t IrpFreeBuffer = 0x20;

namespace km {
bool AttachSystemBuffer(IRP* irp, const void* in, uint32_t inLen, uint32_t size) {
  // A size of zero leaves SystemBuffer as it was and succeeds. Otherwise the first inLen bytes are
  // copied in, so the caller must keep inLen no larger than size.
  if (size == 0) return true;
  irp->AssociatedIrp.SystemBuffer = ExAllocatePoolWithTag(NonPagedPool, size, km::Tag("KmIo"));
  if (!irp->AssociatedIrp.SystemBuffer) return false;
  if (in && inLen) std::memcpy(irp->AssociatedIrp.SystemBuffer, in, inLen);
  return true;
}
}  // namespace km

IRP* IoBuildDeviceIoControlRequest(uint32_t code, DEVICE_OBJECT* device, void* in, uint32_t inLen, void* out,
                                   uint32_t outLen, bool internal, KEVENT* event, IO_STATUS_BLOCK* iosb) {
  // Sized from the device given, so the caller must pass the device the request will be sent to.
  IRP* irp = IoAllocateIrp(device->StackSize, false);
  if (!irp) return nullptr;
  IO_STACK_LOCATION* s = IoGetNextIrpStackLocation(irp);
  s->MajorFunction = internal ? IRP_MJ_INTERNAL_DEVICE_CONTROL : IRP_MJ_DEVICE_CONTROL;
  s->Parameters.DeviceIoControl = {outLen, inLen, code, nullptr};
  // For METHOD_NEITHER, the input pointer is passed as it is and no system buffer is made.
  if (IoctlMethod(code) == METHOD_NEITHER) {
    s->Parameters.DeviceIoControl.Type3InputBuffer = in;
  } else {
    // For the buffered method, one buffer serves input and output, so it takes the larger length:
    // inLen 8 and outLen 64 give 64 bytes with the first 8 filled. For the direct methods, the
    // buffer holds only input, and the output is described by an MDL locked for writing.
    uint32_t size = IoctlMethod(code) == METHOD_BUFFERED ? std::max(inLen, outLen) : inLen;
    if (!km::AttachSystemBuffer(irp, in, inLen, size)) {
      IoFreeIrp(irp);
      return nullptr;
    }
    // The free flag is set only when a buffer was actually allocated.
    if (size) irp->Flags |= IrpFreeBuffer;
    if (IoctlMethod(code) == METHOD_BUFFERED) {
      irp->Flags |= IrpCopyOutput;
    } else if (out && outLen) {
      // IoAllocateMdl stores the MDL in the request, so FinishBuiltIrp unlocks and frees it. If
      // the allocation fails, the request goes on without one.
      MDL* mdl = IoAllocateMdl(out, outLen, false, false, irp);
      if (mdl) MmProbeAndLockPages(mdl, KernelMode, IoWriteAccess);
    }
  }
  irp->UserBuffer = out;
  irp->UserOutputLength = outLen;
  irp->UserEvent = event;
  irp->UserIosb = iosb;
  // A built request is finished by FinishBuiltIrp once it is completed.
  irp->Origin = km::IrpBuiltSync;
  return irp;
}

IO_STACK_LOCATION* IoGetCurrentIrpStackLocation(IRP* irp) { return irp->Tail.Overlay.CurrentStackLocation; }
// The next location is the one below the current one. A caller fills it in before IoCallDriver
// moves down to it.
IO_STACK_LOCATION* IoGetNextIrpStackLocation(IRP* irp) { return irp->Tail.Overlay.CurrentStackLocation - 1; }

// Moves up one, so the next IoCallDriver hands this same location, unchanged, to the lower driver.
void IoSkipCurrentIrpStackLocation(IRP* irp) {
  irp->CurrentLocation++;
  irp->Tail.Overlay.CurrentStackLocation++;
}

// Copies the parameters but clears the completion routine, context and control, so the lower
// location does not inherit this driver's routine or pending mark.
void IoCopyCurrentIrpStackLocationToNext(IRP* irp) {
  IO_STACK_LOCATION* cur = IoGetCurrentIrpStackLocation(irp);
  IO_STACK_LOCATION* next = IoGetNextIrpStackLocation(irp);
  *next = *cur;
  next->CompletionRoutine = nullptr;
  next->Context = nullptr;
  next->Control = 0;
}

void IoSetCompletionRoutine(IRP* irp, IO_COMPLETION_ROUTINE routine, void* context, bool onSuccess, bool onError,
                            bool onCancel) {
  IO_STACK_LOCATION* next = IoGetNextIrpStackLocation(irp);
  next->CompletionRoutine = routine;
  next->Context = context;
  // Control is cleared first, so any earlier flags, including a pending mark, are dropped. The
  // routine sits on the next location, so it runs when IoCompleteRequest unwinds past it.
  next->Control = 0;
  if (onSuccess) next->Control |= SL_INVOKE_ON_SUCCESS;
  if (onError) next->Control |= SL_INVOKE_ON_ERROR;
  if (onCancel) next->Control |= SL_INVOKE_ON_CANCEL;
}

// IoCompleteRequest reads this mark to set PendingReturned as it unwinds.
void IoMarkIrpPending(IRP* irp) { IoGetCurrentIrpStackLocation(irp)->Control |= SL_PENDING_RETURNED; }

NTSTATUS IoCallDriver(DEVICE_OBJECT* device, IRP* irp) {
  // Going below location 1 means the request was sized for a shorter stack. With StackCount 2, two
  // calls fit, and a third makes CurrentLocation 0.
  if (--irp->CurrentLocation <= 0) km::BugCheck("IoCallDriver: no stack location left");
  irp->Tail.Overlay.CurrentStackLocation--;
  IO_STACK_LOCATION* s = irp->Tail.Overlay.CurrentStackLocation;
  // Recorded so that completion routines on the way back up get this device.
  s->DeviceObject = device;
  return device->DriverObject->MajorFunction[s->MajorFunction](device, irp);
}

// Output is copied only for a buffered request that succeeded, and only the smaller of Information
// and the caller's length: Information 100 with a length of 64 copies 64 bytes.
static void FinishBuiltIrp(IRP* irp) {
  if ((irp->Flags & IrpCopyOutput) && NT_SUCCESS(irp->IoStatus.Status) && irp->UserBuffer &&
      irp->AssociatedIrp.SystemBuffer) {
    size_t n = std::min<uintptr_t>(irp->IoStatus.Information, irp->UserOutputLength);
    std::memcpy(irp->UserBuffer, irp->AssociatedIrp.SystemBuffer, n);
  }
  if (irp->Flags & IrpFreeBuffer) ExFreePool(irp->AssociatedIrp.SystemBuffer);
  if (irp->MdlAddress) {
    MmUnlockPages(irp->MdlAddress);
    IoFreeMdl(irp->MdlAddress);
  }
  if (irp->UserIosb) *irp->UserIosb = irp->IoStatus;
  // The event is read before the request is freed and set last. The waiter's status block is
  // already written when it wakes.
  KEVENT* event = irp->UserEvent;
  IoFreeIrp(irp);
  if (event) KeSetEvent(event, 0, false);
}

// The status must be final and any cancel routine cleared before completion.
void IoCompleteRequest(IRP* irp, int32_t) {
  if (irp->IoStatus.Status == STATUS_PENDING) km::BugCheck("IoCompleteRequest with STATUS_PENDING");
  if (irp->CancelRoutine.load()) km::BugCheck("IoCompleteRequest with a cancel routine set");
  // Walks upward one location per step until it passes StackCount.
  while (irp->CurrentLocation <= irp->StackCount) {
    IO_STACK_LOCATION* s = irp->Tail.Overlay.CurrentStackLocation;
    // PendingReturned is taken from the location being left.
    irp->PendingReturned = (s->Control & SL_PENDING_RETURNED) != 0;
    IO_COMPLETION_ROUTINE routine = s->CompletionRoutine;
    void* context = s->Context;
    uint8_t control = s->Control;
    // Moves up before calling the routine, so the routine's device is the one on the location
    // above it, or null when the routine belongs to the first caller at the top.
    irp->CurrentLocation++;
    irp->Tail.Overlay.CurrentStackLocation++;
    bool ok = NT_SUCCESS(irp->IoStatus.Status);
    bool invoke = routine && ((ok && (control & SL_INVOKE_ON_SUCCESS)) || (!ok && (control & SL_INVOKE_ON_ERROR)) ||
                              (irp->Cancel && (control & SL_INVOKE_ON_CANCEL)));
    if (invoke) {
      DEVICE_OBJECT* d = irp->CurrentLocation > irp->StackCount
                             ? nullptr
                             : irp->Tail.Overlay.CurrentStackLocation->DeviceObject;
      // STATUS_MORE_PROCESSING_REQUIRED stops the unwind. The routine then owns the request and
      // must complete it again later.
      if (routine(d, irp, context) == STATUS_MORE_PROCESSING_REQUIRED) return;
    } else if (irp->PendingReturned && irp->CurrentLocation <= irp->StackCount) {
      IoMarkIrpPending(irp);
    }
  }
  // Once every location has been passed, the request's origin decides how it is finished.
  switch (irp->Origin) {
    case km::IrpBuiltSync: FinishBuiltIrp(irp); break;
    case km::IrpUser: km::FinishUserIrp(irp); break;
    default: km::BugCheck("a request of IoAllocateIrp reached the top without its completion routine");
  }
}

// The exchange is atomic, so when IoCancelIrp and a driver both clear the routine, only one of
// them gets it back.
DRIVER_CANCEL IoSetCancelRoutine(IRP* irp, DRIVER_CANCEL routine) { return irp->CancelRoutine.exchange(routine); }

// Records the lock for lock-order checking, takes it, then raises to DISPATCH_LEVEL. The release
// undoes these steps in reverse order.
void IoAcquireCancelSpinLock(KIRQL* irql) {
  km::LockTaken(&g_cancelLock);
  g_cancelLock.lock();
  KeRaiseIrql(DISPATCH_LEVEL, irql);
}

void IoReleaseCancelSpinLock(KIRQL irql) {
  KeLowerIrql(irql);
  g_cancelLock.unlock();
  km::LockReleased(&g_cancelLock);
}

const void* km::CancelLockId() { return &g_cancelLock; }

bool IoCancelIrp(IRP* irp) {
  KIRQL irql;
  IoAcquireCancelSpinLock(&irql);
  // Set before the routine is taken, so completion routines registered for cancel run even when no
  // cancel routine was set.
  irp->Cancel = true;
  DRIVER_CANCEL routine = IoSetCancelRoutine(irp, nullptr);
  // With no routine, nothing can be cancelled now, so the lock is released and false returned.
  if (!routine) {
    IoReleaseCancelSpinLock(irql);
    return false;
  }
  // The routine restores this irql when it releases the lock.
  irp->CancelIrql = irql;
  routine(irp->Tail.Overlay.CurrentStackLocation->DeviceObject, irp);  // releases the cancel lock
  return true;
}

// ---- files --------------------------------------------------------------------

namespace km {

// Expands the generic bits to the file rights that IoCheckShareAccess reads, then drops them:
// GENERIC_READ|GENERIC_WRITE becomes FILE_READ_DATA|FILE_WRITE_DATA|FILE_APPEND_DATA.
static ACCESS_MASK MapGeneric(ACCESS_MASK a) {
  if (a & GENERIC_ALL) a |= FILE_READ_DATA | FILE_WRITE_DATA | FILE_APPEND_DATA | DELETE;
  if (a & GENERIC_READ) a |= FILE_READ_DATA;
  if (a & GENERIC_WRITE) a |= FILE_WRITE_DATA | FILE_APPEND_DATA;
  return a & ~(GENERIC_ALL | GENERIC_READ | GENERIC_WRITE);
}

// Sends a create, cleanup or close for the file to the top of its device's
// stack and waits for it.
NTSTATUS SendFileRequest(FILE_OBJECT* file, uint8_t major, ACCESS_MASK access, uint32_t share) {
  DEVICE_OBJECT* top = TopOfStack(file->DeviceObject);
  IRP* irp = IoAllocateIrp(top->StackSize, false);
  if (!irp) return STATUS_INSUFFICIENT_RESOURCES;
  // The event and status block live on this frame. The wait below keeps them alive until
  // FinishBuiltIrp writes the status and sets the event.
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, false);
  IO_STATUS_BLOCK iosb{};
  irp->Origin = IrpBuiltSync;
  irp->UserEvent = &done;
  irp->UserIosb = &iosb;
  // Completion sees the file through both this field and the stack location's FileObject.
  irp->Tail.Overlay.OriginalFileObject = file;
  IO_STACK_LOCATION* s = IoGetNextIrpStackLocation(irp);
  s->MajorFunction = major;
  s->FileObject = file;
  s->Parameters.Create.DesiredAccess = access;
  s->Parameters.Create.ShareAccess = static_cast<uint16_t>(share);
  // The return value is ignored. The status comes from the block after the wait, so a driver that
  // returns pending is handled the same way.
  IoCallDriver(top, irp);
  KeWaitForSingleObject(&done, Executive, KernelMode, false, nullptr);
  return iosb.Status;
}

NTSTATUS OpenFile(const std::u16string& name, ACCESS_MASK access, uint32_t share, FILE_OBJECT** out) {
  *out = nullptr;
  std::u16string rest;
  DEVICE_OBJECT* device;
  {
    // The reference is taken under g_names, which IoDeleteDevice also holds, so the device cannot
    // be freed between the lookup and the reference.
    std::lock_guard<std::recursive_mutex> lk(g_names);
    device = ResolveName(name, &rest);
    if (!device) return STATUS_OBJECT_NAME_NOT_FOUND;
    ObReferenceObject(device);
  }
  auto* file = new FILE_OBJECT();
  file->DeviceObject = device;
  file->NameStorage = rest;
  // FileName points into NameStorage, which belongs to the file object. An empty remainder gets a
  // null buffer.
  file->FileName.Buffer = file->NameStorage.empty() ? nullptr : file->NameStorage.data();
  // Capped at 0xFFFC bytes to fit the 16-bit length.
  file->FileName.Length = static_cast<uint16_t>(std::min<size_t>(rest.size() * 2, 0xFFFC));
  file->FileName.MaximumLength = file->FileName.Length;
  // Registered before the create is sent, so the driver can call ObReferenceObject on the file
  // during the create.
  RegisterObject(file, ObjectKind::File);
  // Generic bits are mapped here, so the driver sees only file rights.
  file->GrantedAccess = MapGeneric(access);
  NTSTATUS status = SendFileRequest(file, IRP_MJ_CREATE, file->GrantedAccess, share);
  // A failed create is undone in reverse order, ending with the device reference.
  if (!NT_SUCCESS(status)) {
    UnregisterObject(file);
    delete file;
    ObDereferenceObject(device);
    return status;
  }
  // The one reference belongs to the caller. Its last ObDereferenceObject sends the close.
  file->ReferenceCount = 1;
  *out = file;
  return STATUS_SUCCESS;
}

}  // namespace km

// The close goes to the driver before the file object is freed. Dropping the device reference
// afterwards may free a device already deleted.
static void CloseFileObject(FILE_OBJECT* file) {
  km::SendFileRequest(file, IRP_MJ_CLOSE, 0, 0);
  DEVICE_OBJECT* device = file->DeviceObject;
  km::UnregisterObject(file);
  delete file;
  ObDereferenceObject(device);
}

NTSTATUS IoGetDeviceObjectPointer(const UNICODE_STRING* name, ACCESS_MASK access, FILE_OBJECT** file,
                                  DEVICE_OBJECT** device) {
  FILE_OBJECT* f;
  // Opened with read and write sharing. The device handed back is the top of the stack, with no
  // reference beyond the one the file holds.
  NTSTATUS status = km::OpenFile(km::Str(name), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &f);
  if (!NT_SUCCESS(status)) return status;
  // The caller's reference on the file object is the only one: no handle.
  km::SendFileRequest(f, IRP_MJ_CLEANUP, 0, 0);
  *file = f;
  *device = TopOfStack(f->DeviceObject);
  return STATUS_SUCCESS;
}

NTSTATUS IoCheckShareAccess(ACCESS_MASK desired, uint32_t shareAccess, FILE_OBJECT* file, SHARE_ACCESS* share,
                            bool update) {
  // The rights this open wants are kept on the file object so IoRemoveShareAccess can later undo
  // exactly them.
  file->ReadAccess = (desired & FILE_READ_DATA) != 0;
  file->WriteAccess = (desired & (FILE_WRITE_DATA | FILE_APPEND_DATA)) != 0;
  file->DeleteAccess = (desired & DELETE) != 0;
  // An open without read, write or delete is neither checked nor counted.
  if (!file->ReadAccess && !file->WriteAccess && !file->DeleteAccess) return STATUS_SUCCESS;
  file->SharedRead = (shareAccess & FILE_SHARE_READ) != 0;
  file->SharedWrite = (shareAccess & FILE_SHARE_WRITE) != 0;
  file->SharedDelete = (shareAccess & FILE_SHARE_DELETE) != 0;
  // Wanting a right needs every earlier open to share it, and every right an earlier open holds
  // must be shared by this one. With one open holding read and sharing only read (OpenCount 1,
  // SharedWrite 0), a new open asking for write fails because 0 < 1.
  uint32_t open = share->OpenCount;
  if ((file->ReadAccess && share->SharedRead < open) || (file->WriteAccess && share->SharedWrite < open) ||
      (file->DeleteAccess && share->SharedDelete < open) || (share->Readers && !file->SharedRead) ||
      (share->Writers && !file->SharedWrite) || (share->Deleters && !file->SharedDelete))
    return STATUS_SHARING_VIOLATION;
  // Without update, the check leaves the record as it was.
  if (update) {
    share->OpenCount++;
    share->Readers += file->ReadAccess;
    share->Writers += file->WriteAccess;
    share->Deleters += file->DeleteAccess;
    share->SharedRead += file->SharedRead;
    share->SharedWrite += file->SharedWrite;
    share->SharedDelete += file->SharedDelete;
  }
  return STATUS_SUCCESS;
}

// Subtracts the flags stored by the check. An open that was never counted is skipped.
void IoRemoveShareAccess(FILE_OBJECT* file, SHARE_ACCESS* share) {
  if (!file->ReadAccess && !file->WriteAccess && !file->DeleteAccess) return;
  if (share->OpenCount == 0) km::BugCheck("IoRemoveShareAccess without an open");
  share->OpenCount--;
  share->Readers -= file->ReadAccess;
  share->Writers -= file->WriteAccess;
  share->Deleters -= file->DeleteAccess;
  share->SharedRead -= file->SharedRead;
  share->SharedWrite -= file->SharedWrite;
  share->SharedDelete -= file->SharedDelete;
}

// ---- memory descriptors ---------------------------------------------------------

MDL* IoAllocateMdl(void* address, uint32_t length, bool, bool, IRP* irp) {
  // The MDL is neither locked nor mapped until MmProbeAndLockPages. Given a request, it replaces
  // the request's MdlAddress.
  auto* mdl = new (std::nothrow) MDL{address, length, false, nullptr};
  if (mdl && irp) irp->MdlAddress = mdl;
  return mdl;
}

void IoFreeMdl(MDL* mdl) { delete mdl; }

// A caller's buffer as the platform probes it: the lowest 64 KB of an
// address space are never mapped, the range must not wrap, and every page
// must be there, writable when the lock is for writing.
void MmProbeAndLockPages(MDL* mdl, KPROCESSOR_MODE mode, LOCK_OPERATION op) {
  // In kernel mode only a null address is rejected.
  constexpr uintptr_t kLowestUserAddress = 0x10000;
  const auto at = reinterpret_cast<uintptr_t>(mdl->UserAddress);
  const bool bad = !at || (mode == UserMode && (at < kLowestUserAddress ||
                                                !km::RangeAccessible(mdl->UserAddress, mdl->ByteCount,
                                                                     op != IoReadAccess)));
  // A zero-length buffer never raises, even at a null address. A user buffer at 0x8000 with length
  // 16 raises.
  if (mdl->ByteCount && bad) ExRaiseStatus(STATUS_ACCESS_VIOLATION);
  mdl->Locked = true;
  // One address space in the simulation: the system view is the same address.
  mdl->MappedSystemVa = mdl->UserAddress;
}

// The mapping is cleared, so MmGetSystemAddressForMdlSafe gives null after an unlock.
void MmUnlockPages(MDL* mdl) {
  mdl->Locked = false;
  mdl->MappedSystemVa = nullptr;
}

// Null while the MDL is not locked.
void* MmGetSystemAddressForMdlSafe(MDL* mdl, int32_t) { return mdl->Locked ? mdl->MappedSystemVa : nullptr; }

// Leaves room for at least one entry, so counts 0 and 1 give the same size.
size_t DeviceRelationsSize(uint32_t count) {
  return offsetof(DEVICE_RELATIONS, Objects) + sizeof(DEVICE_OBJECT*) * (count ? count : 1);
}

// The array start comes from offsetof, so entries past the declared size can be reached in a
// buffer sized by DeviceRelationsSize.
DEVICE_OBJECT** DeviceRelationsObjects(DEVICE_RELATIONS* r) {
  return reinterpret_cast<DEVICE_OBJECT**>(reinterpret_cast<char*>(r) + offsetof(DEVICE_RELATIONS, Objects));
}
