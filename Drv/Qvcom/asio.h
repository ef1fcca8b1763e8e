// The ASIO driver object "Quorvale.Asio" over a CQvWave stream of the wave
// device or of one board (the interface itself: asioiface.h).
#pragma once
#include "Drv/Qvcom/asiocore.h"
#include "Drv/Qvcom/asioiface.h"
#include "Drv/Qvdrv/qvdrv.h"
#include "Inc/ccom.h"

#include <ocidl.h>

#include <cstdint>

// ---- the driver's settings interface -----------------------------------------

extern const CLSID CLSID_QvAsio;      // "Quorvale.Asio"
extern const CLSID CLSID_QvAsioPage;  // "Quorvale.Asio.Prop"
extern const IID IID_IQvAsioSettings;

struct IQvAsioSettings : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetSampleType(DWORD* type) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSampleType(DWORD type) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBufferSize(DWORD* size) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetBufferSize(DWORD size) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetOutputMap(BYTE* map) = 0;  // 32 bytes
  virtual HRESULT STDMETHODCALLTYPE SetOutputMap(const BYTE* map) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetInputMap(BYTE* map) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetInputMap(const BYTE* map) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDevice(DWORD* device) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDevice(DWORD device) = 0;
};

// ---- the driver object ---------------------------------------------------------

class CQvAsio;

// The stream part: its block callback runs the host's buffer switch.
class CQvAsioWave : public CQvWave {
 public:
  explicit CQvAsioWave(CQvAsio* owner) : m_owner(owner) {}
  void* Delete(unsigned flags) override { return DeleteAs(this, flags); }
  BOOL WINAPI Block() override;
  CQvAsio* m_owner;
};

class CQvAsio : public CCom, public IASIO, public IQvAsioSettings, public ISpecifyPropertyPages {
 public:
  explicit CQvAsio(IUnknown* outer);
  ~CQvAsio();
  CCOM_DELEGATING_UNKNOWN

  // IASIO
  ASIOBool init(void* sysHandle) override;
  void getDriverName(char* name) override;
  int32_t getDriverVersion() override;
  void getErrorMessage(char* text) override;
  ASIOError start() override;
  ASIOError stop() override;
  ASIOError getChannels(int32_t* inputs, int32_t* outputs) override;
  ASIOError getLatencies(int32_t* input, int32_t* output) override;
  ASIOError getBufferSize(int32_t* minSize, int32_t* maxSize, int32_t* preferred, int32_t* granularity) override;
  ASIOError canSampleRate(ASIOSampleRate rate) override;
  ASIOError getSampleRate(ASIOSampleRate* rate) override;
  ASIOError setSampleRate(ASIOSampleRate rate) override;
  ASIOError getClockSources(ASIOClockSource* clocks, int32_t* count) override;
  ASIOError setClockSource(int32_t reference) override;
  ASIOError getSamplePosition(ASIOSamples* position, ASIOTimeStamp* stamp) override;
  ASIOError getChannelInfo(ASIOChannelInfo* info) override;
  ASIOError createBuffers(ASIOBufferInfo* infos, int32_t count, int32_t size, ASIOCallbacks* callbacks) override;
  ASIOError disposeBuffers() override;
  ASIOError controlPanel() override;
  ASIOError future(int32_t selector, void* argument) override;
  ASIOError outputReady() override;

  // IQvAsioSettings
  HRESULT STDMETHODCALLTYPE GetSampleType(DWORD* type) override;
  HRESULT STDMETHODCALLTYPE SetSampleType(DWORD type) override;
  HRESULT STDMETHODCALLTYPE GetBufferSize(DWORD* size) override;
  HRESULT STDMETHODCALLTYPE SetBufferSize(DWORD size) override;
  HRESULT STDMETHODCALLTYPE GetOutputMap(BYTE* map) override;
  HRESULT STDMETHODCALLTYPE SetOutputMap(const BYTE* map) override;
  HRESULT STDMETHODCALLTYPE GetInputMap(BYTE* map) override;
  HRESULT STDMETHODCALLTYPE SetInputMap(const BYTE* map) override;
  HRESULT STDMETHODCALLTYPE GetDevice(DWORD* device) override;
  HRESULT STDMETHODCALLTYPE SetDevice(DWORD device) override;

  // ISpecifyPropertyPages
  HRESULT STDMETHODCALLTYPE GetPages(CAUUID* pages) override;

  static const ComInterfaceEntry Interfaces[];

  // The block callback of the stream part.
  BOOL OnBlock(const DWORD* block);
  uint64_t StreamCounter(uint64_t blockCounter);
  bool HasDevice() const { return m_wave.m_device != INVALID_HANDLE_VALUE; }
  // The board name part of a device channel ("HRL Quorvale ASIO" when no
  // board holds it).
  void BoardNameOf(uint32_t deviceChannel, bool input, char* name, size_t size);
  void SetError(const char* format, ...);
  // Boots a board of a known family that runs no program (the error text
  // set when it cannot), and every such board of the wave device's ring.
  bool RunBoard(uint32_t boardId, uint32_t ordinal);
  bool RunAllBoards();
  void OpenFailed(uint32_t boardId, uint32_t ordinal, DWORD error);

  CQvAsioWave m_wave;
  ASIOCallbacks* m_callbacks = nullptr;
  ASIOTime m_time = {};
  uint32_t m_features = 0;  // bit 0 time info, bit 1 time-code reading on, bit 2 time code
  uint32_t m_switches = 0;  // buffer-switch counter: the buffers the stream has passed
  uint64_t m_position = 0;  // the stream's frames the host's switches have passed
  bool m_running = false;   // started and not stopped
  uint32_t m_boardId = 0;   // the opened board's, 0 on the wave device of all boards
  HWND m_host = nullptr;
  uint32_t m_bufferSize = 64;
  uint8_t* m_memory = nullptr;
  const char* m_deviceName = nullptr;
  uint8_t m_inputOffset = 0, m_outputOffset = 0;
  uint8_t m_inputs = 0, m_outputs = 0;
  uint32_t m_inputLatency = 0, m_outputLatency = 0;
  uint64_t m_timeCodeStop = 0;  // ns, 0 when none
  uint8_t m_inputTable[AsioMaxChannels] = {};
  uint8_t m_outputTable[AsioMaxChannels] = {};
  uint8_t m_ordinal = 0;  // family ordinal of the opened board, 0xFF all boards
  bool m_allBoards = false;  // the stream is on the wave device of all boards
  // The device channels of the created buffers, in stream order.
  uint8_t m_streamInputs[AsioStreamChannels] = {}, m_streamOutputs[AsioStreamChannels] = {};
  uint8_t m_streamInputCount = 0, m_streamOutputCount = 0;
  char m_error[128] = {};
};

IUnknown* CreateQvAsio(const CLSID* clsid, IUnknown* outer, HRESULT* result);
IUnknown* CreateQvAsioPage(const CLSID* clsid, IUnknown* outer, HRESULT* result);
struct QvClassDesc;
struct QvRegContext;
void AsioStartHook(const QvClassDesc* descriptor);
void AsioEndHook(const QvClassDesc* descriptor);
HRESULT RegisterAsio(QvRegContext* context);

// The settings key's location and the process-wide words, for the tests.
constexpr char AsioSettingsKey[] = "Software\\Asio\\Quorvale ASIO";
// Closes the process's settings key so that the next object opens it again.
void AsioCloseSettings();
