# Builds examples/host against the installed prefix with find_package(Quarn)
# and checks what its two hosts print.
include(${CMAKE_CURRENT_LIST_DIR}/install_common.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
set(configure_args
  -S ${QUARN_SOURCE_DIR}/examples/host -B ${WORK_DIR} -G ${GENERATOR}
  -DCMAKE_CXX_COMPILER=${CXX}
  -DCMAKE_BUILD_TYPE=${CONFIG}
  -DCMAKE_PREFIX_PATH=${PREFIX}
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
  -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)
if(sanitize_flags)
  list(APPEND configure_args -DCMAKE_CXX_FLAGS=${sanitize_flags} -DCMAKE_EXE_LINKER_FLAGS=${sanitize_flags})
endif()
run_checked(COMMAND ${CMAKE_COMMAND} ${configure_args})

# The package must come from the fresh prefix, not from anywhere else.
file(STRINGS ${WORK_DIR}/CMakeCache.txt quarn_dir REGEX "^Quarn_DIR:")
file(REAL_PATH ${PREFIX}/lib/cmake/Quarn expected_dir)
if(NOT quarn_dir MATCHES "=${expected_dir}$")
  message(FATAL_ERROR "Quarn found elsewhere: ${quarn_dir}")
endif()

set(config_args "")
if(CONFIG)
  set(config_args --config ${CONFIG})
endif()
run_checked(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR} ${config_args})

# A multi-config generator puts the programs in a folder of the configuration.
set(bin_dir ${WORK_DIR})
if(NOT EXISTS ${bin_dir}/quarn_host)
  set(bin_dir ${WORK_DIR}/${CONFIG})
endif()
check_host_output(${bin_dir}/quarn_host ${WORK_DIR})
check_compile_host_output(${bin_dir}/quarn_compile_host ${WORK_DIR})
