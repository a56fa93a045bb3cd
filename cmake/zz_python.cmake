# The Python interpreter of the package: ZZ_PYTHON when set, else the
# first of the python3 on PATH and /usr/bin/python3 that imports numpy.  A python3
# early on PATH may be another installation without the Debian packages
# (numpy, xarray, distributed, pytest), so each candidate is asked.
set(ZZ_PYTHON "" CACHE FILEPATH "Python interpreter of the package (must import numpy); empty to search")

function(zz_find_python result)
  # An interpreter named by ZZ_PYTHON is the one, numpy or not: a wheel's
  # build sees only the build's own modules.
  if(ZZ_PYTHON)
    if(NOT EXISTS "${ZZ_PYTHON}")
      message(FATAL_ERROR "ZZ_PYTHON names ${ZZ_PYTHON}, which does not exist")
    endif()
    message(STATUS "Python package built for ${ZZ_PYTHON}")
    set(${result} ${ZZ_PYTHON} PARENT_SCOPE)
    return()
  endif()
  find_program(zz_path_python NAMES python3 NO_CACHE)
  set(candidates ${zz_path_python} /usr/bin/python3)
  list(REMOVE_DUPLICATES candidates)
  foreach(candidate IN LISTS candidates)
    if(NOT EXISTS "${candidate}")
      continue()
    endif()
    execute_process(COMMAND ${candidate} -c "import numpy; print(numpy.__version__)"
      RESULT_VARIABLE rc OUTPUT_VARIABLE numpy_version ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(rc EQUAL 0)
      message(STATUS "Python package built for ${candidate} (numpy ${numpy_version})")
      set(${result} ${candidate} PARENT_SCOPE)
      return()
    endif()
    message(STATUS "Python ${candidate} does not import numpy: not used")
  endforeach()
  message(FATAL_ERROR "No Python 3 interpreter that imports numpy (tried: ${candidates}); "
    "install python3-numpy, set ZZ_PYTHON, or configure with -DZZ_BUILD_PYTHON=OFF")
endfunction()

# Says which of the modules the Python tests and reprocessing use the
# chosen interpreter lacks.
function(zz_report_python_modules interpreter)
  foreach(module xarray distributed pytest netCDF4)
    execute_process(COMMAND ${interpreter} -c "import ${module}" RESULT_VARIABLE rc
      OUTPUT_QUIET ERROR_QUIET)
    if(NOT rc EQUAL 0)
      message(WARNING "${interpreter} cannot import ${module}: the Python tests that need it fail")
    endif()
  endforeach()
endfunction()
