// Replays fuzz inputs without libFuzzer, so that the suite runs every fuzz
// target's regression inputs with any compiler: links one target's
// LLVMFuzzerTestOneInput and feeds it each file named on the command line and
// each file in each directory named there, in name order. A target's check
// aborts on the input that breaks it; each input's name is printed first, so
// the log shows which one it was.
//
// Usage: fuzz_<target>_replay FILE-OR-DIRECTORY...
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

namespace fs = std::filesystem;

// The files an argument names: itself, or a directory's regular files sorted
// by name. False when it is neither.
bool CollectInputs(const fs::path &arg, std::vector<fs::path> *out) {
    std::error_code ec;
    if (fs::is_regular_file(arg, ec)) {
        out->push_back(arg);
        return true;
    }
    if (!fs::is_directory(arg, ec)) return false;
    std::vector<fs::path> files;
    for (const fs::directory_entry &entry : fs::directory_iterator(arg, ec))
        if (entry.is_regular_file(ec)) files.push_back(entry.path());
    if (ec) return false;
    std::sort(files.begin(), files.end());
    out->insert(out->end(), files.begin(), files.end());
    return true;
}

// The input in a buffer of exactly its size, as libFuzzer hands it over, so
// that a sanitizer build catches a read past its end.
bool ReadInput(const fs::path &file, std::vector<uint8_t> *data) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    data->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace

int main(int argc, char **argv) {
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        if (!CollectInputs(argv[i], &inputs)) {
            std::fprintf(stderr, "%s: neither a file nor a readable directory\n", argv[i]);
            return 2;
        }
    }
    // A replay of nothing would pass without checking anything.
    if (inputs.empty()) {
        std::fprintf(stderr, "usage: %s FILE-OR-DIRECTORY... (no inputs found)\n", argv[0]);
        return 2;
    }
    for (const fs::path &file : inputs) {
        std::vector<uint8_t> data;
        if (!ReadInput(file, &data)) {
            std::fprintf(stderr, "%s: cannot be read\n", file.string().c_str());
            return 2;
        }
        std::printf("%s (%zu bytes)\n", file.string().c_str(), data.size());
        std::fflush(stdout);
        static const uint8_t kNothing = 0;  // libFuzzer's pointer is never null
        LLVMFuzzerTestOneInput(data.empty() ? &kNothing : data.data(), data.size());
    }
    std::printf("ok: %zu inputs replayed\n", inputs.size());
    return 0;
}
