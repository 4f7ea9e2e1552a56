#pragma once

#include "engine/AsioCallbackSlots.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <memory>
#include <vector>

/**
    One ASIO driver as a juce::AudioIODevice.

    Construction loads the driver (COM by class id, then `init`) and reads
    what it offers; `open` sets the rate, creates the buffers for the active
    channels and starts the driver; `close` stops it, disposes of the buffers
    and releases the driver, so its library can be unloaded while the device
    is closed. Open, close, start and stop may be called from any one thread
    at a time (the console opens devices on a worker thread); they share a
    lock that the audio thread never takes.

    The driver's buffer switch hands the callback pointers straight into the
    driver's 32-bit float buffers: nothing is copied, allocated or locked on
    the audio thread. A reset or a rate change reported by the driver is
    handled on the message thread by closing and re-opening the stream.
*/
class AsioAudioIODevice final : public juce::AudioIODevice
{
public:
    /** Streams open at once across all ASIO devices of the process. */
    static constexpr std::size_t maxOpenDevices = 8;

    AsioAudioIODevice (const juce::String& deviceName, const CLSID& classId);
    ~AsioAudioIODevice() override;

    juce::StringArray getOutputChannelNames() override;
    juce::StringArray getInputChannelNames() override;
    juce::Array<double> getAvailableSampleRates() override;
    juce::Array<int> getAvailableBufferSizes() override;
    int getDefaultBufferSize() override;

    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                       double sampleRate, int bufferSizeSamples) override;
    void close() override;
    bool isOpen() override;
    void start (juce::AudioIODeviceCallback* callback) override;
    void stop() override;
    bool isPlaying() override;
    juce::String getLastError() override;

    int getCurrentBufferSizeSamples() override;
    double getCurrentSampleRate() override;
    int getCurrentBitDepth() override;
    juce::BigInteger getActiveOutputChannels() const override;
    juce::BigInteger getActiveInputChannels() const override;
    int getOutputLatencyInSamples() override;
    int getInputLatencyInSamples() override;
    bool hasControlPanel() const override;
    bool showControlPanel() override;

    /** Interface blocks its sample position skipped before the block being
        processed (a driver that fell too far behind moves on): audio
        thread, during the callback; 0 without time info. */
    std::uint64_t getSkippedBlocks() const noexcept { return skippedBlocks; }

    // Called by the driver through the callback slots.
    void asioBufferSwitch (LONG index, ASIOBool directProcess) noexcept;
    ASIOTime* asioBufferSwitchTimeInfo (ASIOTime* time, LONG index, ASIOBool directProcess) noexcept;
    void asioSampleRateDidChange (ASIOSampleRate rate) noexcept;
    LONG asioMessage (LONG selector, LONG value, void* message, double* opt) noexcept;

    /** The ASIO engine version this host answers to kAsioEngineVersion. */
    static constexpr LONG engineVersion = 2;

private:
    using Slots = AsioCallbackSlots<AsioAudioIODevice, maxOpenDevices>;

    bool loadDriver();
    void releaseDriver();
    void readCapabilities();
    void readLatencies();
    void closeStream();
    juce::String driverFailure (const juce::String& operation, ASIOError error);
    void processBlock (LONG index, const std::uint64_t* hostTimeNs) noexcept;
    void handleDriverRequests();

    /** Carries the driver's requests to the message thread; it can outlive
        the device, so a request being delivered while a worker thread
        deletes the device finds no owner instead of a dead one. */
    class DriverRequests;
    std::shared_ptr<DriverRequests> driverRequests;

    const CLSID classId;
    IASIO* driver = nullptr;
    juce::CriticalSection deviceLock;
    juce::String lastError;

    int totalInputs = 0, totalOutputs = 0;
    juce::StringArray inputNames, outputNames;
    juce::Array<double> sampleRates;
    juce::Array<int> bufferSizes;
    int preferredBufferSize = 0;

    bool streamOpen = false;
    int slot = -1;
    double currentSampleRate = 0.0;
    int currentBufferSize = 0;
    int inputLatency = 0, outputLatency = 0;
    juce::BigInteger activeInputs, activeOutputs;
    std::vector<ASIOBufferInfo> bufferInfos;
    std::vector<const float*> inputPointers[2];
    std::vector<float*> outputPointers[2];
    bool driverWantsOutputReady = false;
    std::uint64_t nextPosition = 0; // audio thread: the position the next block should have
    bool positionKnown = false;     // reset while the stream is opened
    std::uint64_t skippedBlocks = 0;

    std::atomic<juce::AudioIODeviceCallback*> callback{ nullptr };
    std::atomic<bool> callbackRunning{ false };
    std::atomic<bool> resetRequested{ false };
    std::atomic<bool> latenciesChanged{ false };
    std::atomic<double> reportedSampleRate{ 0.0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AsioAudioIODevice)
};
