// Benchmarks of the relation container and its operators, one operation
// each. Every input is built (and put in order) before the timed loop; every
// timed operation leaves its result in order (insertion ends with Fit()),
// reads the first tuple line of the result and checks the result's size
// against the count worked out when the input was built.
//
//   BM_Betesz         insert N distinct tuples R(a int, b int, c string)
//                     into an empty Relacio through one shared layout
//                     (N = 1,000 .. 1,000,000)
//   BM_Union          R + S, N tuples each, half of them in both
//                     (N = 50,000 and 500,000)
//   BM_Difference     R - S, the same inputs as BM_Union
//   BM_Product        A(a int, b int) x B(c int, d int), N tuples each
//                     (N = 100 and 1,000)
//   BM_Leszukit       projection of N tuples of R onto b, which has 1,000
//                     values (N = 100,000 and 1,000,000)
//   BM_Kivalaszt      selection AND{GT,a,5000000,LT,b,100} over N tuples of
//                     R, both comparisons on 0-filled texts
//                     (N = 100,000 and 1,000,000)
//
// Run: cmake -S . -B build -DRELALG_BUILD_BENCHMARKS=ON
//      cmake --build build --target relalg_bench && build/relalg_bench

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "relacio.h"

namespace relalg {
namespace {

constexpr std::uint64_t kAValues = 10'000'000;
constexpr std::uint64_t kBValues = 1'000;
constexpr std::uint64_t kWords = 100'000;

// Tuples of R(a int, b int, c string) as texts, in stored order. Tuple i has
// a = (i * 7919 + 13) mod 10^7, so the first 10^7 tuples are distinct; b
// and c are spread by other multipliers.
struct Rows {
  std::vector<std::string> texts;  // three per tuple

  std::size_t Size() const { return texts.size() / 3; }

  std::uint64_t A(std::size_t i) const { return std::stoull(texts[3 * i]); }
  std::uint64_t B(std::size_t i) const { return std::stoull(texts[3 * i + 1]); }
};

Rows MakeRows(std::size_t first, std::size_t count) {
  Rows rows;
  rows.texts.reserve(3 * count);
  for (std::size_t i = first; i < first + count; ++i) {
    rows.texts.push_back(std::to_string((i * 7919 + 13) % kAValues));
    rows.texts.push_back(std::to_string((i * 2654435761u >> 7) % kBValues));
    std::string word = "w";
    word += std::to_string((i * 40503) % kWords);
    rows.texts.push_back(std::move(word));
  }
  return rows;
}

std::shared_ptr<const Schema> SchemaR() {
  return Schema::Make({"a", "b", "c"}, {"int", "int", "string"});
}

void InsertAll(const Rows& rows, const std::shared_ptr<const Schema>& schema,
               Relacio& relacio) {
  std::string_view values[3];
  for (std::size_t i = 0; i < rows.Size(); ++i) {
    for (std::size_t k = 0; k < 3; ++k) values[k] = rows.texts[3 * i + k];
    relacio.Betesz(schema, std::span<const std::string_view>(values));
  }
  relacio.Fit();
}

// A relation of the rows, already put in order.
Relacio Build(const Rows& rows) {
  Relacio relacio;
  InsertAll(rows, SchemaR(), relacio);
  return relacio;
}

// Reads the first tuple line and checks the size. Returns false (and stops the
// benchmark) on a wrong size.
bool Check(benchmark::State& state, const Relacio& result,
           std::size_t expected) {
  if (static_cast<std::size_t>(result.Elemszam()) != expected) {
    state.SkipWithError("result has the wrong number of tuples");
    return false;
  }
  if (expected > 0) benchmark::DoNotOptimize(result.TupleLine(0));
  return true;
}

void BM_Betesz(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const Rows rows = MakeRows(0, n);
  const std::shared_ptr<const Schema> schema = SchemaR();
  for (auto _ : state) {
    Relacio relacio;
    InsertAll(rows, schema, relacio);
    if (!Check(state, relacio, n)) break;
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Betesz)
    ->RangeMultiplier(10)
    ->Range(1'000, 1'000'000)
    ->Unit(benchmark::kMillisecond);

// R holds tuples [0, n) and S tuples [n / 2, n + n / 2).
struct SetInputs {
  Relacio r;
  Relacio s;
};

SetInputs MakeSetInputs(std::size_t n) {
  return {Build(MakeRows(0, n)), Build(MakeRows(n / 2, n))};
}

void BM_Union(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const SetInputs in = MakeSetInputs(n);
  for (auto _ : state) {
    const Relacio result = in.r + in.s;
    if (!Check(state, result, n + n / 2)) break;
  }
  state.SetItemsProcessed(state.iterations() * 2 * state.range(0));
}
BENCHMARK(BM_Union)->Arg(50'000)->Arg(500'000)->Unit(benchmark::kMillisecond);

void BM_Difference(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const SetInputs in = MakeSetInputs(n);
  for (auto _ : state) {
    const Relacio result = in.r - in.s;
    if (!Check(state, result, n / 2)) break;
  }
  state.SetItemsProcessed(state.iterations() * 2 * state.range(0));
}
BENCHMARK(BM_Difference)
    ->Arg(50'000)
    ->Arg(500'000)
    ->Unit(benchmark::kMillisecond);

// A relation of n tuples with two int attributes named `x` and `y`:
// x = i, y = (i * 37) mod 1000.
Relacio MakePairs(std::size_t n, std::string x, std::string y) {
  const std::shared_ptr<const Schema> schema =
      Schema::Make({std::move(x), std::move(y)}, {"int", "int"});
  Relacio relacio;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string first = std::to_string(i);
    const std::string second = std::to_string((i * 37) % 1000);
    const std::string_view values[2] = {first, second};
    relacio.Betesz(schema, std::span<const std::string_view>(values));
  }
  relacio.Fit();
  return relacio;
}

void BM_Product(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const Relacio a = MakePairs(n, "a", "b");
  const Relacio b = MakePairs(n, "c", "d");
  for (auto _ : state) {
    const Relacio result = a * b;
    if (!Check(state, result, n * n)) break;
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(0));
}
BENCHMARK(BM_Product)->Arg(100)->Arg(1'000)->Unit(benchmark::kMillisecond);

void BM_Leszukit(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const Rows rows = MakeRows(0, n);
  std::vector<bool> seen(kBValues);
  std::size_t expected = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!seen[rows.B(i)]) {
      seen[rows.B(i)] = true;
      ++expected;
    }
  }
  const Relacio r = Build(rows);
  for (auto _ : state) {
    const Relacio result = r.Leszukit("b");
    if (!Check(state, result, expected)) break;
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Leszukit)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);

void BM_Kivalaszt(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const Rows rows = MakeRows(0, n);
  // Values below 10^15 compare as 0-filled texts the way they compare as
  // numbers.
  std::size_t expected = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (rows.A(i) > 5'000'000 && rows.B(i) < 100) ++expected;
  }
  const Relacio r = Build(rows);
  for (auto _ : state) {
    const std::optional<Relacio> result =
        r.Kivalaszt("AND{GT,a,5000000,LT,b,100}");
    if (!result) {
      state.SkipWithError("the condition was refused");
      break;
    }
    if (!Check(state, *result, expected)) break;
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Kivalaszt)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace relalg
