// Writes the reference summaries of every case, rendered through the built
// plug-in, as the fixture header GoldenData.h. Run by hand when the sound is
// meant to change: golden_record path/to/GoldenData.h
#include "GoldenCases.h"
#include "TestHost.h"

#include <cstdio>

int main(int argc, char** argv) {
    using namespace tesvaro;
    if (argc != 2) {
        std::fprintf(stderr, "usage: golden_record output.h\n");
        return 2;
    }
    std::FILE* f = std::fopen(argv[1], "w");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    const auto cases = golden::cases();
    // Only the first pattern, 512-frame float blocks written to separate buffers, is recorded; the
    // test holds the other patterns to the same numbers.
    const golden::Pattern pattern = golden::patterns().front();
    std::fprintf(f, "// Reference summaries of the golden cases, written by golden_record.\n"
                    "// clang-format off\n#pragma once\n\n#include \"GoldenCases.h\"\n\n"
                    "namespace tesvaro::golden {\n\n");
    std::vector<golden::Summary> summaries;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // A new host for each case keeps the state of one render out of the next.
        test::TestHost host;
        if (!host.effect()) {
            std::fprintf(stderr, "%s\n", host.error().c_str());
            return 1;
        }
        const golden::Summary s =
            golden::summarise(golden::render(host.effect(), cases[i], pattern));
        std::fprintf(f, "inline const float kValues%zu[] = {", i);
        // Nine significant digits are enough to bring back a float exactly. Eight values go on a
        // line: the separator before value 8 is a comma and a line break, before value 9 a comma
        // and a space.
        for (std::size_t k = 0; k < s.values.size(); ++k)
            std::fprintf(f, "%s%.9g", k == 0 ? "\n    " : (k % 8 == 0 ? ",\n    " : ", "),
                         static_cast<double>(s.values[k]));
        std::fprintf(f, "\n};\n\n");
        summaries.push_back(s);
    }
    // Written after the arrays because its rows refer to them by name. Row i belongs to case i,
    // the position the test looks it up by.
    std::fprintf(f, "inline const StoredSummary kStored[] = {\n");
    for (std::size_t i = 0; i < cases.size(); ++i)
        std::fprintf(f, "    {\"%s\", %.9gf, kValues%zu, %zu},\n", cases[i].name,
                     static_cast<double>(summaries[i].peak), i, summaries[i].values.size());
    std::fprintf(f, "};\n\n} // namespace tesvaro::golden\n// clang-format on\n");
    std::fclose(f);
    return 0;
}
