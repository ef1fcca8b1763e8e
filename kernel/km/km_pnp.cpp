// Plug and Play and power in the simulated kernel: the bus driver that owns
// the physical device objects, the PnP manager's requests, device
// properties, device and interface registry keys, loading drivers.
#include "kernel/km/km_private.h"

#include <cstring>
#include <map>
#include <vector>

namespace {
// A node's key is EnumKey plus its number, such as "...\Enum\SIM\0". Interface keys live under
// ClassesKey.
const std::u16string MachineKey = u"\\Registry\\Machine";
const std::u16string EnumKey = MachineKey + u"\\System\\CurrentControlSet\\Enum\\SIM\\";
const std::u16string ClassesKey = MachineKey + u"\\System\\CurrentControlSet\\Control\\DeviceClasses\\";

// Created by the first BusDriver call and deleted by Reset.
DRIVER_OBJECT* g_bus;
// Numbers each node's PDO name and registry key. PnpArrive advances it and Reset sets it back to
// zero.
uint32_t g_nodeNumber;

// One registered interface, stored under its lower-case link including any reference string.
struct Interface {
  std::u16string cls;   // the class in text form
  DEVICE_OBJECT* pdo;
  bool enabled;
  uint32_t token;       // the installer's number of the interface, never reused
};
// Starts at 1 and advances only when a new link is added.
uint32_t g_nextToken = 1;
std::mutex g_ifLock;
std::map<std::u16string, Interface> g_interfaces;  // by lower-case link name

// Upper-case hex in braces. The same GUID always gives the same text, which is what the interface
// map compares.
std::u16string GuidText(const GUID& g) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2,
                g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                g.Data4[7]);
  return km::U16(text);
}

void FillResources(const simbus::DeviceNode& node, CM_RESOURCE_LIST* list) {
  *list = {};
  list->InterfaceType = PCIBus;
  list->BusNumber = node.bus;
  for (const auto& r : node.resources) {
    // Resources past KmMaxDescriptors are dropped without an error.
    if (list->Count == KmMaxDescriptors) break;
    auto& d = list->Descriptors[list->Count++];
    d.ShareDisposition = r.shared ? CmResourceShareShared : CmResourceShareDeviceExclusive;
    switch (r.kind) {
      case simbus::ResKind::Port:
        d.Type = CmResourceTypePort;
        d.Flags = CM_RESOURCE_PORT_IO;
        break;
      case simbus::ResKind::Memory: d.Type = CmResourceTypeMemory; break;
      case simbus::ResKind::Interrupt:
        d.Type = CmResourceTypeInterrupt;
        d.Flags = r.latched ? CM_RESOURCE_INTERRUPT_LATCHED : 0;
        break;
    }
    d.Start = r.start;
    d.Length = r.length;
    d.Level = r.level;
    d.Vector = r.vector;
    d.Affinity = 1;
  }
}

// The bus driver's answers on a physical device object.
NTSTATUS BusPnp(DEVICE_OBJECT* pdo, IRP* irp) {
  IO_STACK_LOCATION* s = IoGetCurrentIrpStackLocation(irp);
  // Starts from the status already in the request, so minor functions not handled below keep the
  // "not supported" that SendPnp put there.
  NTSTATUS status = irp->IoStatus.Status;
  switch (s->MinorFunction) {
    case IRP_MN_START_DEVICE:
    case IRP_MN_QUERY_REMOVE_DEVICE:
    case IRP_MN_REMOVE_DEVICE:
    case IRP_MN_CANCEL_REMOVE_DEVICE:
    case IRP_MN_STOP_DEVICE:
    case IRP_MN_QUERY_STOP_DEVICE:
    case IRP_MN_CANCEL_STOP_DEVICE:
    // These state changes succeed with nothing to do at the bus.
    case IRP_MN_SURPRISE_REMOVAL: status = STATUS_SUCCESS; break;
    case IRP_MN_QUERY_CAPABILITIES: {
      DEVICE_CAPABILITIES* c = s->Parameters.DeviceCapabilities.Capabilities;
      // A capabilities structure smaller than expected is rejected.
      if (c && c->Size >= sizeof(DEVICE_CAPABILITIES)) {
        // The upper 16 bits of the node address: 0x00030001 gives 3.
        c->Address = pdo->Node ? pdo->Node->node.address >> 16 : 0;
        c->UINumber = c->Address;
        c->DeviceState[1] = PowerDeviceD0;
        status = STATUS_SUCCESS;
      } else {
        status = STATUS_INVALID_PARAMETER;
      }
      break;
    }
    case IRP_MN_QUERY_DEVICE_RELATIONS:
      // Only target relations are answered, with a one-entry list holding the PDO and a reference
      // for the receiver to drop. Other types keep the incoming status and Information.
      if (s->Parameters.QueryDeviceRelations.Type == TargetDeviceRelation) {
        auto* r =
            static_cast<DEVICE_RELATIONS*>(ExAllocatePoolWithTag(PagedPool, DeviceRelationsSize(1), km::Tag("KmPn")));
        if (!r) {
          status = STATUS_INSUFFICIENT_RESOURCES;
          break;
        }
        r->Count = 1;
        DeviceRelationsObjects(r)[0] = pdo;
        ObReferenceObject(pdo);
        // Information carries the pointer to the list.
        irp->IoStatus.Information = reinterpret_cast<uintptr_t>(r);
        status = STATUS_SUCCESS;
      }
      break;
    default: break;
  }
  irp->IoStatus.Status = status;
  // The bus is at the bottom of every stack, so it completes every request it gets.
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

// Every power request succeeds here.
NTSTATUS BusPower(DEVICE_OBJECT*, IRP* irp) {
  PoStartNextPowerIrp(irp);
  irp->IoStatus.Status = STATUS_SUCCESS;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return STATUS_SUCCESS;
}

// The default for every major function of a new driver object.
NTSTATUS InvalidRequest(DEVICE_OBJECT*, IRP* irp) {
  irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
  irp->IoStatus.Information = 0;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return STATUS_INVALID_DEVICE_REQUEST;
}

// DriverExtension points at the object's own member, so it lives exactly as long as the object.
DRIVER_OBJECT* NewDriverObject() {
  auto* d = new DRIVER_OBJECT();
  d->DriverExtension = &d->Extension;
  for (auto& f : d->MajorFunction) f = InvalidRequest;
  return d;
}

// A PnP request to the top of a stack, waited for; the status starts as
// "not supported" as the PnP manager sends it.
NTSTATUS SendPnp(DEVICE_OBJECT* target, const IO_STACK_LOCATION& params, uintptr_t* information) {
  // The reference on the top device is held across the wait and dropped after it.
  DEVICE_OBJECT* top = IoGetAttachedDeviceReference(target);
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, false);
  IO_STATUS_BLOCK iosb{};
  IRP* irp = IoAllocateIrp(top->StackSize, false);
  if (!irp) {
    ObDereferenceObject(top);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  irp->Origin = km::IrpBuiltSync;
  irp->UserEvent = &done;
  irp->UserIosb = &iosb;
  // A stack that passes the request down untouched to a minor the bus ignores returns "not
  // supported".
  irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
  // Information goes in from the caller and comes back out through the same pointer.
  irp->IoStatus.Information = information ? *information : 0;
  IO_STACK_LOCATION* s = IoGetNextIrpStackLocation(irp);
  *s = params;
  // The copied parameters cannot bring in a completion routine or pending mark.
  s->CompletionRoutine = nullptr;
  s->Control = 0;
  // The result is read from the status block after completion, not from IoCallDriver's return.
  IoCallDriver(top, irp);
  KeWaitForSingleObject(&done, Executive, KernelMode, false, nullptr);
  ObDereferenceObject(top);
  if (information) *information = iosb.Information;
  return iosb.Status;
}

// A zeroed location with the PnP major and the given minor.
IO_STACK_LOCATION PnpParams(uint8_t minor) {
  IO_STACK_LOCATION s{};
  s.MajorFunction = IRP_MJ_PNP;
  s.MinorFunction = minor;
  return s;
}
}  // namespace

namespace km {

// Created on first use. Only PnP and power get answers; every other major fails as an invalid
// request.
DRIVER_OBJECT* BusDriver() {
  if (!g_bus) {
    g_bus = NewDriverObject();
    g_bus->MajorFunction[IRP_MJ_PNP] = BusPnp;
    g_bus->MajorFunction[IRP_MJ_POWER] = BusPower;
  }
  return g_bus;
}

void Reset() {
  // Nodes left from an earlier run go with their physical device objects.
  while (g_bus && g_bus->DeviceObject) {
    DEVICE_OBJECT* pdo = g_bus->DeviceObject;
    delete pdo->Node;
    pdo->Node = nullptr;
    pdo->ReferenceCount = 0;
    IoDeleteDevice(pdo);
  }
  // The bus model, registry, names and handles are reset after the PDOs are gone, and the bus
  // model's clock is tied to Now again.
  simbus::Reset();
  simbus::Bus().clock = Now;
  ResetRegistry();
  ResetIo();
  ResetSystem();
  ResetViews();
  ResetClock();
  // Sets the pool, buffer, DPC and lock-order settings back to -1, false or 0.
  FailPoolAfter(-1);
  FailCommonBuffers(false);
  DelayDpcs(0);
  StallNextDpc(0);
  CheckLockOrder(false);
  {
    std::lock_guard<std::mutex> lk(g_ifLock);
    g_interfaces.clear();
  }
  // The bus driver is deleted after its devices, and node numbering restarts at 0.
  delete g_bus;
  g_bus = nullptr;
  g_nodeNumber = 0;
}

NTSTATUS LoadDriver(DriverEntryRoutine entry, const std::u16string& servicePath, DRIVER_OBJECT** driver) {
  DRIVER_OBJECT* d = NewDriverObject();
  // The string points into servicePath without a copy. It stays valid only while servicePath
  // lives.
  UNICODE_STRING path{static_cast<uint16_t>(servicePath.size() * 2), static_cast<uint16_t>(servicePath.size() * 2),
                      const_cast<WCHAR*>(servicePath.data())};
  NTSTATUS status;
  // A KmException escaping DriverEntry bugchecks.
  try {
    status = entry(d, &path);
  } catch (const KmException& e) {
    BugCheck("an exception left DriverEntry");
  }
  // On failure, the driver object is deleted and null is returned. DriverEntry must have deleted
  // any devices it made.
  if (!NT_SUCCESS(status)) {
    if (d->DeviceObject) BugCheck("DriverEntry failed and left device objects");
    delete d;
    d = nullptr;
  }
  *driver = d;
  return status;
}

// DriverUnload is optional, but any devices must be gone once it returns.
void UnloadDriver(DRIVER_OBJECT* driver) {
  if (driver->DriverUnload) driver->DriverUnload(driver);
  if (driver->DeviceObject) BugCheck("the driver unloaded with device objects left");
  delete driver;
}

Arrival PnpArrive(DRIVER_OBJECT* driver, const simbus::DeviceNode& node) {
  // Both statuses start unsuccessful, so a caller can tell how far arrival got. A null pdo means
  // device creation failed; a failed addStatus means no start was sent.
  Arrival a{nullptr, STATUS_UNSUCCESSFUL, STATUS_UNSUCCESSFUL};
  DEVICE_OBJECT* pdo;
  char16_t name[40];
  // For node number 0, the PDO is "\Device\SimPnp0" with key "...\Enum\SIM\0". The number advances
  // only after a successful create.
  std::u16string n = u"\\Device\\SimPnp" + U16(std::to_string(g_nodeNumber).c_str());
  (void)name;
  UNICODE_STRING u{static_cast<uint16_t>(n.size() * 2), static_cast<uint16_t>(n.size() * 2), n.data()};
  if (!NT_SUCCESS(IoCreateDevice(BusDriver(), 0, &u, 0x22, 0, false, &pdo))) return a;
  // The PDO is ready as soon as it is made.
  pdo->Flags &= ~DO_DEVICE_INITIALIZING;
  pdo->Node = new KmDeviceNode{node, EnumKey + U16(std::to_string(g_nodeNumber++).c_str()), 0, {}};
  a.pdo = pdo;
  // The start below goes to whatever AddDevice attached above the PDO.
  a.addStatus = driver->DriverExtension->AddDevice(driver, pdo);
  if (!NT_SUCCESS(a.addStatus)) return a;
  CM_RESOURCE_LIST raw, translated;
  // The raw and translated lists are filled the same way.
  FillResources(node, &raw);
  FillResources(node, &translated);
  IO_STACK_LOCATION s = PnpParams(IRP_MN_START_DEVICE);
  s.Parameters.StartDevice = {&raw, &translated};
  // Sent to the top of the stack and waited for.
  a.startStatus = SendPnp(pdo, s, nullptr);
  return a;
}

NTSTATUS PnpRequest(DEVICE_OBJECT* pdo, uint8_t minor) { return SendPnp(pdo, PnpParams(minor), nullptr); }

// Goes through SendPnp, so a power request also starts as "not supported".
NTSTATUS PowerRequest(DEVICE_OBJECT* pdo, uint8_t minor, POWER_STATE_TYPE type, POWER_STATE state) {
  IO_STACK_LOCATION s{};
  s.MajorFunction = IRP_MJ_POWER;
  s.MinorFunction = minor;
  s.Parameters.Power.Type = type;
  s.Parameters.Power.State = state;
  return SendPnp(pdo, s, nullptr);
}

// The major is forced to PnP whatever params held.
NTSTATUS PnpSendTo(DEVICE_OBJECT* device, IO_STACK_LOCATION params, uintptr_t* information) {
  params.MajorFunction = IRP_MJ_PNP;
  return SendPnp(device, params, information);
}

// Information starts at 0, so a stack that gives no answer yields an empty list.
std::vector<DEVICE_OBJECT*> PnpBusRelations(DEVICE_OBJECT* pdo, NTSTATUS* status) {
  IO_STACK_LOCATION s = PnpParams(IRP_MN_QUERY_DEVICE_RELATIONS);
  s.Parameters.QueryDeviceRelations.Type = BusRelations;
  uintptr_t info = 0;
  *status = SendPnp(pdo, s, &info);
  std::vector<DEVICE_OBJECT*> out;
  // Each reference the list carried is dropped, so the returned pointers hold none. The pool list
  // is freed.
  if (auto* r = reinterpret_cast<DEVICE_RELATIONS*>(info)) {
    for (uint32_t i = 0; i < r->Count; ++i) {
      out.push_back(DeviceRelationsObjects(r)[i]);
      ObDereferenceObject(DeviceRelationsObjects(r)[i]);
    }
    ExFreePool(r);
  }
  return out;
}

// Removes every interface of this PDO and deletes the link of each enabled one.
void PnpDeleteNode(DEVICE_OBJECT* pdo) {
  {
    std::lock_guard<std::mutex> lk(g_ifLock);
    for (auto it = g_interfaces.begin(); it != g_interfaces.end();) {
      if (it->second.pdo != pdo) {
        ++it;
        continue;
      }
      if (it->second.enabled) {
        std::u16string linkName = it->first.substr(0, it->first.find(u'\\', 4));
        UNICODE_STRING u{static_cast<uint16_t>(linkName.size() * 2), static_cast<uint16_t>(linkName.size() * 2),
                         linkName.data()};
        IoDeleteSymbolicLink(&u);
      }
      it = g_interfaces.erase(it);
    }
  }
  // The node is freed before the delete. The PDO object itself stays until its references are
  // dropped.
  delete pdo->Node;
  pdo->Node = nullptr;
  IoDeleteDevice(pdo);
}

}  // namespace km

// ---- device properties and keys ------------------------------------------------

NTSTATUS IoGetDeviceProperty(DEVICE_OBJECT* pdo, DEVICE_REGISTRY_PROPERTY property, uint32_t length, void* buffer,
                             uint32_t* resultLength) {
  // Only bus PDOs, which have a node, answer property queries.
  if (!pdo->Node) return STATUS_INVALID_DEVICE_REQUEST;
  std::vector<uint8_t> value;
  // A terminated value gets two extra zero bytes from resize. Hardware ids are copied as stored,
  // with nothing added.
  auto text = [&value](const std::u16string& s, bool terminate) {
    value.resize(s.size() * 2 + (terminate ? 2 : 0));
    std::memcpy(value.data(), s.data(), s.size() * 2);
  };
  switch (property) {
    case DevicePropertyHardwareID: text(pdo->Node->node.hardwareIds, false); break;
    case DevicePropertyDeviceDescription: text(pdo->Node->node.description, true); break;
    case DevicePropertyAddress:
      value.resize(4);
      std::memcpy(value.data(), &pdo->Node->node.address, 4);
      break;
    default: return STATUS_INVALID_PARAMETER;
  }
  *resultLength = static_cast<uint32_t>(value.size());
  // The needed length is set even when the buffer is too small: a 10-character description needs
  // 22 bytes, so a 16-byte buffer gets STATUS_BUFFER_TOO_SMALL with resultLength 22.
  if (length < value.size()) return STATUS_BUFFER_TOO_SMALL;
  std::memcpy(buffer, value.data(), value.size());
  return STATUS_SUCCESS;
}

// Creates the key first, so opening a key never written before succeeds.
static NTSTATUS CreateKeyAt(const std::u16string& path, HANDLE* key) {
  km::RegCreateKey(path);
  UNICODE_STRING u{static_cast<uint16_t>(path.size() * 2), static_cast<uint16_t>(path.size() * 2),
                   const_cast<WCHAR*>(path.data())};
  OBJECT_ATTRIBUTES a;
  InitializeObjectAttributes(&a, &u, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
  return ZwOpenKey(key, KEY_ALL_ACCESS, &a);
}

NTSTATUS IoOpenDeviceRegistryKey(DEVICE_OBJECT* pdo, uint32_t which, ACCESS_MASK, HANDLE* key) {
  if (!pdo->Node) return STATUS_INVALID_DEVICE_REQUEST;
  // PLUGPLAY_REGKEY_DEVICE gives "Device Parameters"; any other value gives "Driver".
  std::u16string path =
      pdo->Node->registryPath + (which == PLUGPLAY_REGKEY_DEVICE ? u"\\Device Parameters" : u"\\Driver");
  return CreateKeyAt(path, key);
}

NTSTATUS IoRegisterDeviceInterface(DEVICE_OBJECT* pdo, const GUID* cls, const UNICODE_STRING* reference,
                                   UNICODE_STRING* symbolicLink) {
  if (!pdo->Node) return STATUS_INVALID_DEVICE_REQUEST;
  std::u16string c = GuidText(*cls);
  std::u16string instance = pdo->Node->registryPath.substr(EnumKey.size());
  std::u16string link = u"\\??\\SIM#" + instance + u"#" + c;
  if (reference && reference->Length) link += u"\\" + km::Str(reference);
  // The caller owns this pool string. It is filled even when the link was already registered.
  if (!km::MakePoolString(link, symbolicLink)) return STATUS_INSUFFICIENT_RESOURCES;
  bool added;
  {
    std::lock_guard<std::mutex> lk(g_ifLock);
    // Registering the same link again keeps the first entry and its token, and still succeeds.
    added = g_interfaces.emplace(km::Lower(link), Interface{c, pdo, false, g_nextToken}).second;
    if (added) ++g_nextToken;
  }
  // The installer's interface section: a new interface key is named after
  // its device.
  if (added) {
    HANDLE key;
    // The device's FriendlyName is copied only into a new interface key that has none yet.
    if (NT_SUCCESS(IoOpenDeviceInterfaceRegistryKey(symbolicLink, KEY_ALL_ACCESS, &key))) {
      std::u16string device = pdo->Node->registryPath + u"\\Device Parameters";
      if (auto name = km::RegReadString(device, u"FriendlyName")) {
        // 24 bytes is the 12 characters of the value name.
        UNICODE_STRING value{24, 24, const_cast<WCHAR*>(u"FriendlyName")};
        uint8_t probe[4];
        uint32_t got = 0;
        // The 4-byte probe only tests whether the value exists. The write includes the terminator:
        // (size + 1) * 2 bytes.
        if (ZwQueryValueKey(key, &value, KeyValuePartialInformation, probe, sizeof probe, &got) ==
            STATUS_OBJECT_NAME_NOT_FOUND)
          ZwSetValueKey(key, &value, 0, REG_SZ, name->c_str(), static_cast<uint32_t>(name->size() + 1) * 2);
      }
      ZwClose(key);
    }
  }
  return STATUS_SUCCESS;
}

// An enabled interface's link names its device's PDO, so a process opens
// the device stack by the interface's path.
NTSTATUS IoSetDeviceInterfaceState(const UNICODE_STRING* symbolicLink, bool enable) {
  std::lock_guard<std::mutex> lk(g_ifLock);
  std::u16string link = km::Lower(km::Str(symbolicLink));
  // The link name drops any reference string; the lookup uses the whole lower-case link.
  size_t end = link.find(u'\\', 4);
  std::u16string linkName = link.substr(0, end);
  auto it = g_interfaces.find(link);
  if (it == g_interfaces.end()) return STATUS_OBJECT_NAME_NOT_FOUND;
  // Asking for the state already set changes nothing.
  if (it->second.enabled == enable) return STATUS_SUCCESS;
  UNICODE_STRING u{static_cast<uint16_t>(linkName.size() * 2), static_cast<uint16_t>(linkName.size() * 2),
                   linkName.data()};
  if (enable) {
    // The link's target is the PDO's name, so ResolveName reaches the PDO and requests then go to
    // the top of its stack.
    UNICODE_STRING target{static_cast<uint16_t>(it->second.pdo->Name.size() * 2),
                          static_cast<uint16_t>(it->second.pdo->Name.size() * 2), it->second.pdo->Name.data()};
    IoCreateSymbolicLink(&u, &target);
  } else {
    IoDeleteSymbolicLink(&u);
  }
  it->second.enabled = enable;
  return STATUS_SUCCESS;
}

NTSTATUS IoGetDeviceInterfaces(const GUID* cls, DEVICE_OBJECT* pdo, uint32_t, WCHAR** list) {
  // Builds a multi-string of lower-case links, each ending in one null, plus a final null. With no
  // match, the buffer is a single null. A null pdo matches every device.
  std::u16string c = GuidText(*cls), all;
  {
    std::lock_guard<std::mutex> lk(g_ifLock);
    for (const auto& [lower, i] : g_interfaces)
      if (i.enabled && i.cls == c && (!pdo || i.pdo == pdo)) all += lower + u'\0';
  }
  // The caller frees this pool buffer.
  all += u'\0';
  auto* b = static_cast<WCHAR*>(ExAllocatePoolWithTag(PagedPool, all.size() * 2, km::Tag("KmIf")));
  if (!b) return STATUS_INSUFFICIENT_RESOURCES;
  std::memcpy(b, all.data(), all.size() * 2);
  *list = b;
  return STATUS_SUCCESS;
}

namespace km {

// Counts only interfaces of the class whose PDO still has a node, enabled or not, in the map's
// lower-case order.
bool DeviceInterfaceAt(const GUID& cls, size_t index, InterfaceInfo* out) {
  std::u16string c = GuidText(cls);
  std::lock_guard<std::mutex> lk(g_ifLock);
  for (const auto& [lower, i] : g_interfaces) {
    if (i.cls != c || !i.pdo->Node) continue;
    // Skips entries until index has counted down from its value to 0.
    if (index--) continue;
    out->link = lower;
    out->instance = u"SIM\\" + i.pdo->Node->registryPath.substr(EnumKey.size());
    out->token = i.token;
    out->enabled = i.enabled;
    out->pdo = i.pdo;
    return true;
  }
  return false;
}

// Looks up by the whole link, including any reference string.
DEVICE_OBJECT* DeviceInterfacePdo(const std::u16string& link) {
  std::lock_guard<std::mutex> lk(g_ifLock);
  auto it = g_interfaces.find(Lower(link));
  return it == g_interfaces.end() ? nullptr : it->second.pdo;
}

}  // namespace km

NTSTATUS IoOpenDeviceInterfaceRegistryKey(const UNICODE_STRING* symbolicLink, ACCESS_MASK, HANDLE* key) {
  std::u16string link = km::Lower(km::Str(symbolicLink));
  std::u16string cls;
  {
    std::lock_guard<std::mutex> lk(g_ifLock);
    auto it = g_interfaces.find(link);
    if (it == g_interfaces.end()) return STATUS_OBJECT_NAME_NOT_FOUND;
    cls = it->second.cls;
  }
  for (auto& ch : link)
    if (ch == u'\\') ch = u'#';
  return CreateKeyAt(ClassesKey + cls + u"\\" + link + u"\\Device Parameters", key);
}

// Only counted here; nothing queries the relations again.
void IoInvalidateDeviceRelations(DEVICE_OBJECT* pdo, DEVICE_RELATION_TYPE) {
  if (pdo->Node) pdo->Node->invalidatedRelations++;
}

// ---- power ---------------------------------------------------------------------

NTSTATUS PoCallDriver(DEVICE_OBJECT* device, IRP* irp) { return IoCallDriver(device, irp); }

// Walks down through AttachedTo to the bottom of the stack and keeps the state on its node.
// Returns the earlier state, or zero when there is no node.
POWER_STATE PoSetPowerState(DEVICE_OBJECT* device, POWER_STATE_TYPE, POWER_STATE state) {
  DEVICE_OBJECT* bottom = device;
  while (bottom->AttachedTo) bottom = bottom->AttachedTo;
  POWER_STATE old{};
  if (bottom->Node) {
    old = bottom->Node->power;
    bottom->Node->power = state;
  }
  return old;
}

// Sent and waited for in full, and done is called with the final status before the return. The
// return is always STATUS_PENDING, and *irp stays null.
NTSTATUS PoRequestPowerIrp(DEVICE_OBJECT* pdo, uint8_t minor, POWER_STATE state, REQUEST_POWER_COMPLETE done,
                           void* context, IRP** irp) {
  IO_STACK_LOCATION s{};
  s.MajorFunction = IRP_MJ_POWER;
  s.MinorFunction = minor;
  s.Parameters.Power.Type = DevicePowerState;
  s.Parameters.Power.State = state;
  if (irp) *irp = nullptr;
  NTSTATUS status = SendPnp(pdo, s, nullptr);
  IO_STATUS_BLOCK iosb{status, 0};
  if (done) done(pdo, minor, state, context, &iosb);
  return STATUS_PENDING;
}

// Does nothing, so power requests need no ordering here.
void PoStartNextPowerIrp(IRP*) {}


