// The media-filter bases through a small test filter with scripted pins:
// state changes, the pin enumerator, connection and type negotiation, the
// allocator decision, media-type ownership and the allocator base.
#include "Drv/QvdsBase/dsbase.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Made-up identifiers: one major type, three subtypes, one format type. The subtypes differ only
// in their first field, so a mix-up between them shows up in the logged letter.
const GUID TypeAudio = {0x11110001, 0, 0, {1, 1, 1, 1, 1, 1, 1, 1}};
const GUID SubA = {0x22220001, 0, 0, {2, 2, 2, 2, 2, 2, 2, 2}};
const GUID SubB = {0x22220002, 0, 0, {2, 2, 2, 2, 2, 2, 2, 2}};
const GUID SubC = {0x22220003, 0, 0, {2, 2, 2, 2, 2, 2, 2, 2}};
const GUID FormatX = {0x33330001, 0, 0, {3, 3, 3, 3, 3, 3, 3, 3}};

// Shared call log for every pin and the filters. SetUp clears it, and tests clear it before each
// step whose calls they compare.
std::vector<std::string> g_log;

// Turns a subtype into the letter the log uses. Any other GUID, GUID_NULL included, gives "?".
const char* NameOf(const GUID& sub) {
  if (IsEqualGUID(sub, SubA)) return "A";
  if (IsEqualGUID(sub, SubB)) return "B";
  if (IsEqualGUID(sub, SubC)) return "C";
  return "?";
}

// Builds a heap media type from CoTaskMemAlloc with the test major and format types. Callers free
// it with CMediaType::Delete, or pass it to the enumerators' callers who do.
AM_MEDIA_TYPE* NewType(const GUID& sub) {
  auto* t = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  CMediaType::Init(t);
  t->majortype = TypeAudio;
  t->subtype = sub;
  t->formattype = FormatX;
  return t;
}

// The scripted parts of a pin: the types offered and accepted, the results
// of the state hooks; every call logged with the pin's name.
struct Script {
  // The offered list is indexed by GetMediaType. The accepted list is matched by subtype alone in
  // CheckMediaType.
  std::vector<GUID> offered, accepted;
  HRESULT refusal = S_FALSE;  // CheckMediaType's answer for a type not accepted
  HRESULT active = S_OK, inactive = S_OK, run = S_OK;
  // Returned by GetMediaTypeVersion. Changing it makes open media-type enumerators report
  // VFW_E_ENUM_OUT_OF_SYNC until they are Reset.
  ULONG version = 1;
};

template <class Base>
class TestPin : public Base {
 public:
  // The tag is the pin name narrowed to char by taking each wide character's value. It prefixes
  // every log entry.
  TestPin(LPCWSTR name, CDsFilter* filter, HRESULT* hr) : Base(name, filter, hr), m_tag(Narrow(name)) {}
  static std::string Narrow(LPCWSTR w) { return std::string(w, w + wcslen(w)); }
  HRESULT Active() override { return Log("Active", s.active); }
  HRESULT Inactive() override { return Log("Inactive", s.inactive); }
  HRESULT Run() override { return Log("Run", s.run); }
  // Logs every check before answering, so the negotiation tests see each candidate type in the
  // order it was tried.
  HRESULT CheckMediaType(const AM_MEDIA_TYPE* pmt) override {
    g_log.push_back(m_tag + ".Check " + NameOf(pmt->subtype));
    for (const GUID& g : s.accepted)
      if (IsEqualGUID(g, pmt->subtype)) return S_OK;
    return s.refusal;
  }
  ULONG GetMediaTypeVersion() override { return s.version; }
  // Past the end of the offered list it returns nullptr, which marks the end for the enumerator
  // and for negotiation.
  AM_MEDIA_TYPE* GetMediaType(ULONG index) override {
    return index < s.offered.size() ? NewType(s.offered[index]) : nullptr;
  }
  HRESULT Log(const char* what, HRESULT hr) {
    g_log.push_back(m_tag + "." + what);
    return hr;
  }
  Script s;
  std::string m_tag;
};

// Concrete allocator over the base class, used as the pins' own allocator and in the allocator
// tests.
class Allocator : public CDsAllocator {
 public:
  Allocator() : CDsAllocator(L"test allocator", nullptr) {}
  // Frees any committed block at destruction, so an allocator released while still committed
  // leaves no memory behind.
  ~Allocator() {
    Free();
  }
};

class InPin : public TestPin<CDsInputPin> {
 public:
  using TestPin::TestPin;
  HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EndOfStream() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE BeginFlush() override { return BaseBeginFlush(); }
  HRESULT STDMETHODCALLTYPE EndFlush() override { return BaseEndFlush(); }
  HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME a, REFERENCE_TIME b, double r) override {
    return BaseNewSegment(a, b, r);
  }
  HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override {
    ++received;
    // Sample pointers here are fake values that are never dereferenced. The value 2 is refused
    // with S_FALSE and every other value is accepted.
    return sample == reinterpret_cast<IMediaSample*>(2) ? S_FALSE : S_OK;
  }
  // A test allocator, the platform's standard one, or none.
  HRESULT InitAllocator() override {
    // noAllocator makes the input report no allocator, which pushes the output pin onto its own
    // InitAllocator. useStandard defers to the base, which makes the standard one.
    if (noAllocator) return E_FAIL;
    if (useStandard) return TestPin::InitAllocator();
    // Created only once, so later connections reuse the same allocator.
    if (!m_allocator) m_allocator = static_cast<IMemAllocatorCallbackTemp*>(new ComInstance<Allocator>);
    return S_OK;
  }
  int received = 0;
  bool noAllocator = false, useStandard = false;
};

class OutPin : public TestPin<CDsOutputPin> {
 public:
  using TestPin::TestPin;
  // Logs the call so the allocator test can see that the output fell back on its own allocator
  // just before sizing the buffers.
  HRESULT InitAllocator() override {
    g_log.push_back(m_tag + ".InitAllocator");
    if (!m_allocator) m_allocator = static_cast<IMemAllocatorCallbackTemp*>(new ComInstance<Allocator>);
    return S_OK;
  }
  // Keeps the properties it was asked to size, so a test can read the alignment the base passed
  // in. It then answers with the scripted result.
  HRESULT DecideBufferSize(ALLOCATOR_PROPERTIES* p) override {
    requirements = *p;
    g_log.push_back(m_tag + ".DecideBufferSize");
    return decide;
  }
  ALLOCATOR_PROPERTIES requirements = {};
  HRESULT decide = S_OK;
};

class TestFilter : public CDsFilter {
 public:
  explicit TestFilter(LPCWSTR name) : CDsFilter(name, nullptr, &hr) {}
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override {
    *clsid = GUID_NULL;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR*) override { return E_NOTIMPL; }
  // Logged on every call. Run from the stopped state comes through here, which the state table
  // shows as Filter.Pause before Out.Run.
  HRESULT STDMETHODCALLTYPE Pause() override {
    g_log.push_back("Filter.Pause");
    return pauseFails ? E_FAIL : CDsFilter::Pause();
  }
  template <class P>
  P* Add(LPCWSTR name) {
    HRESULT h = S_OK;
    // AddPin receives the new pin and its construction result. The returned interface is cast back
    // to the concrete pin type for scripting.
    return static_cast<P*>(AddPin(new ComInstance<P>(name, this, &h), &h));
  }
  HRESULT hr = S_OK;
  bool pauseFails = false;
};

// A filter with one output and one input pin, and a second filter with an
// input pin to connect to.
class Media : public ::testing::Test {
 protected:
  void SetUp() override {
    // COM is started per test for CreateStreamOnHGlobal and the standard allocator, and ended in
    // TearDown.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    g_log.clear();
    source = new ComInstance<TestFilter>(L"source");
    sink = new ComInstance<TestFilter>(L"sink");
    out = source->Add<OutPin>(L"Out");
    in = sink->Add<InPin>(L"In");
  }
  // Both filters are stopped before the pins disconnect, because Disconnect is refused while a
  // filter is not stopped, as ConnectMatrix checks.
  void TearDown() override {
    source->Filter()->Stop();
    sink->Filter()->Stop();
    out->Disconnect();
    in->Disconnect();
    source->Filter()->Release();
    sink->Filter()->Release();
    // Every COM object the test made must be gone after the two filter releases, so any reference
    // a test takes must be released before it ends.
    EXPECT_EQ(ComObjectCount(), 0);
    CoUninitialize();
  }
  TestFilter* source;
  TestFilter* sink;
  OutPin* out;
  InPin* in;
};

}  // namespace

// A connected output pin is told of each state change. The unconnected spare input on the same
// filter is never logged.
TEST_F(Media, StateChangesReachConnectedPinsOnly) {
  in->s.accepted = {SubA};
  out->s.accepted = {SubA};
  out->s.offered = {SubA};
  ASSERT_EQ(out->Connect(in, nullptr), S_OK);
  InPin* spare = source->Add<InPin>(L"Spare");  // never connected: never told
  ASSERT_NE(spare, nullptr);
  IBaseFilter* f = source->Filter();
  FILTER_STATE state;
  // Each step names the call, the log it must produce, its result and the state afterwards.
  // Repeated calls prove a pin is told only when the state really changes, and Run from stopped
  // passes through Pause.
  const struct {
    const char* step;
    std::vector<std::string> log;
    HRESULT result;
    FILTER_STATE state;
  } steps[] = {
      {"pause", {"Filter.Pause", "Out.Active"}, S_OK, State_Paused},
      {"pause", {"Filter.Pause"}, S_OK, State_Paused},
      {"run", {"Out.Run"}, S_OK, State_Running},
      {"run", {}, S_OK, State_Running},
      {"stop", {"Out.Inactive"}, S_OK, State_Stopped},
      {"stop", {}, S_OK, State_Stopped},
      {"run", {"Filter.Pause", "Out.Active", "Out.Run"}, S_OK, State_Running},
      {"pause", {"Filter.Pause", "Out.Active"}, S_OK, State_Paused},
  };
  for (const auto& s : steps) {
    g_log.clear();
    std::string step = s.step;
    // Maps the step name to Pause, Run with start time 123, or Stop.
    HRESULT hr = step == "pause" ? f->Pause() : step == "run" ? f->Run(123) : f->Stop();
    EXPECT_EQ(hr, s.result) << step;
    EXPECT_EQ(g_log, s.log) << step;
    ASSERT_EQ(f->GetState(0, &state), S_OK);
    EXPECT_EQ(state, s.state) << step;
  }
  // Run stored its start time on the filter. Each Run in the table passes 123.
  EXPECT_EQ(source->m_start, 123);

  // Failures: Stop tells every pin and stops anyway; Pause and Run keep
  // the earlier state.
  f->Stop();
  // A failing Active hook fails Pause, and the filter stays Stopped.
  out->s.active = E_UNEXPECTED;
  EXPECT_EQ(f->Pause(), E_UNEXPECTED);
  f->GetState(0, &state);
  EXPECT_EQ(state, State_Stopped);
  // Run from stopped first calls the overridden Pause. Its failure ends Run before the start time
  // is written.
  source->pauseFails = true;
  EXPECT_EQ(f->Run(999), E_FAIL);
  EXPECT_EQ(source->m_start, 123) << "a failed pause leaves the start time";
  source->pauseFails = false;
  out->s.active = S_OK;
  // Here Pause succeeds but the Run hook fails. The filter is left in the Paused state it had
  // reached.
  out->s.run = E_ACCESSDENIED;
  EXPECT_EQ(f->Run(5), E_ACCESSDENIED);
  f->GetState(0, &state);
  EXPECT_EQ(state, State_Paused);
  // The Inactive failure is returned, yet the state still becomes Stopped.
  out->s.inactive = E_FAIL;
  EXPECT_EQ(f->Stop(), E_FAIL);
  f->GetState(0, &state);
  EXPECT_EQ(state, State_Stopped);
  out->s.inactive = S_OK;
  EXPECT_EQ(f->GetState(0, nullptr), E_POINTER);
}

TEST_F(Media, PinEnumeratorFindPinAndGraph) {
  // A second pin that reuses the first pin's name, to check enumeration order and FindPin's choice
  // between equal names.
  InPin* second = source->Add<InPin>(L"Out");  // the same name as the first pin
  IEnumPins* e = nullptr;
  ASSERT_EQ(source->Filter()->EnumPins(&e), S_OK);
  IPin* pins[3] = {};
  ULONG n = 0;
  // Asking for more than one pin with no fetched-count pointer is refused.
  EXPECT_EQ(e->Next(2, pins, nullptr), E_INVALIDARG);
  ASSERT_EQ(e->Next(1, pins, nullptr), S_OK);
  EXPECT_EQ(pins[0], static_cast<IPin*>(second)) << "newest first";
  pins[0]->Release();
  IEnumPins* clone = nullptr;
  ASSERT_EQ(e->Clone(&clone), S_OK);
  // After one Next there are two pins, so skipping one reaches the end and answers S_FALSE. The
  // clone made just before still sits at position one.
  EXPECT_EQ(e->Skip(1), S_FALSE) << "landing on the end";
  ASSERT_EQ(clone->Next(3, pins, &n), S_FALSE);
  ASSERT_EQ(n, 1u);
  EXPECT_EQ(pins[0], static_cast<IPin*>(out)) << "the clone kept the position";
  pins[0]->Release();
  // Adding a pin changes the filter's pin set. Next, Skip and Clone on the older enumerator then
  // report out of sync.
  source->Add<InPin>(L"Late");
  EXPECT_EQ(e->Next(1, pins, &n), VFW_E_ENUM_OUT_OF_SYNC);
  EXPECT_EQ(e->Skip(1), VFW_E_ENUM_OUT_OF_SYNC);
  // Starts non-null so the test can see that Clone clears the out pointer on failure.
  IEnumPins* none = reinterpret_cast<IEnumPins*>(1);
  EXPECT_EQ(e->Clone(&none), VFW_E_ENUM_OUT_OF_SYNC);
  EXPECT_EQ(none, nullptr);
  // Reset resynchronises with the three pins. Skip(2) lands on the last one and Next(3) returns
  // just that pin.
  ASSERT_EQ(e->Reset(), S_OK);
  EXPECT_EQ(e->Skip(2), S_OK);
  ASSERT_EQ(e->Next(3, pins, &n), S_FALSE);
  EXPECT_EQ(n, 1u);
  pins[0]->Release();
  clone->Release();
  e->Release();

  IPin* found = nullptr;
  ASSERT_EQ(source->Filter()->FindPin(L"Out", &found), S_OK);
  EXPECT_EQ(found, static_cast<IPin*>(second)) << "the later-added of two equal names";
  found->Release();
  // The lookup is case-sensitive, so "out" does not find "Out".
  EXPECT_EQ(source->Filter()->FindPin(L"out", &found), HRESULT(0x80040216));
  EXPECT_EQ(source->Filter()->FindPin(nullptr, &found), E_POINTER);

  // A graph joins only while stopped.
  FILTER_INFO info;
  ASSERT_EQ(source->Filter()->QueryFilterInfo(&info), S_OK);
  EXPECT_STREQ(info.achName, L"source");
  EXPECT_EQ(info.pGraph, nullptr);
  // Joining with a null graph also drops the name, so QueryFilterInfo returns an empty name.
  ASSERT_EQ(source->Filter()->JoinFilterGraph(nullptr, L"ignored"), S_OK);
  ASSERT_EQ(source->Filter()->QueryFilterInfo(&info), S_OK);
  EXPECT_STREQ(info.achName, L"") << "no graph, no name";
  // With the filter running, JoinFilterGraph is refused.
  source->Filter()->Pause();
  source->Filter()->Run(0);
  EXPECT_EQ(source->Filter()->JoinFilterGraph(nullptr, L"x"), HRESULT(0x80040205));
}

TEST_F(Media, ConnectMatrix) {
  in->s.accepted = {SubA};
  out->s.accepted = {SubA, SubB};
  out->s.offered = {SubA};
  InPin* in2 = sink->Add<InPin>(L"In2");
  // An input pin cannot connect to another input, and the failed attempt leaves it unconnected.
  EXPECT_EQ(in2->Connect(in, nullptr), HRESULT(0x80040208)) << "two inputs";
  EXPECT_FALSE(in2->IsConnected());
  // Disconnecting a pin that has no connection answers S_FALSE.
  EXPECT_EQ(in->Disconnect(), S_FALSE);
  AM_MEDIA_TYPE mt;
  // Fills the type with junk first, so the test proves ConnectionMediaType resets it to the
  // defaults even on failure, with a null format pointer.
  std::memset(&mt, 0x55, sizeof mt);
  EXPECT_EQ(in->ConnectionMediaType(&mt), HRESULT(0x80040209));
  EXPECT_EQ(mt.bFixedSizeSamples, TRUE);
  EXPECT_EQ(mt.lSampleSize, 1u);
  EXPECT_EQ(mt.pbFormat, nullptr);
  // A non-null start value shows that ConnectedTo clears the peer when unconnected.
  IPin* peer = reinterpret_cast<IPin*>(1);
  EXPECT_EQ(in->ConnectedTo(&peer), HRESULT(0x80040209));
  EXPECT_EQ(peer, nullptr);

  source->Filter()->Pause();
  // A connection attempt on a paused filter is refused. After Stop the same call succeeds.
  EXPECT_EQ(out->Connect(in, nullptr), HRESULT(0x80040224)) << "filter not stopped";
  source->Filter()->Stop();
  ASSERT_EQ(out->Connect(in, nullptr), S_OK);
  // An output pin that is already connected refuses a second connection.
  EXPECT_EQ(out->Connect(in2, nullptr), HRESULT(0x80040204));
  ASSERT_EQ(out->ConnectedTo(&peer), S_OK);
  EXPECT_EQ(peer, static_cast<IPin*>(in));
  peer->Release();
  ASSERT_EQ(in->ConnectionMediaType(&mt), S_OK);
  EXPECT_TRUE(IsEqualGUID(mt.subtype, SubA));
  CMediaType::Free(&mt);
  sink->Filter()->Pause();
  // A connected pin on a paused filter cannot disconnect.
  EXPECT_EQ(in->Disconnect(), HRESULT(0x80040224));
  sink->Filter()->Stop();

  // ReceiveConnection answers a refusal with "type not accepted".
  AM_MEDIA_TYPE* b = NewType(SubB);
  // The default refusal S_FALSE and E_INVALIDARG both come back as the same "type not accepted"
  // code. Any other failure is passed through unchanged.
  EXPECT_EQ(in2->ReceiveConnection(out, b), HRESULT(0x8004022A));
  in2->s.refusal = E_INVALIDARG;
  EXPECT_EQ(in2->ReceiveConnection(out, b), HRESULT(0x8004022A));
  in2->s.refusal = E_ACCESSDENIED;
  EXPECT_EQ(in2->ReceiveConnection(out, b), E_ACCESSDENIED) << "other failures pass";
  EXPECT_FALSE(in2->IsConnected());
  // QueryAccept never fails.
  EXPECT_EQ(in2->QueryAccept(b), S_FALSE);
  CMediaType::Delete(b);

  PIN_INFO pi;
  ASSERT_EQ(in2->QueryPinInfo(&pi), S_OK);
  EXPECT_STREQ(pi.achName, L"In2");
  EXPECT_EQ(pi.dir, PINDIR_INPUT);
  EXPECT_EQ(pi.pFilter, sink->Filter());
  pi.pFilter->Release();
  LPWSTR id = nullptr;
  // The id is the pin name in a CoTaskMem string that the caller frees.
  ASSERT_EQ(out->QueryId(&id), S_OK);
  EXPECT_STREQ(id, L"Out");
  CoTaskMemFree(id);
  // End of stream is not taken on an output pin.
  EXPECT_EQ(out->EndOfStream(), E_UNEXPECTED);
  IPin* pins[1];
  ULONG count = 1;
  EXPECT_EQ(out->QueryInternalConnections(pins, &count), E_NOTIMPL);
  // The null-array check comes before the E_NOTIMPL answer.
  EXPECT_EQ(out->QueryInternalConnections(nullptr, &count), E_POINTER);
  EXPECT_EQ(out->Disconnect(), S_OK);
  EXPECT_EQ(in->Disconnect(), S_OK);
}

TEST_F(Media, NegotiationOrder) {
  out->s.offered = {SubA, SubB};
  out->s.accepted = {SubA, SubB, SubC};
  in->s.offered = {SubC};
  in->s.accepted = {SubC};
  // Each candidate is checked first by the output and then by the input. The output's A and B are
  // both refused by the input, so the input's own C is reached, and buffer sizing follows the
  // first success.
  ASSERT_EQ(out->Connect(in, nullptr), S_OK);
  EXPECT_EQ(g_log, (std::vector<std::string>{"Out.Check A", "In.Check A", "Out.Check B", "In.Check B",
                                             "Out.Check C", "In.Check C", "Out.DecideBufferSize"}))
      << "the output's own types first, then the input's";
  out->Disconnect();
  in->Disconnect();

  // A fully specified type is the only one tried.
  g_log.clear();
  // A fully specified type is tried once. The input refuses A, so the connection fails after two
  // checks.
  AM_MEDIA_TYPE* a = NewType(SubA);
  EXPECT_EQ(out->Connect(in, a), HRESULT(0x8004022A));
  EXPECT_EQ(g_log, (std::vector<std::string>{"Out.Check A", "In.Check A"}));
  EXPECT_FALSE(out->IsConnected());
  // A partial type filters the candidates.
  g_log.clear();
  // With a null format type the type is partial. Only candidates that match it are checked, so the
  // output's A and B are skipped and C connects.
  AM_MEDIA_TYPE* partial = NewType(SubC);
  partial->formattype = GUID_NULL;
  ASSERT_EQ(out->Connect(in, partial), S_OK);
  EXPECT_EQ(g_log, (std::vector<std::string>{"Out.Check C", "In.Check C", "Out.DecideBufferSize"}));
  // No acceptable type at all.
  out->Disconnect();
  in->Disconnect();
  // An input that accepts nothing leaves no candidate, so the connection fails with its own code.
  in->s.accepted = {};
  EXPECT_EQ(out->Connect(in, nullptr), HRESULT(0x80040207));
  CMediaType::Delete(a);
  CMediaType::Delete(partial);
}

TEST_F(Media, AllocatorDecision) {
  out->s.offered = {SubA};
  out->s.accepted = in->s.accepted = {SubA};
  // The input pin's allocator is taken when it has one.
  Allocator* mine = new ComInstance<Allocator>;
  in->NotifyAllocator(static_cast<IMemAllocatorCallbackTemp*>(mine), TRUE);
  static_cast<IMemAllocatorCallbackTemp*>(mine)->Release();
  ASSERT_EQ(out->Connect(in, nullptr), S_OK);
  EXPECT_EQ(out->m_allocator, static_cast<IMemAllocator*>(static_cast<IMemAllocatorCallbackTemp*>(mine)));
  // The input pin's GetAllocatorRequirements returns E_NOTIMPL, so the requirements start zeroed,
  // and the base raises alignment 0 to 1 before DecideBufferSize.
  EXPECT_EQ(out->requirements.cbAlign, 1) << "alignment 0 becomes 1";
  EXPECT_EQ(in->m_flags & 2, 0u) << "notified as writable";
  out->Disconnect();
  in->Disconnect();
  // Disconnect drops the input pin's allocator.
  EXPECT_EQ(in->m_allocator, nullptr);

  // Without one the output pin makes its own.
  in->noAllocator = true;
  g_log.clear();
  ASSERT_EQ(out->Connect(in, nullptr), S_OK);
  EXPECT_EQ(g_log.back(), "Out.DecideBufferSize");
  EXPECT_EQ(g_log[g_log.size() - 2], "Out.InitAllocator");
  EXPECT_EQ(in->m_allocator, out->m_allocator);
  out->Disconnect();
  in->Disconnect();

  // The base makes the platform's standard memory allocator.
  in->noAllocator = false;
  // The base InitAllocator supplies the standard allocator, and both pins end up with that same
  // one.
  in->useStandard = true;
  ASSERT_EQ(out->Connect(in, nullptr), S_OK);
  ASSERT_NE(in->m_allocator, nullptr);
  EXPECT_EQ(in->m_allocator, out->m_allocator);
  out->Disconnect();
  in->Disconnect();

  // A buffer-size failure fails the connection and drops the allocator.
  in->noAllocator = true;
  // A fully specified type makes this the only attempt. The sizing failure is returned, the
  // output's allocator is cleared, and both pins are unconnected.
  out->decide = E_OUTOFMEMORY;
  AM_MEDIA_TYPE* a = NewType(SubA);
  EXPECT_EQ(out->Connect(in, a), E_OUTOFMEMORY);
  CMediaType::Delete(a);
  EXPECT_EQ(out->m_allocator, nullptr);
  EXPECT_FALSE(out->IsConnected());
  EXPECT_FALSE(in->IsConnected()) << "the input pin was told to disconnect";
}

TEST_F(Media, InputPinReceiveFlushAndTypeEnumerator) {
  // Fake sample pointers: the middle one (value 2) makes Receive answer S_FALSE.
  IMediaSample* samples[3] = {reinterpret_cast<IMediaSample*>(1), reinterpret_cast<IMediaSample*>(2),
                              reinterpret_cast<IMediaSample*>(1)};
  long done = -1;
  // Receive is called for the first two samples, and the call stops at the middle one. Its S_FALSE
  // is returned with one sample counted as done.
  EXPECT_EQ(in->ReceiveMultiple(samples, 3, &done), S_FALSE);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(in->received, 2);
  // A zero count receives nothing, and a null done pointer is allowed.
  EXPECT_EQ(in->ReceiveMultiple(samples, 0, nullptr), S_OK);
  EXPECT_EQ(in->GetAllocatorRequirements(nullptr), E_NOTIMPL);
  EXPECT_EQ(in->BeginFlush(), S_OK);
  EXPECT_TRUE(in->IsFlushing());
  EXPECT_EQ(in->EndFlush(), S_OK);
  // NewSegment keeps the stop time on the pin.
  EXPECT_EQ(in->NewSegment(10, 20, 1.5), S_OK);
  EXPECT_EQ(in->m_segmentStop, 20);

  // The input's offered list feeds its media-type enumerator. Each type it returns is a fresh copy
  // for the caller to delete.
  in->s.offered = {SubA, SubB, SubC};
  IEnumMediaTypes* e = nullptr;
  ASSERT_EQ(in->EnumMediaTypes(&e), S_OK);
  AM_MEDIA_TYPE* t[4] = {};
  ULONG n = 0;
  ASSERT_EQ(e->Next(1, t, nullptr), S_OK);
  EXPECT_TRUE(IsEqualGUID(t[0]->subtype, SubA));
  CMediaType::Delete(t[0]);
  IEnumMediaTypes* clone = nullptr;
  // The clone copies the position after A. The original then skips B and answers S_FALSE when
  // asked to skip beyond C.
  ASSERT_EQ(e->Clone(&clone), S_OK);
  EXPECT_EQ(e->Skip(1), S_OK);
  EXPECT_EQ(e->Skip(1), S_FALSE) << "the last type's successor";
  // Asking for four types from position one yields B and C. The unused slots stay null.
  ASSERT_EQ(clone->Next(4, t, &n), S_FALSE);
  ASSERT_EQ(n, 2u);
  EXPECT_TRUE(IsEqualGUID(t[0]->subtype, SubB));
  EXPECT_EQ(t[2], nullptr);
  CMediaType::Delete(t[0]);
  CMediaType::Delete(t[1]);
  // Bumping the version invalidates the clone until Reset.
  in->s.version = 2;
  EXPECT_EQ(clone->Next(1, t, &n), VFW_E_ENUM_OUT_OF_SYNC);
  EXPECT_EQ(clone->Reset(), S_OK);
  EXPECT_EQ(clone->Skip(2), S_OK);
  clone->Release();
  e->Release();
}

namespace {
// An interface reference whose count the test reads.
struct Counted : IUnknown {
  // Starts at one for the test's own hold. Release never deletes, because the object lives on the
  // stack.
  LONG refs = 1;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
};
}  // namespace

TEST(MediaType, OwnershipAndMatching) {
  Counted unk;
  CMediaType a;
  EXPECT_EQ(a.bFixedSizeSamples, TRUE);
  EXPECT_EQ(a.lSampleSize, 1u);
  a.SetType(&TypeAudio);
  a.SetSubtype(&SubA);
  a.SetFormatType(&FormatX);
  BYTE* f = a.AllocFormat(4);
  ASSERT_NE(f, nullptr);
  std::memcpy(f, "\x01\x02\x03\x04", 4);
  a.pUnk = &unk;
  unk.AddRef();
  {
    HRESULT hr = E_FAIL;
    // The copy constructor reports through hr. It duplicates the format block and takes its own
    // reference on pUnk, raising the count from 2 to 3.
    CMediaType b(a, &hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_NE(b.pbFormat, a.pbFormat) << "the format block is the copy's own";
    EXPECT_EQ(std::memcmp(b.pbFormat, f, 4), 0);
    EXPECT_EQ(unk.refs, 3);
    EXPECT_TRUE(CMediaType::MatchesPartial(&b, &a));
    // Changing one byte of the copy's format block breaks the match, so MatchesPartial compares
    // the format bytes.
    b.pbFormat[3] = 9;
    EXPECT_FALSE(CMediaType::MatchesPartial(&b, &a));
  }
  EXPECT_EQ(unk.refs, 2) << "the copy released its reference";
  // Copying a type onto itself, or into a null target, is refused.
  EXPECT_EQ(CMediaType::Copy(&a, &a), E_POINTER);
  EXPECT_EQ(CMediaType::Copy(nullptr, &a), E_POINTER);

  // Growing keeps the bytes and zeroes the rest; shrinking keeps a block.
  f = a.AllocFormat(8);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::memcmp(f, "\x01\x02\x03\x04\0\0\0\0", 8), 0);
  f = a.AllocFormat(2);
  ASSERT_NE(f, nullptr) << "a smaller size keeps a block of that size";
  EXPECT_EQ(a.cbFormat, 2u);
  EXPECT_EQ(f[1], 2);
  // This copy also takes a pUnk reference, so the count returns to 3 until both holders release.
  CMediaType c(static_cast<const AM_MEDIA_TYPE&>(a));
  EXPECT_EQ(c.pbFormat[1], 2);
  // Zero size frees the block, leaving a null pointer and a zero count.
  EXPECT_EQ(a.AllocFormat(0), nullptr);
  EXPECT_EQ(a.cbFormat, 0u);

  // Partial specification looks at major and format type only.
  CMediaType p;
  p.SetType(&TypeAudio);
  p.SetFormatType(&FormatX);
  // The subtype is GUID_NULL, but only a null major or format type marks the type as partial.
  EXPECT_FALSE(CMediaType::IsPartiallySpecified(&p)) << "a null subtype does not count";
  p.SetFormatType(&GUID_NULL);
  EXPECT_TRUE(CMediaType::IsPartiallySpecified(&p));
  // Each row is a pattern matched against c (TypeAudio, SubA, FormatX, two format bytes). A null
  // field matches anything, and a named format type with no format bytes fails because the sizes
  // differ.
  const struct {
    const GUID *major, *sub, *format;
    BOOL match;
  } partials[] = {{&GUID_NULL, &GUID_NULL, &GUID_NULL, TRUE},  {&TypeAudio, &SubA, &GUID_NULL, TRUE},
                  {&TypeAudio, &SubB, &GUID_NULL, FALSE},     {&SubB, &GUID_NULL, &GUID_NULL, FALSE},
                  {&GUID_NULL, &GUID_NULL, &FormatX, FALSE},  // format sizes differ
                  {&GUID_NULL, &GUID_NULL, &SubC, FALSE}};
  for (const auto& m : partials) {
    CMediaType q;
    q.SetType(m.major);
    q.SetSubtype(m.sub);
    q.SetFormatType(m.format);
    EXPECT_EQ(CMediaType::MatchesPartial(&c, &q), m.match) << NameOf(*m.sub);
  }
  // Both references are released by hand and the pointers cleared, so the destructors do not
  // release again. The count then returns to the test's own 1.
  a.pUnk->Release();
  a.pUnk = nullptr;
  c.pUnk->Release();
  c.pUnk = nullptr;
  EXPECT_EQ(unk.refs, 1);
}

TEST(MediaType, ExactStreamTransfers) {
  IStream* stream = nullptr;
  // A memory-backed stream that frees its memory when released.
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  const char data[4] = {'a', 'b', 'c', 'd'};
  char back[8] = {};
  EXPECT_EQ(StreamWriteExact(stream, data, 4), S_OK);
  LARGE_INTEGER zero = {};
  // The write left the position at the end. It goes back to the start before reading.
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  // A short read fails, but the four bytes it did read are still stored in the buffer.
  EXPECT_EQ(StreamReadExact(stream, back, 8), E_FAIL) << "four bytes where eight were asked";
  EXPECT_EQ(std::memcmp(back, data, 4), 0);
  EXPECT_EQ(StreamReadExact(nullptr, back, 1), E_POINTER);
  EXPECT_EQ(StreamWriteExact(stream, nullptr, 1), E_POINTER);
  stream->Release();
}

TEST(Allocator, PropertiesCommitAndFree) {
  Allocator* a = new ComInstance<Allocator>;
  IMemAllocatorCallbackTemp* m = a;
  IQVAllocatorControl* control = nullptr;
  ASSERT_EQ(m->QueryInterface(IID_IQVAllocatorControl, reinterpret_cast<void**>(&control)), S_OK);
  // The fields are count 3, size 100, alignment 16 and prefix 8. The size rounds up to the next
  // multiple of 16, which is 112.
  ALLOCATOR_PROPERTIES request = {3, 100, 16, 8}, actual = {};
  ASSERT_EQ(m->SetProperties(&request, &actual), S_OK);
  EXPECT_EQ(actual.cbBuffer, 112);
  EXPECT_EQ(actual.cBuffers, 3);
  LONG free = 0;
  EXPECT_EQ(m->GetFreeCount(&free), S_OK);
  EXPECT_EQ(free, 3);
  EXPECT_EQ(a->m_flags, DWORD(CDsAllocator::MustAllocate | CDsAllocator::PropertiesSet));

  ASSERT_EQ(m->Commit(), S_OK);
  void* block = a->m_block;
  ASSERT_NE(block, nullptr);
  // Writes the block's last byte: 3 x (8 + 112) = 360 bytes.
  static_cast<BYTE*>(block)[3 * 120 - 1] = 1;  // count x (prefix + size) bytes
  // Committing again keeps the same block.
  EXPECT_EQ(m->Commit(), S_OK);
  EXPECT_EQ(a->m_block, block) << "a second commit allocates nothing";
  // Decommit keeps both the block and the Committed flag, so SetProperties is still refused.
  EXPECT_EQ(m->Decommit(), S_OK);
  EXPECT_EQ(a->m_block, block);
  EXPECT_TRUE(a->m_flags & CDsAllocator::Committed);
  EXPECT_EQ(m->SetProperties(&request, &actual), HRESULT(0x8004020F));
  EXPECT_EQ(m->GetBuffer(nullptr, nullptr, nullptr, 0), E_NOTIMPL);
  EXPECT_EQ(m->ReleaseBuffer(nullptr), E_NOTIMPL);

  // Free, then Commit again without a Reset.
  EXPECT_EQ(control->Free(), S_OK);
  EXPECT_EQ(a->m_block, nullptr);
  // After Free, Commit allocates a new block from the stored properties.
  ASSERT_EQ(m->Commit(), S_OK);
  EXPECT_NE(a->m_block, nullptr);
  EXPECT_EQ(control->Free(), S_OK);

  // Bad requests.
  ALLOCATOR_PROPERTIES zeroAlign = {1, 100, 0, 0}, none = {0, 100, 1, 0};
  EXPECT_EQ(m->SetProperties(&zeroAlign, &actual), VFW_E_BADALIGN);
  EXPECT_EQ(m->SetProperties(&none, &actual), E_INVALIDARG);
  EXPECT_EQ(m->SetProperties(nullptr, &actual), E_POINTER);

  // Reset: the count known, the sizes unset.
  EXPECT_EQ(control->Reset(4), S_OK);
  ALLOCATOR_PROPERTIES p = {};
  m->GetProperties(&p);
  EXPECT_EQ(p.cBuffers, 4);
  EXPECT_EQ(p.cbBuffer, 0);
  // Alloc fails while a count is set but no size.
  EXPECT_EQ(control->Alloc(), HRESULT(0x80040212));
  // With a zero count, Alloc succeeds and allocates no block.
  control->Reset(0);
  EXPECT_EQ(control->Alloc(), S_OK) << "nothing asked for";
  EXPECT_EQ(a->m_block, nullptr);
  control->Release();
  m->Release();
}

#if defined(__i386__)
// The filter calls a pin's state hooks by slot (5 Inactive, 6 Active, 7
// Run), and the pin's own slots run on to 19, right after the base's five.
TEST(Pin, OwnSlotsFollowTheBaseSlots) {
  // A pointer to a virtual member holds 1 + the slot's byte offset.
  auto slot = [](auto member) {
    // The pointer-to-member is read as raw bytes. On this target a virtual one holds 1 plus its
    // byte offset in the vtable.
    uintptr_t raw;
    std::memcpy(&raw, &member, sizeof raw);
    // Subtracts the 1 and divides by the pointer size. For example, raw 21 with 4-byte pointers
    // gives (21 - 1) / 4 = slot 5.
    return (raw - 1) / sizeof(void*);
  };
  EXPECT_EQ(slot(&CDsPin::Inactive), 5u);
  EXPECT_EQ(slot(&CDsPin::Active), 6u);
  EXPECT_EQ(slot(&CDsPin::Run), 7u);
  EXPECT_EQ(slot(&CDsPin::SetMediaType), 8u);
  EXPECT_EQ(slot(&CDsPin::CheckMediaType), 10u);
  EXPECT_EQ(slot(&CDsPin::InitAllocator), 16u);
  EXPECT_EQ(slot(&CDsPin::DecideBufferSize), 19u);
}
#endif
