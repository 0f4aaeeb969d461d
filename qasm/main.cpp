#include <exception>
#include <string>
#include <vector>

#include "qasm/command.h"
#include "quarn/q_exception.h"

int main(int argc, char** argv) {
  try {
    return quarn::RunQasm(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& error) {
    quarn::ReportUnhandledError(error);
    return 1;
  }
}
