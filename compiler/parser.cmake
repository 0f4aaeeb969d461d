# Parse tables: tools/lalrgen turns grammar.y into include files of the build
# tree: the tables the engine reads, the switch that runs each production's
# action and the token numbers (parser_tokens.h, which tokens.h includes);
# besides, a state report and the lists the tables are derived from, for the
# tests (parser_table_lists.inc). A grammar error or a conflict the grammar
# does not declare makes lalrgen fail, and with it the build.
set(quarn_parser_tables ${CMAKE_CURRENT_BINARY_DIR}/parser_tables.inc)
set(quarn_parser_actions ${CMAKE_CURRENT_BINARY_DIR}/parser_actions.inc)
set(quarn_parser_tokens ${CMAKE_CURRENT_BINARY_DIR}/parser_tokens.h)
set(quarn_parser_lists ${CMAKE_CURRENT_BINARY_DIR}/parser_table_lists.inc)
set(quarn_parser_report ${CMAKE_CURRENT_BINARY_DIR}/parser_states.txt)

add_custom_command(
  OUTPUT ${quarn_parser_tables} ${quarn_parser_actions} ${quarn_parser_tokens} ${quarn_parser_lists}
  COMMAND lalrgen --report ${quarn_parser_report} --lists ${quarn_parser_lists} --tokens ${quarn_parser_tokens}
          ${CMAKE_CURRENT_SOURCE_DIR}/grammar.y ${quarn_parser_tables} ${quarn_parser_actions}
  DEPENDS lalrgen ${CMAKE_CURRENT_SOURCE_DIR}/grammar.y
  BYPRODUCTS ${quarn_parser_report}
  COMMENT "Generating the LALR(1) parse tables from grammar.y"
  VERBATIM)
add_custom_target(parser_tables DEPENDS ${quarn_parser_tables} ${quarn_parser_actions} ${quarn_parser_tokens}
                                        ${quarn_parser_lists})
target_sources(compiler PRIVATE ${quarn_parser_tables} ${quarn_parser_actions} ${quarn_parser_tokens})
add_dependencies(compiler parser_tables)
