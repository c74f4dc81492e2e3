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

# Fails the configuration when `target` links a Qt target, directly or through its dependencies.
function(veltro_forbid_qt target)
  set(seen "")
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue t)
    if(t IN_LIST seen OR NOT TARGET ${t})
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(libs ${t} INTERFACE_LINK_LIBRARIES)
    get_target_property(type ${t} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(own ${t} LINK_LIBRARIES)
      if(own)
        list(APPEND libs ${own})
      endif()
    endif()
    foreach(lib ${libs})
      if(lib MATCHES "^(\\$<LINK_ONLY:)?Qt[0-9]*::")
        message(FATAL_ERROR "${target} must not link Qt, but ${t} links ${lib}")
      endif()
      if(lib AND NOT lib MATCHES "NOTFOUND$")
        list(APPEND queue ${lib})
      endif()
    endforeach()
  endwhile()
endfunction()

# Test programs that deliberately run code on several threads: they also carry the label
# "threads", which the ThreadSanitizer pass runs, and the target veltro_threads_tests builds them.
# Widget tests stay out: Qt's own thread pool is not instrumented, so the sanitizer reports its
# internals.
set(VELTRO_THREADED_TESTS
  RealtimeStress_test RouterRealtimeStress_test RealtimeThread_test
  SimulatedAudioHardware_test DspEngineWrapper_test MeasurementSignal_test Executor_test NotificationCenter_test
  X11MediaKeys_test Task_test SharedUpdateChecker_test ControllerProfiles_test ControllerOperatorWindow_test ControllerHTTP_test
  APIReadSnapshotsThreads_test BusRoutes_test UpdateChecker_test LocalAPIServerDocuments_test LocalAPIServerLimits_test
  LocalAPIServer_test PeerOwner_test MetadataReceiverThreads_test RequestRouter_test SystemRoutes_test)
add_custom_target(veltro_threads_tests)

# The test programs of one folder: the folder's *_test.cpp files are linked into one program,
# named after the folder below tests/ (tests/Audio/Bus/X_test.cpp -> test_Audio_Bus), which keeps
# the number of links small. A file gets a program of its own (test_Audio_Bus_X_test) when it links
# the allocation trap (VELTRO_ALLOCATION_TRAP_TESTS), runs threads for the ThreadSanitizer pass
# (VELTRO_THREADED_TESTS), is set up by name (VELTRO_OWN_PROGRAM_TESTS), or when the folder's tests
# need a real audio server. ctest runs every test case as a process of its own either way.
function(veltro_tests dir)
  # QT_HARNESS: the program tests Qt widgets and links the UI harness, whose main replaces GoogleTest's.
  cmake_parse_arguments(ARG "QT_HARNESS" "LABEL" "DEPS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${dir}/*_test.cpp ${dir}/*_test.c)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/tests ${dir})
  string(REPLACE "/" "_" folder "${folder}")
  set(together "")
  foreach(t ${tests})
    get_filename_component(base ${t} NAME_WE)
    if(ARG_LABEL STREQUAL "realaudio" OR base IN_LIST VELTRO_ALLOCATION_TRAP_TESTS
       OR base IN_LIST VELTRO_THREADED_TESTS OR base IN_LIST VELTRO_OWN_PROGRAM_TESTS)
      veltro_test_program(test_${folder}_${base} "${t}" ${ARGV})
    else()
      list(APPEND together ${t})
    endif()
  endforeach()
  if(together)
    veltro_test_program(test_${folder} "${together}" ${ARGV})
  endif()
endfunction()

# One test program from `sources`; the arguments after them are veltro_tests' own.
function(veltro_test_program exe sources dir)
  cmake_parse_arguments(ARG "QT_HARNESS" "LABEL" "DEPS" ${ARGN})
  add_executable(${exe} ${sources})
  target_link_libraries(${exe} PRIVATE ${ARG_DEPS} veltro_test_support veltro_warnings
    GTest::gtest GTest::gmock)
  if(ARG_QT_HARNESS)
    target_link_libraries(${exe} PRIVATE veltro_ui_harness)
    set_target_properties(${exe} PROPERTIES AUTOMOC ON)
  else()
    target_link_libraries(${exe} PRIVATE GTest::gtest_main)
  endif()
  list(LENGTH sources count)
  get_filename_component(base "${sources}" NAME_WE)
  if(count EQUAL 1 AND base IN_LIST VELTRO_ALLOCATION_TRAP_TESTS)
    target_link_libraries(${exe} PRIVATE veltro_allocation_trap)
  endif()
  set(labels ${ARG_LABEL})
  if(count EQUAL 1 AND base IN_LIST VELTRO_THREADED_TESTS)
    list(APPEND labels threads)
  endif()
  if(threads IN_LIST labels)
    add_dependencies(veltro_threads_tests ${exe})
  endif()
  # Properties holding lists do not survive gtest_discover_tests' own PROPERTIES: a small
  # script run after discovery sets them on the discovered tests.
  set(env VELTRO_LOG_LEVEL=error VELTRO_SOURCE_ROOT=${PROJECT_SOURCE_DIR})
  if(VELTRO_SANITIZE)
    # Reaches the programs the tests start too.
    list(APPEND env LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp)
  endif()
  if(ARG_QT_HARNESS)
    list(APPEND env VELTRO_TEST_ARTIFACTS=${PROJECT_BINARY_DIR}/test-artifacts)
  endif()
  set(props "LABELS [==[${labels}]==] ENVIRONMENT [==[${env}]==]")
  if(ARG_LABEL STREQUAL "realaudio")
    # Each starts its own audio session; several at once starve the session manager.
    string(APPEND props " RESOURCE_LOCK audio-session")
  endif()
  gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST TEST_LIST ${exe}_TESTS)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${exe}_properties.cmake)
  file(WRITE ${script} "if(${exe}_TESTS)\n  set_tests_properties(\${${exe}_TESTS} PROPERTIES ${props})\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

# veltro_tests for `dir` and every folder below it, but those named in EXCLUDE (relative to `dir`)
# and the folders below them.
function(veltro_test_tree dir)
  cmake_parse_arguments(ARG "" "LABEL" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE entries LIST_DIRECTORIES true CONFIGURE_DEPENDS ${dir}/*)
  set(folders ${dir})
  foreach(e ${entries})
    if(IS_DIRECTORY ${e})
      list(APPEND folders ${e})
    endif()
  endforeach()
  foreach(folder ${folders})
    set(skip FALSE)
    foreach(ex ${ARG_EXCLUDE})
      if(folder STREQUAL "${dir}/${ex}" OR folder MATCHES "^${dir}/${ex}/")
        set(skip TRUE)
      endif()
    endforeach()
    if(NOT skip)
      veltro_tests(${folder} LABEL ${ARG_LABEL} DEPS ${ARG_DEPS})
    endif()
  endforeach()
endfunction()
