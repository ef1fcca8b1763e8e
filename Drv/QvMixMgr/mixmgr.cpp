// The mixer graph object: its interfaces, the graph's start and stop, the
// column list and windows, the stream, drops and the device tree.
#include "Drv/QvMixMgr/mixmgr.h"

#include "Drv/Qvdrv/qvdrv.h"
#include "Inc/base.h"

#include <control.h>
#include <evcode.h>
#include "Inc/comdlgbind.h"
#include <shellapi.h>
#include <shlwapi.h>
#include <uuids.h>
#include <vfwmsgs.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

// Wraps a DirectShow filter graph, either taken from an outer object or created as an aggregated
// inner one, and lays a column-based mixer over it. Each CMixColumn holds an ordered list of
// plug-in filters that it adds to that graph, and the columns sit in a doubly linked list kept
// sorted by m_index. Edits go through Lock and Unlock, which count nesting on the owning thread;
// StopForEdit stops the graph and marks it dirty, and the outermost Unlock restarts it by pausing
// and then running. The stream image is a header followed by each column's index word and plug-in
// states, read through the qmg reader and written directly; files arrive by name, by dialog or by
// being dropped on the mixer or its overlay window. The device list is made with the object, can
// give the graph its clock, and is shown in an attached tree view whose clicks open property
// frames or a popup menu.
const CLSID CLSID_QvMixGraph = {0x3323C797, 0xC820, 0x40FB, {0xA1, 0x8B, 0xF7, 0x32, 0x1B, 0xF4, 0x14, 0x53}};
const IID IID_IQVMixBuilder = {0x652F84C4, 0x90F3, 0x49B1, {0x8D, 0x6C, 0x9E, 0x08, 0x0B, 0xAB, 0x0A, 0x35}};
const IID IID_IQVDeviceTree = {0x2D54372A, 0x3E69, 0x4FD8, {0xAE, 0x19, 0xFD, 0x4C, 0x14, 0xBC, 0x61, 0xAE}};

// Set from the RegisterDS value under the library's registry key by MixGraphStartHook; stays 0
// when the value is absent or not a REG_DWORD.
DWORD g_registerDS = 0;

namespace {

// The file name passed to AssertFailed together with each caller's line number.
const char kSource[] = "P:\\Drv\\QvMixMgr\\QvMixMgr.cpp";
// Column windows start this many pixels below m_voffset, and ColumnFromPoint treats points above
// it as hitting no column.
constexpr LONG kHeaderBand = 16;  // the column header above the client's columns

// Module-wide state of the class.
HFONT g_smallFont, g_helvFont;
// Slot 0 is the class cursor and the one DragLeave restores; slot 8 is the one WaitCursor shows.
HCURSOR g_cursors[9];
UINT g_clipMixer, g_clipColumn, g_clipPlugin;
// A nonzero g_mixerClass marks the resources as made, since it is registered last.
ATOM g_overlayClass, g_mixerClass, g_columnClass;
CRITICAL_SECTION g_moduleLock;  // the element-module list
// Keeps the start and end hooks from initializing or deleting g_moduleLock twice.
bool g_moduleLockReady = false;

// Finds the module holding this code from the address of this very function, without adding a
// reference, so nothing has to free it; m stays null if the lookup fails.
HMODULE ThisModule() {
  HMODULE m = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&ThisModule), &m);
  return m;
}

// Falls back to E_FAIL when the last error is zero, because HRESULT_FROM_WIN32(0) would be a
// success code.
HRESULT LastErrorResult() {
  DWORD e = GetLastError();
  return e ? HRESULT_FROM_WIN32(e) : E_FAIL;
}

// Reports a null argument with the caller's line and yields E_POINTER, so interface methods can
// return its result directly.
HRESULT PointerFault(const char* what, unsigned line) {
  AssertFailed(what, kSource, line);
  return E_POINTER;
}

// Fonts, cursors, clipboard formats and window classes, once per process.
HRESULT CreateModuleResources() {
  // Once the last class is registered, later calls return at once.
  if (g_mixerClass) return S_OK;
  HMODULE module = ThisModule();
  g_smallFont = CreateFontA(12, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                            PROOF_QUALITY, FF_SWISS, "Small Fonts");
  g_helvFont = CreateFontA(14, 6, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                           PROOF_QUALITY, FF_SWISS, "Helv");
  // A font failure ends setup before any class is registered, so g_mixerClass stays zero and a
  // later call starts over.
  if (!g_smallFont || !g_helvFont) return LastErrorResult();
  // The mixer's own cursors are not in the library's resources: each takes
  // the standard arrow, as an id of 0 does; the last is the wait cursor.
  for (int i = 0; i < 8; ++i) g_cursors[i] = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  g_cursors[8] = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_WAIT));
  g_clipMixer = RegisterClipboardFormatA("Quorvale Mixer ClipFormat");
  g_clipColumn = RegisterClipboardFormatA("Quorvale Column ClipFormat");
  g_clipPlugin = RegisterClipboardFormatA("Quorvale Plugin ClipFormat");
  if (!g_clipMixer || !g_clipColumn || !g_clipPlugin) return LastErrorResult();
  // One WNDCLASSA serves all three classes; each routes messages to CWindow::StaticWndProc, and
  // the later two change only the style, icon, brush and name.
  WNDCLASSA wc = {};
  wc.lpfnWndProc = CWindow::StaticWndProc;
  wc.hInstance = module;
  wc.hCursor = g_cursors[0];
  wc.style = CS_DBLCLKS;
  wc.lpszClassName = "QVMixOvly.WC";
  g_overlayClass = RegisterClassA(&wc);
  if (!g_overlayClass) return LastErrorResult();
  // Without CS_DBLCLKS the column and mixer windows receive double clicks as two separate button
  // presses; only the overlay gets double-click messages.
  wc.style = 0;
  wc.hIcon = LoadIconA(module, MAKEINTRESOURCEA(101));
  // COLOR_BTNFACE + 1 is the system-colour form that WNDCLASS accepts in place of a brush handle.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = "QVMixColumn.WC";
  g_columnClass = RegisterClassA(&wc);
  if (!g_columnClass) return LastErrorResult();
  // Registered last, so its atom is the flag tested at the top of the function.
  wc.lpszClassName = "QVMixer.WC";
  g_mixerClass = RegisterClassA(&wc);
  if (!g_mixerClass) return LastErrorResult();
  return S_OK;
}

// The wait cursor while the graph changes state.
class WaitCursor {
 public:
  // Loads the system wait cursor directly when the module resources are not made yet, and keeps
  // the cursor it replaces.
  WaitCursor() : m_old(SetCursor(g_cursors[8] ? g_cursors[8] : LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_WAIT)))) {}
  // Restores that cursor on every exit from the scope, including the early returns in StartGraph.
  ~WaitCursor() { SetCursor(m_old); }

 private:
  HCURSOR m_old;
};

// An enumerator over a snapshot of the columns.
class CColumnEnum : public CCom, public IEnumUnknown {
 public:
  // Made with no outer object; the enumerator owns one reference to each item it holds.
  CColumnEnum() : CCom(nullptr, 0, Interfaces, true) {}
  ~CColumnEnum() {
    // Drops the references taken by EnumColumns or Clone.
    for (IUnknown* u : m_items) u->Release();
  }
  CCOM_DELEGATING_UNKNOWN
  HRESULT STDMETHODCALLTYPE Next(ULONG count, IUnknown** out, ULONG* fetched) override {
    if (!out) return E_POINTER;
    // A null fetched pointer is only allowed when asking for at most one item.
    if (!fetched && count > 1) return E_INVALIDARG;
    ULONG n = 0;
    // Copies until count is reached or the snapshot ends: asking for 3 with 2 items left gives n
    // 2, fetched 2 and S_FALSE.
    for (; n < count && m_at < m_items.size(); ++n, ++m_at) {
      out[n] = m_items[m_at];
      // Each returned pointer carries its own reference for the caller.
      out[n]->AddRef();
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  // Moves the cursor by n; Next then fetches nothing once it is at or past the end, and S_FALSE
  // appears only when the cursor has gone beyond the item count.
  HRESULT STDMETHODCALLTYPE Skip(ULONG n) override {
    m_at += n;
    return m_at <= m_items.size() ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    m_at = 0;
    return S_OK;
  }
  // Copies the snapshot and the cursor, adding a reference per item, so the two enumerators then
  // advance independently.
  HRESULT STDMETHODCALLTYPE Clone(IEnumUnknown** out) override {
    if (!out) return E_POINTER;
    auto* e = new (std::nothrow) ComInstance<CColumnEnum>;
    if (!e) return E_OUTOFMEMORY;
    for (IUnknown* u : m_items) {
      u->AddRef();
      e->m_items.push_back(u);
    }
    e->m_at = m_at;
    *out = e;
    return S_OK;
  }
  static const ComInterfaceEntry Interfaces[];
  // Snapshot of the column unknowns, each holding a reference.
  std::vector<IUnknown*> m_items;
  // Index of the next item Next hands out.
  size_t m_at = 0;
};
const ComInterfaceEntry CColumnEnum::Interfaces[] = {
    {&IID_IEnumUnknown, ComOffset<CColumnEnum, IEnumUnknown>()},
    {nullptr, 0},
};

// The column's own table lists no interfaces.
const ComInterfaceEntry kColumnInterfaces[] = {{nullptr, 0}};

// A short read counts as failure, since Read may succeed with fewer bytes at the end of a stream.
HRESULT ReadExact(IStream* stream, void* buffer, ULONG size) {
  ULONG got = 0;
  HRESULT hr = stream->Read(buffer, size, &got);
  return FAILED(hr) || got != size ? E_FAIL : S_OK;
}

// Gives IStream reads the callback shape qmg::Source expects; the void pointer is the IStream.
bool ReadSource(void* stream, void* buffer, uint32_t size) {
  return SUCCEEDED(ReadExact(static_cast<IStream*>(stream), buffer, size));
}
// The stream as the graph stream's reader takes it.
qmg::Source SourceOf(IStream* stream) { return {ReadSource, stream}; }

// The class id's in-memory bytes, copied into the header on save and compared with it on load.
const uint8_t* GraphClassBytes() { return reinterpret_cast<const uint8_t*>(&CLSID_QvMixGraph); }

// A partial write becomes STG_E_MEDIUMFULL, so callers see a failure instead of a short stream.
HRESULT WriteExact(IStream* stream, const void* buffer, ULONG size) {
  ULONG put = 0;
  HRESULT hr = stream->Write(buffer, size, &put);
  if (FAILED(hr)) return hr;
  return put == size ? S_OK : STG_E_MEDIUMFULL;
}

}  // namespace

// ---- columns ----

CMixColumn::CMixColumn(CMixMgr* mixer) : CCom(nullptr, 0, kColumnInterfaces, true), m_mixer(mixer) {}

// Takes its filters out of the graph before its window is destroyed.
CMixColumn::~CMixColumn() {
  RemovePlugins();
  if (m_hwnd) DestroyWindow(m_hwnd);
}

// Column windows get default processing only.
LRESULT CMixColumn::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(m_hwnd, message, wParam, lParam);
}

namespace {
// A plug-in's state as it writes it, in a memory stream; null without
// IPersistStream.
HRESULT PluginState(IBaseFilter* filter, std::vector<BYTE>* out) {
  // Cleared first, so a plug-in without IPersistStream yields an empty state and S_OK.
  out->clear();
  IPersistStream* persist = nullptr;
  if (FAILED(filter->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist)))) return S_OK;
  IStream* memory = nullptr;
  // The memory stream grows as Save writes, and TRUE frees its HGLOBAL along with the stream.
  HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, &memory);
  if (SUCCEEDED(hr)) hr = persist->Save(memory, FALSE);
  STATSTG st = {};
  if (SUCCEEDED(hr)) hr = memory->Stat(&st, STATFLAG_NONAME);
  // States above CMixColumn::kMaxState fail the whole save with E_OUTOFMEMORY.
  if (SUCCEEDED(hr) && st.cbSize.QuadPart > CMixColumn::kMaxState) hr = E_OUTOFMEMORY;
  if (SUCCEEDED(hr)) {
    out->resize(static_cast<size_t>(st.cbSize.QuadPart));
    LARGE_INTEGER zero = {};
    // Save leaves the seek pointer at the end, so it is rewound before the state is read back.
    memory->Seek(zero, STREAM_SEEK_SET, nullptr);
    // An empty state skips the read altogether.
    if (!out->empty()) hr = ReadExact(memory, out->data(), static_cast<ULONG>(out->size()));
  }
  if (memory) memory->Release();
  persist->Release();
  return hr;
}
}  // namespace

// Writes the plug-in count, then per plug-in its 16-byte class id, a 4-byte state length and the
// state bytes; one plug-in with a 10-byte state takes 4 + 16 + 4 + 10 = 34 bytes.
HRESULT CMixColumn::SaveTo(IStream* stream) {
  uint32_t count = static_cast<uint32_t>(m_plugins.size());
  HRESULT hr = WriteExact(stream, &count, 4);
  std::vector<BYTE> state;
  // Stops at the first failing state or write, leaving whatever was already written in the stream.
  for (size_t i = 0; SUCCEEDED(hr) && i < m_plugins.size(); ++i) {
    hr = PluginState(m_plugins[i].filter, &state);
    uint32_t length = static_cast<uint32_t>(state.size());
    if (SUCCEEDED(hr)) hr = WriteExact(stream, &m_plugins[i].clsid, sizeof(CLSID));
    if (SUCCEEDED(hr)) hr = WriteExact(stream, &length, 4);
    if (SUCCEEDED(hr) && length) hr = WriteExact(stream, state.data(), length);
  }
  return hr;
}

// The count word plus 20 bytes per plug-in, plus each persistable plug-in's own GetSizeMax; a
// plug-in whose GetSizeMax fails adds only its 20 bytes.
ULONGLONG CMixColumn::SizeMax() const {
  ULONGLONG n = 4;
  for (const Plugin& p : m_plugins) {
    n += sizeof(CLSID) + 4;
    IPersistStream* persist = nullptr;
    if (FAILED(p.filter->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist)))) continue;
    ULARGE_INTEGER size = {};
    if (SUCCEEDED(persist->GetSizeMax(&size))) n += size.QuadPart;
    persist->Release();
  }
  return n;
}

// The plug-ins come back in their order; any failure leaves the column
// without plug-ins (its caller then drops it).
HRESULT CMixColumn::LoadFrom(IStream* stream) {
  qmg::Source source = SourceOf(stream);
  uint32_t count = 0;
  // A count the reader refuses fails before any plug-in is made.
  if (!qmg::ReadPluginCount(source, &count)) return E_FAIL;
  std::vector<uint8_t> state;
  for (uint32_t i = 0; i < count; ++i) {
    CLSID clsid;
    // The reader fills 16 bytes, which must match CLSID exactly.
    static_assert(sizeof clsid == 16);
    HRESULT hr = qmg::ReadPlugin(source, reinterpret_cast<uint8_t*>(&clsid), &state) ? S_OK : E_FAIL;
    const uint32_t length = static_cast<uint32_t>(state.size());
    IStream* memory = nullptr;
    // An empty state gives no memory stream, and InsertPlugin then skips IPersistStream::Load.
    if (SUCCEEDED(hr) && length) {
      memory = SHCreateMemStream(state.data(), length);
      if (!memory) hr = E_OUTOFMEMORY;
    }
    if (SUCCEEDED(hr)) hr = InsertPlugin(m_plugins.size(), clsid, memory);
    // Released here whether or not the insert worked.
    if (memory) memory->Release();
    if (FAILED(hr)) {
      // Plug-ins already inserted are taken out of the graph again.
      RemovePlugins();
      return E_FAIL;
    }
  }
  return S_OK;
}

// Needs the mixer's graph: creates the filter in-process, loads any state, and adds it to the
// graph before recording it, so m_plugins only holds filters that are in the graph.
HRESULT CMixColumn::InsertPlugin(size_t position, REFCLSID clsid, IStream* state) {
  IGraphBuilder* graph = m_mixer->m_graph;
  if (!graph) return E_UNEXPECTED;
  IBaseFilter* filter = nullptr;
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(&filter));
  if (FAILED(hr)) return hr;
  // A state given to a filter without IPersistStream fails the insert, because the QueryInterface
  // result becomes hr.
  if (state) {
    IPersistStream* persist = nullptr;
    hr = filter->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist));
    if (SUCCEEDED(hr)) {
      hr = persist->Load(state);
      persist->Release();
    }
  }
  if (SUCCEEDED(hr)) {
    wchar_t name[40];
    // The name is built from the filter's address, so each added filter gets its own name in the
    // graph.
    swprintf(name, 40, L"Plugin %p", static_cast<void*>(filter));
    hr = graph->AddFilter(filter, name);
  }
  if (FAILED(hr)) {
    filter->Release();
    return hr;
  }
  // Positions past the end clamp to an append.
  if (position > m_plugins.size()) position = m_plugins.size();
  // The entry keeps the reference CoCreateInstance returned.
  m_plugins.insert(m_plugins.begin() + static_cast<std::ptrdiff_t>(position), Plugin{clsid, filter});
  return S_OK;
}

void CMixColumn::RemovePlugins() {
  for (Plugin& p : m_plugins) {
    // Filters leave the graph only while the mixer still has one; the reference is dropped either
    // way.
    if (m_mixer->m_graph) m_mixer->m_graph->RemoveFilter(p.filter);
    p.filter->Release();
  }
  m_plugins.clear();
}

// ---- the object ----

const ComInterfaceEntry CMixMgr::Interfaces[] = {
    {&IID_IQVMixBuilder, ComOffset<CMixMgr, IQVMixBuilder>()},
    {&IID_IPersistStream, ComOffset<CMixMgr, IPersistStream>()},
    {&IID_IPersist, ComOffset<CMixMgr, IPersistStream>()},
    {&IID_IDropTarget, ComOffset<CMixMgr, IDropTarget>()},
    {&IID_IQVDeviceTree, ComOffset<CMixMgr, IQVDeviceTree>()},
    {&IID_IDistributorNotify, ComOffset<CMixMgr, IDistributorNotify>()},
    {nullptr, 0},
};

// With an outer object the graph is queried from it; otherwise a filter graph is created as the
// inner object. In both cases m_graph holds no reference of its own, and any failure is reported
// through result for CreateMixGraph to act on.
CMixMgr::CMixMgr(IUnknown* outer, HRESULT* result) : CCom(outer, 4000, Interfaces) {
  HRESULT hr = S_OK;
  if (outer) {
    hr = outer->QueryInterface(IID_IGraphBuilder, reinterpret_cast<void**>(&m_graph));
    if (SUCCEEDED(hr)) m_graph->Release();  // the outer object holds us, not the reverse
  } else {
    hr = CreateInner(CLSID_FilterGraph);
    if (SUCCEEDED(hr)) hr = m_inner->QueryInterface(IID_IGraphBuilder, reinterpret_cast<void**>(&m_graph));
    if (SUCCEEDED(hr)) m_outer->Release();  // the inner object's reference on us
  }
  if (SUCCEEDED(hr)) {
    // The device list gets a back pointer to this mixer.
    m_devices = new (std::nothrow) CMixDevList(this);
    if (!m_devices) hr = E_OUTOFMEMORY;
  }
  // A device clock, when the list has one, becomes the graph's sync source.
  if (SUCCEEDED(hr) && m_devices->Clock()) SetGraphClock(m_devices->Clock());
  *result = hr;
}

// Asserts that the host emptied the column and reference lists, then tears down in order: timer,
// device list, overlay and mixer windows, leftover columns, and finally the graph.
CMixMgr::~CMixMgr() {
  if (m_head) AssertFailed("!ColumnHead()", kSource, __LINE__);
  if (m_refHead) AssertFailed("!m_pRefHead", kSource, __LINE__);
  if (m_hwnd && m_timerId) KillTimer(m_hwnd, m_timerId);
  if (m_devices) {
    m_devices->Close();
    delete m_devices;
  }
  if (m_overlay.m_hwnd) DestroyWindow(m_overlay.m_hwnd);
  if (m_hwnd) DestroyWindow(m_hwnd);
  // Columns left by a host that did not clear: released with their windows.
  while (CMixColumn* c = m_head) {
    m_head = c->m_next;
    c->Unknown()->Release();
  }
  // Only when there is no outer object does this object hold the graph; the AddRef restores the
  // reference the constructor gave up before the graph is released.
  if (m_graph && !(m_outer != Unknown())) {
    m_outer->AddRef();  // the graph's reference is on us
    m_graph->Release();
  }
}

// Calls are allowed only on the thread that made the mixer window, or on any thread before the
// window exists.
bool CMixMgr::IsOwner() const {
  return !m_hwnd || GetWindowThreadProcessId(m_hwnd, nullptr) == GetCurrentThreadId();
}

// The number of whole columns that fit across, as WM_SIZE and SetWideColumns set it.
LONG CMixMgr::VisibleColumns() const { return m_visibleCount; }

// Pauses, then runs; each step returning S_FALSE is polled with GetState up to 50 times at 50 ms
// (about 2.5 s). A pause that never settles leaves S_FALSE, which still counts as success, so Run
// is tried anyway.
HRESULT CMixMgr::StartGraph() {
  IMediaControl* control = nullptr;
  // A missing graph fails with E_FAIL before the cursor changes.
  HRESULT hr = m_graph ? m_graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control)) : E_FAIL;
  if (FAILED(hr)) return hr;
  WaitCursor wait;
  OAFilterState state = 0;
  hr = control->Pause();
  for (int i = 0; hr == S_FALSE && i < 50; ++i)
    if (SUCCEEDED(control->GetState(50, &state)) && state == State_Paused) hr = S_OK;
  if (SUCCEEDED(hr)) {
    hr = control->Run();
    for (int i = 0; hr == S_FALSE && i < 50; ++i)
      if (SUCCEEDED(control->GetState(50, &state)) && state == State_Running) hr = S_OK;
  }
  control->Release();
  return hr;
}

HRESULT CMixMgr::StopGraph() {
  // Does nothing unless Unlock marked the graph running, so repeated stops cost nothing.
  if (!(m_state & kRunning)) return S_OK;
  IMediaControl* control = nullptr;
  HRESULT hr = m_graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
  if (FAILED(hr)) return hr;
  WaitCursor wait;
  hr = control->Stop();
  control->Release();
  // The running flag clears only when Stop succeeds, so a failed stop is tried again next time.
  if (SUCCEEDED(hr)) m_state &= ~kRunning;
  return hr;
}

// Every edit passes through here: the graph stops so filters can change, and kDirty is set even if
// the stop fails.
HRESULT CMixMgr::StopForEdit() {
  HRESULT hr = StopGraph();
  m_state |= kDirty;
  return hr;
}

void CMixMgr::SetGraphClock(IReferenceClock* clock) {
  IMediaFilter* filter = nullptr;
  if (m_graph && SUCCEEDED(m_graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&filter)))) {
    filter->SetSyncSource(clock);
    filter->Release();
  }
}

// Raises EC_CLOCK_CHANGED through the graph's own event sink, if the graph exposes one.
void CMixMgr::GraphClockChanged() {
  IMediaEventSink* sink = nullptr;
  if (m_graph && SUCCEEDED(m_graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink)))) {
    sink->Notify(EC_CLOCK_CHANGED, 0, 0);
    sink->Release();
  }
}

// ---- IQVMixBuilder ----

HRESULT STDMETHODCALLTYPE CMixMgr::Lock() {
  // Only the owner thread may lock; CCom::Lock is taken at every level, and m_lockThread is
  // recorded on the first.
  if (!IsOwner()) return E_UNEXPECTED;
  CCom::Lock();
  if (m_lockDepth++ == 0) m_lockThread = GetCurrentThreadId();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CMixMgr::Unlock() {
  // Without the lock held, returns E_UNEXPECTED before touching the depth.
  if (!IsLocked()) return E_UNEXPECTED;
  HRESULT hr = S_OK;
  // Only the outermost Unlock restarts: a suspended device list resumes before the graph starts,
  // and kRunning is set only if StartGraph succeeds.
  if (m_lockDepth == 1 && !(m_state & kRunning)) {
    if (m_state & kSuspended) {
      m_state &= ~kSuspended;
      if (m_devices) m_devices->Run();
    }
    hr = StartGraph();
    if (SUCCEEDED(hr)) m_state |= kRunning;
  }
  if (--m_lockDepth == 0) m_lockThread = 0;
  CCom::Unlock();
  return hr;
}

// Takes a lock and keeps it: graph and devices stay stopped until the matching outermost Unlock,
// which resumes both.
HRESULT STDMETHODCALLTYPE CMixMgr::Suspend() {
  HRESULT hr = Lock();
  if (FAILED(hr)) return hr;
  // The stop's result is ignored; Suspend succeeds once locked.
  StopGraph();
  if (!(m_state & kSuspended)) {
    m_state |= kSuspended;
    if (m_devices) m_devices->Stop();
  }
  return S_OK;
}

// Takes the lock directly and releases it without Unlock, so the graph is not restarted once the
// columns are gone.
HRESULT STDMETHODCALLTYPE CMixMgr::Clear() {
  if (!IsOwner()) return E_UNEXPECTED;
  CCom::Lock();
  ++m_lockDepth;
  m_lockThread = GetCurrentThreadId();
  StopGraph();
  {
    WaitCursor wait;
    // Each column window is hidden before any column is released.
    for (CMixColumn* c = m_head; c && m_hwnd; c = c->m_next)
      if (c->m_hwnd) ShowWindow(c->m_hwnd, SW_HIDE);
    while (CMixColumn* c = m_head) {
      UnlinkColumn(c);
      c->Unknown()->Release();
    }
  }
  // The view goes back to the first column with a default height.
  m_firstVisible = 0;
  m_extent = 0;
  m_height = 239;
  UpdateScrollRange();
  // A cleared mixer counts as unchanged.
  m_state &= ~kDirty;
  if (--m_lockDepth == 0) m_lockThread = 0;
  CCom::Unlock();
  return S_OK;
}

// The mixer graph's file: its stream image. A file name of null asks for
// one; position -1 appends after the last column.
HRESULT STDMETHODCALLTYPE CMixMgr::Load(LPCWSTR file, LONG position) {
  if (!IsOwner()) return E_UNEXPECTED;
  WCHAR chosen[MAX_PATH] = L"";
  if (!file) {
    if (!AskMixFile(false, chosen)) return S_FALSE;
    file = chosen;
  }
  IStream* stream = nullptr;
  HRESULT hr = SHCreateStreamOnFileW(file, STGM_READ | STGM_SHARE_DENY_WRITE, &stream);
  if (FAILED(hr)) return hr;
  // The append index is read under the object lock.
  if (position < 0) {
    CCom::Lock();
    // After the highest index, or 0 when there are no columns.
    position = m_tail ? m_tail->m_index + 1 : 0;
    CCom::Unlock();
  }
  hr = LoadAt(stream, position);
  stream->Release();
  if (SUCCEEDED(hr)) m_state |= kDirty;  // an import is an edit
  return hr;
}

// Nothing is written when the dialog is cancelled; S_FALSE reports that.
HRESULT STDMETHODCALLTYPE CMixMgr::Save() {
  if (!IsOwner()) return E_UNEXPECTED;
  WCHAR file[MAX_PATH] = L"";
  if (!AskMixFile(true, file)) return S_FALSE;
  return SaveToFile(file);
}

// The open or save dialog over the mixer window; false when cancelled.
bool CMixMgr::AskMixFile(bool save, WCHAR* file) {
  // file must hold MAX_PATH characters; its text on entry is the dialog's initial name.
  OPENFILENAMEW ofn = {};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = m_hwnd;
  ofn.lpstrFilter = L"Mixer graphs (*.qmg)\0*.qmg\0All files (*.*)\0*.*\0";
  ofn.lpstrFile = file;
  ofn.nMaxFile = MAX_PATH;
  ofn.lpstrDefExt = L"qmg";
  // Saving prompts before overwriting; opening requires the file to exist.
  ofn.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | (save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST);
  return (save ? SaveFileDialog(&ofn) : OpenFileDialog(&ofn)) != FALSE;
}

// Written beside the file first and put in its place once whole, so that
// a failed save leaves the old file as it was.
HRESULT CMixMgr::SaveToFile(LPCWSTR file) {
  if (!file) return PointerFault("pszFile", __LINE__);
  WCHAR temp[MAX_PATH + 8];
  // The temporary name is the target with .new appended; swprintf fails when that does not fit.
  if (swprintf(temp, MAX_PATH + 8, L"%ls.new", file) < 0) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
  IStream* stream = nullptr;
  // STGM_CREATE replaces any .new file left behind earlier.
  HRESULT hr = SHCreateStreamOnFileW(temp, STGM_CREATE | STGM_WRITE | STGM_SHARE_EXCLUSIVE, &stream);
  if (FAILED(hr)) return hr;
  // The IPersistStream Save with clearDirty FALSE: the flag clears only once the file is in place.
  hr = Save(stream, FALSE);
  if (SUCCEEDED(hr)) hr = stream->Commit(STGC_DEFAULT);
  stream->Release();
  // One call puts the new file over the old.
  if (SUCCEEDED(hr) && !MoveFileExW(temp, file, MOVEFILE_REPLACE_EXISTING)) hr = LastErrorResult();
  if (FAILED(hr)) {
    // Any failure removes the temporary file.
    DeleteFileW(temp);
    return hr;
  }
  CCom::Lock();
  m_state &= ~kDirty;
  CCom::Unlock();
  return S_OK;
}

// A second call returns S_FALSE; the window is given this object as its CWindow, so its messages
// reach OnMessage.
HRESULT STDMETHODCALLTYPE CMixMgr::Create(HWND parent, UINT id, const RECT* rect) {
  if (!IsOwner()) return E_UNEXPECTED;
  if (m_hwnd) return S_FALSE;
  if (!parent) return E_INVALIDARG;
  HRESULT hr = CreateModuleResources();
  if (FAILED(hr)) return hr;
  RECT r;
  // Without a rect the mixer fills the parent's client area.
  if (rect)
    r = *rect;
  else
    GetClientRect(parent, &r);
  HMODULE module = ThisModule();
  if (!CreateWindowExA(WS_EX_CLIENTEDGE, "QVMixer.WC", "",
                       WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_HSCROLL, r.left, r.top,
                       r.right - r.left, r.bottom - r.top, parent, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)),
                       module, static_cast<CWindow*>(this)))
    return LastErrorResult();
  // Drops on either the mixer or the overlay reach this object's IDropTarget.
  RegisterDragDrop(m_hwnd, static_cast<IDropTarget*>(this));
  // The overlay is a sibling of the mixer with the same rectangle; SetOverlay later changes which
  // of the two is on top.
  if (!CreateWindowExA(WS_EX_TRANSPARENT, "QVMixOvly.WC", "", WS_CHILD | WS_VISIBLE, r.left, r.top,
                       r.right - r.left, r.bottom - r.top, parent, nullptr, module,
                       static_cast<CWindow*>(&m_overlay))) {
    hr = LastErrorResult();
    // Undoes the mixer window if the overlay cannot be made.
    RevokeDragDrop(m_hwnd);
    DestroyWindow(m_hwnd);
    return hr;
  }
  RegisterDragDrop(m_overlay.m_hwnd, static_cast<IDropTarget*>(this));
  // The device list gets the mixer window here and null again on WM_DESTROY.
  if (m_devices) m_devices->RegisterNotify(m_hwnd);
  // Columns made before the window get theirs now.
  for (CMixColumn* c = m_head; c; c = c->m_next) PositionColumn(c);
  UpdateScrollRange();
  return S_OK;
}

// The caller must hold the lock; a column whose stream fails to load is released and never linked.
HRESULT CMixMgr::NewColumn(LONG index, IStream* from, CMixColumn** out) {
  if (!IsLocked()) AssertFailed("IsLocked()", kSource, __LINE__);
  auto* c = new (std::nothrow) ComInstance<CMixColumn>(this);
  if (!c) return E_OUTOFMEMORY;
  if (from && FAILED(c->LoadFrom(from))) {
    c->Unknown()->Release();
    return E_FAIL;
  }
  PlaceColumn(c, index);
  *out = c;
  return S_OK;
}

// Links after every column with an equal or lower index, so the list stays sorted and a duplicate
// index goes after its peers.
void CMixMgr::InsertColumn(CMixColumn* column) {
  if (!IsLocked()) AssertFailed("IsLocked()", kSource, __LINE__);
  CMixColumn* after = m_head;
  while (after && after->m_index <= column->m_index) after = after->m_next;
  column->m_next = after;
  column->m_prev = after ? after->m_prev : m_tail;
  (column->m_prev ? column->m_prev->m_next : m_head) = column;
  (after ? after->m_prev : m_tail) = column;
  // Counts list edits.
  ++m_changes;
}

// Fixes the neighbours or the head and tail, then clears the column's links so PlaceColumn can
// tell it is unlinked.
void CMixMgr::UnlinkColumn(CMixColumn* column) {
  if (!IsLocked()) AssertFailed("IsLocked()", kSource, __LINE__);
  (column->m_prev ? column->m_prev->m_next : m_head) = column->m_next;
  (column->m_next ? column->m_next->m_prev : m_tail) = column->m_prev;
  column->m_prev = column->m_next = nullptr;
  ++m_changes;
}

// The column goes to `index`; a column already there and those following
// it with consecutive indices move up by one.
void CMixMgr::PlaceColumn(CMixColumn* column, LONG index) {
  // A negative index appends after the tail.
  if (index < 0) index = m_tail ? m_tail->m_index + 1 : 0;
  // A column with no links is linked only if it is the head.
  bool linked = column->m_prev || column->m_next || m_head == column;
  if (linked) UnlinkColumn(column);
  CMixColumn* c = m_head;
  while (c && c->m_index < index) c = c->m_next;
  // Shifts only the run of consecutive indexes starting at index: with columns 2, 3, 5 and index 2
  // they become 3, 4, 5, the gap absorbing the push.
  for (LONG expect = index; c && c->m_index == expect; c = c->m_next, ++expect) {
    ++c->m_index;
    PositionColumn(c);
  }
  column->m_index = index;
  InsertColumn(column);
  PositionColumn(column);
  UpdateScrollRange();
}

void CMixMgr::PositionColumn(CMixColumn* column) {
  // Before Create there is nothing to place; Create positions each column later.
  if (!m_hwnd) return;
  // x is relative to the first visible column: at width 56 with first visible 2, index 5 lands at
  // x 168.
  int x = (column->m_index - m_firstVisible) * m_columnWidth;
  int y = m_voffset + kHeaderBand;
  if (!column->m_hwnd) {
    // The first positioning creates the window in place, with the column as its CWindow.
    CreateWindowExA(0, "QVMixColumn.WC", "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, x, y, m_columnWidth, m_height,
                    m_hwnd, nullptr, ThisModule(), static_cast<CWindow*>(column));
    return;
  }
  SetWindowPos(column->m_hwnd, nullptr, x, y, m_columnWidth, m_height, SWP_NOZORDER | SWP_NOACTIVATE);
  InvalidateRect(column->m_hwnd, nullptr, TRUE);
}

void CMixMgr::UpdateScrollRange() {
  if (!m_hwnd) return;
  SCROLLINFO si = {};
  si.cbSize = sizeof si;
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  si.nMin = 0;
  // Tail index 9 with 6 visible gives nMax 15 and page 6, so the thumb can go up to first visible
  // 10.
  si.nMax = m_visibleCount + (m_tail ? m_tail->m_index : 0);
  si.nPage = static_cast<UINT>(m_visibleCount);
  si.nPos = m_firstVisible;
  SetScrollInfo(m_hwnd, SB_HORZ, &si, TRUE);
}

// Locks, stops the graph and makes an empty column (a negative position appends); the caller gets
// its own reference, and the Unlock restarts the graph.
HRESULT STDMETHODCALLTYPE CMixMgr::AddColumn(LONG position, IUnknown** column) {
  if (!column) return PointerFault("ppColumn", __LINE__);
  *column = nullptr;
  HRESULT hr = Lock();
  if (FAILED(hr)) return hr;
  StopForEdit();
  CMixColumn* c = nullptr;
  hr = NewColumn(position, nullptr, &c);
  if (SUCCEEDED(hr)) {
    *column = c->Unknown();
    (*column)->AddRef();
  }
  HRESULT run = Unlock();
  // A failed create is reported in place of the restart's result.
  return FAILED(hr) ? hr : run;
}

HRESULT STDMETHODCALLTYPE CMixMgr::RemoveColumn(LONG index) {
  HRESULT hr = Lock();
  if (FAILED(hr)) return hr;
  CMixColumn* c = m_head;
  while (c && c->m_index != index) c = c->m_next;
  if (!c) {
    // The lock is undone by hand, so the graph is not restarted when nothing changed.
    --m_lockDepth ? void() : void(m_lockThread = 0);
    CCom::Unlock();
    return VFW_E_NOT_FOUND;
  }
  StopForEdit();
  UnlinkColumn(c);
  // Drops the list's reference; the column's window and plug-ins go once its last reference does.
  c->Unknown()->Release();
  UpdateScrollRange();
  return Unlock();
}

// The enumerator gets a snapshot taken under the object lock; later edits do not change it.
HRESULT STDMETHODCALLTYPE CMixMgr::EnumColumns(IEnumUnknown** columns) {
  if (!columns) return PointerFault("ppEnum", __LINE__);
  auto* e = new (std::nothrow) ComInstance<CColumnEnum>;
  if (!e) return E_OUTOFMEMORY;
  CCom::Lock();
  for (CMixColumn* c = m_head; c; c = c->m_next) {
    c->Unknown()->AddRef();
    e->m_items.push_back(c->Unknown());
  }
  CCom::Unlock();
  *columns = e;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CMixMgr::ColumnFromPoint(const POINT* point, IUnknown** column) {
  if (!point) return PointerFault("pPoint", __LINE__);
  if (!column) return PointerFault("ppColumn", __LINE__);
  *column = nullptr;
  RECT client = {};
  if (m_hwnd) GetClientRect(m_hwnd, &client);
  // Outside the window or within the header band fails; a point over an empty index returns S_OK
  // with a null column.
  if (!PtInRect(&client, *point) || point->y < kHeaderBand) return VFW_E_NOT_FOUND;
  // At width 56 with first visible 3, x 120 maps to 120 / 56 + 3 = 5.
  LONG index = point->x / m_columnWidth + m_firstVisible;
  CCom::Lock();
  for (CMixColumn* c = m_head; c; c = c->m_next)
    if (c->m_index == index) {
      *column = c->Unknown();
      (*column)->AddRef();
      break;
    }
  CCom::Unlock();
  return S_OK;
}

// Returns the previous setting; the z-order changes only when the setting changes and both windows
// exist.
BOOL STDMETHODCALLTYPE CMixMgr::SetOverlay(BOOL overlay) {
  WORD old = m_overlayFlag;
  WORD now = overlay ? 1 : 0;
  m_overlayFlag = now;
  if (now != (old ? 1 : 0) && m_hwnd && m_overlay.m_hwnd) {
    // On, the overlay goes to the top; off, it goes just below the mixer, which is then raised.
    SetWindowPos(m_overlay.m_hwnd, now ? HWND_TOP : m_hwnd, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    if (!now) SetWindowPos(m_hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    POINT p;
    RECT r;
    // When the cursor is over the overlay, a mouse move at its client position is posted to it.
    if (GetCursorPos(&p) && GetWindowRect(m_overlay.m_hwnd, &r) && PtInRect(&r, p)) {
      ScreenToClient(m_overlay.m_hwnd, &p);
      PostMessageA(m_overlay.m_hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(p.x, p.y));
    }
  }
  return old;
}

// Widths are 90 or 56 pixels, and the visible count is rescaled to the same pixel span, rounded: 6
// columns of 56 (336 px) become (336 + 45) / 90 = 4.
BOOL STDMETHODCALLTYPE CMixMgr::SetWideColumns(BOOL wide) {
  BOOL was = m_columnWidth > 56;
  LONG width = wide ? 90 : 56;
  if (width != m_columnWidth) {
    LONG count = (m_visibleCount * m_columnWidth + width / 2) / width;
    // At least one column stays visible.
    m_visibleCount = count < 1 ? 1 : count;
    m_columnWidth = width;
    for (CMixColumn* c = m_head; c; c = c->m_next) PositionColumn(c);
    UpdateScrollRange();
  }
  return was;
}

HRESULT STDMETHODCALLTYPE CMixMgr::GetScroll(LONG* first, LONG* count) {
  if (first) *first = m_firstVisible;
  if (count) *count = m_visibleCount;
  return S_OK;
}

LONG STDMETHODCALLTYPE CMixMgr::SetScroll(LONG first) {
  // Negative values clamp to 0; there is no upper clamp.
  if (first < 0) first = 0;
  if (first != m_firstVisible) {
    // Children move by whole column widths: going from 2 to 4 at width 56 scrolls by -112 pixels.
    if (m_hwnd)
      ScrollWindowEx(m_hwnd, (m_firstVisible - first) * m_columnWidth, 0, nullptr, nullptr, nullptr, nullptr,
                     SW_SCROLLCHILDREN | SW_INVALIDATE);
    m_firstVisible = first;
    UpdateScrollRange();
  }
  // Returns the page size, not the new position.
  return m_visibleCount;
}

// No plug-in host object lives in this library.
HRESULT STDMETHODCALLTYPE CMixMgr::HostQuery(void* argument) {
  if (!argument) return PointerFault("pArg", __LINE__);
  // S_FALSE for any non-null argument.
  return S_FALSE;
}

// ---- IPersistStream ----

HRESULT STDMETHODCALLTYPE CMixMgr::GetClassID(CLSID* clsid) {
  if (!clsid) return PointerFault("pClsid", __LINE__);
  *clsid = CLSID_QvMixGraph;
  return S_OK;
}

// S_OK means unsaved edits, as IPersistStream defines it.
HRESULT STDMETHODCALLTYPE CMixMgr::IsDirty() { return (m_state & kDirty) ? S_OK : S_FALSE; }

// Reads only the header's leading kHeaderHead bytes and lets qmg judge them; STGM_SHARE_DENY_NONE
// lets it read files other programs hold open.
bool IsMixGraphFile(LPCWSTR file) {
  IStream* stream = nullptr;
  if (!file || FAILED(SHCreateStreamOnFileW(file, STGM_READ | STGM_SHARE_DENY_NONE, &stream))) return false;
  qmg::Header h = {};
  bool ok = SUCCEEDED(ReadExact(stream, &h, qmg::kHeaderHead)) && qmg::HeaderAccepted(h, GraphClassBytes());
  stream->Release();
  return ok;
}

// Inserts the stream's columns from index 0, pushing existing ones right; it does not clear first.
HRESULT STDMETHODCALLTYPE CMixMgr::Load(IStream* stream) {
  if (!stream) return PointerFault("pStream", __LINE__);
  return LoadAt(stream, 0);
}

// The columns of the stream are placed from `position` on; the columns
// there move on to make room. The header's view (first visible column,
// columns across, width, scroll) is the saving graph's: the loading graph
// keeps its own.
HRESULT CMixMgr::LoadAt(IStream* stream, LONG position) {
  qmg::Source source = SourceOf(stream);
  qmg::Header h;
  // A bad header fails before any lock is taken.
  if (!qmg::ReadHeader(source, GraphClassBytes(), &h)) return E_FAIL;
  HRESULT hr = Lock();
  if (FAILED(hr)) return hr;
  const LONG first = static_cast<LONG>(h.firstColumn);
  // Indexes that would leave the 32-bit range, for the loaded columns or
  // the ones they push on, refuse the stream.
  int32_t span = 0;
  // ColumnSpan works out the room needed from the header and the current tail (INT32_MIN when
  // there are no columns).
  if (!qmg::ColumnSpan(h, position, m_tail ? m_tail->m_index : INT32_MIN, &span)) {
    Unlock();
    return E_FAIL;
  }
  std::vector<CMixColumn*> loaded;
  hr = S_OK;
  // A span of 0 loads nothing but still goes through the Unlock below.
  if (span > 0) {
    StopForEdit();
    // Walks back from the tail so that each column at or above position moves up by span.
    for (CMixColumn* c = m_tail; c && c->m_index >= position; c = c->m_prev) {
      c->m_index += span;
      PositionColumn(c);
    }
    // Columns follow in ascending order up to the last index.
    for (int64_t previous = int64_t{first} - 1; previous != static_cast<LONG>(h.lastColumn);) {
      int32_t index = 0;
      CMixColumn* c = nullptr;
      if (!qmg::ReadColumnIndex(source, h, previous, &index) ||
          FAILED(NewColumn(static_cast<LONG>(int64_t{index} - first + position), stream, &c))) {
        hr = E_FAIL;
        break;
      }
      loaded.push_back(c);
      previous = index;
    }
    if (FAILED(hr)) {
      // Nothing of a stream that fails stays: its columns go, the others
      // move back.
      for (CMixColumn* c : loaded) {
        UnlinkColumn(c);
        c->Unknown()->Release();
      }
      // The columns pushed on are those now at position + span or above, so they move back down by
      // span.
      for (CMixColumn* c = m_head; c; c = c->m_next)
        if (int64_t{c->m_index} >= int64_t{position} + span) {
          c->m_index -= span;
          PositionColumn(c);
        }
    }
  }
  UpdateScrollRange();
  HRESULT run = Unlock();  // on every path
  return FAILED(hr) ? hr : run;
}

HRESULT STDMETHODCALLTYPE CMixMgr::Save(IStream* stream, BOOL clearDirty) {
  if (!stream) return PointerFault("pStream", __LINE__);
  // Holds the object lock across the header and every column, so the image reflects a single state
  // of the list.
  CCom::Lock();
  qmg::Header h = {};
  h.size = qmg::kHeaderSize;
  h.version = qmg::kVersion;
  std::memcpy(h.clsid, GraphClassBytes(), sizeof h.clsid);
  h.firstVisible = static_cast<uint32_t>(m_firstVisible);
  h.visibleCount = static_cast<uint32_t>(m_visibleCount);
  h.columnWidth = static_cast<uint32_t>(m_columnWidth);
  h.vscroll = static_cast<uint32_t>(m_vscroll);
  h.voffset = static_cast<uint32_t>(m_voffset);
  h.firstColumn = m_head ? static_cast<uint32_t>(m_head->m_index) : 0;
  // An empty list writes first 0 and last 0xFFFFFFFF.
  h.lastColumn = m_tail ? static_cast<uint32_t>(m_tail->m_index) : 0xFFFFFFFFu;
  HRESULT hr = WriteExact(stream, &h, sizeof h);
  for (CMixColumn* c = m_head; SUCCEEDED(hr) && c; c = c->m_next) {
    uint32_t index = static_cast<uint32_t>(c->m_index);
    // Each column's index word comes before its plug-in image, the order LoadAt reads back.
    hr = WriteExact(stream, &index, 4);
    if (SUCCEEDED(hr)) hr = c->SaveTo(stream);
  }
  if (SUCCEEDED(hr) && clearDirty) m_state &= ~kDirty;
  CCom::Unlock();
  return hr;
}

// The header, then each column's index word and its own stream.
HRESULT STDMETHODCALLTYPE CMixMgr::GetSizeMax(ULARGE_INTEGER* size) {
  if (!size) return PointerFault("pcbSize", __LINE__);
  CCom::Lock();
  ULONGLONG n = qmg::kHeaderSize;
  for (CMixColumn* c = m_head; c; c = c->m_next) n += 4 + c->SizeMax();  // its index word and its stream
  CCom::Unlock();
  size->QuadPart = n;
  return S_OK;
}

// ---- IDropTarget ----

// A drop is taken when its first file is a mixer graph file.
bool CMixMgr::ProbeDrop(IDataObject* data, WCHAR* file) {
  // Asks for a file list in global memory; data without one is refused.
  FORMATETC format = {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium = {};
  if (FAILED(data->GetData(&format, &medium))) return false;
  auto drop = static_cast<HDROP>(GlobalLock(medium.hGlobal));
  // Only the first file is checked; file must hold MAX_PATH characters.
  bool named = drop && DragQueryFileW(drop, 0, file, MAX_PATH) > 0;
  if (drop) GlobalUnlock(medium.hGlobal);
  ReleaseStgMedium(&medium);
  return named && IsMixGraphFile(file);
}

HRESULT STDMETHODCALLTYPE CMixMgr::DragEnter(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) {
  if (!data) return PointerFault("pDataObject", __LINE__);
  if (!effect) return PointerFault("pdwEffect", __LINE__);
  WCHAR file[MAX_PATH];
  // The verdict is kept for DragOver and Drop, since DragOver gets no data object.
  m_dropAccepted = ProbeDrop(data, file);
  return DragOver(keys, point, effect);
}

HRESULT STDMETHODCALLTYPE CMixMgr::DragOver(DWORD keys, POINTL, DWORD* effect) {
  if (!effect) return PointerFault("pdwEffect", __LINE__);
  *effect = !m_dropAccepted ? DROPEFFECT_NONE : (keys & MK_CONTROL) ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CMixMgr::DragLeave() {
  m_dropAccepted = FALSE;
  SetCursor(g_cursors[0]);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CMixMgr::Drop(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) {
  if (!data) return PointerFault("pDataObject", __LINE__);
  if (!effect) return PointerFault("pdwEffect", __LINE__);
  WCHAR file[MAX_PATH];
  // The file name is read again at drop time, since ProbeDrop fills it afresh.
  if (m_dropAccepted && ProbeDrop(data, file)) {
    LONG position = -1;
    if (keys & MK_CONTROL) {
      POINT p = {point.x, point.y};
      if (m_hwnd) ScreenToClient(m_hwnd, &p);
      // At width 56 with first visible 0, a drop at client x 200 gives index 3.
      position = p.x / m_columnWidth + m_firstVisible;
    }
    // The named Load skips its dialog because file is set, and marks the mixer dirty; its result
    // is not passed on.
    static_cast<IQVMixBuilder*>(this)->Load(file, position);
  }
  m_dropAccepted = FALSE;
  *effect = DROPEFFECT_NONE;
  return S_OK;
}

// ---- IQVDeviceTree ----

BOOL STDMETHODCALLTYPE CMixMgr::Attach(HWND tree) {
  // Only one tree at a time; a null tree or a second attach returns 0.
  if (!tree || m_tree) return 0;
  m_tree = tree;
  // The state image list comes from bitmap resource 207 when present, otherwise an empty 16x16
  // list with room for 6.
  HIMAGELIST states = ImageList_LoadImageA(ThisModule(), MAKEINTRESOURCEA(207), 16, 6, CLR_DEFAULT, IMAGE_BITMAP, 0);
  if (!states) states = ImageList_Create(16, 16, ILC_COLOR, 6, 0);
  SendMessageA(tree, TVM_SETIMAGELIST, TVSIL_STATE, reinterpret_cast<LPARAM>(states));
  if (m_devices) {
    CCom::Lock();
    CMixDevUnit* before = nullptr;
    // Units are added in list order, each after the previous unit's item.
    for (CMixDevUnit* u = m_devices->m_head; u; before = u, u = u->m_next) u->AddToTree(before ? before->m_item : nullptr);
    CCom::Unlock();
  }
  return 1;
}

HRESULT STDMETHODCALLTYPE CMixMgr::Detach() {
  if (!m_tree) return S_FALSE;
  if (m_devices) {
    CCom::Lock();
    for (CMixDevUnit* u = m_devices->m_head; u; u = u->m_next) u->RemoveFromTree();
    CCom::Unlock();
  }
  // Both the normal and the state image lists are taken back from the tree and destroyed.
  for (WPARAM which : {static_cast<WPARAM>(TVSIL_NORMAL), static_cast<WPARAM>(TVSIL_STATE)}) {
    auto old = reinterpret_cast<HIMAGELIST>(SendMessageA(m_tree, TVM_SETIMAGELIST, which, 0));
    if (old) ImageList_Destroy(old);
  }
  m_tree = nullptr;
  return S_OK;
}

LRESULT STDMETHODCALLTYPE CMixMgr::OnNotify(NMHDR* header) {
  // Handles right clicks and double clicks only; the hit test uses the current cursor position
  // because NMHDR carries none.
  if (!header || !m_tree || (header->code != NM_RCLICK && header->code != NM_DBLCLK)) return 0;
  TVHITTESTINFO hit = {};
  GetCursorPos(&hit.pt);
  POINT screen = hit.pt;
  ScreenToClient(m_tree, &hit.pt);
  auto item = reinterpret_cast<HTREEITEM>(SendMessageA(m_tree, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
  if (!item) return 0;
  // The clicked item is selected first, so the menu or property frame matches the highlight.
  SendMessageA(m_tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
  TVITEMA data = {};
  data.mask = TVIF_PARAM;
  data.hItem = item;
  SendMessageA(m_tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&data));
  // Each tree item's lParam is its CMixDevUnit.
  auto* unit = reinterpret_cast<CMixDevUnit*>(data.lParam);
  if (!unit) return 0;
  if (header->code == NM_DBLCLK) {
    // A unit whose lock is held elsewhere is skipped rather than waited for.
    if (!TryEnterCriticalSection(unit->m_lock)) return 0;
    ShowPropertyFrame(unit->Unknown(), m_tree, unit->Name());
    unit->CCom::Unlock();
    // Nonzero tells the tree the double click was handled.
    return -1;
  }
  return UnitMenu(unit, screen);
}

LRESULT CMixMgr::UnitMenu(CMixDevUnit* unit, POINT at) {
  HMENU menu = CreatePopupMenu();
  if (!menu) return 0;
  HMODULE module = ThisModule();
  const struct {
    UINT id;
    const char* fallback;
    bool checked;
  } items[] = {{45, "  &Master Device", m_devices && m_devices->m_master == unit},
               {46, "  &Use Device", (unit->m_flags & 0x80000000u) != 0},
               {42, "  P&roperties...", false}};
  for (const auto& i : items) {
    char text[64];
    // Menu text comes from the string table by command id, or the built-in text when the string is
    // missing.
    if (!LoadStringA(module, i.id, text, sizeof text)) lstrcpynA(text, i.fallback, sizeof text);
    AppendMenuA(menu, MF_STRING | (i.checked ? MF_CHECKED : 0), i.id, text);
  }
  // TPM_RETURNCMD returns the chosen id instead of posting WM_COMMAND; 0 means the menu was
  // dismissed.
  UINT choice = static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x, at.y, 0,
                                                 m_tree, nullptr));
  DestroyMenu(menu);
  if (choice == 42) {
    ShowPropertyFrame(unit->Unknown(), m_tree, unit->Name());
  } else if (choice == 45 && m_devices) {
    // Choosing the current master clears it; SelectClock then picks the clock.
    m_devices->m_master = m_devices->m_master == unit ? nullptr : unit;
    m_devices->SelectClock();
  } else if (choice == 46) {
    // Toggles the top bit that drives the Use Device check mark.
    unit->m_flags ^= 0x80000000u;
  }
  return -1;
}

// ---- the mixer window ----

LRESULT CMixMgr::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_QV_SETRATE:
      // wParam names the unit and lParam points to a RateRecord.
      if (!m_devices || !lParam) return E_POINTER;
      return m_devices->ApplyRate(reinterpret_cast<CMixDevUnit*>(wParam),
                                  *reinterpret_cast<const qvmix::RateRecord*>(lParam));
    case WM_DEVICECHANGE:
      return m_devices ? m_devices->OnDeviceChange(wParam, lParam) : TRUE;
    case WM_SIZE: {
      // The page is the number of whole columns that fit: 400 px at width 56 gives 7.
      LONG count = LOWORD(lParam) / m_columnWidth;
      m_visibleCount = count < 1 ? 1 : count;
      UpdateScrollRange();
      return 0;
    }
    case WM_HSCROLL: {
      LONG first = m_firstVisible;
      switch (LOWORD(wParam)) {
        case SB_LINELEFT: --first; break;
        case SB_LINERIGHT: ++first; break;
        case SB_PAGELEFT: first -= m_visibleCount; break;
        case SB_PAGERIGHT: first += m_visibleCount; break;
        case SB_THUMBTRACK:
        // Thumb positions come from the 16-bit high word.
        case SB_THUMBPOSITION: first = HIWORD(wParam); break;
      }
      // SetScroll clamps values below 0.
      SetScroll(first);
      return 0;
    }
    case WM_DESTROY:
      // The mixer's drop target is revoked before the window goes.
      RevokeDragDrop(m_hwnd);
      if (m_devices) m_devices->RegisterNotify(nullptr);
      break;
  }
  return DefWindowProcA(m_hwnd, message, wParam, lParam);
}

// ---- the class ----

IUnknown* CreateMixGraph(const CLSID*, IUnknown* outer, HRESULT* result) {
  // On failure returns null with the code in result, releasing a half-made object so its
  // destructor runs.
  HRESULT hr = S_OK;
  auto* m = new (std::nothrow) ComInstance<CMixMgr>(outer, &hr);
  if (!m) {
    *result = E_OUTOFMEMORY;
    return nullptr;
  }
  if (FAILED(hr)) {
    *result = hr;
    m->Unknown()->Release();
    return nullptr;
  }
  return m->Unknown();
}

void MixGraphStartHook(const QvClassDesc*) {
  // The module lock is set up once, even if the hook runs again.
  if (!g_moduleLockReady) {
    InitializeCriticalSection(&g_moduleLock);
    g_moduleLockReady = true;
  }
  CSysTime::Init();
  typedef BOOL(WINAPI * InitControls)(const INITCOMMONCONTROLSEX*);
  // InitCommonControlsEx is looked up at run time, and comctl32 stays loaded afterwards.
  if (HMODULE comctl = LoadLibraryA("comctl32.dll")) {
    auto init = reinterpret_cast<InitControls>(reinterpret_cast<void*>(GetProcAddress(comctl, "InitCommonControlsEx")));
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_WIN95_CLASSES | ICC_TAB_CLASSES | ICC_TREEVIEW_CLASSES};
    if (init) init(&icc);
  }
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Quorvale", 0, KEY_READ, &key) == ERROR_SUCCESS) {
    DWORD value = 0, size = 4, type = 0;
    // Only a REG_DWORD value is taken; size 4 limits the read to one DWORD.
    if (RegQueryValueExA(key, "RegisterDS", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
            ERROR_SUCCESS &&
        type == REG_DWORD)
      g_registerDS = value;
    RegCloseKey(key);
  }
}

void MixGraphEndHook(const QvClassDesc*) {
  // Deletes the lock only if the start hook made it.
  if (g_moduleLockReady) {
    DeleteCriticalSection(&g_moduleLock);
    g_moduleLockReady = false;
  }
}
