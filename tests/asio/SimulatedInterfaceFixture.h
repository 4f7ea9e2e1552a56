#pragma once

#include "platform/Com.h"
#include "platform/Module.h"
#include "platform/Registry.h"
#include "support/TempFolder.h"
#include "tools/SimulatedInterface/OutputCapture.h"
#include "tools/SimulatedInterface/SimulatedInterfaceSettings.h"
#include "tools/SimulatedInterface/TestSignal.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fstream>
#include <stdlib.h>

namespace OkariTest
{
    /**
        A registry of its own with the simulated interface registered in it,
        and the interface's settings file in a temporary folder (test clock
        unless a test writes other settings).
    */
    class SimulatedInterfaceFixture : public ::testing::Test
    {
    protected:
        static constexpr const char* libraryPath = OKARI_SIMULATED_INTERFACE;
        static constexpr const char* interfaceName = "Simulated Interface";

        void SetUp() override
        {
            ::setenv ("OKARI_REGISTRY_ROOT", (folder / "registry").c_str(), 1);
            ::setenv (SimulatedInterfaceSettings::configVariable, settingsPath().c_str(), 1);
            std::filesystem::create_directories (captureFolder());
            writeSettings ("clock = test\n");
            ASSERT_EQ (callServer ("DllRegisterServer"), S_OK);
        }

        void TearDown() override
        {
            CoFreeUnusedLibraries();
            ::unsetenv (SimulatedInterfaceSettings::configVariable);
            ::unsetenv ("OKARI_REGISTRY_ROOT");
        }

        std::filesystem::path settingsPath() const { return folder / "settings.conf"; }
        std::filesystem::path captureFolder() const { return folder / "capture"; }

        void writeSettings (const std::string& text) const
        {
            std::ofstream (settingsPath(), std::ios::trunc) << text;
        }

        /** The interface's message about a line of its settings file, as a
            host reads it: the message field holds 123 bytes and its end, so
            a long temporary folder cuts the message short. */
        std::string settingsProblem (const std::string& problem) const
        {
            return (settingsPath().string() + ", " + problem).substr (0, 123);
        }

        /** Loads the library, calls one of its exports, unloads it. */
        static HRESULT callServer (const char* exportName)
        {
            auto* module = LoadLibraryA (libraryPath);

            if (module == nullptr)
                return E_FAIL;

            const auto function = reinterpret_cast<DllRegisterServerFunction> (GetProcAddress (module, exportName));
            const auto result = function != nullptr ? function() : E_FAIL;
            FreeLibrary (module);
            return result;
        }

        /** Writes a string value, making the key as needed. */
        static void writeRegistryValue (HKEY root, const std::string& keyPath, const char* valueName, const std::string& data)
        {
            HKEY key = nullptr;
            ASSERT_EQ (RegCreateKeyExA (root, keyPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, nullptr), 0);
            EXPECT_EQ (RegSetValueExA (key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*> (data.c_str()), (DWORD)data.size() + 1), 0);
            RegCloseKey (key);
        }

        /** Lists a driver under another name, as a second installed interface. */
        static void registerDriverName (const std::string& name, const std::string& classIdText)
        {
            writeRegistryValue (HKEY_LOCAL_MACHINE, "SOFTWARE\\ASIO\\" + name, "CLSID", classIdText);
        }

        /** Whether the driver library is in the process right now. */
        static bool isLibraryLoaded()
        {
            auto* handle = ::dlopen (libraryPath, RTLD_NOW | RTLD_NOLOAD);

            if (handle == nullptr)
                return false;

            ::dlclose (handle);
            return true;
        }

        static std::vector<float> signalSamples (const std::string& text, double rate, std::size_t count, std::uint64_t start = 0)
        {
            TestSignal signal;
            std::string error;
            EXPECT_TRUE (TestSignal::parse (text, rate, signal, error)) << error;
            std::vector<float> samples (count);
            signal.fill (samples.data(), (int)count, start);
            return samples;
        }

        std::vector<float> capturedOutput (int channel) const
        {
            std::vector<float> samples;
            EXPECT_TRUE (OutputCapture::read (captureFolder().string(), channel, samples)) << "no capture of output " << channel + 1;
            return samples;
        }

        TempFolder folder;
    };

    /** The number of samples at which two runs of floats first differ, or -1. */
    inline long firstDifference (const std::vector<float>& a, const std::vector<float>& b)
    {
        const auto count = std::min (a.size(), b.size());

        for (std::size_t i = 0; i < count; ++i)
            if (a[i] != b[i])
                return (long)i;

        return a.size() == b.size() ? -1 : (long)count;
    }
} // namespace OkariTest
