# Fails when a source file includes a file of a higher layer.
#   cmake -DROOT=<tree> -P CheckLayers.cmake
# The layers, lowest first, in the order the root CMakeLists.txt builds them.
# A file belongs to the layer of the longest folder that holds it; an include
# is judged by the path it writes. Tests and tools sit on top and are not read.
# An interface that a lower layer owns and a higher one implements is the way
# up; an include is not. The DSP cores in a dsp/ folder of a module library
# are host-free: they include only the sdk's core and dsp headers and other
# cores.
set(_layers
    platform
    sdk
    bundle
    engine
    modules
    plugin_state
    controller
    runtime
    gui/toolkit
    gui/editor
    plugin)

if(NOT ROOT)
    message(FATAL_ERROR "CheckLayers: give the tree as -DROOT=<folder>")
endif()

# The layer index of a path relative to the root, or -1 outside every layer.
function(_layer_of path out)
    set(_best -1)
    set(_bestLength 0)
    set(_index 0)
    foreach(_layer IN LISTS _layers)
        string(LENGTH "${_layer}" _length)
        string(SUBSTRING "${path}" 0 ${_length} _head)
        string(LENGTH "${path}" _pathLength)
        if(_head STREQUAL _layer AND _pathLength GREATER _length AND _length GREATER _bestLength)
            string(SUBSTRING "${path}" ${_length} 1 _next)
            if(_next STREQUAL "/")
                set(_best ${_index})
                set(_bestLength ${_length})
            endif()
        endif()
        math(EXPR _index "${_index} + 1")
    endforeach()
    set(${out} ${_best} PARENT_SCOPE)
endfunction()

set(_faults "")
foreach(_layer IN LISTS _layers)
    file(GLOB_RECURSE _files RELATIVE "${ROOT}" "${ROOT}/${_layer}/*.h" "${ROOT}/${_layer}/*.cpp")
    foreach(_file IN LISTS _files)
        _layer_of("${_file}" _own)
        file(STRINGS "${ROOT}/${_file}" _includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
        foreach(_line IN LISTS _includes)
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" _target "${_line}")
            if(_file MATCHES "^modules/[^/]+/dsp/" AND NOT _target MATCHES "^(sdk/core/|sdk/dsp/|modules/[^/]+/dsp/)")
                list(APPEND _faults "${_file} (a host-free core) includes ${_target}")
            endif()
            _layer_of("${_target}" _theirs)
            if(_theirs GREATER _own)
                list(GET _layers ${_own} _ownName)
                list(GET _layers ${_theirs} _theirName)
                list(APPEND _faults "${_file} (${_ownName}) includes ${_target} (${_theirName})")
            endif()
        endforeach()
    endforeach()
endforeach()

if(_faults)
    list(JOIN _faults "\n  " _text)
    message(FATAL_ERROR "Includes that run up the layers:\n  ${_text}")
endif()
message(STATUS "No include runs up the layers")
