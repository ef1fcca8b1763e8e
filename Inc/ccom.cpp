// The COM object base: interface-table queries, reference counts, the
// module's counts, and the shared COM helpers.
#include "Inc/ccom.h"

#include "Inc/base.h"

#include <olectl.h>

#include <cstdio>
#include <new>

namespace {
// Both counts are changed from any thread: the classes are "Both".
volatile LONG g_objects = 0;
volatile LONG g_locks = 0;
}  // namespace

LONG ComObjectCount() { return g_objects; }

CComBase::CComBase() { InterlockedIncrement(&g_objects); }
CComBase::~CComBase() { InterlockedDecrement(&g_objects); }
LONG ComLockCount() { return g_locks; }
// InterlockedAdd returns the new count: two locks then one unlock leave 1.
LONG ComLockServer(BOOL lock) { return InterlockedAdd(&g_locks, lock ? 1 : -1); }

// Only this throwing form turns a null MemAlloc result into std::bad_alloc; the nothrow form below
// hands null back to the new-expression.
void* CCom::operator new(size_t size) {
  void* block = MemAlloc(size);
  if (!block) throw std::bad_alloc();
  return block;
}
void* CCom::operator new(size_t size, const std::nothrow_t&) noexcept { return MemAlloc(size); }
void CCom::operator delete(void* block) { MemFree(block); }

CCom::CCom(IUnknown* outer, DWORD spinCount, const ComInterfaceEntry* interfaces, bool noLock)
    : m_outer(outer ? outer : Unknown()), m_interfaces(interfaces) {
  // With noLock, m_lock stays null: Lock and Unlock do nothing and the destructor skips
  // DeleteCriticalSection.
  if (!noLock) {
    m_lock = &m_section;
    InitCriticalSection(m_lock, spinCount);
  }
}

CCom::~CCom() {
  if (m_lock) DeleteCriticalSection(m_lock);
  if (m_inner) {
    // m_inner is cleared before the Release, so a query that reaches QueryInner while the inner
    // object tears down finds no inner object.
    IUnknown* inner = m_inner;
    m_inner = nullptr;
    inner->Release();
  }
}

HRESULT STDMETHODCALLTYPE CCom::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  // IUnknown is answered here and never from a table, so every query for it returns the same
  // pointer.
  if (IsEqualIID(iid, IID_IUnknown)) {
    *out = Unknown();
    NonDelegatingAddRef();
    return S_OK;
  }
  const ComInterfaceEntry* entry = m_interfaces;
  while (entry) {
    // An iid pointer this low marks a table's end, and its word is the base class's table, or 0,
    // which makes entry null and ends the walk.
    if (reinterpret_cast<uintptr_t>(entry->iid) < 0x10000) {
      entry = reinterpret_cast<const ComInterfaceEntry*>(entry->word);
      continue;
    }
    if (IsEqualIID(iid, *entry->iid)) {
      // Nonzero high bits mean a function entry, whose HRESULT is returned as is. Otherwise the
      // low 16 bits are a signed offset, so 0xFFF8 means 8 bytes before the object.
      if (entry->word >> 16) return reinterpret_cast<ComQueryFunction>(entry->word)(this, iid, out);
      IUnknown* itf =
          reinterpret_cast<IUnknown*>(reinterpret_cast<char*>(this) + static_cast<int16_t>(entry->word & 0xFFFF));
      itf->AddRef();
      *out = itf;
      return S_OK;
    }
    ++entry;
  }
  // No table has the interface, so slot 4 answers, which asks the inner object by default.
  return QueryInner(iid, out);
}

HRESULT CCom::QueryInner(REFIID iid, void** out) {
  if (m_inner) return m_inner->QueryInterface(iid, out);
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CCom::NonDelegatingAddRef() { return InterlockedIncrement(&m_refs); }

ULONG STDMETHODCALLTYPE CCom::NonDelegatingRelease() {
  LONG refs = InterlockedDecrement(&m_refs);
  if (refs) return refs;
  m_refs = 1;  // a release during destruction does not destroy twice
  DeleteThis(1);
  return 0;
}

HRESULT CCom::CreateInner(REFCLSID clsid) {
  // IID_IUnknown is requested because COM requires an aggregated object to be created for that
  // interface; Create releases any inner object held before.
  return Create(reinterpret_cast<void**>(&m_inner), clsid, IID_IUnknown, CLSCTX_INPROC_SERVER, m_outer);
}

void* CCom::Query(void** holder, IUnknown* unknown, REFIID iid, HRESULT* result) {
  if (*holder) {
    IUnknown* old = static_cast<IUnknown*>(*holder);
    *holder = nullptr;
    // The old pointer is released first, so on failure the holder is left null rather than holding
    // a stale pointer.
    old->Release();
  }
  // A null unknown fails with E_POINTER and takes the same failure path as a refused query.
  HRESULT hr = unknown ? unknown->QueryInterface(iid, holder) : E_POINTER;
  if (FAILED(hr)) {
    *holder = nullptr;
    if (result) {
      *result = hr;
    } else {
      // {message, data length, data, HRESULT, last error, function, file, line}
      RaiseFailure(0x8000FFFF, 8, ULONG_PTR{0xC000000E}, ULONG_PTR{16}, reinterpret_cast<ULONG_PTR>(&iid),
                   static_cast<ULONG_PTR>(static_cast<DWORD>(hr)), static_cast<ULONG_PTR>(GetLastError()),
                   reinterpret_cast<ULONG_PTR>("CCom::Query"), reinterpret_cast<ULONG_PTR>(__FILE__),
                   ULONG_PTR{__LINE__});
    }
  }
  return *holder;
}

HRESULT CCom::Create(void** holder, REFCLSID clsid, REFIID iid, DWORD context, IUnknown* outer) {
  Assign(holder, nullptr);
  return CoCreateInstance(clsid, outer, context, iid, holder);
}

void CCom::Assign(void** holder, IUnknown* pointer) {
  // The new pointer is AddRef-ed before the old one is released, so assigning the pointer already
  // held never drops its count to zero.
  if (pointer) pointer->AddRef();
  IUnknown* old = static_cast<IUnknown*>(*holder);
  *holder = pointer;
  if (old) old->Release();
}

HRESULT ComInitialize(DWORD flags) {
  typedef HRESULT(WINAPI * InitEx)(LPVOID, DWORD);
  // An Ole32.dll that is already loaded is used without taking a load reference; one loaded here
  // is never freed.
  HMODULE ole = GetModuleHandleA("Ole32.dll");
  if (!ole) ole = LoadLibraryA("Ole32.dll");
  InitEx initEx = ole ? reinterpret_cast<InitEx>(reinterpret_cast<void*>(GetProcAddress(ole, "CoInitializeEx"))) : nullptr;
  if (initEx) return initEx(nullptr, flags);
  // This fallback takes no flags, so `flags` is dropped.
  return CoInitialize(nullptr);
}

HRESULT CoStrDupW(LPWSTR* out, LPCWSTR text) {
  if (!out) return E_POINTER;
  // A null text copies as an empty string, and the byte count includes the terminator: L"ab" takes
  // 6 bytes.
  size_t bytes = (lstrlenW(text ? text : L"") + 1) * sizeof(WCHAR);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (!*out) return E_OUTOFMEMORY;
  memcpy(*out, text ? text : L"", bytes);
  return S_OK;
}

void GuidToString(const GUID& g, char* buffer) {
  // 38 characters plus the terminator fill the 39 bytes exactly.
  snprintf(buffer, 39, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", static_cast<unsigned>(g.Data1),
           g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
           g.Data4[7]);
}

namespace {
HKEY OpenGuidKey(const char* prefix, const GUID& guid, REGSAM access, BOOL create) {
  // "Interface\" (10 characters), 38 for the GUID and a terminator make 49, within the 64 bytes.
  char name[64];
  int n = snprintf(name, sizeof name, "%s\\", prefix);
  GuidToString(guid, name + n);
  HKEY key = nullptr;
  LONG rc = create ? RegCreateKeyExA(HKEY_CLASSES_ROOT, name, 0, nullptr, 0, access, nullptr, &key, nullptr)
                   : RegOpenKeyExA(HKEY_CLASSES_ROOT, name, 0, access, &key);
  if (rc != ERROR_SUCCESS) {
    // The registry functions return their error instead of setting it, so it is stored where
    // callers of the null result can read it.
    SetLastError(rc);
    return nullptr;
  }
  return key;
}
}  // namespace

HKEY OpenClsidKey(const GUID& guid, REGSAM access) { return OpenGuidKey("CLSID", guid, access, FALSE); }
HKEY OpenInterfaceKey(const GUID& guid, REGSAM access, BOOL create) {
  return OpenGuidKey("Interface", guid, access, create);
}

HRESULT ShowPropertyFrame(IUnknown* object, HWND owner, LPCWSTR caption) {
  ISpecifyPropertyPages* specify = nullptr;
  HRESULT hr = object->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&specify));
  if (FAILED(hr)) return hr;
  CAUUID pages = {0, nullptr};
  hr = specify->GetPages(&pages);
  specify->Release();
  if (FAILED(hr)) return hr;
  // One object is shown, with the pages it named; pElems comes from the task allocator under the
  // GetPages contract and is freed here.
  hr = OleCreatePropertyFrame(owner, 10, 10, caption, 1, &object, pages.cElems, pages.pElems, 0, 0, nullptr);
  CoTaskMemFree(pages.pElems);
  return hr;
}
