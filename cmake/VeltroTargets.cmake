# One static library per source folder; sources are picked up by glob so a new
# file needs no CMake edit. A folder with no sources yet becomes an interface target.
# EXCLUDE names subfolders that are targets of their own.
function(veltro_folder_library name dir)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  foreach(sub ${ARG_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "^${dir}/${sub}/")
  endforeach()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE veltro_warnings)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# Test programs that deliberately run code on several threads: they also carry the label
# "threads", which the ThreadSanitizer pass runs, and the target veltro_threads_tests builds them.
set(VELTRO_THREADED_TESTS
  RealtimeStress_test RouterRealtimeStress_test RealtimeThread_test
  SimulatedAudioHardware_test DspEngineWrapper_test MeasurementSignal_test Executor_test NotificationCenter_test)
add_custom_target(veltro_threads_tests)

# One test executable per *_test.cpp file, so one unfinished test never blocks another.
# Those whose name is in VELTRO_ALLOCATION_TRAP_TESTS link the allocation trap.
# The program is named after the test's folder below tests/ (tests/Audio/Bus/X_test.cpp -> test_Audio_Bus_X_test).
function(veltro_tests dir)
  cmake_parse_arguments(ARG "" "LABEL" "DEPS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${dir}/*_test.cpp ${dir}/*_test.c)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/tests ${dir})
  string(REPLACE "/" "_" folder "${folder}")
  foreach(t ${tests})
    get_filename_component(base ${t} NAME_WE)
    set(exe test_${folder}_${base})
    add_executable(${exe} ${t})
    target_link_libraries(${exe} PRIVATE ${ARG_DEPS} veltro_test_support veltro_warnings
      GTest::gtest GTest::gmock GTest::gtest_main)
    if(base IN_LIST VELTRO_ALLOCATION_TRAP_TESTS)
      target_link_libraries(${exe} PRIVATE veltro_allocation_trap)
    endif()
    set(labels ${ARG_LABEL})
    if(base IN_LIST VELTRO_THREADED_TESTS)
      list(APPEND labels threads)
    endif()
    if(threads IN_LIST labels)
      add_dependencies(veltro_threads_tests ${exe})
    endif()
    # Properties holding lists do not survive gtest_discover_tests' own PROPERTIES: a small
    # script run after discovery sets them on the discovered tests.
    set(env VELTRO_LOG_LEVEL=error VELTRO_SOURCE_ROOT=${PROJECT_SOURCE_DIR})
    set(props "LABELS [==[${labels}]==] ENVIRONMENT [==[${env}]==]")
    if(ARG_LABEL STREQUAL "realaudio")
      # Each starts its own audio session; several at once starve the session manager.
      string(APPEND props " RESOURCE_LOCK audio-session")
    endif()
    gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST TEST_LIST ${exe}_TESTS)
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${exe}_properties.cmake)
    file(WRITE ${script} "if(${exe}_TESTS)\n  set_tests_properties(\${${exe}_TESTS} PROPERTIES ${props})\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
  endforeach()
endfunction()
