// CDsFilter: the media filter's state, pin list, clock, graph and name;
// CDsEnumPins: its pin enumerator, versioned by the filter's pin count.
#include "Drv/QvdsBase/dsbase.h"
#include "Inc/base.h"

#include <cwchar>
#include <new>

namespace {
// The text every failed null-argument check here reports as its file; __LINE__ gives the line.
constexpr char SourceFile[] = "Drv/QvdsBase";

// A copy of a wide text on the library heap, or null.
LPWSTR CopyName(LPCWSTR name) {
  if (!name) return nullptr;
  // The count includes the terminating null, so the copy is terminated: for L"In", n is 3 and 6
  // bytes are allocated and copied.
  size_t n = wcslen(name) + 1;
  auto* copy = static_cast<LPWSTR>(MemAlloc(n * sizeof(WCHAR)));
  if (copy) wmemcpy(copy, name, n);
  return copy;
}
}  // namespace

const ComInterfaceEntry CDsFilter::Interfaces[] = {
    {&IID_IBaseFilter, ComOffset<CDsFilter, IBaseFilter>()},
    {&IID_IMediaFilter, ComOffset<CDsFilter, IBaseFilter>()},
    {&IID_IPersist, ComOffset<CDsFilter, IBaseFilter>()},
    {nullptr, 0},
};

CDsFilter::CDsFilter(LPCWSTR name, IUnknown* outer, HRESULT* hr, const ComInterfaceEntry* interfaces)
    : CCom(outer, 4000, interfaces) {
  m_name = CopyName(name);
  // A null name gives no copy and no error. Only a name whose copy could not be allocated sets
  // *hr, and only when hr was given; the filter is still built, unnamed.
  if (name && !m_name && hr) *hr = E_OUTOFMEMORY;
}

CDsFilter::~CDsFilter() {
  // Each pin is unlinked before it is released. NonDelegatingRelease drops the pin's own count,
  // because the pin's AddRef and Release count on the filter.
  while (CDsPin* pin = m_pins) {
    m_pins = pin->m_next;
    pin->m_next = nullptr;
    pin->NonDelegatingRelease();
  }
  // The graph and the sink hold no reference, so they are only cleared; the clock is the one
  // pointer released.
  m_graph = nullptr;
  m_sink = nullptr;
  MemFree(m_name);
  if (m_clock) m_clock->Release();
}

CDsPin* CDsFilter::AddPin(CDsPin* pin, HRESULT* hr) {
  // hr must not be null here: it is written on a null pin and read on the next check.
  if (!pin) {
    *hr = E_OUTOFMEMORY;
    return nullptr;
  }
  // The derived constructor's status in *hr decides. A failed pin is released here, so the caller
  // only needs to check the returned pointer.
  if (FAILED(*hr)) {
    pin->NonDelegatingRelease();
    return nullptr;
  }
  Lock();
  // Raising the count puts every existing CDsEnumPins out of sync, because each compares it with
  // the version it saved.
  ++m_pinCount;
  pin->m_next = m_pins;
  m_pins = pin;
  Unlock();
  return pin;
}

HRESULT STDMETHODCALLTYPE CDsFilter::Stop() {
  Lock();
  HRESULT result = S_OK;
  if (m_state != State_Stopped) {
    // Every connected pin is told, the first failure remembered.
    for (CDsPin* p = m_pins; p; p = p->m_next) {
      if (!p->IsConnected()) continue;
      HRESULT hr = p->Inactive();
      if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    // The state becomes stopped even when a pin's Inactive failed.
    m_state = State_Stopped;
  }
  Unlock();
  return result;
}

HRESULT STDMETHODCALLTYPE CDsFilter::Pause() {
  Lock();
  if (m_state != State_Paused) {
    for (CDsPin* p = m_pins; p; p = p->m_next) {
      if (!p->IsConnected()) continue;
      HRESULT hr = p->Active();
      // On a failing Active the state stays as it was, and pins earlier in the list stay
      // activated.
      if (FAILED(hr)) {
        Unlock();
        return hr;
      }
    }
    m_state = State_Paused;
  }
  Unlock();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CDsFilter::Run(REFERENCE_TIME start) {
  Lock();
  if (m_state != State_Running) {
    if (m_state == State_Stopped) {
      // Through the interface, so that a derived Pause is the one called.
      HRESULT hr = Filter()->Pause();
      if (FAILED(hr)) {
        Unlock();
        return hr;
      }
    }
    // The start time is stored before any pin's Run, so each pin's Run sees the new value through
    // its filter.
    m_start = start;
    for (CDsPin* p = m_pins; p; p = p->m_next) {
      if (!p->IsConnected()) continue;
      HRESULT hr = p->Run();
      if (FAILED(hr)) {
        Unlock();
        return hr;
      }
    }
    m_state = State_Running;
  }
  Unlock();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CDsFilter::GetState(DWORD, FILTER_STATE* state) {
  // The timeout is unused: the state is read at once, without the lock.
  if (NullArgument(state, "pState", SourceFile, __LINE__)) return E_POINTER;
  *state = m_state;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CDsFilter::SetSyncSource(IReferenceClock* clock) {
  Lock();
  // AddRef comes before Release, so setting the clock already held never frees it in between. A
  // null clock clears it.
  if (clock) clock->AddRef();
  if (m_clock) m_clock->Release();
  m_clock = clock;
  Unlock();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CDsFilter::GetSyncSource(IReferenceClock** clock) {
  if (NullArgument(clock, "ppClock", SourceFile, __LINE__)) return E_POINTER;
  Lock();
  *clock = m_clock;
  if (m_clock) m_clock->AddRef();
  Unlock();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CDsFilter::EnumPins(IEnumPins** out) { return CDsEnumPins::Create(this, out); }

HRESULT STDMETHODCALLTYPE CDsFilter::FindPin(LPCWSTR id, IPin** pin) {
  if (NullArgument(id, "PinID", SourceFile, __LINE__)) return E_POINTER;
  if (NullArgument(pin, "ppPin", SourceFile, __LINE__)) return E_POINTER;
  Lock();
  *pin = nullptr;
  for (CDsPin* p = m_pins; p; p = p->m_next) {
    // Unnamed pins never match, and the comparison is exact. The list is newest first, so with
    // duplicate names the pin added last is found.
    if (p->m_name && wcscmp(p->m_name, id) == 0) {
      *pin = p->Pin();
      (*pin)->AddRef();
      break;
    }
  }
  Unlock();
  return *pin ? S_OK : VFW_E_NOT_FOUND;
}

HRESULT STDMETHODCALLTYPE CDsFilter::QueryFilterInfo(FILTER_INFO* info) {
  if (NullArgument(info, "pInfo", SourceFile, __LINE__)) return E_POINTER;
  Lock();
  info->achName[0] = 0;
  // A limit of 128 copies at most 127 characters and a null, which fits achName; longer names are
  // truncated. pGraph then gets a reference for the caller.
  if (m_name) lstrcpynW(info->achName, m_name, 128);
  info->pGraph = m_graph;
  if (m_graph) m_graph->AddRef();
  Unlock();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CDsFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
  Lock();
  // Only a stopped filter may join or leave a graph. The old sink, graph and name are dropped
  // first, so leaving with a null graph leaves the filter unnamed.
  if (m_state != State_Stopped) {
    Unlock();
    return VFW_E_FILTER_ACTIVE;
  }
  m_sink = nullptr;
  m_graph = nullptr;
  MemFree(m_name);
  m_name = nullptr;
  m_graph = graph;
  if (graph) {
    // The sink is kept without a reference, as the graph is.
    IMediaEventSink* sink = nullptr;
    // A graph without IMediaEventSink is still joined, with m_sink null. The query's reference is
    // dropped at once, so m_sink is only valid while the graph lives.
    if (SUCCEEDED(graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink))) && sink) {
      m_sink = sink;
      sink->Release();
    }
    // A failed copy leaves the filter unnamed and still returns S_OK.
    if (name) m_name = CopyName(name);
  }
  Unlock();
  return S_OK;
}

// ---- the pin enumerator ----

const ComInterfaceEntry CDsEnumPins::Interfaces[] = {
    {&IID_IEnumPins, ComOffset<CDsEnumPins, IEnumPins>()},
    {nullptr, 0},
};

CDsEnumPins::CDsEnumPins(CDsFilter* filter, ULONG version, CDsPin* current)
    : CCom(nullptr, 0, Interfaces, true), m_filter(filter), m_version(version), m_current(current) {
  // The enumerator keeps the filter alive, and with it the pins that m_current walks; the
  // destructor releases it.
  m_filter->Filter()->AddRef();
}

CDsEnumPins::~CDsEnumPins() { m_filter->Filter()->Release(); }

HRESULT CDsEnumPins::Create(CDsFilter* filter, IEnumPins** out) {
  if (NullArgument(out, "ppEnum", SourceFile, __LINE__)) return E_POINTER;
  *out = nullptr;
  // *out is already null when the filter check fails.
  if (NullArgument(filter, "pFilter", SourceFile, __LINE__)) return E_POINTER;
  filter->Lock();
  // The version and the list head are read under one lock, so they always belong together.
  auto* e = new (std::nothrow) ComInstance<CDsEnumPins>(filter, filter->m_pinCount, filter->m_pins);
  filter->Unlock();
  if (!e) return E_OUTOFMEMORY;
  *out = e;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CDsEnumPins::Next(ULONG count, IPin** pins, ULONG* fetched) {
  if (NullArgument(pins, "ppPins", SourceFile, __LINE__)) return E_POINTER;
  // One pin may be fetched without a count; more need fetched to report a partial result. With 3
  // pins, Next(5) gives 3 and S_FALSE.
  if (!fetched && count > 1) return E_INVALIDARG;
  m_filter->Lock();
  // After any AddPin since creation or the last Reset, every call except Reset fails here.
  if (m_version != m_filter->m_pinCount) {
    m_filter->Unlock();
    return VFW_E_ENUM_OUT_OF_SYNC;
  }
  ULONG n = 0;
  for (; n < count && m_current; ++n, m_current = m_current->m_next) {
    pins[n] = m_current->Pin();
    pins[n]->AddRef();
  }
  m_filter->Unlock();
  if (fetched) *fetched = n;
  return n == count ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE CDsEnumPins::Skip(ULONG count) {
  m_filter->Lock();
  if (m_version != m_filter->m_pinCount) {
    m_filter->Unlock();
    return VFW_E_ENUM_OUT_OF_SYNC;
  }
  for (; count && m_current; --count) m_current = m_current->m_next;
  // Reaching the end gives S_FALSE even when all count pins were skipped. With 2 pins, Skip(2)
  // leaves m_current null and returns S_FALSE.
  bool atEnd = m_current == nullptr;
  m_filter->Unlock();
  return atEnd ? S_FALSE : S_OK;
}

HRESULT STDMETHODCALLTYPE CDsEnumPins::Reset() {
  m_filter->Lock();
  // Re-reading the version is the only way an out-of-sync enumerator recovers.
  m_version = m_filter->m_pinCount;
  m_current = m_filter->m_pins;
  m_filter->Unlock();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CDsEnumPins::Clone(IEnumPins** out) {
  if (NullArgument(out, "ppEnum", SourceFile, __LINE__)) return E_POINTER;
  *out = nullptr;
  m_filter->Lock();
  HRESULT hr = S_OK;
  if (m_version != m_filter->m_pinCount) {
    hr = VFW_E_ENUM_OUT_OF_SYNC;
  } else {
    // The clone starts at the same position with the same version and holds its own filter
    // reference through its constructor.
    auto* e = new (std::nothrow) ComInstance<CDsEnumPins>(m_filter, m_version, m_current);
    if (e) *out = e;
    else hr = E_OUTOFMEMORY;
  }
  m_filter->Unlock();
  return hr;
}
