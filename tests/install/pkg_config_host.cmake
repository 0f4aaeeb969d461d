# Builds examples/host against the installed prefix with the flags pkg-config
# gives for "quarn", compiles its scripts with the installed quarnc, and
# checks what it prints; then the host that compiles in memory, with the
# flags of "quarn-compiler".
include(${CMAKE_CURRENT_LIST_DIR}/install_common.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
# Only the fresh prefix may answer.
set(ENV{PKG_CONFIG_LIBDIR} ${PREFIX}/lib/pkgconfig)
unset(ENV{PKG_CONFIG_PATH})

run_checked(COMMAND ${PKG_CONFIG} --modversion quarn OUTPUT version)
string(STRIP "${version}" version)
if(NOT version STREQUAL QUARN_VERSION)
  message(FATAL_ERROR "quarn.pc reports version '${version}', the project is ${QUARN_VERSION}")
endif()
run_checked(COMMAND ${PKG_CONFIG} --cflags quarn OUTPUT cflags)
run_checked(COMMAND ${PKG_CONFIG} --libs quarn OUTPUT libs)
separate_arguments(cflags UNIX_COMMAND "${cflags}")
separate_arguments(libs UNIX_COMMAND "${libs}")

run_checked(COMMAND ${CXX} -std=c++20 ${sanitize_flags} ${cflags}
  ${QUARN_SOURCE_DIR}/examples/host/main.cpp -o ${WORK_DIR}/quarn_host ${libs})

# The installed compiler starts the installed assembler beside it.
foreach(script script script_v2)
  file(COPY ${QUARN_SOURCE_DIR}/examples/host/${script}.q DESTINATION ${WORK_DIR})
  run_checked(COMMAND ${PREFIX}/bin/quarnc ${script}.q WORKING_DIRECTORY ${WORK_DIR})
endforeach()
check_host_output(${WORK_DIR}/quarn_host ${WORK_DIR})

# The compiler library's module brings the VM's with it.
run_checked(COMMAND ${PKG_CONFIG} --cflags quarn-compiler OUTPUT cflags)
run_checked(COMMAND ${PKG_CONFIG} --libs quarn-compiler OUTPUT libs)
separate_arguments(cflags UNIX_COMMAND "${cflags}")
separate_arguments(libs UNIX_COMMAND "${libs}")
run_checked(COMMAND ${CXX} -std=c++20 ${sanitize_flags} ${cflags}
  ${QUARN_SOURCE_DIR}/examples/host/compile_in_memory.cpp -o ${WORK_DIR}/quarn_compile_host ${libs})
check_compile_host_output(${WORK_DIR}/quarn_compile_host ${WORK_DIR})
