# Installs the build into a scratch prefix other than the configured one,
# moves the installed tree elsewhere, and from that tree alone builds and
# runs a C program through find_package(zuzivurez) and another through
# pkg-config.
set(staged ${BINARY_DIR}/staged)
set(moved ${BINARY_DIR}/moved)
file(REMOVE_RECURSE ${staged} ${moved} ${BINARY_DIR}/build ${BINARY_DIR}/pkgconfig)

function(run_step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(rc)
    message(FATAL_ERROR "${what} failed:\n${out}")
  endif()
endfunction()

run_step("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${staged})
file(RENAME ${staged} ${moved})

# find_package, searching nothing but the moved tree.
run_step("configure of the find_package consumer" ${CMAKE_COMMAND}
  -S ${SOURCE_DIR}/cmake/consumer -B ${BINARY_DIR}/build -DCMAKE_PREFIX_PATH=${moved}
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF
  -DCMAKE_FIND_USE_CMAKE_SYSTEM_PATH=OFF)
run_step("build of the find_package consumer" ${CMAKE_COMMAND} --build ${BINARY_DIR}/build)
run_step("run of the find_package consumer" ${BINARY_DIR}/build/consumer)

# pkg-config, looking only at the moved tree's pkg-config directory.
file(GLOB pcfile ${moved}/*/pkgconfig/zuzivurez.pc ${moved}/*/*/pkgconfig/zuzivurez.pc)
if(NOT pcfile)
  message(FATAL_ERROR "no zuzivurez.pc in the installed tree")
endif()
get_filename_component(pcdir ${pcfile} DIRECTORY)
foreach(part cflags libs)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_LIBDIR=${pcdir} PKG_CONFIG_PATH=
    ${PKG_CONFIG} --${part} zuzivurez RESULT_VARIABLE rc OUTPUT_VARIABLE flags
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(rc)
    message(FATAL_ERROR "pkg-config --${part} zuzivurez failed")
  endif()
  separate_arguments(${part} UNIX_COMMAND "${flags}")
endforeach()
set(libdir ${pcdir}/..)
file(MAKE_DIRECTORY ${BINARY_DIR}/pkgconfig)
run_step("build of the pkg-config consumer" ${C_COMPILER} ${cflags}
  ${SOURCE_DIR}/cmake/consumer/main.c -o ${BINARY_DIR}/pkgconfig/consumer ${libs})
run_step("run of the pkg-config consumer" ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${libdir}
  ${BINARY_DIR}/pkgconfig/consumer)
