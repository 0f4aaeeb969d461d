# The scanner automaton: tools/lexgen turns lexer.rules into lexer_tables.inc
# in the build tree, which scanner.cpp includes.
set(QUARN_LEXER_TABLES ${CMAKE_CURRENT_BINARY_DIR}/lexer_tables.inc)
add_custom_command(
  OUTPUT ${QUARN_LEXER_TABLES}
  COMMAND lexgen ${CMAKE_CURRENT_SOURCE_DIR}/lexer.rules ${QUARN_LEXER_TABLES}
  DEPENDS lexgen ${CMAKE_CURRENT_SOURCE_DIR}/lexer.rules
  COMMENT "Building the scanner automaton from lexer.rules"
  VERBATIM)
target_sources(compiler PRIVATE ${QUARN_LEXER_TABLES})
