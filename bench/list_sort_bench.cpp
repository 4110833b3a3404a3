// Case-insensitive sort of 100,000 mixed-case UTF-8 names: VLIBCSzListSort
// against a sort whose comparator converts and upper-cases both texts on every
// comparison. Prints "RATIO list-sort-nocase <naive time / list sort time>".
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <vlibc/list.h>
#include <vlibc/string.h>

#include "iteration_seconds.h"

namespace {

// Sorts equal copies of one generated name set in two ways and compares the time per iteration.
// Names() builds the set once, and BuildList turns it into a fresh unsorted list for each sort.
// main first has CheckSameOrder confirm that both sorts agree, so a ratio is printed only for
// matching results, then runs the benchmarks and looks up their times by name.
constexpr int kNames = 100000;
// These names are also the lookup keys in main. The collector cuts names at the first '/', so
// "ListSortNoCase/iterations:5" is found as "ListSortNoCase"; a name with its own '/' would not be
// found.
const char *const kNaive = "NaiveComparatorSort";
const char *const kList = "ListSortNoCase";

std::vector<std::string> MakeNames() {
    // Some literals are split because a hex escape swallows every hex digit after it: joined to
    // "en", \x9F would be read as \x9Fe.
    static const char *const parts[] = {
        "ka",
        "Ri",
        "MO",
        "t\xC3\xA4",
        "\xC3\x9F"
        "en",
        "\xC3\x96lu",
        "\xC3\xA9t\xC3\xA9",
        "\xC3\x87"
        "a",
        "n\xC3\xB8",
        "\xCE\xA8i",
        "\xD0\xB4\xD0\xBE\xD0\xBC",
        "Stra",
        "photo",
        "IMG_",
        "Backup",
        "sm\xC3\xB6rg",
        "\xC4\xB0st",
        "ZU",
        "qi",
        "\xE6\x96\x87",
    };
    static const char *const suffixes[] = {"", ".txt", ".JPG", ".tar.gz", " (copy)", "_v2"};
    // The fixed seed gives the same names on every run, so results stay comparable.
    std::mt19937 rng(2024);
    std::vector<std::string> names;
    names.reserve(kNames);
    for (int i = 0; i < kNames; ++i) {
        std::string name;
        // Gives two to five pieces per name. Nothing removes repeats, so the sorts may meet equal
        // names.
        const int n = 2 + static_cast<int>(rng() % 4);
        for (int k = 0; k < n; ++k)
            name += parts[rng() % std::size(parts)];
        if (rng() % 3 == 0)
            name += std::to_string(rng() % 10000);
        name += suffixes[rng() % std::size(suffixes)];
        names.push_back(std::move(name));
    }
    return names;
}

const std::vector<std::string> &Names() {
    static const std::vector<std::string> names = MakeNames();
    return names;
}

// The caller owns the list and frees it with VLIBCSzListFree. Each push gets the address of the
// pointer, so the value to return is the one left after the last push.
SZ_LIST *BuildList() {
    SZ_LIST *list = VLIBCSzListAlloc(4 << 20);
    for (const std::string &name : Names()) {
        if (VLIBCSzListPush(&list, name.c_str()) < 0)
            std::abort();
    }
    return list;
}

// qsort passes pointers to the array's elements, which are char * themselves, hence the one
// dereference before comparing.
int NaiveCompare(const void *a, const void *b) {
    return VLIBCUnicodeUtf8StrCaseCmp(*static_cast<char *const *>(a),
                                      *static_cast<char *const *>(b));
}

// The sort as a plain comparator sort does it: quicksort over the item array.
void NaiveSort(SZ_LIST *list) {
    std::qsort(list->item, static_cast<size_t>(list->nItem), sizeof(char *), NaiveCompare);
}

// Building and freeing happen with the clock paused. The list is rebuilt each time because a
// second sort of the same list would meet sorted input.
void ListSortNoCase(benchmark::State &state) {
    for (auto _ : state) {
        state.PauseTiming();
        SZ_LIST *list = BuildList();
        state.ResumeTiming();
        if (VLIBCSzListSort(list, SZ_LIST_SORTED_NOCASE) != 0)
            std::abort();
        state.PauseTiming();
        VLIBCSzListFree(list);
        state.ResumeTiming();
    }
}

void NaiveComparatorSort(benchmark::State &state) {
    for (auto _ : state) {
        state.PauseTiming();
        SZ_LIST *list = BuildList();
        state.ResumeTiming();
        NaiveSort(list);
        state.PauseTiming();
        VLIBCSzListFree(list);
        state.ResumeTiming();
    }
}

// The counts may differ between the two because the ratio uses time per iteration, not totals.
BENCHMARK(ListSortNoCase)->Name(kList)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(NaiveComparatorSort)->Name(kNaive)->Unit(benchmark::kMillisecond)->Iterations(2);

// Both sorts give the same order (case-equal names may stand in another order).
void CheckSameOrder() {
    SZ_LIST *fast = BuildList();
    SZ_LIST *naive = BuildList();
    if (VLIBCSzListSort(fast, SZ_LIST_SORTED_NOCASE) != 0)
        std::abort();
    NaiveSort(naive);
    for (int i = 0; i < fast->nItem; ++i) {
        if (VLIBCUnicodeUtf8StrCaseCmp(fast->item[i], naive->item[i]) != 0) {
            std::fprintf(stderr, "orders differ at %d: %s / %s\n", i, fast->item[i],
                         naive->item[i]);
            std::abort();
        }
    }
    VLIBCSzListFree(fast);
    VLIBCSzListFree(naive);
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    CheckSameOrder();
    const bench::IterationSeconds seconds = bench::RunForIterationSeconds();
    auto naive = seconds.find(kNaive);
    auto list = seconds.find(kList);
    // A filter on the command line can leave either benchmark out; the ratio line is then omitted.
    if (naive != seconds.end() && list != seconds.end() && list->second > 0) {
        std::printf("naive comparator sort: %.1f ms, VLIBCSzListSort: %.1f ms\n",
                    naive->second * 1e3, list->second * 1e3);
        // The naive time is on top, so 300 ms against 100 ms prints 3.00 and a higher figure
        // favours VLIBCSzListSort.
        std::printf("RATIO list-sort-nocase %.2f\n", naive->second / list->second);
    }
    return 0;
}
