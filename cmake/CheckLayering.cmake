# Fails when a source folder includes from a folder above it. Dependencies
# point one way:
#   platform <- logging <- model <- persistence, plugins <- engine <- commands <- ui <- app
# The shared-memory block (ipc) sits on platform alone; the engine and the
# driver both include it and neither includes the other.
# JUCE's GUI modules belong to ui and app: the layers below include none.
# Run as: cmake -DOKARI_SOURCE_ROOT=<tree> [-DOKARI_LAYERING_STAMP=<file>] -P CheckLayering.cmake

cmake_minimum_required (VERSION 3.22)

if (NOT OKARI_SOURCE_ROOT)
    message (FATAL_ERROR "CheckLayering: set OKARI_SOURCE_ROOT")
endif()

set (layers platform logging ipc model persistence plugins engine commands ui app driver)

set (allowed_platform    platform)
set (allowed_logging     platform logging)
set (allowed_ipc         platform ipc)
set (allowed_model       platform logging model)
set (allowed_persistence platform logging model persistence)
set (allowed_plugins     platform logging model plugins)
set (allowed_engine      platform logging ipc model persistence plugins engine)
set (allowed_commands    platform logging ipc model persistence plugins engine commands)
set (allowed_ui          platform logging ipc model persistence plugins engine commands ui)
set (allowed_app         platform logging ipc model persistence plugins engine commands ui app)
set (allowed_driver      platform logging ipc driver)

set (violations "")

foreach (layer ${layers})
    file (GLOB_RECURSE sources RELATIVE "${OKARI_SOURCE_ROOT}"
          "${OKARI_SOURCE_ROOT}/${layer}/*.h" "${OKARI_SOURCE_ROOT}/${layer}/*.cpp")

    foreach (source ${sources})
        file (STRINGS "${OKARI_SOURCE_ROOT}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[A-Za-z_]+/")

        foreach (line ${includes})
            string (REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([A-Za-z_]+)/([^\"]*)\".*$" "\\1" folder "${line}")
            string (REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" header "${line}")

            if (NOT folder IN_LIST layers OR folder IN_LIST allowed_${layer})
                continue()
            endif()

            list (APPEND violations "${source} includes ${header}")
        endforeach()
    endforeach()
endforeach()

# JUCE's modules that draw or open windows. juce_audio_processors (the
# plug-in host) is counted with them, since JUCE builds it on gui_extra (a
# plug-in's editor is a component): plugins/ is the host and may include it.
set (juceGuiModules juce_graphics juce_gui_basics juce_gui_extra juce_audio_utils juce_opengl juce_audio_processors)
set (guiFreeLayers platform logging ipc model persistence plugins engine commands driver)
# The few files whose API hands over a GUI value by value, so a forward
# declaration cannot stand in: the palette's colours, a slot's plug-in
# description and the add-plug-in commands that keep one; and the
# application's command manager and key mappings (the headers declare them
# forward; only these sources include the module). Everything else below the
# views names a plug-in host type by pointer or reference, declared forward.
set (guiExceptions
    model/ColourPalette.h
    model/PluginSlot.h
    commands/AddPluginCommand.h
    commands/MainBusAddPluginCommand.h
    persistence/PreferencesKeyMappings.cpp
    commands/CommandDispatcherCommandManager.cpp)

foreach (layer ${guiFreeLayers})
    file (GLOB_RECURSE sources RELATIVE "${OKARI_SOURCE_ROOT}"
          "${OKARI_SOURCE_ROOT}/${layer}/*.h" "${OKARI_SOURCE_ROOT}/${layer}/*.cpp")

    foreach (source ${sources})
        if (source IN_LIST guiExceptions)
            continue()
        endif()

        file (STRINGS "${OKARI_SOURCE_ROOT}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]juce_[a-z_]+/")

        foreach (line ${includes})
            string (REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"](juce_[a-z_]+)/.*$" "\\1" module "${line}")
            string (REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*([<\"][^>\"]*[>\"]).*$" "\\1" header "${line}")

            if (module STREQUAL "juce_audio_processors" AND layer STREQUAL "plugins")
                continue()
            endif()

            if (module IN_LIST juceGuiModules)
                list (APPEND violations "${source} includes ${header}")
            endif()
        endforeach()
    endforeach()
endforeach()

# The test host is the DAW's witness: it finds and drives drivers with the
# platform layer and its own code, so a fault in the console's or the
# driver's own helpers cannot hide in it.
set (witnesses tools/TestHost)
set (allowed_witness platform tools)

foreach (witness ${witnesses})
    file (GLOB_RECURSE sources RELATIVE "${OKARI_SOURCE_ROOT}"
          "${OKARI_SOURCE_ROOT}/${witness}/*.h" "${OKARI_SOURCE_ROOT}/${witness}/*.cpp")

    foreach (source ${sources})
        file (STRINGS "${OKARI_SOURCE_ROOT}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[A-Za-z_]+/")

        foreach (line ${includes})
            string (REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([A-Za-z_]+)/([^\"]*)\".*$" "\\1" folder "${line}")
            string (REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" header "${line}")

            if (NOT folder IN_LIST allowed_witness)
                list (APPEND violations "${source} includes ${header}")
            endif()
        endforeach()
    endforeach()
endforeach()

if (violations)
    list (JOIN violations "\n  " text)
    message (FATAL_ERROR "Includes against the direction of the layers:\n  ${text}")
endif()

if (OKARI_LAYERING_STAMP)
    file (TOUCH "${OKARI_LAYERING_STAMP}")
endif()
