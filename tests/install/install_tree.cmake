# Installs the build tree into PREFIX and checks the layout, and that every
# installed header compiles on its own with nothing but the prefix to find
# its includes.
include(${CMAKE_CURRENT_LIST_DIR}/install_common.cmake)

file(REMOVE_RECURSE ${PREFIX})
set(config_args "")
if(CONFIG)
  set(config_args --config ${CONFIG})
endif()
run_checked(COMMAND ${CMAKE_COMMAND} --install ${QUARN_BUILD_DIR} --prefix ${PREFIX} ${config_args})

set(expected_files
  bin/quarnc bin/qasm bin/qvmrun
  lib/libqvm.a lib/libdtypes.a
  include/quarn/vm.h include/quarn/code_file_limits.h
  lib/cmake/Quarn/QuarnConfig.cmake
  lib/cmake/Quarn/QuarnConfigVersion.cmake
  lib/cmake/Quarn/QuarnTargets.cmake
  lib/pkgconfig/quarn.pc)
foreach(file ${expected_files})
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

file(GLOB headers RELATIVE ${PREFIX}/include ${PREFIX}/include/quarn/*.h)
set(probe_dir ${PREFIX}/../header-probes)
file(REMOVE_RECURSE ${probe_dir})
file(MAKE_DIRECTORY ${probe_dir})
foreach(header ${headers})
  string(MAKE_C_IDENTIFIER ${header} probe_name)
  set(probe ${probe_dir}/${probe_name}.cpp)
  file(WRITE ${probe} "#include <${header}>\n")
  run_checked(COMMAND ${CXX} -std=c++20 -Wall -Wextra -Werror -fsyntax-only -I${PREFIX}/include ${probe})
endforeach()
