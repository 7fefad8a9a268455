// The whitelist kind's converters on an N-item list document against
// JsonCpp alone: ConvJsonToListObject against the parse it starts with
// (Json::Reader, default features, comments collected, reading the text in
// place), and ConvListObjectToJson against Json::FastWriter writing a tree
// built beforehand. Each benchmark starts from a trimmed heap, so that what
// an earlier one left behind weighs on none.
#include <list>
#include <map>

#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include "bench_support.h"
#include "kinds/converters.h"
#include "kinds/white_process.h"

namespace {

struct Input {
    std::string document;
    std::list<StudyWhiteProcess> records;
    Json::Value tree;
};

const Input& InputOf(size_t n) {
    static std::map<size_t, Input> inputs;
    auto found = inputs.find(n);
    if (found != inputs.end()) return found->second;
    Input input;
    const std::vector<bench::Item> items = bench::MakeItems(n);
    input.document = bench::ListDocument(items);
    int id = 0;
    for (const bench::Item& item : items) input.records.push_back({++id, item.processname, item.size, item.md5});
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    Json::Reader reader;
#pragma GCC diagnostic pop
    if (!reader.parse(input.document, input.tree, true)) bench::Die("the list document does not parse");
    return inputs.emplace(n, std::move(input)).first->second;
}

// Each operation of a pair: false on failure.
bool Convert(const Input& input) {
    std::list<StudyWhiteProcess> records;
    if (!ConvJsonToListObject(input.document, records)) return false;
    benchmark::DoNotOptimize(records.back().size);
    return true;
}

bool Parse(const Input& input) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    Json::Reader reader;
#pragma GCC diagnostic pop
    Json::Value root;
    const char* text = input.document.data();
    if (!reader.parse(text, text + input.document.size(), root, true)) return false;
    benchmark::DoNotOptimize(root.size());
    return true;
}

bool Write(const Input& input) {
    std::string text;
    if (!ConvListObjectToJson(input.records, text)) return false;
    benchmark::DoNotOptimize(text.data());
    return true;
}

bool WriteWithJsonCpp(const Input& input) {
    std::string text = Json::FastWriter().write(input.tree);
    benchmark::DoNotOptimize(text.data());
    return true;
}

using Operation = bool (*)(const Input&);

// Every iteration runs both operations of a pair and times one of them: the
// other runs just before, so that both meet the same heap and the same load,
// and the pair's ratio does not drift with what ran earlier in the program.
void Paired(benchmark::State& state, Operation timed, Operation other) {
    const Input& input = InputOf(static_cast<size_t>(state.range(0)));
    bench::SettleHeap();
    for (auto _ : state) {
        if (!other(input)) {
            state.SkipWithError("the other operation of the pair failed");
            break;
        }
        const double start = bench::Now();
        const bool ok = timed(input);
        state.SetIterationTime(bench::Now() - start);
        if (!ok) {
            state.SkipWithError("the timed operation failed");
            break;
        }
    }
    bench::CountItems(state, input.records.size());
}

void Register(const char* name, Operation timed, Operation other, int64_t n) {
    // The untimed partner makes a repetition take several times its timed part.
    bench::WithMin(benchmark::RegisterBenchmark(name, Paired, timed, other))
        ->Arg(n)
        ->UseManualTime()
        ->MinTime(0.2)
        ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
    for (int64_t n : {10000, 100000}) {
        Register("conv_to_records", Convert, Parse, n);
        Register("jsoncpp_parse", Parse, Convert, n);
        Register("conv_to_json", Write, WriteWithJsonCpp, n);
        Register("jsoncpp_write", WriteWithJsonCpp, Write, n);
    }
    return bench::RunWithRatios(
        argc, argv,
        {
            {"ConvJsonToListObject 10k vs parse", "conv_to_records/10000", "jsoncpp_parse/10000", 0},
            {"ConvJsonToListObject 100k vs parse", "conv_to_records/100000", "jsoncpp_parse/100000", 1.2},
            {"ConvListObjectToJson 10k vs write", "conv_to_json/10000", "jsoncpp_write/10000", 0},
            {"ConvListObjectToJson 100k vs write", "conv_to_json/100000", "jsoncpp_write/100000", 1.2},
        });
}
