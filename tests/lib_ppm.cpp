// The raw PPM reader: header layouts, hostile headers and short files.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <sys/resource.h>

#include "glm/glm.h"
#include "support/child.h"
#include "support/files.h"

namespace {

// Loads path in a child and describes the outcome on its standard output:
// "null W H" (W and H as they were left) or "W H: bytes", every byte in hex
// up to 12, else the first six, "...", and the last.
ChildResult describeLoad(const std::string& path, bool limitMemory = false)
{
    // The child keeps the address space limit set below to itself and gives the caller the
    // loader's two output streams separately.
    return runInChild([&] {
        if (limitMemory) {
            // 1 << 30 bytes is 1 GiB, for both the soft and the hard limit. RLIMIT_AS counts
            // reserved address space, so a larger request fails even if its pages would never be
            // touched.
            const rlimit limit = {size_t(1) << 30, size_t(1) << 30};
            setrlimit(RLIMIT_AS, &limit);
        }
        // No header in these tests holds -7, so "null -7 -7" shows that a failed load left both
        // variables unwritten.
        int width = -7, height = -7;
        unsigned char* pixels = glmLoadPPM(path.c_str(), &width, &height);
        if (!pixels) {
            std::printf("null %d %d", width, height);
            return;
        }
        std::printf("%d %d:", width, height);
        // The conversion to size_t comes before the product: 30000 * 30000 * 3 is 2700000000,
        // beyond the 2147483647 an int can hold.
        const size_t bytes = size_t(width) * size_t(height) * 3;
        // A 2 by 2 image has exactly 12 bytes and prints whole; a 4 by 3 image has 36 and stops
        // after six.
        for (size_t i = 0; i < bytes && (bytes <= 12 || i < 6); ++i) std::printf(" %02x", pixels[i]);
        // Reading the last byte checks that the buffer reaches its full size, also when the file
        // held fewer pixels.
        if (bytes > 12) std::printf(" ... %02x", pixels[bytes - 1]);
        std::free(pixels);
    });
}

// Two pixels of three samples, enough for a 2 by 1 image. None of the bytes is 00, so zeros filled
// in after them stand out.
const std::string kSixBytes = "\x11\x22\x33\x44\x55\x66";

struct PpmCase {
    const char* name;
    std::string content;
    std::string out;   // as describeLoad prints it
    std::string err;   // after "<path>: ", or "" for none
};

TEST(LoadPPM, HeaderLayoutsAndHostileHeaders)
{
    const std::string twelve = "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c";
    const std::string thirtySix = twelve + twelve + twelve;
    // With the "#" this makes 69 characters and no newline, so the case's "2 1 255" sits on the
    // same line. Another length would move the break: one "c" more and the tail would begin with
    // "c2".
    const std::string longComment = "#" + std::string(68, 'c'); // one whole piece
    const std::string notRaw = "Not a raw PPM file\n";
    const std::string truncated = "PPM header ends before width, height and maximum value\n";
    const std::string notPositive = "PPM width and height must be positive\n";
    // The limit is 4294967296 bytes, while 65536 * 65536 * 3 is 12884901888. The width 3333333333
    // must also end here and not as "not positive", which is what it would be if narrowed to a
    // negative int first.
    const std::string tooLarge = "PPM image larger than 4 GiB\n";
    const PpmCase cases[] = {
        {"comment line", "P6\n# made by hand\n2 1\n255\n" + kSixBytes, "2 1: 11 22 33 44 55 66", ""},
        {"one number per line", "P6\n4\n3\n255\n" + thirtySix, "4 3: 01 02 03 04 05 06 ... 0c", ""},
        {"all numbers on one line", "P6\n4 3 255\n" + thirtySix, "4 3: 01 02 03 04 05 06 ... 0c", ""},
        {"numbers on the magic line are not read", "P6 9 9 255\n2 1\n255\n" + kSixBytes, "2 1: 11 22 33 44 55 66", ""},
        {"maximum 65535 still one byte a sample", "P6\n2 1\n65535\n" + kSixBytes, "2 1: 11 22 33 44 55 66", ""},
        {"maximum 0", "P6\n2 1 0\n" + kSixBytes, "2 1: 11 22 33 44 55 66", ""},
        {"maximum 70000", "P6\n2 1 70000\n" + kSixBytes, "2 1: 11 22 33 44 55 66", ""},
        {"CR LF line ends", "P6\r\n2 1\r\n255\r\n" + kSixBytes, "2 1: 11 22 33 44 55 66", ""},
        {"a long comment's tail is a header line", "P6\n" + longComment + "2 1 255\n" + kSixBytes,
         "2 1: 11 22 33 44 55 66", ""},
        {"short pixel data, the rest zero", "P6\n2 2 255\n" + kSixBytes, "2 2: 11 22 33 44 55 66 00 00 00 00 00 00", ""},
        {"large image, six bytes present", "P6\n30000 30000\n255\n" + kSixBytes, "30000 30000: 11 22 33 44 55 66 ... 00",
         ""},
        {"P3", "P3\n2 1\n255\n1 2 3 4 5 6\n", "null -7 -7", notRaw},
        {"P5", "P5\n2 1\n255\n" + kSixBytes, "null -7 -7", notRaw},
        {"lower case p6", "p6\n2 1\n255\n" + kSixBytes, "null -7 -7", notRaw},
        {"junk", "\x89PNG\r\n", "null -7 -7", notRaw},
        {"empty file", "", "null -7 -7", notRaw},
        {"magic then the end", "P6", "null -7 -7", truncated},
        {"magic line then the end", "P6\n", "null -7 -7", truncated},
        {"one number", "P6\n2\n", "null -7 -7", truncated},
        {"two numbers and a comment", "P6\n2 1\n# no maximum\n", "null -7 -7", truncated},
        {"negative width", "P6\n-2 1 255\n" + kSixBytes, "null -7 -7", notPositive},
        {"negative height", "P6\n2 -1 255\n" + kSixBytes, "null -7 -7", notPositive},
        {"zero width", "P6\n0 1 255\n", "null -7 -7", notPositive},
        {"65536 by 65536", "P6\n65536 65536 255\n" + kSixBytes, "null -7 -7", tooLarge},
        {"2147483647 by 2", "P6\n2147483647 2 255\n" + kSixBytes, "null -7 -7", tooLarge},
        {"3333333333 by 1, beyond an int", "P6\n3333333333 1 255\n" + kSixBytes, "null -7 -7", tooLarge},
        {"99999999999999999999 by 1", "P6\n99999999999999999999 1 255\n" + kSixBytes, "null -7 -7", tooLarge},
    };
    TempDir dir;
    for (const PpmCase& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string path = dir.write("image.ppm", test.content);
        const ChildResult child = describeLoad(path);
        // A rejected file is a normal return with a null pointer, so the status is 0 for good and
        // bad headers alike.
        EXPECT_EQ(child.status, 0);
        EXPECT_EQ(child.out, test.out);
        // An empty err demands silence; it does not skip the check.
        EXPECT_EQ(child.err, test.err.empty() ? "" : path + ": " + test.err);
    }
}

TEST(LoadPPM, MissingFileNamesTheFileAndTheSystemsReason)
{
    TempDir dir;
    const ChildResult child = describeLoad(dir.path("absent.ppm"));
    EXPECT_EQ(child.out, "null -7 -7");
    EXPECT_EQ(child.err, dir.path("absent.ppm") + ": No such file or directory\n");
}

TEST(LoadPPM, FailedAllocationGivesNull)
{
    TempDir dir;
    // The same content loads in the table above without a limit, so only the limit can make this
    // load fail.
    const std::string path = dir.write("large.ppm", "P6\n30000 30000\n255\n" + kSixBytes);
    const ChildResult child = describeLoad(path, true);
    // The header was valid, yet the sizes stay unwritten: a caller may not read them after a null
    // result.
    EXPECT_EQ(child.out, "null -7 -7");
    EXPECT_EQ(child.err, path + ": out of memory for the PPM image\n");
}

} // namespace
