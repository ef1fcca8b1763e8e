// CDsPin, CDsInputPin, CDsOutputPin: connection, media-type negotiation and
// the allocator decision; CDsEnumMediaTypes over a pin's types.
#include "Drv/QvdsBase/dsbase.h"
#include "Inc/base.h"

#include <cwchar>
#include <new>

namespace {
// The text reported as the file by every failed null-argument check here.
constexpr char SourceFile[] = "Drv/QvdsBase";

// The class InitAllocator creates when a pin holds no allocator.
const CLSID CLSID_StandardMemAllocator = {0x1E651CC0, 0xB199, 0x11D0, {0x82, 0x12, 0x00, 0xC0, 0x4F, 0xC3, 0x2C, 0x45}};

// Failures that only say "this type will not do".
bool IsRefusal(HRESULT hr) { return hr == E_FAIL || hr == E_INVALIDARG || hr == VFW_E_TYPE_NOT_ACCEPTED; }

// Null-safe, and always leaves the pointer null, so a second call does nothing.
template <class T>
void ReleaseHeld(T** held) {
  if (*held) (*held)->Release();
  *held = nullptr;
}
}  // namespace

// ---- CDsPin ----

const ComInterfaceEntry CDsPin::Interfaces[] = {
    {&IID_IPin, ComOffset<CDsPin, IPin>()},
    {&IID_IQualityControl, ComOffset<CDsPin, IQualityControl>()},
    {nullptr, 0},
};

CDsPin::CDsPin(LPCWSTR name, CDsFilter* filter, HRESULT* hr, const ComInterfaceEntry* interfaces)
    : CCom(filter->Filter(), 4000, interfaces), m_filter(filter) {
  // A null name gives no copy and no error. A failed copy sets *hr only when hr was given, and
  // AddPin then releases the pin.
  if (name) {
    size_t n = wcslen(name) + 1;
    m_name = static_cast<LPWSTR>(MemAlloc(n * sizeof(WCHAR)));
    if (m_name) wmemcpy(m_name, name, n);
    else if (hr) *hr = E_OUTOFMEMORY;
  }
}

CDsPin::~CDsPin() {
  // Destroying a connected pin is reported, but the peer reference is still released below.
  if (IsConnected()) AssertFailed("!IsConnected()", SourceFile, __LINE__);
  if (m_mediaType) CMediaType::Delete(m_mediaType);
  m_mediaType = nullptr;
  MemFree(m_name);
  m_name = nullptr;
  ReleaseHeld(&m_allocator);
  ReleaseHeld(&m_connected);
}

HRESULT STDMETHODCALLTYPE CDsPin::QueryInterface(REFIID iid, void** out) {
  // IID_IUnknown is answered with the IPin pointer, so every interface of the pin gives one
  // identity. Other IIDs go through the pin's table, which for CDsInputPin chains on to CDsPin's.
  if (!out) return E_POINTER;
  // The pin's identity is its IPin; every reference counts on the filter.
  if (IsEqualIID(iid, IID_IUnknown)) {
    *out = Pin();
    AddRef();
    return S_OK;
  }
  return NonDelegatingQueryInterface(iid, out);
}

HRESULT CDsPin::SetMediaType(const AM_MEDIA_TYPE* pmt) {
  // The copy is made first, so when it cannot be allocated the old type is kept.
  AM_MEDIA_TYPE* copy = CMediaType::Duplicate(pmt);
  if (!copy) return E_OUTOFMEMORY;
  if (m_mediaType) CMediaType::Delete(m_mediaType);
  m_mediaType = copy;
  return S_OK;
}

HRESULT CDsPin::TryMediaTypes(const AM_MEDIA_TYPE* filter, IEnumMediaTypes* types) {
  // The enumerator is reset first, so every type is tried whatever position it was given at. The
  // loop ends on any result other than S_OK with a type, including out of sync.
  HRESULT hr = types->Reset();
  if (FAILED(hr)) return hr;
  HRESULT kept = S_OK;
  for (;;) {
    AM_MEDIA_TYPE* type = nullptr;
    ULONG fetched = 0;
    if (types->Next(1, &type, &fetched) != S_OK || !type) break;
    // Types that do not match a partial pmt are never attempted. Each fetched type belongs to this
    // pin, so it is deleted either way.
    if (filter && !CMediaType::MatchesPartial(type, filter)) {
      CMediaType::Delete(type);
      continue;
    }
    hr = AttemptConnection(type);
    CMediaType::Delete(type);
    if (hr == S_OK) return S_OK;
    // Only the first hard failure is kept; refusals and S_FALSE are ignored. Example: A refused
    // with E_FAIL, B failing with E_OUTOFMEMORY, C refused gives E_OUTOFMEMORY; three refusals
    // give VFW_E_NO_ACCEPTABLE_TYPES.
    if (FAILED(hr) && !IsRefusal(hr) && kept == S_OK) kept = hr;
  }
  return kept != S_OK ? kept : VFW_E_NO_ACCEPTABLE_TYPES;
}

HRESULT CDsPin::AgreeMediaType(const AM_MEDIA_TYPE* pmt) {
  // A fully specified type gets one attempt and no enumeration. A null or partial type leads to
  // this pin's own types first, then the peer's, filtered by pmt.
  if (pmt && !CMediaType::IsPartiallySpecified(pmt)) return AttemptConnection(pmt);
  HRESULT result = VFW_E_NO_ACCEPTABLE_TYPES;
  for (int pass = 0; pass < 2; ++pass) {
    IEnumMediaTypes* types = nullptr;
    // m_connected is already the peer, set by BeginConnect. A side whose enumerator cannot be made
    // is skipped.
    HRESULT hr = pass == 0 ? EnumMediaTypes(&types) : m_connected->EnumMediaTypes(&types);
    if (FAILED(hr) || !types) continue;
    hr = TryMediaTypes(pmt, types);
    types->Release();
    if (hr == S_OK) return S_OK;
    // A hard failure on the second pass replaces one from the first; an all-refused second pass
    // leaves the first pass's failure.
    if (FAILED(hr) && !IsRefusal(hr)) result = hr;
  }
  return result;
}

HRESULT CDsPin::AttemptConnection(const AM_MEDIA_TYPE* pmt) {
  HRESULT hr = CheckMediaType(pmt);
  // S_FALSE and refusals become VFW_E_TYPE_NOT_ACCEPTED, so TryMediaTypes goes on to the next
  // type; other failures pass through and stop nothing there but are kept.
  if (hr != S_OK) return FAILED(hr) && !IsRefusal(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
  // The type is stored before the peer is asked, so m_mediaType is set during the peer's
  // ReceiveConnection and this pin's CompleteConnect.
  hr = SetMediaType(pmt);
  if (FAILED(hr)) return hr;
  hr = m_connected->ReceiveConnection(Pin(), pmt);
  if (FAILED(hr)) return hr;
  hr = CompleteConnect();
  if (FAILED(hr)) {
    // The peer is already connected by now, so it is told to disconnect. This pin is cleared by
    // Connect's BreakConnect.
    m_connected->Disconnect();
    return hr;
  }
  return S_OK;
}

HRESULT CDsPin::CheckConnect() {
  PIN_DIRECTION mine, theirs;
  HRESULT hr = QueryDirection(&mine);
  if (FAILED(hr)) return hr;
  hr = m_connected->QueryDirection(&theirs);
  if (FAILED(hr)) return hr;
  // Two inputs or two outputs are refused.
  return mine == theirs ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT CDsPin::BreakConnect() {
  if (m_allocator) {
    // A Decommit failure returns before anything is released, so the pin keeps its peer and type.
    HRESULT hr = m_allocator->Decommit();
    if (FAILED(hr)) return hr;
    ReleaseHeld(&m_allocator);
  }
  if (m_mediaType) CMediaType::Delete(m_mediaType);
  m_mediaType = nullptr;
  ReleaseHeld(&m_connected);
  return S_OK;
}

HRESULT CDsPin::InitAllocator() {
  // An allocator already held is kept. CoCreateInstance fills m_allocator directly.
  if (m_allocator) return S_OK;
  return CoCreateInstance(CLSID_StandardMemAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                          reinterpret_cast<void**>(&m_allocator));
}

// Both ends of a connection start alike: a pin takes a peer only while it
// has none and its filter is stopped; the peer is kept and held.
HRESULT CDsPin::BeginConnect(IPin* peer) {
  // Being connected is checked before the state, so a connected pin in a running filter reports
  // VFW_E_ALREADY_CONNECTED.
  if (IsConnected()) return VFW_E_ALREADY_CONNECTED;
  if (m_filter->m_state != State_Stopped) return VFW_E_NOT_STOPPED;
  m_connected = peer;
  peer->AddRef();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CDsPin::Connect(IPin* receivePin, const AM_MEDIA_TYPE* pmt) {
  if (NullArgument(receivePin, "pReceivePin", SourceFile, __LINE__)) return E_POINTER;
  LockConnection();
  // The rollback runs only when BeginConnect succeeded, so a refused attempt never breaks an
  // existing connection. BreakConnect is virtual, so an output pin also drops m_input.
  HRESULT hr = BeginConnect(receivePin);
  if (hr == S_OK) {
    hr = CheckConnect();
    // pmt may be null here; AgreeMediaType then enumerates both sides.
    if (SUCCEEDED(hr)) hr = AgreeMediaType(pmt);
    if (FAILED(hr)) BreakConnect();
  }
  UnlockConnection();
  return hr;
}

HRESULT STDMETHODCALLTYPE CDsPin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* pmt) {
  if (NullArgument(connector, "pConnector", SourceFile, __LINE__)) return E_POINTER;
  // Unlike Connect, the receiving side needs a type.
  if (NullArgument(pmt, "pMediaType", SourceFile, __LINE__)) return E_POINTER;
  LockConnection();
  HRESULT hr = BeginConnect(connector);
  if (hr == S_OK) {
    hr = CheckConnect();
    if (SUCCEEDED(hr)) {
      hr = CheckMediaType(pmt);
      // Any success other than S_OK and any refusal become VFW_E_TYPE_NOT_ACCEPTED; other failures
      // pass through.
      if (hr == S_FALSE || IsRefusal(hr)) hr = VFW_E_TYPE_NOT_ACCEPTED;
      else if (SUCCEEDED(hr) && hr != S_OK) hr = VFW_E_TYPE_NOT_ACCEPTED;
    }
    if (SUCCEEDED(hr)) hr = SetMediaType(pmt);
    if (SUCCEEDED(hr)) hr = CompleteConnect();
    // A failure at any step, CompleteConnect included, undoes BeginConnect.
    if (FAILED(hr)) BreakConnect();
  }
  UnlockConnection();
  return hr;
}

HRESULT STDMETHODCALLTYPE CDsPin::Disconnect() {
  LockConnection();
  HRESULT hr;
  // A pin cannot be disconnected while its filter runs or is paused. A stopped pin without a peer
  // returns S_FALSE.
  if (m_filter->m_state != State_Stopped) hr = VFW_E_NOT_STOPPED;
  else hr = IsConnected() ? BreakConnect() : S_FALSE;
  UnlockConnection();
  return hr;
}

HRESULT STDMETHODCALLTYPE CDsPin::ConnectedTo(IPin** pin) {
  if (NullArgument(pin, "ppPin", SourceFile, __LINE__)) return E_POINTER;
  // Only the pin's lock is taken, not the filter's.
  Lock();
  *pin = m_connected;
  if (m_connected) m_connected->AddRef();
  Unlock();
  return *pin ? S_OK : VFW_E_NOT_CONNECTED;
}

HRESULT STDMETHODCALLTYPE CDsPin::ConnectionMediaType(AM_MEDIA_TYPE* pmt) {
  if (NullArgument(pmt, "pMediaType", SourceFile, __LINE__)) return E_POINTER;
  Lock();
  HRESULT hr;
  if (IsConnected() && m_mediaType) {
    // The record is initialized before Copy, so a failed copy leaves an empty type. When the pin
    // is not connected, the caller still gets an initialized record.
    CMediaType::Init(pmt);
    hr = CMediaType::Copy(pmt, m_mediaType);
  } else {
    CMediaType::Init(pmt);
    hr = VFW_E_NOT_CONNECTED;
  }
  Unlock();
  return hr;
}

HRESULT STDMETHODCALLTYPE CDsPin::QueryPinInfo(PIN_INFO* info) {
  if (NullArgument(info, "pInfo", SourceFile, __LINE__)) return E_POINTER;
  Lock();
  info->achName[0] = 0;
  if (m_name) lstrcpynW(info->achName, m_name, 128);
  // The result is ignored. Both shown overrides fail only on a null pointer, which &info->dir
  // never is.
  QueryDirection(&info->dir);
  // pFilter carries a reference for the caller.
  info->pFilter = m_filter->Filter();
  info->pFilter->AddRef();
  Unlock();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CDsPin::QueryId(LPWSTR* id) {
  if (NullArgument(id, "Id", SourceFile, __LINE__)) return E_POINTER;
  Lock();
  // An unnamed pin answers an empty id, which FindPin never matches because it skips unnamed pins.
  HRESULT hr = CoStrDupW(id, m_name ? m_name : L"");
  Unlock();
  return hr;
}

HRESULT STDMETHODCALLTYPE CDsPin::QueryAccept(const AM_MEDIA_TYPE* pmt) {
  if (NullArgument(pmt, "pMediaType", SourceFile, __LINE__)) return E_POINTER;
  Lock();
  // The check runs under the pin's lock only.
  HRESULT hr = CheckMediaType(pmt);
  Unlock();
  // A refusal is an answer, never a failure.
  return hr == S_OK ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE CDsPin::EnumMediaTypes(IEnumMediaTypes** out) { return CDsEnumMediaTypes::Create(this, out); }

// Any quality message with a non-null sender is accepted and discarded.
HRESULT STDMETHODCALLTYPE CDsPin::Notify(IBaseFilter* self, Quality) { return self ? S_OK : E_POINTER; }

HRESULT STDMETHODCALLTYPE CDsPin::SetSink(IQualityControl* sink) {
  Lock();
  // The sink is stored without a reference and is never called in this code.
  m_qualitySink = sink;
  Unlock();
  return S_OK;
}

// ---- CDsInputPin ----

const ComInterfaceEntry CDsInputPin::Interfaces[] = {
    {&IID_IMemInputPin, ComOffset<CDsInputPin, IMemInputPin>()},
    {nullptr, ComNext(CDsPin::Interfaces)},
};

CDsInputPin::CDsInputPin(LPCWSTR name, CDsFilter* filter, HRESULT* hr, const ComInterfaceEntry* interfaces)
    : CDsPin(name, filter, hr, interfaces) {}

HRESULT STDMETHODCALLTYPE CDsInputPin::QueryDirection(PIN_DIRECTION* direction) {
  if (NullArgument(direction, "pPinDir", SourceFile, __LINE__)) return E_POINTER;
  *direction = PINDIR_INPUT;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CDsInputPin::GetAllocator(IMemAllocator** allocator) {
  if (NullArgument(allocator, "ppAllocator", SourceFile, __LINE__)) return E_POINTER;
  *allocator = nullptr;
  Lock();
  // An allocator given by NotifyAllocator is returned as it is. Otherwise a standard one is
  // created and kept; a success that leaves none becomes E_FAIL.
  HRESULT hr = m_allocator ? S_OK : InitAllocator();
  if (SUCCEEDED(hr) && m_allocator) {
    *allocator = m_allocator;
    m_allocator->AddRef();
  } else if (SUCCEEDED(hr)) {
    hr = E_FAIL;
  }
  Unlock();
  return hr;
}

HRESULT STDMETHODCALLTYPE CDsInputPin::NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) {
  Lock();
  // AddRef comes before Release, so giving the allocator already held never frees it. Only bit 1
  // is replaced, and the flushing bit keeps its value.
  if (allocator) allocator->AddRef();
  if (m_allocator) m_allocator->Release();
  m_allocator = allocator;
  m_flags = (m_flags & ~2u) | (readOnly ? 2u : 0u);
  Unlock();
  return S_OK;
}

// With no requirements, the output pin's CompleteConnect keeps them all zero apart from cbAlign 1.
HRESULT STDMETHODCALLTYPE CDsInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) { return E_NOTIMPL; }

// The base accepts and drops every sample.
HRESULT STDMETHODCALLTYPE CDsInputPin::Receive(IMediaSample*) { return S_OK; }

HRESULT STDMETHODCALLTYPE CDsInputPin::ReceiveMultiple(IMediaSample** samples, long count, long* processed) {
  if (NullArgument(samples, "ppSamples", SourceFile, __LINE__)) return E_POINTER;
  HRESULT hr = S_OK;
  long done = 0;
  IMemInputPin* self = this;
  // Samples go to Receive one by one, and the first result other than S_OK ends the batch and is
  // returned. Example: 4 samples with the third returning S_FALSE give processed 2 and S_FALSE; a
  // count of 0 or less gives 0 and S_OK.
  for (long i = 0; i < count; ++i) {
    hr = self->Receive(samples[i]);
    if (hr != S_OK) break;
    ++done;
  }
  if (processed) *processed = done;
  return hr;
}

HRESULT STDMETHODCALLTYPE CDsInputPin::ReceiveCanBlock() { return S_OK; }

HRESULT CDsInputPin::BaseBeginFlush() {
  // Flush calls must alternate. A second begin without an end is reported, but the bit is still
  // set.
  if (IsFlushing()) AssertFailed("!IsFlushing()", SourceFile, __LINE__);
  m_flags |= 1;
  return S_OK;
}

HRESULT CDsInputPin::BaseEndFlush() {
  if (!IsFlushing()) AssertFailed("IsFlushing()", SourceFile, __LINE__);
  m_flags &= ~1u;
  return S_OK;
}

HRESULT CDsInputPin::BaseNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  // The values are only stored; start is not checked against stop.
  m_segmentStart = start;
  m_segmentStop = stop;
  m_rate = rate;
  return S_OK;
}

// ---- CDsOutputPin ----

CDsOutputPin::CDsOutputPin(LPCWSTR name, CDsFilter* filter, HRESULT* hr, const ComInterfaceEntry* interfaces)
    : CDsPin(name, filter, hr, interfaces) {}

HRESULT STDMETHODCALLTYPE CDsOutputPin::QueryDirection(PIN_DIRECTION* direction) {
  if (NullArgument(direction, "pPinDir", SourceFile, __LINE__)) return E_POINTER;
  *direction = PINDIR_OUTPUT;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CDsOutputPin::QueryInternalConnections(IPin** pins, ULONG* count) {
  // A null argument gives E_POINTER; otherwise no internal connections are listed.
  return pins && count ? E_NOTIMPL : E_POINTER;
}

HRESULT CDsOutputPin::CheckConnect() {
  HRESULT hr = CDsPin::CheckConnect();
  if (FAILED(hr)) return hr;
  // An older m_input is dropped first. A peer without IMemInputPin fails the connect with the
  // query's error.
  ReleaseHeld(&m_input);
  return m_connected->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&m_input));
}

HRESULT CDsOutputPin::BreakConnect() {
  // m_input is released before the base runs, so it is gone even when the base's Decommit fails.
  ReleaseHeld(&m_input);
  return CDsPin::BreakConnect();
}

HRESULT CDsOutputPin::CompleteConnect() {
  // An allocator already held is kept without new negotiation.
  if (m_allocator) return S_OK;
  ALLOCATOR_PROPERTIES requirements = {};
  m_input->GetAllocatorRequirements(&requirements);
  // The requirements' result is ignored; a zero alignment becomes 1.
  if (requirements.cbAlign == 0) requirements.cbAlign = 1;
  HRESULT hr = m_input->GetAllocator(&m_allocator);
  if (FAILED(hr)) {
    // Cleared because InitAllocator returns S_OK at once on a non-null allocator; a standard one
    // then replaces the input pin's.
    m_allocator = nullptr;
    hr = InitAllocator();
    if (FAILED(hr)) return hr;
  }
  // The base DecideBufferSize returns E_NOTIMPL, so an output pin that does not override it fails
  // every connection here and drops the allocator. The input pin is told the buffers are not
  // read-only.
  hr = DecideBufferSize(&requirements);
  if (SUCCEEDED(hr)) hr = m_input->NotifyAllocator(m_allocator, FALSE);
  if (FAILED(hr)) {
    ReleaseHeld(&m_allocator);
    return hr;
  }
  return S_OK;
}

// ---- CDsEnumMediaTypes ----

const ComInterfaceEntry CDsEnumMediaTypes::Interfaces[] = {
    {&IID_IEnumMediaTypes, ComOffset<CDsEnumMediaTypes, IEnumMediaTypes>()},
    {nullptr, 0},
};

CDsEnumMediaTypes::CDsEnumMediaTypes(CDsPin* pin, ULONG version, ULONG position)
    : CCom(nullptr, 0, Interfaces, true), m_pin(pin), m_version(version), m_position(position) {
  // The reference counts on the filter, as the pin's AddRef does.
  m_pin->AddRef();
}

CDsEnumMediaTypes::~CDsEnumMediaTypes() { m_pin->Release(); }

HRESULT CDsEnumMediaTypes::Create(CDsPin* pin, IEnumMediaTypes** out) {
  if (NullArgument(out, "ppEnum", SourceFile, __LINE__)) return E_POINTER;
  *out = nullptr;
  if (NullArgument(pin, "pPin", SourceFile, __LINE__)) return E_POINTER;
  pin->Lock();
  // The enumerator starts at position 0, with the pin's current type version.
  auto* e = new (std::nothrow) ComInstance<CDsEnumMediaTypes>(pin, pin->GetMediaTypeVersion(), 0);
  pin->Unlock();
  if (!e) return E_OUTOFMEMORY;
  *out = e;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CDsEnumMediaTypes::Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) {
  if (NullArgument(types, "ppTypes", SourceFile, __LINE__)) return E_POINTER;
  // One type may be fetched without a count; more need fetched.
  if (!fetched && count > 1) return E_INVALIDARG;
  m_pin->Lock();
  if (m_version != m_pin->GetMediaTypeVersion()) {
    m_pin->Unlock();
    return VFW_E_ENUM_OUT_OF_SYNC;
  }
  ULONG n = 0;
  HRESULT hr = S_OK;
  for (; n < count; ++n) {
    // GetMediaType returns a new type for each index, or null past the end, and the caller deletes
    // each one. The position advances only on a returned type: with 2 types, Next(3) gives 2 and
    // S_FALSE and leaves position 2.
    types[n] = m_pin->GetMediaType(m_position);
    if (!types[n]) {
      hr = S_FALSE;
      break;
    }
    ++m_position;
  }
  m_pin->Unlock();
  if (fetched) *fetched = n;
  return hr;
}

HRESULT STDMETHODCALLTYPE CDsEnumMediaTypes::Skip(ULONG count) {
  m_pin->Lock();
  if (m_version != m_pin->GetMediaTypeVersion()) {
    m_pin->Unlock();
    return VFW_E_ENUM_OUT_OF_SYNC;
  }
  HRESULT hr = S_OK;
  for (; count; --count) {
    ++m_position;
    // The position advances first, then the type at the new position is probed and deleted. From 0
    // with 2 types, Skip(1) lands on 1 and returns S_OK, and Skip(2) ends at 2 and returns
    // S_FALSE.
    AM_MEDIA_TYPE* type = m_pin->GetMediaType(m_position);
    if (!type) {
      hr = S_FALSE;
      break;
    }
    CMediaType::Delete(type);
  }
  m_pin->Unlock();
  return hr;
}

HRESULT STDMETHODCALLTYPE CDsEnumMediaTypes::Reset() {
  m_pin->Lock();
  // Re-reading the version is the only way an out-of-sync enumerator recovers.
  m_version = m_pin->GetMediaTypeVersion();
  m_position = 0;
  m_pin->Unlock();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CDsEnumMediaTypes::Clone(IEnumMediaTypes** out) {
  if (NullArgument(out, "ppEnum", SourceFile, __LINE__)) return E_POINTER;
  *out = nullptr;
  m_pin->Lock();
  HRESULT hr = S_OK;
  if (m_version != m_pin->GetMediaTypeVersion()) {
    hr = VFW_E_ENUM_OUT_OF_SYNC;
  } else {
    // The clone continues from the same position with the same version.
    auto* e = new (std::nothrow) ComInstance<CDsEnumMediaTypes>(m_pin, m_version, m_position);
    if (e) *out = e;
    else hr = E_OUTOFMEMORY;
  }
  m_pin->Unlock();
  return hr;
}
