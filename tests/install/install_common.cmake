# Helpers shared by the install test scripts.

# Runs a command and stops the test with its output unless it exits with 0.
# The output is left in [out_var] when one is given.
function(run_checked)
  cmake_parse_arguments(RUN "" "OUTPUT;WORKING_DIRECTORY" "COMMAND" ${ARGN})
  if(NOT RUN_WORKING_DIRECTORY)
    set(RUN_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  execute_process(COMMAND ${RUN_COMMAND}
    WORKING_DIRECTORY ${RUN_WORKING_DIRECTORY}
    RESULT_VARIABLE status
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " shown "${RUN_COMMAND}")
    message(FATAL_ERROR "command failed (${status}): ${shown}\n${output}")
  endif()
  if(RUN_OUTPUT)
    set(${RUN_OUTPUT} "${output}" PARENT_SCOPE)
  endif()
endfunction()

# Installs the build tree into an emptied PREFIX.
function(install_fresh)
  file(REMOVE_RECURSE ${PREFIX})
  set(config_args "")
  if(CONFIG)
    set(config_args --config ${CONFIG})
  endif()
  run_checked(COMMAND ${CMAKE_COMMAND} --install ${QUARN_BUILD_DIR} --prefix ${PREFIX} ${config_args})
endfunction()

# Flags a program needs to link a library built with the sanitizers.
set(sanitize_flags "")
if(QUARN_SANITIZE)
  set(sanitize_flags -fsanitize=address,undefined)
endif()

# Runs [program] with [ARGS] in [dir] and compares what it prints with the
# file [expected], line ends aside; it must exit with 0 and print nothing on
# standard error.
function(check_output program dir expected)
  execute_process(COMMAND ${program} ${ARGN}
    WORKING_DIRECTORY ${dir}
    RESULT_VARIABLE status
    OUTPUT_VARIABLE actual
    ERROR_VARIABLE errors)
  file(READ ${expected} wanted)
  string(REPLACE "\r\n" "\n" actual "${actual}")
  string(REPLACE "\r\n" "\n" wanted "${wanted}")
  if(NOT status EQUAL 0 OR NOT actual STREQUAL wanted OR NOT errors STREQUAL "")
    message(FATAL_ERROR "${program}: exit status ${status}\n--- expected\n${wanted}--- printed\n${actual}"
      "--- standard error\n${errors}")
  endif()
endfunction()

# Runs the host [program] on the two builds of its script compiled in [dir].
function(check_host_output program dir)
  check_output(${program} ${dir} ${EXPECTED_OUTPUT} script.cod script_v2.cod)
endfunction()

# Runs the host that compiles its scripts in memory; it needs no file.
function(check_compile_host_output program dir)
  check_output(${program} ${dir} ${EXPECTED_COMPILE_HOST_OUTPUT})
endfunction()
