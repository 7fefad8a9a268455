// AddXList of N new items for the script table (file entries: two texts, three
// integers) and the network access table (four texts, seven integers), each
// against its floor: one prepared INSERT of the same values, bound, in one
// transaction on a fresh encrypted store. Only the transaction is timed;
// opening the store (key derivation) and building the input are not.
// BENCH_MILLION=1 adds N = 1,000,000.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench_support.h"
#include "merovin/merovin_tables.h"

namespace {

// Built at the first call and shared by the schema probe and both benchmarks until the process
// ends.
bench::ScratchDir& Scratch() {
    static bench::ScratchDir dir;
    return dir;
}

// Matches the key exactly and ends the run through Die when nothing fits. The result refers to the
// entry in kMerovinTables itself, so Input can keep its address.
const MerovinTable& TableOf(const std::string& key) {
    for (const MerovinTable& table : kMerovinTables)
        if (key == table.key) return table;
    bench::Die("no table " + key);
}

struct Column {
    std::string name;
    // Chooses the generator and the form of a value in both benchmarks: TextValue as a quoted or
    // text-bound value when true, IntValue as an integer otherwise.
    bool text;
};

// The table's columns after id, as the library's schema declares them.
std::vector<Column> ColumnsOf(const MerovinTable& table) {
    // Opening a Study on the new file creates the schema; its own scope closes it before the
    // direct connection opens the same file.
    const std::string path = Scratch().NewFile("schema");
    { bench::Study schema(path); }
    bench::Database db(path);
    std::vector<Column> columns;
    sqlite3_stmt* info = db.Prepare(("pragma table_info(" + std::string(table.sqlTable) + ")").c_str());
    while (sqlite3_step(info) == SQLITE_ROW) {
        // SQLite's text pointers last only until the next step, so name and type are copied into
        // strings.
        const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(info, 1));
        const std::string type = reinterpret_cast<const char*>(sqlite3_column_text(info, 2));
        // The document writes id itself, as 0, and the INSERT leaves it out so that the database
        // assigns it.
        if (name == "id") continue;
        columns.push_back({name, type.find("TEXT") != std::string::npos || type.find("CHAR") != std::string::npos});
    }
    sqlite3_finalize(info);
    bench::RemoveStoreFile(path);
    return columns;
}

// A text of about the length the column holds in a study, distinct per row.
std::string TextValue(size_t row, size_t column) {
    static const char* const kStems[] = {"C:\\Program Files\\Common Files\\Vendor\\", "D:\\Tools\\build\\",
                                         "\\\\server\\share\\bin\\", "C:\\Windows\\System32\\drivers\\"};
    // Row 5, column 1 takes stem (5 + 1) % 4 = 2 and gives \\server\share\bin\item5_1.exe; the row
    // number in the name keeps rows distinct although the stems repeat.
    return kStems[(row + column) % 4] + std::string("item") + std::to_string(row) + "_" + std::to_string(column) +
           ".exe";
}
// Stays within 0 to 65535 and wraps: row 2115, column 0 gives 65565 % 65536 = 29. Integers
// therefore recur in large inputs, and only the texts tell all rows apart.
int64_t IntValue(size_t row, size_t column) { return static_cast<int64_t>(row * 31 + column) % 65536; }

struct Input {
    const MerovinTable* table;
    std::vector<Column> columns;
    size_t n;
    std::string document;
};

const Input& InputOf(const std::string& key, size_t n) {
    // Built once per table and size. Map entries do not move when others are added, so references
    // handed out earlier stay valid.
    static std::map<std::pair<std::string, size_t>, Input> inputs;
    auto found = inputs.find({key, n});
    if (found != inputs.end()) return found->second;
    Input input{&TableOf(key), ColumnsOf(TableOf(key)), n, ""};
    std::string& d = input.document;
    d = std::string("{\"") + input.table->rootKey + "\":[";
    for (size_t row = 0; row < n; ++row) {
        d += row ? ",{\"id\":0" : "{\"id\":0";
        for (size_t c = 0; c < input.columns.size(); ++c) {
            d += ",\"" + input.columns[c].name + "\":";
            if (!input.columns[c].text) {
                d += std::to_string(IntValue(row, c));
                continue;
            }
            d += '"';
            for (char ch : TextValue(row, c)) {
                // Backslash is the only character TextValue produces that JSON must escape; the
                // parsed text then equals the one AddInsert binds.
                if (ch == '\\') d += '\\';
                d += ch;
            }
            d += '"';
        }
        d += '}';
    }
    d += "]}\n";
    return inputs.emplace(std::make_pair(key, n), std::move(input)).first->second;
}

void AddLibrary(benchmark::State& state, const std::string& key) {
    const Input& input = InputOf(key, static_cast<size_t>(state.range(0)));
    bench::SettleHeap();
    for (auto _ : state) {
        // A new file for each iteration keeps every row new; a reused store would already hold
        // them.
        const std::string path = Scratch().NewFile("add");
        {
            bench::Study study(path);
            const double start = bench::Now();
            study->BeginTransaction();
            // The built-in ->* needs a plain pointer, so operator-> is called by name to get one,
            // and the table's addList member pointer is applied to it.
            const int result = (study.operator->()->*input.table->addList)(input.document.c_str(), 0);
            const int committed = study->CommitTransaction();
            state.SetIterationTime(bench::Now() - start);
            if (result != STUDY_OK || committed != 1) state.SkipWithError("AddXList failed");
        }
        bench::RemoveStoreFile(path);
    }
    bench::CountItems(state, input.n);
}

// The floor: the same values bound to one prepared INSERT.
void AddInsert(benchmark::State& state, const std::string& key) {
    const Input& input = InputOf(key, static_cast<size_t>(state.range(0)));
    std::string sql = "insert into " + std::string(input.table->sqlTable) + "(", marks;
    for (const Column& c : input.columns) {
        // marks is still empty only at the first column, so it also decides the commas: columns a
        // and b give "(a,b) values (?,?)".
        sql += (marks.empty() ? "" : ",") + c.name;
        marks += marks.empty() ? "?" : ",?";
    }
    sql += ") values (" + marks + ")";
    bench::SettleHeap();
    for (auto _ : state) {
        const std::string path = Scratch().NewFile("add");
        { bench::Study schema(path); }
        {
            bench::Database db(path);
            std::string text;
            const double start = bench::Now();
            db.Exec("begin;");
            sqlite3_stmt* insert = db.Prepare(sql.c_str());
            bool ok = true;
            for (size_t row = 0; row < input.n; ++row) {
                for (size_t c = 0; c < input.columns.size(); ++c) {
                    // SQLite numbers parameters from 1, the columns here count from 0.
                    const int slot = static_cast<int>(c) + 1;
                    if (input.columns[c].text) {
                        text = TextValue(row, c);
                        // text is overwritten by the row's next text column before the step runs,
                        // so SQLite must take its own copy.
                        sqlite3_bind_text(insert, slot, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
                    } else {
                        sqlite3_bind_int64(insert, slot, IntValue(row, c));
                    }
                }
                // The step stands before ok in the condition, so a failed row is remembered
                // without skipping the rows after it.
                ok = sqlite3_step(insert) == SQLITE_DONE && ok;
                // A stepped statement must be reset before values can be bound to it again.
                sqlite3_reset(insert);
            }
            sqlite3_finalize(insert);
            db.Exec("commit;");
            state.SetIterationTime(bench::Now() - start);
            if (!ok) state.SkipWithError("prepared insert failed");
        }
        bench::RemoveStoreFile(path);
    }
    bench::CountItems(state, input.n);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::pair<int64_t, int>> sizes = {{10000, 5}, {100000, 3}};
    if (bench::MillionRows()) sizes.push_back({1000000, 1});
    std::vector<bench::Ratio> ratios;
    for (const char* key : {"Script", "NetAccessProcess"}) {
        for (auto [n, iterations] : sizes) {
            const std::string lib = std::string("add_") + key, floor = std::string("insert_") + key;
            const std::string k = key;
            // Both benchmarks of a table and size are registered next to each other, each keeping
            // its own copy of k, which ends with this pass of the loop.
            for (const auto& [name, fn] : {std::make_pair(lib, &AddLibrary), std::make_pair(floor, &AddInsert)})
                bench::WithMin(benchmark::RegisterBenchmark(name.c_str(), fn, k))
                    ->Arg(n)
                    ->UseManualTime()
                    ->Iterations(iterations)
                    ->Unit(benchmark::kMillisecond);
            // Google Benchmark appends the argument to the registered name, as in
            // add_Script/10000, so the ratio has to name its two sides that way.
            const std::string arg = "/" + std::to_string(n);
            ratios.push_back({k + " " + bench::SizeLabel(n) + " new vs INSERT", lib + arg, floor + arg, 1.3});
        }
    }
    return bench::RunWithRatios(argc, argv, ratios);
}
