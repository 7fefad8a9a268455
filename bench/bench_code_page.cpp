// The ANSI code page conversions of the list and add paths, per code page,
// on column-sized texts (a process path of about 60 bytes, a few of them
// outside ASCII), against a widening copy of the same bytes measured in the
// same run: what a conversion costs beyond touching every character once.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/platform.h"

namespace {

// 1,000 texts such as a list reads: paths, mostly ASCII.
std::vector<std::string> Texts(const std::string& codePage) {
    const std::string accent = codePage == "CP936" ? "\xd6\xd0\xce\xc4" : codePage == "UTF-8" ? "\xc3\xa9" : "\xe9";
    std::vector<std::string> texts;
    for (int i = 0; i < 1000; ++i) {
        std::string path = "C:\\Program Files\\Siemens\\Automation\\Portal V17\\Bin\\tool" + std::to_string(i);
        if (i % 4 == 0) path += accent;
        texts.push_back(path + ".exe");
    }
    return texts;
}

void Select(benchmark::State& state, const std::string& codePage) {
    if (!platform::SetAnsiCodePage(codePage)) state.SkipWithError(("unknown code page " + codePage).c_str());
}

void ToWide(benchmark::State& state, const std::string& codePage) {
    Select(state, codePage);
    const std::vector<std::string> texts = Texts(codePage);
    for (auto _ : state)
        for (const std::string& text : texts) benchmark::DoNotOptimize(platform::AnsiToWide(text.data(), text.size()));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}

void ToNarrow(benchmark::State& state, const std::string& codePage) {
    Select(state, codePage);
    std::vector<std::wstring> texts;
    for (const std::string& text : Texts(codePage)) texts.push_back(platform::AnsiToWide(text.data(), text.size()));
    for (auto _ : state)
        for (const std::wstring& text : texts) benchmark::DoNotOptimize(platform::WideToAnsi(text.data(), text.size()));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}

// The baseline: each byte widened to a wchar_t, no code page involved.
void WideningCopy(benchmark::State& state) {
    const std::vector<std::string> texts = Texts("CP1252");
    for (auto _ : state)
        for (const std::string& text : texts) benchmark::DoNotOptimize(std::wstring(text.begin(), text.end()));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}

}  // namespace

BENCHMARK(WideningCopy);
BENCHMARK_CAPTURE(ToWide, UTF-8, std::string("UTF-8"));
BENCHMARK_CAPTURE(ToWide, CP1252, std::string("CP1252"));
BENCHMARK_CAPTURE(ToWide, CP936, std::string("CP936"));
BENCHMARK_CAPTURE(ToNarrow, UTF-8, std::string("UTF-8"));
BENCHMARK_CAPTURE(ToNarrow, CP1252, std::string("CP1252"));
BENCHMARK_CAPTURE(ToNarrow, CP936, std::string("CP936"));
BENCHMARK_MAIN();
