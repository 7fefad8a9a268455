// The whitelist kind's converters on an N-item list document against
// JsonCpp alone: ConvJsonToListObject against the parse it starts with
// (Json::Reader, default features, comments collected), and
// ConvListObjectToJson against Json::FastWriter writing a tree built beforehand.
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

void ToRecords(benchmark::State& state) {
    const Input& input = InputOf(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        std::list<StudyWhiteProcess> records;
        if (!ConvJsonToListObject(input.document, records)) {
            state.SkipWithError("ConvJsonToListObject failed");
            break;
        }
        benchmark::DoNotOptimize(records.back().size);
    }
    bench::CountItems(state, input.records.size());
}

void ParseOnly(benchmark::State& state) {
    const Input& input = InputOf(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        Json::Reader reader;
#pragma GCC diagnostic pop
        Json::Value root;
        if (!reader.parse(input.document, root, true)) {
            state.SkipWithError("parse failed");
            break;
        }
        benchmark::DoNotOptimize(root.size());
    }
    bench::CountItems(state, input.records.size());
}

void ToJson(benchmark::State& state) {
    const Input& input = InputOf(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        std::string text;
        if (!ConvListObjectToJson(input.records, text)) {
            state.SkipWithError("ConvListObjectToJson failed");
            break;
        }
        benchmark::DoNotOptimize(text.data());
    }
    bench::CountItems(state, input.records.size());
}

void WriteOnly(benchmark::State& state) {
    const Input& input = InputOf(static_cast<size_t>(state.range(0)));
    Json::FastWriter writer;
    for (auto _ : state) {
        std::string text = writer.write(input.tree);
        benchmark::DoNotOptimize(text.data());
    }
    bench::CountItems(state, input.records.size());
}

void Register(const char* name, void (*fn)(benchmark::State&), int64_t n) {
    benchmark::RegisterBenchmark(name, fn)->Arg(n)->UseRealTime()->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
    for (int64_t n : {10000, 100000}) {
        Register("conv_to_records", ToRecords, n);
        Register("jsoncpp_parse", ParseOnly, n);
        Register("conv_to_json", ToJson, n);
        Register("jsoncpp_write", WriteOnly, n);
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
