// Expression evaluation as the interpreter pays for it: every `$` parameter of every tag goes
// through EvaluateToString. Target: at least 3 million short evaluations per second on one core.
//
//   build/<release>/bench/bench_expression
#include <benchmark/benchmark.h>

#include <string>

#include "SCRIPT/CVelmoraVariables.h"

using namespace velmora;

namespace {

// A store like a running game's: a few hundred variables, one macro scope.
void Fill(CVelmoraVariables& vars) {
    vars.AddQuoteCharacter('\'');
    for (int i = 0; i < 300; ++i) vars.SetInt("f.flag" + std::to_string(i), i);
    vars.SetInt("a", 41);
    vars.SetInt("x", 5);
    vars.SetInt("y", 2);
    vars.SetString("c", "cd");
    vars.SetInt("i", 3);
    vars.SetString("list.3", "third");
    vars.PushScope();
    vars.TopScope()->SetString("p", "7");
}

void Evaluate(benchmark::State& state, const char* expression) {
    CVelmoraVariables vars;
    Fill(vars);
    const std::string text = expression;
    for (auto _ : state) benchmark::DoNotOptimize(vars.EvaluateToString(text));
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK_CAPTURE(Evaluate, increment, "a+1");
BENCHMARK_CAPTURE(Evaluate, condition, "x==5 && y<3");
BENCHMARK_CAPTURE(Evaluate, concatenation, "'ab'+c");
BENCHMARK_CAPTURE(Evaluate, name_only, "f.flag120");
BENCHMARK_CAPTURE(Evaluate, macro_parameter, "p*2");
BENCHMARK_CAPTURE(Evaluate, spliced_name, "list.(i)");
BENCHMARK_CAPTURE(Evaluate, arithmetic, "(a+1)*3-x/2");

BENCHMARK_MAIN();
