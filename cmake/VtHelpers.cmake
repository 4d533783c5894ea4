# One static library per subsystem, its sources collected from its folder.
# New files are picked up at the next build without editing this list.
# EXCLUDE names sub-folders that form a target of their own.
function(vt_add_subsystem name)
    cmake_parse_arguments(ARG "" "" "DEPENDS;EXCLUDE" ${ARGN})
    file(GLOB_RECURSE _sources CONFIGURE_DEPENDS
        "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    foreach(_dir IN LISTS ARG_EXCLUDE)
        list(FILTER _sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${_dir}/")
    endforeach()
    if(NOT _sources)
        # A subsystem that holds only headers so far.
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}")
        if(ARG_DEPENDS)
            target_link_libraries(${name} INTERFACE ${ARG_DEPENDS})
        endif()
        return()
    endif()
    add_library(${name} STATIC ${_sources})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
    if(ARG_DEPENDS)
        target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
    endif()
endfunction()

# Libraries whose files register modules from static initialisers are linked
# whole, so that no registration is dropped by the linker.
function(vt_link_whole target)
    foreach(lib IN LISTS ARGN)
        target_link_libraries(${target} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${lib}>")
    endforeach()
endfunction()

# One test executable per source folder under tests/.
# EXCLUDE names sub-folders that form a test executable of their own.
function(vt_add_test_suite name)
    cmake_parse_arguments(ARG "" "" "LIBS;WHOLE;EXCLUDE" ${ARGN})
    file(GLOB_RECURSE _sources CONFIGURE_DEPENDS
        "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    foreach(_dir IN LISTS ARG_EXCLUDE)
        list(FILTER _sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${_dir}/")
    endforeach()
    if(NOT _sources)
        return()
    endif()
    add_executable(${name} ${_sources})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} vt_test_support vt_counting_allocator GTest::gtest GTest::gmock
        GTest::gtest_main)
    if(ARG_WHOLE)
        vt_link_whole(${name} ${ARG_WHOLE})
    endif()
    target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/tests")
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
        PROPERTIES ENVIRONMENT "VT_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data")
endfunction()

# Tests and tools that use JUCE-dependent product code link the plug-in's
# shared-code target and compile with its JUCE headers and settings.
function(vt_link_volumetra target)
    target_link_libraries(${target} PRIVATE Volumetra)
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:Volumetra,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:Volumetra,COMPILE_DEFINITIONS>)
endfunction()

# A JUCE console app that hosts the built VST3 as a DAW does (vt-host,
# vt-soak): JUCE's VST3 host only, no network, no splash screen.
function(vt_add_vst3_host_app name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    juce_add_console_app(${name} PRODUCT_NAME "${name}")
    target_sources(${name} PRIVATE ${ARG_SOURCES})
    target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}")
    target_compile_definitions(${name} PRIVATE
        JUCE_PLUGINHOST_VST3=1
        JUCE_PLUGINHOST_LV2=0
        JUCE_PLUGINHOST_LADSPA=0
        JUCE_USE_CURL=0
        JUCE_WEB_BROWSER=0
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_DISPLAY_SPLASH_SCREEN=0)
    target_link_libraries(${name} PRIVATE
        ${ARG_LIBS}
        juce::juce_audio_processors
        juce::juce_recommended_config_flags)
    # g++ 12 misreads JUCE's listener iterators as dangling.
    target_compile_options(${name} PRIVATE -Wno-dangling-pointer)
endfunction()
