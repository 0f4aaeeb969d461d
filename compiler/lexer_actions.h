#pragma once

// The actions of the lexical rules (compiler/lexer.rules), which the
// generated automaton (lexer_tables.inc) names. Whoever includes the tables
// declares them first.
namespace quarn::lexer_actions {
void IntNumber();
void FloatNumber();
void Word();
void OpenComment();
void CloseComment();
void OpenString();
void StringText();
void CloseString();
void Character();
}  // namespace quarn::lexer_actions
