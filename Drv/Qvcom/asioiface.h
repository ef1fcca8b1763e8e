// The ASIO driver interface as its published description gives it (slot
// order, records, codes): all that a host needs of a driver.
#pragma once
#include <objbase.h>

#include <cstdint>

// Every scalar is a fixed 32-bit or 64-bit type, so the records keep the layout hosts expect on
// both 32-bit and 64-bit builds.
typedef int32_t ASIOBool;
typedef int32_t ASIOError;
typedef double ASIOSampleRate;
typedef int32_t ASIOSampleType;

// There are two distinct success values, and every error is negative. A caller comparing against
// ASE_OK alone would treat ASE_SUCCESS as a failure.
enum : ASIOError {
  ASE_OK = 0,
  ASE_SUCCESS = 0x3F4847A0,
  ASE_NotPresent = -1000,
  ASE_HWMalfunction = -999,
  ASE_InvalidParameter = -998,
  ASE_InvalidMode = -997,
  ASE_SPNotAdvancing = -996,
  ASE_NoClock = -995,
  ASE_NoMemory = -994,
};
enum : ASIOBool { ASIOFalse = 0, ASIOTrue = 1 };
// Only two sample formats are named, both little-endian integers. The property page labels the
// 32-bit one "24 bit".
enum : ASIOSampleType { ASIOSTInt16LSB = 16, ASIOSTInt32LSB = 18 };

// Selectors of asioMessage (host side) and of future (driver side).
enum : int32_t {
  kAsioSelectorSupported = 1,
  kAsioEngineVersion = 2,
  kAsioResetRequest = 3,
  kAsioBufferSizeChange = 4,
  kAsioResyncRequest = 5,
  kAsioLatenciesChanged = 6,
  kAsioSupportsTimeInfo = 7,
  kAsioSupportsTimeCode = 8,
};
enum : int32_t {
  kAsioEnableTimeCodeRead = 1,
  kAsioDisableTimeCodeRead = 2,
  kAsioSetInputMonitor = 3,
  kAsioCanInputMonitor = 9,
  kAsioCanTimeInfo = 10,
  kAsioCanTimeCode = 11,
};
// Time-info and time-code flags.
enum : uint32_t {
  // These flags mark which fields of AsioTimeInfo hold valid values.
  kSystemTimeValid = 1,
  kSamplePositionValid = 2,
  kSampleRateValid = 4,
  kSpeedValid = 8,
  kSampleRateChanged = 16,
  kClockSourceChanged = 32,
};
enum : uint32_t { kTcValid = 1, kTcRunning = 2 };

#pragma pack(push, 4)
// A 64-bit count is split into two halves, with the high word first.
struct ASIOSamples {
  uint32_t hi, lo;
};
struct ASIOTimeStamp {
  uint32_t hi, lo;
};
struct ASIOClockSource {
  int32_t index;
  int32_t associatedChannel;
  int32_t associatedGroup;
  ASIOBool isCurrentSource;
  char name[32];
};
struct ASIOChannelInfo {
  int32_t channel;
  ASIOBool isInput;
  ASIOBool isActive;
  int32_t channelGroup;
  ASIOSampleType type;
  char name[32];
};
struct ASIOBufferInfo {
  ASIOBool isInput;
  int32_t channelNum;
  // These are the two halves of one channel's double buffer, chosen by the index that bufferSwitch
  // passes.
  void* buffers[2];
};
struct AsioTimeInfo {
  double speed;
  ASIOTimeStamp systemTime;
  ASIOSamples samplePosition;
  ASIOSampleRate sampleRate;
  uint32_t flags;
  char reserved[12];
};
struct ASIOTimeCode {
  double speed;
  ASIOSamples timeCodeSamples;
  uint32_t flags;
  char future[64];
};
struct ASIOTime {
  int32_t reserved[4];
  AsioTimeInfo timeInfo;
  ASIOTimeCode timeCode;
};
struct ASIOInputMonitor {
  int32_t input;  // -1: all inputs
  int32_t output;
  int32_t gain;   // 0 to 0x7FFFFFFF, 0x20000000 is 0 dB
  ASIOBool state;
  int32_t pan;    // 0 left to 0x7FFFFFFF right
};
struct ASIOCallbacks {
  void (*bufferSwitch)(int32_t index, ASIOBool directProcess);
  void (*sampleRateDidChange)(ASIOSampleRate rate);
  int32_t (*asioMessage)(int32_t selector, int32_t value, void* message, double* opt);
  // This callback passes ASIOTime alongside the switch. Either it or bufferSwitch is what the
  // driver calls for each completed half.
  ASIOTime* (*bufferSwitchTimeInfo)(ASIOTime* params, int32_t index, ASIOBool directProcess);
};
#pragma pack(pop)
static_assert(sizeof(AsioTimeInfo) == 48 && sizeof(ASIOTime) == 148);
static_assert(sizeof(ASIOChannelInfo) == 52 && sizeof(ASIOClockSource) == 48);

// The driver methods use the compiler's member-call convention, as hosts
// built against the published description expect.
struct IASIO : public IUnknown {
  // Hosts call these methods by slot position after IUnknown's three, so their order and
  // signatures must not change. Unlike IUnknown's, they carry no STDMETHODCALLTYPE.
  virtual ASIOBool init(void* sysHandle) = 0;
  virtual void getDriverName(char* name) = 0;  // 32 bytes
  virtual int32_t getDriverVersion() = 0;
  virtual void getErrorMessage(char* text) = 0;  // 124 bytes
  virtual ASIOError start() = 0;
  virtual ASIOError stop() = 0;
  virtual ASIOError getChannels(int32_t* inputs, int32_t* outputs) = 0;
  virtual ASIOError getLatencies(int32_t* input, int32_t* output) = 0;
  virtual ASIOError getBufferSize(int32_t* minSize, int32_t* maxSize, int32_t* preferred, int32_t* granularity) = 0;
  virtual ASIOError canSampleRate(ASIOSampleRate rate) = 0;
  virtual ASIOError getSampleRate(ASIOSampleRate* rate) = 0;
  virtual ASIOError setSampleRate(ASIOSampleRate rate) = 0;
  virtual ASIOError getClockSources(ASIOClockSource* clocks, int32_t* count) = 0;
  virtual ASIOError setClockSource(int32_t reference) = 0;
  virtual ASIOError getSamplePosition(ASIOSamples* position, ASIOTimeStamp* stamp) = 0;
  virtual ASIOError getChannelInfo(ASIOChannelInfo* info) = 0;
  // `count` entries of `infos` are filled with buffer addresses, and `size` is the per-half frame
  // count.
  virtual ASIOError createBuffers(ASIOBufferInfo* infos, int32_t count, int32_t size, ASIOCallbacks* callbacks) = 0;
  virtual ASIOError disposeBuffers() = 0;
  virtual ASIOError controlPanel() = 0;
  virtual ASIOError future(int32_t selector, void* argument) = 0;
  virtual ASIOError outputReady() = 0;
};
