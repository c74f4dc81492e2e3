# The package's dependencies on the libraries the program loads on first use (dlopen), which
# dpkg-shlibdeps cannot see: for each soname, the package that holds it on the build machine and
# the minimum version its shlibs file asks of a program built against it ("libsndfile1 (>= 1.2.0)"),
# both read with dpkg-query. The file is where the compiler's linker would find it. Without dpkg
# nothing is added and the build says so.
#   veltro_loaded_library_depends(<out-var> <soname> ...)
function(veltro_loaded_library_depends out)
  find_program(VELTRO_DPKG_QUERY dpkg-query)
  set(depends "")
  foreach(soname IN LISTS ARGN)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${soname} OUTPUT_VARIABLE path
      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    cmake_path(NORMAL_PATH path)
    if(NOT VELTRO_DPKG_QUERY OR NOT soname MATCHES "^(.+)\\.so\\.([0-9]+)$")
      message(STATUS "Package dependency on ${soname}: not known (no dpkg-query)")
      continue()
    endif()
    set(name "${CMAKE_MATCH_1}")
    set(major "${CMAKE_MATCH_2}")
    # With /lib merged into /usr/lib a compiler may name either; dpkg knows the file by one of them.
    set(candidates "${path}")
    if(path MATCHES "^/lib/")
      list(APPEND candidates "/usr${path}")
    elseif(path MATCHES "^/usr(/lib/.*)$")
      list(APPEND candidates "${CMAKE_MATCH_1}")
    endif()
    set(owner "")
    foreach(candidate IN LISTS candidates)
      execute_process(COMMAND ${VELTRO_DPKG_QUERY} -S "${candidate}" OUTPUT_VARIABLE owner RESULT_VARIABLE failed
        ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
      if(NOT failed)
        break()
      endif()
    endforeach()
    # "libsndfile1:amd64: /usr/lib/x86_64-linux-gnu/libsndfile.so.1"
    if(failed OR NOT owner MATCHES "^([^:, ]+(:[a-z0-9]+)?): ")
      message(FATAL_ERROR "No installed package holds ${path}, which the program loads on first use")
    endif()
    set(package "${CMAKE_MATCH_1}")
    execute_process(COMMAND ${VELTRO_DPKG_QUERY} --control-show "${package}" shlibs OUTPUT_VARIABLE shlibs
      RESULT_VARIABLE failed ERROR_QUIET)
    # "libsndfile 1 libsndfile1 (>= 1.2.0)"
    string(REGEX MATCH "(^|\n)${name} ${major} ([^\n]+)" line "${shlibs}")
    if(failed OR NOT line)
      message(FATAL_ERROR "${package} names no dependency for ${soname} in its shlibs file")
    endif()
    list(APPEND depends "${CMAKE_MATCH_2}")
  endforeach()
  list(JOIN depends ", " joined)
  set(${out} "${joined}" PARENT_SCOPE)
endfunction()
