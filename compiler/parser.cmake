# Parse tables: tools/lalrgen turns grammar.y into two include files of the
# build tree (the tables, and the switch that runs each production's action)
# and a state report. A grammar error or a conflict the grammar does not
# declare makes lalrgen fail, and with it the build.
set(quarn_parser_tables ${CMAKE_CURRENT_BINARY_DIR}/parser_tables.inc)
set(quarn_parser_actions ${CMAKE_CURRENT_BINARY_DIR}/parser_actions.inc)
set(quarn_parser_report ${CMAKE_CURRENT_BINARY_DIR}/parser_states.txt)

add_custom_command(
  OUTPUT ${quarn_parser_tables} ${quarn_parser_actions}
  COMMAND lalrgen --report ${quarn_parser_report}
          ${CMAKE_CURRENT_SOURCE_DIR}/grammar.y ${quarn_parser_tables} ${quarn_parser_actions}
  DEPENDS lalrgen ${CMAKE_CURRENT_SOURCE_DIR}/grammar.y
  BYPRODUCTS ${quarn_parser_report}
  COMMENT "Generating the LALR(1) parse tables from grammar.y"
  VERBATIM)
add_custom_target(parser_tables DEPENDS ${quarn_parser_tables} ${quarn_parser_actions})
target_sources(compiler PRIVATE ${quarn_parser_tables} ${quarn_parser_actions})
add_dependencies(compiler parser_tables)
