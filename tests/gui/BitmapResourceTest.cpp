// The editor's art is stored compressed and inflated on first use: what the
// editor reads must be each committed file byte for byte, and a damaged
// stream must never reach the bitmap parser.
#include "gui/BitmapResources.h"
#include "gui/CBitmap.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<unsigned char> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<unsigned char> gzip(const std::vector<unsigned char>& data) {
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::vector<unsigned char> out(deflateBound(&stream, uLong(data.size())) + 32);
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = uInt(data.size());
    stream.next_out = out.data();
    stream.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

TEST(BitmapResource, EveryCommittedFileComesBackExactlyAndIsDecodedOnce) {
    int files = 0;
    std::vector<unsigned char> stored;
    for (const auto& entry : std::filesystem::directory_iterator(TESVARO_BITMAP_DIR_PATH)) {
        if (entry.path().extension() != ".bmp")
            continue;
        ++files;
        const int id = std::atoi(entry.path().filename().string().c_str());
        ASSERT_TRUE(gui::loadBitmapFile(id, stored)) << entry.path();
        EXPECT_EQ(stored, readFile(entry.path())) << entry.path();

        // Bitmaps of one resource share its pixels: parsed once, not per editor.
        auto* first = new gui::CBitmap(id);
        auto* again = new gui::CBitmap(id);
        ASSERT_TRUE(first->isLoaded()) << entry.path();
        EXPECT_EQ(first->getPixels(), again->getPixels());
        first->forget();
        auto* later = new gui::CBitmap(id);
        EXPECT_EQ(later->getPixels(), again->getPixels());
        again->forget();
        later->forget();
    }
    EXPECT_GT(files, 0);
    for (int missing : {1029, -1, 0}) {
        EXPECT_FALSE(gui::loadBitmapFile(missing, stored));
        EXPECT_TRUE(stored.empty());
        auto* bitmap = new gui::CBitmap(missing);
        EXPECT_FALSE(bitmap->isLoaded());
        bitmap->forget();
    }
}

TEST(BitmapResource, StoredArtIsMuchSmallerThanTheFiles) {
    std::size_t files = 0;
    std::size_t stored = 0;
    for (const auto& entry : std::filesystem::directory_iterator(TESVARO_BITMAP_DIR_PATH)) {
        if (entry.path().extension() != ".bmp")
            continue;
        files += std::filesystem::file_size(entry.path());
        stored +=
            gui::findCompressedBitmap(std::atoi(entry.path().filename().string().c_str())).size;
    }
    // 14 MB of files must fit, with the code, in plug-in binaries of 3 MB.
    EXPECT_LT(stored, std::size_t(2) << 20) << files << " bytes stored as " << stored;
}

struct Damage {
    const char* name;
    void (*apply)(std::vector<unsigned char>&);
};

class DamagedStream : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedStream, IsRefusedWithNothingDecoded) {
    std::vector<unsigned char> plain(5000);
    for (std::size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<unsigned char>((i * 7) ^ (i >> 5));
    std::vector<unsigned char> stream = gzip(plain);
    std::vector<unsigned char> out;
    ASSERT_TRUE(gui::inflateGzip(stream.data(), stream.size(), out, 1 << 20));
    ASSERT_EQ(out, plain);

    GetParam().apply(stream);
    out.assign(3, 1);
    EXPECT_FALSE(gui::inflateGzip(stream.data(), stream.size(), out, 1 << 20));
    EXPECT_TRUE(out.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Streams, DamagedStream,
    ::testing::Values(
        Damage{"Truncated", [](std::vector<unsigned char>& s) { s.resize(s.size() / 2); }},
        Damage{"NoTrailer", [](std::vector<unsigned char>& s) { s.erase(s.end() - 8, s.end()); }},
        Damage{"BodyByteFlipped", [](std::vector<unsigned char>& s) { s[s.size() / 2] ^= 0x10; }},
        Damage{"ChecksumWrong", [](std::vector<unsigned char>& s) { s[s.size() - 8] ^= 1; }},
        Damage{"LengthWrong", [](std::vector<unsigned char>& s) { s[s.size() - 4] ^= 1; }},
        Damage{"LengthTooLarge", [](std::vector<unsigned char>& s) { s[s.size() - 1] = 0x7f; }},
        Damage{"BytesAfterTheStream", [](std::vector<unsigned char>& s) { s.push_back(0); }},
        Damage{"NotGzip", [](std::vector<unsigned char>& s) { s[0] = 'B'; }},
        Damage{"Empty", [](std::vector<unsigned char>& s) { s.clear(); }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
