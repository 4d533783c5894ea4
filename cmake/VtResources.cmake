# The files under resources/ become the BinaryData table of `target`: the
# generator writes one source with the data and the lookup, and the header
# "sdk/resources/binary_data_named.h" with the named pointers and sizes. The
# table is rewritten only when a resource (or the generator) changes.
function(vt_add_embedded_resources target)
    set(_root "${PROJECT_SOURCE_DIR}/resources")
    file(GLOB_RECURSE _files CONFIGURE_DEPENDS LIST_DIRECTORIES false "${_root}/*")
    list(FILTER _files EXCLUDE REGEX "/\\.[^/]*$")
    list(SORT _files)
    list(LENGTH _files _count)

    set(_out "${CMAKE_BINARY_DIR}/generated")
    set(_source "${_out}/sdk/resources/binary_data.cpp")
    set(_header "${_out}/sdk/resources/binary_data_named.h")
    file(MAKE_DIRECTORY "${_out}/sdk/resources")

    add_custom_command(
        OUTPUT "${_source}" "${_header}"
        COMMAND vt-resgen "${_source}" "${_header}" ${_files}
        DEPENDS vt-resgen ${_files}
        COMMENT "Embedding ${_count} resources"
        VERBATIM)
    target_sources(${target} PRIVATE "${_source}" "${_header}")
    target_include_directories(${target} PUBLIC "${_out}")
endfunction()
