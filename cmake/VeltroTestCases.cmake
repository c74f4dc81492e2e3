# Included by ctest (through the directory's TEST_INCLUDE_FILES) for one GoogleTest program: lists
# the program's cases and registers them, `per_process` cases to a test. One case to a test names
# the test after its case (`ctest -R <case>` picks it); more name each test after the program and
# its share (test_Models.2of4), run its cases in one process, and report a case's failure through
# that test's output.
# Set by the including file: exe, program, per_process, workdir, labels, env, props (more
# properties, as "NAME value" pairs).
set(cases_file "${exe}.cases")
if(NOT EXISTS "${exe}")
  # ctest reports a test whose program is missing as not run, which fails the pass (any pass that
  # selects the program's labels).
  add_test("${program}_NOT_BUILT" "${exe}")
  set_tests_properties("${program}_NOT_BUILT" PROPERTIES LABELS "${labels}")
  return()
endif()
if(NOT EXISTS "${cases_file}" OR "${exe}" IS_NEWER_THAN "${cases_file}")
  execute_process(COMMAND "${exe}" --gtest_list_tests WORKING_DIRECTORY "${workdir}"
    OUTPUT_VARIABLE listing ERROR_VARIABLE listing_err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${exe} --gtest_list_tests failed (${rc}):\n${listing}${listing_err}")
  endif()
  # Suites start a line and end with a dot; their cases follow, indented. Parameterised ones carry
  # a comment after their name. Disabled cases stay out.
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suite "")
  set(found "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #]+\\.)( +#.*)?$")
      set(suite "${CMAKE_MATCH_1}")
    elseif(NOT suite STREQUAL "" AND line MATCHES "^  ([^ #]+)( +#.*)?$")
      set(case "${suite}${CMAKE_MATCH_1}")
      if(NOT case MATCHES "(^|\\.|/)DISABLED_")
        list(APPEND found "${case}")
      endif()
    endif()
  endforeach()
  file(WRITE "${cases_file}" "${found}")
endif()
file(READ "${cases_file}" cases)

list(LENGTH cases count)
if(count EQUAL 0)
  return()
endif()
math(EXPR shares "(${count} + ${per_process} - 1) / ${per_process}")
set(taken 0)
foreach(share RANGE 1 ${shares})
  # Cases in their listed order, the shares as even as they divide.
  math(EXPR next "${count} * ${share} / ${shares}")
  math(EXPR length "${next} - ${taken}")
  list(SUBLIST cases ${taken} ${length} mine)
  set(taken ${next})
  list(JOIN mine ":" filter)
  if(per_process EQUAL 1)
    set(name "${mine}")
  elseif(shares EQUAL 1)
    set(name "${program}")
  else()
    set(name "${program}.${share}of${shares}")
  endif()
  add_test("${name}" "${exe}" "--gtest_filter=${filter}")
  set_tests_properties("${name}" PROPERTIES WORKING_DIRECTORY "${workdir}" LABELS "${labels}"
    ENVIRONMENT "${env}" ${props})
  if(per_process EQUAL 1)
    # A case that skips itself is reported as skipped; in a share the others' results count.
    set_tests_properties("${name}" PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  endif()
endforeach()
