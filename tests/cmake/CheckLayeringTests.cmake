# Runs the layering check on small trees: each case writes one source file
# with one include and expects the check to pass or fail.

cmake_minimum_required (VERSION 3.22)

set (cases
    "model/ChannelConfig.h|engine/MeterState.h|fail"
    "model/IPCConfig.cpp|engine/IpcChannelIds.h|fail"
    "model/Thing.h|commands/Command.h|fail"
    "plugins/InsertChainProcessor.cpp|commands/PluginChannelLayout.h|fail"
    "engine/AudioEngine.h|ui/View.h|fail"
    "platform/Registry.cpp|logging/AsyncLogger.h|fail"
    "persistence/SessionManager.cpp|engine/AudioEngine.h|fail"
    "model/DefaultSession.cpp|persistence/SessionManager.h|fail"
    "model/DefaultSession.cpp|persistence/PreferencesManager.h|fail"
    "model/ChannelConfig.h|model/MeterState.h|pass"
    "plugins/InsertChainProcessor.cpp|plugins/PluginChannelLayout.h|pass"
    "engine/AudioEngine.h|plugins/InsertChainProcessor.h|pass"
    "commands/UIBridge.cpp|engine/AudioEngine.h|pass"
    "app/Main.cpp|commands/UIBridge.h|pass"
    "driver/Driver.cpp|ipc/IPCSharedMemory.h|pass"
    "engine/IPCManager.cpp|ipc/IPCBlockMapping.h|pass"
    "driver/OkariAsioDriver.cpp|engine/IPCManager.h|fail"
    "engine/IPCManager.cpp|driver/OkariAsioDriver.h|fail"
    "ipc/IPCBlockMapping.h|engine/AudioEngine.h|fail"
    "ipc/IPCBlockMapping.h|logging/AsyncLogger.h|fail"
    "tools/TestHost/Host.cpp|engine/AsioDrivers.h|fail"
    "tools/TestHost/Host.cpp|driver/DriverModule.h|fail"
    "tools/TestHost/Host.cpp|platform/Asio.h|pass"
    "tools/TestHost/Host.cpp|tools/SimulatedInterface/TestSignal.h|pass"
    # JUCE's GUI modules stay above commands, and so does the plug-in host's
    # module (JUCE builds it on them) outside plugins/ and the few files that
    # hold one of its types by value; the GUI-free modules are open to all.
    "commands/CommandDispatcher.h|<juce_gui_basics/juce_gui_basics.h>|fail"
    "commands/SelectionManager.cpp|<juce_gui_extra/juce_gui_extra.h>|fail"
    "persistence/PreferencesManager.h|<juce_gui_basics/juce_gui_basics.h>|fail"
    "engine/AudioEngine.cpp|<juce_audio_utils/juce_audio_utils.h>|fail"
    "model/SessionTree.cpp|<juce_graphics/juce_graphics.h>|fail"
    "plugins/PluginManager.h|<juce_gui_basics/juce_gui_basics.h>|fail"
    "engine/AudioEngine.cpp|<juce_audio_devices/juce_audio_devices.h>|pass"
    "model/PluginSlot.h|<juce_audio_processors/juce_audio_processors.h>|pass"
    "commands/AddPluginCommand.h|<juce_audio_processors/juce_audio_processors.h>|pass"
    "plugins/InsertChainProcessor.h|<juce_audio_processors/juce_audio_processors.h>|pass"
    "engine/RuntimeStateManager.h|<juce_audio_processors/juce_audio_processors.h>|fail"
    "commands/UIBridge.h|<juce_audio_processors/juce_audio_processors.h>|fail"
    "persistence/SessionSerializer.cpp|<juce_audio_processors/juce_audio_processors.h>|fail"
    "model/InsertChain.h|<juce_audio_processors/juce_audio_processors.h>|fail"
    "ui/mixer/ChannelStrip.cpp|<juce_gui_basics/juce_gui_basics.h>|pass"
    "model/ColourPalette.h|<juce_graphics/juce_graphics.h>|pass"
    "commands/CommandDispatcherCommandManager.cpp|<juce_gui_basics/juce_gui_basics.h>|pass")

set (failures "")
set (index 0)

foreach (case ${cases})
    string (REPLACE "|" ";" parts "${case}")
    list (GET parts 0 source)
    list (GET parts 1 header)
    list (GET parts 2 expected)

    math (EXPR index "${index} + 1")
    set (tree "${WORK_DIR}/case${index}")
    file (REMOVE_RECURSE "${tree}")
    if (header MATCHES "^<")
        set (included "${header}")
    else()
        set (included "\"${header}\"")
    endif()
    file (WRITE "${tree}/${source}" "#pragma once\n\n#include <vector>\n#include ${included}\n")

    execute_process (COMMAND "${CMAKE_COMMAND}" "-DOKARI_SOURCE_ROOT=${tree}" -P "${OKARI_SOURCE_DIR}/cmake/CheckLayering.cmake"
                     RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)

    if (expected STREQUAL "fail" AND result EQUAL 0)
        list (APPEND failures "${source} including ${header} passed")
    elseif (expected STREQUAL "fail" AND NOT errors MATCHES "${source} includes ${header}")
        list (APPEND failures "${source} including ${header} failed without naming it: ${errors}")
    elseif (expected STREQUAL "pass" AND NOT result EQUAL 0)
        list (APPEND failures "${source} including ${header} failed: ${errors}")
    endif()

    file (REMOVE_RECURSE "${tree}")
endforeach()

if (failures)
    list (JOIN failures "\n  " text)
    message (FATAL_ERROR "Layering check cases wrong:\n  ${text}")
endif()
