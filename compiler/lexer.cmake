# The scanner automaton: tools/lexgen turns lexer.rules into include files of
# the build tree: the tables scanner.cpp runs on (lexer_tables.inc), the start
# conditions (lexer_conditions.h, which tokens.h includes) and, for the tests,
# the automaton's lists (lexer_table_lists.inc).
set(quarn_lexer_tables ${CMAKE_CURRENT_BINARY_DIR}/lexer_tables.inc)
set(quarn_lexer_lists ${CMAKE_CURRENT_BINARY_DIR}/lexer_table_lists.inc)
set(quarn_lexer_conditions ${CMAKE_CURRENT_BINARY_DIR}/lexer_conditions.h)
add_custom_command(
  OUTPUT ${quarn_lexer_tables} ${quarn_lexer_lists} ${quarn_lexer_conditions}
  COMMAND lexgen --lists ${quarn_lexer_lists} --conditions ${quarn_lexer_conditions}
          ${CMAKE_CURRENT_SOURCE_DIR}/lexer.rules ${quarn_lexer_tables}
  DEPENDS lexgen ${CMAKE_CURRENT_SOURCE_DIR}/lexer.rules
  COMMENT "Building the scanner automaton from lexer.rules"
  VERBATIM)
add_custom_target(lexer_tables DEPENDS ${quarn_lexer_tables} ${quarn_lexer_lists} ${quarn_lexer_conditions})
target_sources(compiler PRIVATE ${quarn_lexer_tables} ${quarn_lexer_conditions})
add_dependencies(compiler lexer_tables)
