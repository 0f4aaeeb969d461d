/*
 * Prepares the process, then runs the command on the arguments after the program name; an escaping
 * std::exception gives exit status 1.
 */
#include <exception>
#include <string>
#include <vector>

#include "qasm/command.h"
#include "qasm/process_setup.h"
#include "quarn/q_exception.h"

int main(int argc, char** argv) {
  quarn::PrepareProcess();
  try {
    return quarn::RunQasm(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& error) {
    quarn::ReportUnhandledError(error);
    return 1;
  }
}
