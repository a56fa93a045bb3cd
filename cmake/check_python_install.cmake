# Installs the build into a scratch prefix and imports the Python package
# from there, checking that it is the installed copy that loads.
set(prefix ${BINARY_DIR}/prefix)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
  RESULT_VARIABLE rc OUTPUT_QUIET)
if(rc)
  message(FATAL_ERROR "install failed")
endif()
set(ENV{PYTHONPATH} ${prefix}/${PACKAGE_DIR})
set(ENV{PYTHONDONTWRITEBYTECODE} 1)
execute_process(COMMAND ${PYTHON} -c
  "import zuzivurez, sys; assert zuzivurez.__file__.startswith(sys.argv[1]), zuzivurez.__file__; print(zuzivurez.NAVBLK.itemsize)"
  ${prefix} WORKING_DIRECTORY ${prefix} RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(rc OR NOT out MATCHES "^140")
  message(FATAL_ERROR "the installed package does not import: ${out}")
endif()
