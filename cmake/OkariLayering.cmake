# A build step that fails when a source folder includes from a layer above it
# (cmake/CheckLayering.cmake); it runs again whenever a source changes.

set (okariLayers platform logging ipc model persistence plugins engine commands ui app driver)
set (okariLayerSources "")

foreach (layer ${okariLayers})
    file (GLOB_RECURSE found CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${layer}/*.h" "${CMAKE_SOURCE_DIR}/${layer}/*.cpp")
    list (APPEND okariLayerSources ${found})
endforeach()

set (okariLayeringStamp "${CMAKE_BINARY_DIR}/layering.stamp")

add_custom_command (OUTPUT "${okariLayeringStamp}"
    COMMAND "${CMAKE_COMMAND}" "-DOKARI_SOURCE_ROOT=${CMAKE_SOURCE_DIR}" "-DOKARI_LAYERING_STAMP=${okariLayeringStamp}"
            -P "${CMAKE_SOURCE_DIR}/cmake/CheckLayering.cmake"
    DEPENDS ${okariLayerSources} "${CMAKE_SOURCE_DIR}/cmake/CheckLayering.cmake"
    COMMENT "Checking that includes follow the layers"
    VERBATIM)

add_custom_target (okari_layering ALL DEPENDS "${okariLayeringStamp}")

# Building any part of the core checks the layers first.
add_dependencies (okari_core okari_layering)
