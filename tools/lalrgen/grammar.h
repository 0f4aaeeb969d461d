#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quarn::lalrgen {

enum class Assoc : uint8_t { None, Left, Right, NonAssoc };

// Terminals come first (indices 0 .. TerminalCount-1, ordered by token
// number), then the nonterminals in the order of their first rule, the
// augmented start symbol last.
struct Symbol {
  std::string Name;  // as written in the grammar: IDENTIFIER, '+', stmt
  bool Terminal = false;
  int Token = -1;       // terminals: the token number the scanner delivers
  int Precedence = 0;   // 0: none; a higher level binds tighter
  Assoc Associativity = Assoc::None;
};

struct Production {
  int Lhs = 0;
  std::vector<int> Rhs;
  int Precedence = 0;  // of its last terminal, or of its %prec tag
  Assoc Associativity = Assoc::None;
  std::string Action;      // name of the routine run at the reduction; empty: none
  std::string ActionArgs;  // extra arguments passed after the value references
  int SourceLine = 0;      // line of the production in the grammar file
};

struct Grammar {
  std::vector<Symbol> Symbols;
  // Production 0 is the augmented rule $accept -> start $end; the grammar's
  // own productions are 1 .. Productions.size()-1 in file order.
  std::vector<Production> Productions;
  int TerminalCount = 0;
  int EndSymbol = 0;     // token 0
  int ErrorSymbol = 0;   // token 256
  int AcceptSymbol = 0;  // $accept
  int StartSymbol = 0;
  // Conflicts the grammar expects to be settled by the default rules
  // (shift wins; the lower production wins); -1 when not declared.
  int ExpectShiftReduce = -1;
  int ExpectReduceReduce = -1;

  bool IsTerminal(int symbol) const { return symbol < TerminalCount; }
  int NonterminalCount() const { return static_cast<int>(Symbols.size()) - TerminalCount; }
  // Number written to the tables for a nonterminal: -1 for the first.
  int NonterminalNumber(int symbol) const { return -(symbol - TerminalCount + 1); }
  // "lhs : rhs ..." for reports and comments.
  std::string ProductionText(int production) const;
};

// Reads a grammar in the lalrgen format. On failure returns false and sets
// [error] to "line N: what". The format, yacc-like, comments in /* */:
//
//   %token NAME NUMBER      a named terminal and its token number
//   %left / %right / %nonassoc SYMBOLS
//                           one precedence level per line, lowest first; a
//                           name that is no token is a level for %prec only
//   %start NAME             the start symbol (default: the first rule's)
//   %expect N, %expect-rr N the shift/reduce and reduce/reduce conflicts the
//                           default rules are expected to settle
//   %%
//   name : alternative | alternative ... ;
//
// An alternative is [@N] symbols [%prec SYMBOL] [{ Action } or
// { Action(arguments) }]. Productions are numbered from 1 in file order and
// @N must equal that number. Symbols are names, character literals such as
// '+' or '\n', and the predefined terminal error (token 256); the end of
// input is token 0.
bool ReadGrammar(const std::string& text, Grammar& grammar, std::string& error);

}  // namespace quarn::lalrgen
