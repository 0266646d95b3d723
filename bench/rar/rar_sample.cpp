// Writes the benchmark's sample data to standard output, so that archives for the
// whole-process comparison hold the same bytes as those decoded in-process.
//   rar_sample text|audio <bytes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/rarwrite/samples.h"

int main(int argc, char** argv)
{
    if (argc != 3 || (std::strcmp(argv[1], "text") != 0 && std::strcmp(argv[1], "audio") != 0)) {
        std::fprintf(stderr, "usage: rar_sample text|audio <bytes>\n");
        return 2;
    }
    size_t size = std::strtoull(argv[2], nullptr, 10);
    std::vector<uint8_t> data = argv[1][0] == 't' ? sample_text(size) : sample_audio(size, 2);
    return std::fwrite(data.data(), 1, data.size(), stdout) == data.size() ? 0 : 1;
}
