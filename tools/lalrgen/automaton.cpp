/*
 * Builds the LR(0) automaton of a grammar, then the LALR(1) look-ahead terminals of its
 * reductions. BuildAutomaton grows states from kernels, lets Closure add the derived items, and
 * flattens the moves into the table Goto reads. ComputeLookAheads needs that finished table: it
 * numbers the nonterminal transitions and runs Digraph twice over one vector of sets, first along
 * reads, then along includes, which leaves the Follow sets. The lookback pairs carry these to the
 * reductions.
 */
#include "tools/lalrgen/automaton.h"

#include <algorithm>
#include <map>

namespace quarn::lalrgen {

namespace {

// Kernel plus every production of each nonterminal that stands after a dot.
std::vector<Item> Closure(const Grammar& grammar, const std::vector<std::vector<int>>& productions_of,
                          const std::vector<Item>& kernel) {
  std::vector<Item> items = kernel;
  std::vector<bool> added(grammar.Symbols.size(), false);
  // The vector grows while it is walked, so it is read by index; appended items get their turn
  // too.
  for (size_t i = 0; i < items.size(); ++i) {
    const Production& p = grammar.Productions[items[i].Production];
    if (items[i].Dot >= static_cast<int>(p.Rhs.size())) continue;
    int next = p.Rhs[items[i].Dot];
    // Each nonterminal is expanded once; without this a left-recursive rule would append its own
    // items for ever.
    if (grammar.IsTerminal(next) || added[next]) continue;
    added[next] = true;
    for (int q : productions_of[next]) items.push_back(Item{q, 0});
  }
  return items;
}

}  // namespace

Automaton BuildAutomaton(const Grammar& grammar) {
  Automaton a;
  a.SymbolCount = static_cast<int>(grammar.Symbols.size());
  std::vector<std::vector<int>> productions_of(grammar.Symbols.size());
  for (size_t p = 0; p < grammar.Productions.size(); ++p)
    productions_of[grammar.Productions[p].Lhs].push_back(static_cast<int>(p));

  std::map<std::vector<Item>, int> state_of_kernel;
  // A state is known by its kernel. Sorting makes the same items found in another order match the
  // same key.
  auto state_for = [&](std::vector<Item> kernel) {
    std::sort(kernel.begin(), kernel.end());
    // The key is a copy, so the kernel can still be moved into the state below. The number is the
    // size before the push, which is the new state's index.
    auto [it, fresh] = state_of_kernel.emplace(kernel, static_cast<int>(a.States.size()));
    if (fresh) {
      State s;
      s.Kernel = std::move(kernel);
      a.States.push_back(std::move(s));
    }
    return it->second;
  };
  state_for({Item{0, 0}});

  // The vector serves as the work queue: states made in this loop are processed by it, until no
  // new kernel turns up.
  for (size_t n = 0; n < a.States.size(); ++n) {
    std::vector<Item> items = Closure(grammar, productions_of, a.States[n].Kernel);
    std::vector<int> symbols;  // in the order the items name them
    std::map<int, std::vector<Item>> advanced;
    std::vector<int> reductions;
    bool accepts = false;
    for (const Item& item : items) {
      const Production& p = grammar.Productions[item.Production];
      // An empty production is complete at dot 0, so it is reduced in the very state whose closure
      // brought it in.
      if (item.Dot == static_cast<int>(p.Rhs.size())) {
        reductions.push_back(item.Production);
        continue;
      }
      int next = p.Rhs[item.Dot];
      if (next == grammar.EndSymbol) {
        accepts = true;
        continue;
      }
      auto& group = advanced[next];
      // An empty group means the symbol is new here. The list keeps the order of first mention,
      // which the map would lose and which sets the numbers of new states.
      if (group.empty()) symbols.push_back(next);
      group.push_back(Item{item.Production, item.Dot + 1});
    }
    std::vector<Transition> moves;
    for (int symbol : symbols) moves.push_back(Transition{symbol, state_for(advanced[symbol])});
    std::sort(reductions.begin(), reductions.end());
    State& s = a.States[n];  // state_for may have grown the vector
    s.Items = std::move(items);
    s.Moves = std::move(moves);
    s.Reductions = std::move(reductions);
    s.Accepts = accepts;
  }

  // Filled last, when the number of states is final. With 10 symbols, the move of state 2 on
  // symbol 3 is at index 23.
  a.Next.assign(a.States.size() * static_cast<size_t>(a.SymbolCount), -1);
  for (size_t n = 0; n < a.States.size(); ++n)
    for (const Transition& t : a.States[n].Moves) a.Next[n * a.SymbolCount + t.Symbol] = t.Target;
  return a;
}

namespace {

// Solves F(x) = F0(x) united with F(y) for every edge x -> y, merging each
// strongly connected component (DeRemer and Pennello's "digraph"); iterative
// so that deep relations cannot exhaust the native stack.
void Digraph(const std::vector<std::vector<int>>& edges, std::vector<TerminalSet>& f) {
  const int n = static_cast<int>(f.size());
  // Greater than any stack depth, so the min() with a finished node changes nothing. Depth 0 means
  // not visited.
  const int done = n + 1;
  std::vector<int> depth(n, 0);
  std::vector<int> stack;
  struct Frame {
    int Node;
    size_t Edge;
    int Depth;
  };
  std::vector<Frame> frames;
  for (int start = 0; start < n; ++start) {
    if (depth[start] != 0) continue;
    stack.push_back(start);
    depth[start] = static_cast<int>(stack.size());
    frames.push_back(Frame{start, 0, depth[start]});
    while (!frames.empty()) {
      Frame& frame = frames.back();
      int x = frame.Node;
      if (frame.Edge < edges[x].size()) {
        // The edge is counted before descending, so the frame resumes at the next one. The push
        // below may move the frames, hence the continue without touching this reference again.
        int y = edges[x][frame.Edge++];
        if (depth[y] == 0) {
          stack.push_back(y);
          depth[y] = static_cast<int>(stack.size());
          frames.push_back(Frame{y, 0, depth[y]});
          continue;
        }
        depth[x] = std::min(depth[x], depth[y]);
        f[x].Merge(f[y]);
        continue;
      }
      // An unchanged depth makes x the root of its component. For 0 -> 1 -> 0, node 1 drops to
      // depth 1 and stays stacked; node 0 keeps depth 1, then pops node 1 and gives it the united
      // set.
      if (depth[x] == frame.Depth) {
        for (;;) {
          int top = stack.back();
          stack.pop_back();
          depth[top] = done;
          if (top == x) break;
          f[top] = f[x];
        }
      }
      frames.pop_back();
      // Stands in for the return from a recursive call: the merge that was skipped when x was
      // pushed happens here.
      if (!frames.empty()) {
        int parent = frames.back().Node;
        depth[parent] = std::min(depth[parent], depth[x]);
        f[parent].Merge(f[x]);
      }
    }
  }
}

}  // namespace

LookAheadTable ComputeLookAheads(const Grammar& grammar, const Automaton& automaton) {
  const int terminal_count = grammar.TerminalCount;
  const size_t symbol_count = grammar.Symbols.size();

  std::vector<bool> nullable(symbol_count, false);
  for (bool changed = true; changed;) {
    changed = false;
    for (const Production& p : grammar.Productions) {
      if (nullable[p.Lhs]) continue;
      // True for an empty right side, which starts the process. Passes repeat because a rule may
      // depend on one listed later.
      if (std::all_of(p.Rhs.begin(), p.Rhs.end(), [&](int s) { return nullable[s]; })) {
        nullable[p.Lhs] = true;
        changed = true;
      }
    }
  }

  // Number the nonterminal transitions (p, A).
  struct NtMove {
    int From;
    int Symbol;
    int To;
  };
  std::vector<NtMove> moves;
  std::vector<int> move_index(automaton.States.size() * symbol_count, -1);
  for (size_t p = 0; p < automaton.States.size(); ++p)
    for (const Transition& t : automaton.States[p].Moves)
      if (!grammar.IsTerminal(t.Symbol)) {
        move_index[p * symbol_count + t.Symbol] = static_cast<int>(moves.size());
        moves.push_back(NtMove{static_cast<int>(p), t.Symbol, t.Target});
      }
  // Ask only for transitions that exist; others give -1, which is no index.
  auto index_of = [&](int state, int symbol) { return move_index[static_cast<size_t>(state) * symbol_count + symbol]; };

  // Direct reads and the reads relation.
  std::vector<TerminalSet> read(moves.size(), TerminalSet(terminal_count));
  std::vector<std::vector<int>> reads(moves.size());
  for (size_t m = 0; m < moves.size(); ++m) {
    const State& target = automaton.States[moves[m].To];
    for (const Transition& t : target.Moves) {
      if (grammar.IsTerminal(t.Symbol))
        read[m].Add(t.Symbol);
      else if (nullable[t.Symbol])
        reads[m].push_back(index_of(moves[m].To, t.Symbol));
    }
    // The automaton has no move on $end, so the loop above cannot find it.
    if (target.Accepts) read[m].Add(grammar.EndSymbol);
  }
  Digraph(reads, read);

  // includes: (p, A) includes (p', B) when B -> beta A gamma, gamma nullable
  // and p' reaches p over beta. lookback: the reduction of B -> omega in the
  // state that p' reaches over omega takes Follow(p', B).
  std::vector<std::vector<int>> includes(moves.size());
  std::vector<std::vector<std::pair<int, int>>> lookback(automaton.States.size());  // (production, move)
  for (size_t m = 0; m < moves.size(); ++m) {
    for (size_t pi = 0; pi < grammar.Productions.size(); ++pi) {
      const Production& p = grammar.Productions[pi];
      if (p.Lhs != moves[m].Symbol) continue;
      // Walks the production from the state where it begins. Closure put its items there, so each
      // Goto below finds a target.
      int state = moves[m].From;
      const int n = static_cast<int>(p.Rhs.size());
      for (int i = 0; i < n; ++i) {
        int x = p.Rhs[i];
        if (!grammar.IsTerminal(x)) {
          bool rest_nullable = true;
          for (int j = i + 1; j < n && rest_nullable; ++j) rest_nullable = nullable[p.Rhs[j]];
          if (rest_nullable) includes[index_of(state, x)].push_back(static_cast<int>(m));
        }
        // Must follow the includes step, which needs the state before x.
        state = automaton.Goto(state, x);
      }
      lookback[state].emplace_back(static_cast<int>(pi), static_cast<int>(m));
    }
  }
  Digraph(includes, read);

  LookAheadTable table(automaton.States.size());
  for (size_t s = 0; s < automaton.States.size(); ++s) {
    const State& state = automaton.States[s];
    table[s].assign(state.Reductions.size(), TerminalSet(terminal_count));
    // Several transitions can lead to one reduction; their Follow sets are united.
    for (const auto& [production, move] : lookback[s]) {
      auto k = std::find(state.Reductions.begin(), state.Reductions.end(), production);
      if (k != state.Reductions.end()) table[s][k - state.Reductions.begin()].Merge(read[move]);
    }
  }
  return table;
}

}  // namespace quarn::lalrgen
