#pragma once

// The ASIO driver interface: the types, records, result codes and selectors
// the system uses, and IASIO with its operations in the published order.
// Every type that is a 32-bit `long` on Windows is 32-bit here too, so the
// records keep the Windows layout.

#include "platform/Com.h"

using ASIOBool = LONG;
constexpr ASIOBool ASIOFalse = 0;
constexpr ASIOBool ASIOTrue = 1;

using ASIOError = LONG;
constexpr ASIOError ASE_OK = 0;
constexpr ASIOError ASE_SUCCESS = 0x3f4847a0; // the unique success value of future()
constexpr ASIOError ASE_NotPresent = -1000;   // hardware input or output is not present or available
constexpr ASIOError ASE_HWMalfunction = -999; // hardware is malfunctioning
constexpr ASIOError ASE_InvalidParameter = -998;
constexpr ASIOError ASE_InvalidMode = -997;    // hardware is in a bad mode or used in a bad mode
constexpr ASIOError ASE_SPNotAdvancing = -996; // sample position not advancing
constexpr ASIOError ASE_NoClock = -995;        // sample clock or rate cannot be determined or is not present
constexpr ASIOError ASE_NoMemory = -994;

using ASIOSampleRate = double;

/** A 64-bit count as two 32-bit halves. */
struct ASIOSamples
{
    ULONG hi;
    ULONG lo;
};

/** System time in nanoseconds as two 32-bit halves. */
struct ASIOTimeStamp
{
    ULONG hi;
    ULONG lo;
};

inline ULONGLONG asioToUint64 (ULONG hi, ULONG lo)
{
    return (static_cast<ULONGLONG> (hi) << 32) | lo;
}

inline ASIOSamples asioSamplesFromUint64 (ULONGLONG value)
{
    return { static_cast<ULONG> (value >> 32), static_cast<ULONG> (value & 0xFFFFFFFFu) };
}

inline ASIOTimeStamp asioTimeStampFromUint64 (ULONGLONG value)
{
    return { static_cast<ULONG> (value >> 32), static_cast<ULONG> (value & 0xFFFFFFFFu) };
}

using ASIOSampleType = LONG;
enum : ASIOSampleType
{
    ASIOSTInt16MSB = 0,
    ASIOSTInt24MSB = 1,
    ASIOSTInt32MSB = 2,
    ASIOSTFloat32MSB = 3,
    ASIOSTFloat64MSB = 4,
    ASIOSTInt32MSB16 = 8,
    ASIOSTInt32MSB18 = 9,
    ASIOSTInt32MSB20 = 10,
    ASIOSTInt32MSB24 = 11,
    ASIOSTInt16LSB = 16,
    ASIOSTInt24LSB = 17,
    ASIOSTInt32LSB = 18,
    ASIOSTFloat32LSB = 19,
    ASIOSTFloat64LSB = 20,
    ASIOSTInt32LSB16 = 24,
    ASIOSTInt32LSB18 = 25,
    ASIOSTInt32LSB20 = 26,
    ASIOSTInt32LSB24 = 27,
    ASIOSTDSDInt8LSB1 = 32,
    ASIOSTDSDInt8MSB1 = 33,
    ASIOSTDSDInt8NER8 = 40,
    ASIOSTLastEntry
};

// Time code flags (ASIOTimeCode::flags).
enum : ULONG
{
    kTcValid = 1,
    kTcRunning = 1 << 1,
    kTcReverse = 1 << 2,
    kTcOnspeed = 1 << 3,
    kTcStill = 1 << 4,
    kTcSpeedValid = 1 << 8
};

struct ASIOTimeCode
{
    double speed; // 0 = stopped, 1 = normal speed
    ASIOSamples timeCodeSamples;
    ULONG flags;
    char future[64];
};

// Time info flags (AsioTimeInfo::flags).
enum : ULONG
{
    kSystemTimeValid = 1,
    kSamplePositionValid = 1 << 1,
    kSampleRateValid = 1 << 2,
    kSpeedValid = 1 << 3,
    kSampleRateChanged = 1 << 4,
    kClockSourceChanged = 1 << 5
};

struct AsioTimeInfo
{
    double speed;
    ASIOTimeStamp systemTime;
    ASIOSamples samplePosition;
    ASIOSampleRate sampleRate;
    ULONG flags;
    char reserved[12];
};

struct ASIOTime
{
    LONG reserved[4];
    AsioTimeInfo timeInfo;
    ASIOTimeCode timeCode;
};

/** The host's callbacks. They carry no context pointer. */
struct ASIOCallbacks
{
    void (*bufferSwitch) (LONG doubleBufferIndex, ASIOBool directProcess);
    void (*sampleRateDidChange) (ASIOSampleRate sampleRate);
    LONG (*asioMessage)
    (LONG selector, LONG value, void* message, double* opt);
    ASIOTime* (*bufferSwitchTimeInfo) (ASIOTime* params, LONG doubleBufferIndex, ASIOBool directProcess);
};

// Host message selectors (ASIOCallbacks::asioMessage).
enum : LONG
{
    kAsioSelectorSupported = 1,
    kAsioEngineVersion,
    kAsioResetRequest,
    kAsioBufferSizeChange,
    kAsioResyncRequest,
    kAsioLatenciesChanged,
    kAsioSupportsTimeInfo,
    kAsioSupportsTimeCode,
    kAsioMMCCommand,
    kAsioSupportsInputMonitor,
    kAsioSupportsInputGain,
    kAsioSupportsInputMeter,
    kAsioSupportsOutputGain,
    kAsioSupportsOutputMeter,
    kAsioOverload,
    kAsioNumMessageSelectors
};

// Selectors of IASIO::future.
enum : LONG
{
    kAsioEnableTimeCodeRead = 1,
    kAsioDisableTimeCodeRead,
    kAsioSetInputMonitor,
    kAsioTransport,
    kAsioSetInputGain,
    kAsioGetInputMeter,
    kAsioSetOutputGain,
    kAsioGetOutputMeter,
    kAsioCanInputMonitor,
    kAsioCanTimeInfo,
    kAsioCanTimeCode,
    kAsioCanTransport,
    kAsioCanInputGain,
    kAsioCanInputMeter,
    kAsioCanOutputGain,
    kAsioCanOutputMeter,
    kAsioOptionalOne,

    kAsioSetIoFormat = 0x23111961,
    kAsioGetIoFormat = 0x23111983,
    kAsioCanDoIoFormat = 0x23112004,
    kAsioCanReportOverload = 0x24042012,
    kAsioGetInternalBufferSamples = 0x25042012,
    kAsioSupportsInputResampling = 0x26092017
};

struct ASIOClockSource
{
    LONG index;
    LONG associatedChannel; // -1 when none
    LONG associatedGroup;   // -1 when none
    ASIOBool isCurrentSource;
    char name[32];
};

struct ASIOChannelInfo
{
    LONG channel;     // set by the host
    ASIOBool isInput; // set by the host
    ASIOBool isActive;
    LONG channelGroup;
    ASIOSampleType type;
    char name[32];
};

struct ASIOBufferInfo
{
    ASIOBool isInput; // set by the host
    LONG channelNum;  // set by the host
    void* buffers[2]; // the two halves of the double buffer, set by the driver
};

class IASIO : public IUnknown
{
public:
    virtual ASIOBool init (void* sysHandle) = 0;
    virtual void getDriverName (char* name) = 0; // at most 32 bytes
    virtual LONG getDriverVersion() = 0;
    virtual void getErrorMessage (char* string) = 0; // at most 124 bytes
    virtual ASIOError start() = 0;
    virtual ASIOError stop() = 0;
    virtual ASIOError getChannels (LONG* numInputChannels, LONG* numOutputChannels) = 0;
    virtual ASIOError getLatencies (LONG* inputLatency, LONG* outputLatency) = 0;
    virtual ASIOError getBufferSize (LONG* minSize, LONG* maxSize, LONG* preferredSize, LONG* granularity) = 0;
    virtual ASIOError canSampleRate (ASIOSampleRate sampleRate) = 0;
    virtual ASIOError getSampleRate (ASIOSampleRate* sampleRate) = 0;
    virtual ASIOError setSampleRate (ASIOSampleRate sampleRate) = 0;
    virtual ASIOError getClockSources (ASIOClockSource* clocks, LONG* numSources) = 0;
    virtual ASIOError setClockSource (LONG reference) = 0;
    virtual ASIOError getSamplePosition (ASIOSamples* samplePosition, ASIOTimeStamp* timeStamp) = 0;
    virtual ASIOError getChannelInfo (ASIOChannelInfo* info) = 0;
    virtual ASIOError createBuffers (ASIOBufferInfo* bufferInfos, LONG numChannels, LONG bufferSize, ASIOCallbacks* callbacks) = 0;
    virtual ASIOError disposeBuffers() = 0;
    virtual ASIOError controlPanel() = 0;
    virtual ASIOError future (LONG selector, void* opt) = 0;
    virtual ASIOError outputReady() = 0;
};

// What a driver class declares to implement IASIO and its IUnknown, listed
// once for every driver of the tree (the console's and the simulated one).
#define OKARI_IASIO_DRIVER_OPERATIONS \
    HRESULT STDMETHODCALLTYPE QueryInterface (REFIID riid, void** object) override; \
    ULONG STDMETHODCALLTYPE AddRef() override; \
    ULONG STDMETHODCALLTYPE Release() override; \
    ASIOBool init (void* sysHandle) override; \
    void getDriverName (char* name) override; \
    LONG getDriverVersion() override; \
    void getErrorMessage (char* string) override; \
    ASIOError start() override; \
    ASIOError stop() override; \
    ASIOError getChannels (LONG* numInputChannels, LONG* numOutputChannels) override; \
    ASIOError getLatencies (LONG* inputLatency, LONG* outputLatency) override; \
    ASIOError getBufferSize (LONG* minSize, LONG* maxSize, LONG* preferredSize, LONG* granularity) override; \
    ASIOError canSampleRate (ASIOSampleRate sampleRate) override; \
    ASIOError getSampleRate (ASIOSampleRate* sampleRate) override; \
    ASIOError setSampleRate (ASIOSampleRate sampleRate) override; \
    ASIOError getClockSources (ASIOClockSource* clocks, LONG* numSources) override; \
    ASIOError setClockSource (LONG reference) override; \
    ASIOError getSamplePosition (ASIOSamples* samplePosition, ASIOTimeStamp* timeStamp) override; \
    ASIOError getChannelInfo (ASIOChannelInfo* info) override; \
    ASIOError createBuffers (ASIOBufferInfo* bufferInfos, LONG numChannels, LONG bufferSize, ASIOCallbacks* callbacks) override; \
    ASIOError disposeBuffers() override; \
    ASIOError controlPanel() override; \
    ASIOError future (LONG selector, void* opt) override; \
    ASIOError outputReady() override;

// The records keep the layout they have on 64-bit Windows.
static_assert (sizeof (ASIOTimeCode) == 88, "ASIOTimeCode layout");
static_assert (sizeof (AsioTimeInfo) == 48, "AsioTimeInfo layout");
static_assert (sizeof (ASIOTime) == 152, "ASIOTime layout");
static_assert (sizeof (ASIOClockSource) == 48, "ASIOClockSource layout");
static_assert (sizeof (ASIOChannelInfo) == 52, "ASIOChannelInfo layout");
static_assert (sizeof (ASIOBufferInfo) == 24, "ASIOBufferInfo layout");
