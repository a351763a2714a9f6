// Velmora's model library: OBJ/MTL reading, writing, geometry and PPM
// images; drawing is in draw.cpp. See glm.h for the interface.

// Assertions guard the library's preconditions in every build type.
#undef NDEBUG
#include <cassert>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "glm/internal.h"

using namespace glm_detail;

// ============================================================================
// Reading
// ============================================================================

namespace {

// ---- File text --------------------------------------------------------------

// The bytes of a file, whole. A regular file is mapped read-only, so reading
// makes no copy of it, and the pages a pass has gone past are handed back, so
// a large model costs little more memory than its own arrays. Anything else
// that opens (a pipe, a device) is read into memory.
class FileText {
public:
    FileText() = default;
    FileText(const FileText&) = delete;
    FileText& operator=(const FileText&) = delete;
    ~FileText()
    {
        if (mapping) munmap(mapping, mappedSize);
        std::free(buffer);
    }

    // Reads path; false when it cannot be opened or read (a directory, say).
    bool open(const char* path, const char* who)
    {
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        struct stat info;
        bool ok = fstat(fd, &info) == 0;
        // An empty file cannot be mapped; it is read as nothing instead.
        if (ok && S_ISREG(info.st_mode) && info.st_size > 0) {
            void* map = mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (map != MAP_FAILED) {
                mapping = map;
                mappedSize = static_cast<size_t>(info.st_size);
                first = static_cast<const char*>(map);
                last = first + mappedSize;
                released = first;
                madvise(map, mappedSize, MADV_SEQUENTIAL);
            }
        }
        if (ok && !mapping) ok = readAll(fd, who);
        close(fd);
        return ok;
    }

    const char* begin() const { return first; }
    const char* end() const { return last; }

    // Hands back the pages before position; called between tokens, when
    // nothing before position is needed any more. A later read of them (a
    // second pass, a message's line number) maps them in again.
    void releaseBefore(const char* position)
    {
        if (!mapping || position - released < kReleaseStep) return;
        const char* until = first + (position - first) / kPage * kPage;
        madvise(const_cast<char*>(released), static_cast<size_t>(until - released), MADV_DONTNEED);
        released = until;
    }

    // Starts handing back pages from the beginning again, for a second pass.
    void rewind() { released = first; }

private:
    static constexpr ptrdiff_t kReleaseStep = 2 << 20;
    static constexpr ptrdiff_t kPage = 4096;  // a multiple of it suffices where pages are larger

    bool readAll(int fd, const char* who)
    {
        size_t size = 0;
        size_t capacity = 0;
        for (;;) {
            if (size == capacity) {
                capacity = capacity ? 2 * capacity : 1 << 16;
                char* grown = static_cast<char*>(std::realloc(buffer, capacity));
                if (!grown) fail(stderr, 1, "%s(): out of memory\n", who);
                buffer = grown;
            }
            const ssize_t got = read(fd, buffer + size, capacity - size);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return false;
            if (got == 0) break;
            size += static_cast<size_t>(got);
        }
        first = buffer;
        last = buffer + size;
        return true;
    }

    void* mapping = nullptr;
    size_t mappedSize = 0;
    char* buffer = nullptr;
    const char* first = nullptr;
    const char* last = nullptr;
    const char* released = nullptr;
};

// ---- Tokens -----------------------------------------------------------------

// Blanks separate tokens and line ends are blanks too. A carriage return ends
// a line whether a line feed follows or not, so CR LF, LF and a lone CR all
// read alike and no name ever holds a CR. Any other byte, NUL included, is
// part of a token.
enum : unsigned char { kBlank = 1, kLineEnd = 2 };
constexpr std::array<unsigned char, 256> kCharClass = [] {
    std::array<unsigned char, 256> table{};
    for (const char* c = " \t\v\f"; *c; ++c) table[static_cast<unsigned char>(*c)] = kBlank;
    for (const char* c = "\n\r"; *c; ++c) table[static_cast<unsigned char>(*c)] = kBlank | kLineEnd;
    return table;
}();

bool isBlank(char c) { return kCharClass[static_cast<unsigned char>(c)] != 0; }
bool isLineEnd(char c) { return kCharClass[static_cast<unsigned char>(c)] & kLineEnd; }
bool isLineBlank(char c) { return kCharClass[static_cast<unsigned char>(c)] == kBlank; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A reading position in a file's text.
struct Cursor {
    const char* p;
    const char* end;
};

// The start of a file's text, past a UTF-8 byte-order mark, which would
// otherwise hide the first line's keyword.
Cursor startOf(const FileText& text)
{
    Cursor at{text.begin(), text.end()};
    if (at.end - at.p >= 3 && std::memcmp(at.p, "\xEF\xBB\xBF", 3) == 0) at.p += 3;
    return at;
}

#if defined(__SSE2__)
// Sixteen bytes at once: the positions among them that hold a line end.
unsigned int lineEndsIn(const char* p)
{
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return static_cast<unsigned int>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')))));
}
#endif

void skipBlanks(Cursor& at)
{
    while (at.p < at.end && isBlank(*at.p)) ++at.p;
}

// The run of non-blanks at the cursor (empty at a blank or the end).
std::string_view takeToken(Cursor& at)
{
    const char* start = at.p;
    while (at.p < at.end && !isBlank(*at.p)) ++at.p;
    return {start, static_cast<size_t>(at.p - start)};
}

// The next token, over blanks and line ends; empty at the end of the text.
std::string_view readToken(Cursor& at)
{
    skipBlanks(at);
    return takeToken(at);
}

// Moves to the end of the current line. The line end itself is left as the
// blank before the next token.
void skipLine(Cursor& at)
{
#if defined(__SSE2__)
    for (; at.end - at.p >= 16; at.p += 16) {
        if (const unsigned int ends = lineEndsIn(at.p)) {
            at.p += __builtin_ctz(ends);
            return;
        }
    }
#endif
    while (at.p < at.end && !isLineEnd(*at.p)) ++at.p;
}

// The rest of the current line, whole, without its line end.
std::string_view readRestOfLine(Cursor& at)
{
    const char* start = at.p;
    skipLine(at);
    return {start, static_cast<size_t>(at.p - start)};
}

// The name a mtllib, usemtl or newmtl line gives: the second word of the
// rest of its line when it holds two or more, else its only word.
std::string_view nameIn(std::string_view rest)
{
    Cursor at{rest.data(), rest.data() + rest.size()};
    std::string_view words[2];
    for (std::string_view& word : words) {
        while (at.p < at.end && isLineBlank(*at.p)) ++at.p;
        word = takeToken(at);
    }
    return words[1].empty() ? words[0] : words[1];
}

// The 1-based number of the line that holds position, counted only when a
// message needs it, so that reading need not count lines.
size_t lineAt(const char* begin, const char* position)
{
    size_t line = 1;
    for (const char* p = begin; p < position; ++p) {
        // p + 1 <= position, which is inside the text.
        if (*p == '\n' || (*p == '\r' && p[1] != '\n')) line++;
    }
    return line;
}

// A reusable zero-terminated copy of a name taken from a file, for the
// lookups that take C strings. A NUL byte in the file ends the name there.
class NameBuffer {
public:
    NameBuffer() = default;
    NameBuffer(const NameBuffer&) = delete;
    NameBuffer& operator=(const NameBuffer&) = delete;
    ~NameBuffer() { std::free(text); }

    const char* hold(std::string_view name, const char* who)
    {
        if (name.size() >= capacity) {
            const size_t wanted = std::max(name.size() + 1, 2 * capacity);
            char* grown = static_cast<char*>(std::realloc(text, wanted));
            if (!grown) fail(stderr, 1, "%s(): out of memory\n", who);
            text = grown;
            capacity = wanted;
        }
        std::memcpy(text, name.data(), name.size());
        text[name.size()] = '\0';
        return text;
    }

private:
    char* text = nullptr;
    size_t capacity = 0;
};

// A malloc'ed, zero-terminated copy of a name taken from a file.
char* copyName(std::string_view name, const char* who)
{
    char* copy = allocateArray<char>(name.size() + 1, who);
    std::memcpy(copy, name.data(), name.size());
    return copy;
}

// ---- Numbers ----------------------------------------------------------------

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// Digits are read eight bytes at a time where eight bytes remain: most
// numbers in a model are short, and one word spares a branch per digit.
constexpr bool kWordDigits = true;
#else
constexpr bool kWordDigits = false;
#endif

constexpr uint64_t kPowersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// The eight bytes at p as one word, the first in its lowest byte.
uint64_t wordAt(const char* p)
{
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// How many of word's bytes, from the first, are digits (0 ... 8). A byte
// that is no digit may carry into the bytes after it, never into those
// before it.
int leadingDigits(uint64_t word)
{
    const uint64_t values = word ^ 0x3030303030303030u;
    const uint64_t other = ((values + 0x0606060606060606u) | values) & 0xF0F0F0F0F0F0F0F0u;
    return other ? __builtin_ctzll(other) >> 3 : 8;
}

// The value of word's first count bytes (1 ... 8), all digits.
uint64_t valueOfDigits(uint64_t word, int count)
{
    uint64_t value = (word & 0x0F0F0F0F0F0F0F0Fu) << (8 * (8 - count));  // zeros lead
    value = (value * 10 + (value >> 8)) & 0x00FF00FF00FF00FFu;
    value = (value * 100 + (value >> 16)) & 0x0000FFFF0000FFFFu;
    return (value * 10000 + (value >> 32)) & 0xFFFFFFFFu;
}

// The float nearest digits / 10^decimals, for digits below 10^15 and at
// most 8 decimals, so that digits and the power are exact in a double. The
// one division is then correctly rounded, and no float rounding boundary
// lies close enough to such a decimal for rounding that double to float to
// land on its wrong side. A multiplication by the inverse power, cheaper,
// lands within two units of a double's last place from the quotient: where
// it lies farther than that from halfway between two floats, it rounds to
// the same float. Such quotients, zero aside, lie well inside the normal
// float range, where rounding to float drops a double's lowest 29 bits.
float nearestFloat(uint64_t digits, ptrdiff_t decimals)
{
    static constexpr double kInversePowersOfTen[] = {1e0, 1e-1, 1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7, 1e-8};
    const double product = static_cast<double>(digits) * kInversePowersOfTen[decimals];
    uint64_t bits;
    std::memcpy(&bits, &product, sizeof bits);
    constexpr uint64_t kDropped = (uint64_t{1} << 29) - 1;
    constexpr uint64_t kHalfway = uint64_t{1} << 28;
    constexpr uint64_t kMargin = 4;
    if ((bits & kDropped) - (kHalfway - kMargin) > 2 * kMargin) return static_cast<float>(product);
    return static_cast<float>(static_cast<double>(digits) / static_cast<double>(kPowersOfTen[decimals]));
}

// Reads the digits of a decimal at q, a word at a time, when fewer than
// eight stand before its point and fewer than eight after it: all digits as
// one integer, how many there are and how many follow the point. False,
// leaving q, when the decimal is longer or too near the end of the text.
[[gnu::always_inline]] inline bool readShortDecimal(const char*& q, const char* end, uint64_t& digits, ptrdiff_t& count, ptrdiff_t& decimals)
{
    if (!kWordDigits || end - q < 16) return false;
    const uint64_t integerWord = wordAt(q);
#if defined(__SSE2__)
    // Where the digits are among the sixteen bytes, from one load: both
    // counts then follow from it without waiting for a second one.
    const __m128i offsets = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)), _mm_set1_epi8('0'));
    const uint32_t others = ~static_cast<uint32_t>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(offsets, _mm_set1_epi8(9)), offsets)));
    const int integerCount = __builtin_ctz(others);  // the bits above the sixteenth are set
#else
    const int integerCount = leadingDigits(integerWord);
#endif
    if (integerCount >= 8) return false;
    const char* r = q + integerCount;
    int fractionCount = 0;
    uint64_t value = 0;
    if (*r == '.') {  // r + 9 <= q + 16 <= end
        const uint64_t fractionWord = wordAt(++r);
#if defined(__SSE2__)
        fractionCount = __builtin_ctz(others >> (integerCount + 1));
#else
        fractionCount = leadingDigits(fractionWord);
#endif
        if (fractionCount >= 8) return false;
        if (integerCount + fractionCount <= 8) {
            // Eight digits or fewer in all: the point taken out of the word
            // that holds them, and one conversion.
            const uint64_t before = integerCount ? ~uint64_t{0} >> (64 - 8 * integerCount) : 0;
            const uint64_t joined = (integerWord & before) | (wordAt(q + 1) & ~before);
            if (integerCount + fractionCount) value = valueOfDigits(joined, integerCount + fractionCount);
        } else {  // both are at least 1
            value = valueOfDigits(integerWord, integerCount) * kPowersOfTen[fractionCount]
                    + valueOfDigits(fractionWord, fractionCount);
        }
        r += fractionCount;
    } else if (integerCount) {
        value = valueOfDigits(integerWord, integerCount);
    }
    digits = value;
    count = integerCount + fractionCount;
    decimals = fractionCount;
    q = r;
    return true;
}

// Parses a plain decimal at p, the common case, on a short road: at most 15
// digits, at most 8 of them after the point, and no exponent; the result is
// the correctly rounded float. False, leaving p, for anything else.
[[gnu::always_inline]] inline bool parsePlainDecimal(const char*& p, const char* end, float& value)
{
    const char* q = p;
    const bool negative = q < end && *q == '-';
    if (negative) ++q;
    uint64_t digits = 0;
    ptrdiff_t count = 0;
    ptrdiff_t decimals = 0;
    if (!readShortDecimal(q, end, digits, count, decimals)) {
        const char* integer = q;
        for (; q < end && isDigit(*q); ++q) digits = digits * 10 + static_cast<unsigned>(*q - '0');
        count = q - integer;
        if (q < end && *q == '.') {
            const char* fraction = ++q;
            for (; q < end && isDigit(*q); ++q) digits = digits * 10 + static_cast<unsigned>(*q - '0');
            decimals = q - fraction;
            count += decimals;
        }
    }
    if (count == 0 || count > 15 || decimals > 8 || (q < end && (*q == 'e' || *q == 'E'))) return false;
    const float magnitude = nearestFloat(digits, decimals);
    value = negative ? -magnitude : magnitude;
    p = q;
    return true;
}

// parseFloat's whole road, out of line: what the short road does not read.
const char* parseAnyFloat(const char* p, const char* end, float& value)
{
    if (p < end && *p == '+' && ++p < end && *p == '-') return nullptr;
    if (parsePlainDecimal(p, end, value)) return p;
    const auto [after, error] = std::from_chars(p, end, value);
    if (error == std::errc::result_out_of_range) {
        double wide = 0;
        if (std::from_chars(p, end, wide).ec == std::errc()) {
            value = static_cast<float>(wide);
        } else {  // beyond even a double: the exponent's sign tells which way
            const std::string_view number(p, static_cast<size_t>(after - p));
            const size_t exponent = number.find_first_of("eE");
            const bool tiny = exponent != std::string_view::npos && number.substr(exponent + 1, 1) == "-";
            value = std::copysign(tiny ? 0.0f : HUGE_VALF, number[0] == '-' ? -1.0f : 1.0f);
        }
    } else if (error != std::errc()) {
        return nullptr;
    }
    return after;
}

// Parses a number at p as C's %f scanning reads one, in every locale: an
// optional sign, digits with a decimal point, an exponent, inf or nan.
// Returns the end of the number, or nullptr when none begins at p. A value
// beyond the float range becomes infinity, or zero, as %f makes it. The
// short road is inlined into the loops that read coordinates.
[[gnu::always_inline]] inline const char* parseFloat(const char* p, const char* end, float& value)
{
    if (p < end && *p != '+' && parsePlainDecimal(p, end, value)) return p;
    return parseAnyFloat(p, end, value);
}

// Reads up to count numbers from the rest of the current line into values,
// then skips that line: a number that is missing or does not read leaves its
// value, and its followers, as they were; what follows them is never taken
// for a keyword.
[[gnu::always_inline]] inline void readLineNumbers(Cursor& at, float* values, int count)
{
    for (int i = 0; i < count; i++) {
        while (at.p < at.end && isLineBlank(*at.p)) ++at.p;
        const char* after = parseFloat(at.p, at.end, values[i]);
        if (!after) break;
        at.p = after;
    }
    // Most lines end right after their numbers: a test that does not move
    // the cursor spares the search, and the wait for it, there.
    if (at.p == at.end || !isLineEnd(*at.p)) skipLine(at);
}

// Parses an optionally signed decimal integer at p; returns its end, or
// nullptr when none begins at p. Values beyond any count saturate instead of
// wrapping, so they stay out of range. Inlined: a face reads it for every
// index, and most indices take its short road.
[[gnu::always_inline]] inline const char* parseIndex(const char* p, const char* end, long long& value)
{
    constexpr uint64_t kBeyondAnyCount = uint64_t{1} << 40;
    const bool negative = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) ++p;
    uint64_t magnitude = 0;
    int count;
    uint64_t word;
    if (kWordDigits && end - p >= 8 && (count = leadingDigits(word = wordAt(p))) < 8) {
        if (count == 0) return nullptr;
        magnitude = valueOfDigits(word, count);
        p += count;
    } else {
        if (p == end || !isDigit(*p)) return nullptr;
        const char* digits = p;
        for (; p < end && isDigit(*p); ++p) magnitude = magnitude * 10 + static_cast<unsigned>(*p - '0');
        if (p - digits > 12) {  // may have wrapped: read again, saturating
            magnitude = 0;
            for (const char* q = digits; q < p; ++q) magnitude = std::min(magnitude * 10 + static_cast<unsigned>(*q - '0'), kBeyondAnyCount);
        }
    }
    value = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
    return p;
}

// ---- OBJ --------------------------------------------------------------------

// A zero-filled array of count elements that the filling pass will fill,
// under large pages where it spans them: that saves most of the page faults
// of filling a large model.
template <typename T>
T* allocateToFill(size_t count)
{
    T* array = allocateArray<T>(count, "glmReadOBJ");
    constexpr uintptr_t kLargePage = uintptr_t{2} << 20;
    const uintptr_t first = (reinterpret_cast<uintptr_t>(array) + kLargePage - 1) & ~(kLargePage - 1);
    const uintptr_t last = (reinterpret_cast<uintptr_t>(array) + count * sizeof(T)) & ~(kLargePage - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE); // NOLINT(performance-no-int-to-ptr): page-aligned address
    return array;
}

// The kinds of element a face corner indexes, in the order v/t/n.
enum Kind { kVertex, kTexture, kNormal };
constexpr const char* kKindName[] = {"vertex", "texture coordinate", "normal"};

// What the two passes over an OBJ file share: where they are, the group and
// material faces go to, and how many elements of each kind they have met.
struct ObjReader {
    ObjReader(GlmModel* target, FileText& source) : model(target), text(source), at(startOf(source)) {}

    GlmModel* model;
    FileText& text;
    Cursor at;
    GlmGroup* group = nullptr;
    unsigned int material = 0;
    uint64_t met[3] = {};      // vertices, texture coordinates, normals so far
    uint64_t triangles = 0;    // triangles so far
    NameBuffer name;
    // The groups by name, so that a file of many groups is not read in
    // quadratic time; keys are the groups' own names.
    std::unordered_map<std::string_view, GlmGroup*> groups;
};

// The group a g line names, from the rest of that line; the counting pass
// creates it when it is new.
GlmGroup* groupOfLine(ObjReader& reader, bool create)
{
    const char* name = reader.name.hold(readRestOfLine(reader.at), "glmReadOBJ");
    const auto found = reader.groups.find(name);
    if (found != reader.groups.end()) return found->second;
    assert(create);
    GlmGroup* group = addGroup(reader.model, name);
    reader.groups.emplace(group->name, group);
    return group;
}

// The next token to dispatch; empty at the end of the file.
std::string_view nextToken(ObjReader& reader)
{
    skipBlanks(reader.at);
    reader.text.releaseBefore(reader.at.p);
    return takeToken(reader.at);
}

// True when the next token begins with an integer, as every face corner
// does; leaves the cursor at that token's start (or the end of the text).
bool atCorner(Cursor& at)
{
    skipBlanks(at);
    const char* p = at.p;
    if (p < at.end && (*p == '+' || *p == '-')) ++p;
    return p < at.end && isDigit(*p);
}

// Finds the corners of a face one after another: the tokens that begin with
// an integer, over line ends too, up to the first token that does not,
// where it leaves the cursor for the next dispatch (or at the end of the
// text). The counting pass finds corners through here; the filling pass
// walks the same tokens one by one, and the two agree on where a face
// ends. With SSE2 it looks at 32 bytes at once, and goes on over a token
// "f" that begins the next face, as the dispatch would, so that a run of
// faces is one scan.
class CornerScanner {
public:
    // cursor stands at a token boundary: a blank, a token's start or the end.
    CornerScanner(Cursor& cursor, FileText& file) : at(cursor), text(file) {}

    // How many triangles the face makes, with the faces that follow it.
    uint64_t triangles()
    {
#if defined(__SSE2__)
        while (!ended) scanChunk();
#else
        for (; atCorner(at); corners++) takeToken(at);
#endif
        endFace();
        return triangleCount;
    }

private:
    void endFace()
    {
        if (corners >= 3) triangleCount += corners - 2;
        corners = 0;
    }

#if defined(__SSE2__)
    // Counts the corners that start among the next 32 bytes, ending a face
    // at each token "f" among them, or stops at a token that is neither.
    void scanChunk()
    {
        const char* chunk = at.p;
        if (chunk >= at.end) {
            ended = true;
            return;
        }
        // 33 bytes: the last one tells whether a sign in the 32nd is
        // followed by a digit, or an "f" there by a blank. Past the end, blanks.
        alignas(16) char padded[48];
        const char* bytesAt = chunk;
        if (at.end - chunk <= kChunk) {
            std::memset(padded, ' ', sizeof padded);
            std::memcpy(padded, chunk, static_cast<size_t>(at.end - chunk));
            bytesAt = padded;
        }
        const Masks low = masksOf(bytesAt);
        const Masks high = masksOf(bytesAt + 16);
        const uint32_t blank = low.blank | high.blank << 16;
        const uint32_t digit = low.digit | high.digit << 16;
        const uint32_t sign = low.sign | high.sign << 16;
        const uint32_t digitAfter = (digit >> 1) | (isDigit(bytesAt[kChunk]) ? uint32_t{1} << 31 : 0);

        const uint32_t starts = ~blank & ((blank << 1) | (blankBefore ? 1 : 0));
        uint32_t cornerStarts = starts & (digit | (sign & digitAfter));
        for (uint32_t other = starts & ~cornerStarts; other; other &= other - 1) {
            const int offset = __builtin_ctz(other);
            corners += bitsIn(cornerStarts & ((uint32_t{1} << offset) - 1));
            cornerStarts &= ~((uint32_t{2} << offset) - 1);  // (2 << 31) - 1 has every bit
            if (bytesAt[offset] != 'f' || !isBlank(bytesAt[offset + 1])) {  // this token ends the face
                at.p = chunk + offset;
                ended = true;
                return;
            }
            endFace();  // and the next begins here, as the dispatch would begin it
            text.releaseBefore(chunk + offset);
        }
        corners += bitsIn(cornerStarts);
        blankBefore = blank >> 31;
        at.p = at.end - chunk > kChunk ? chunk + kChunk : at.end;
    }

    // Which of sixteen bytes are blanks, digits and signs.
    struct Masks {
        uint32_t blank, digit, sign;
    };
    static Masks masksOf(const char* p)
    {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i controls = _mm_sub_epi8(bytes, _mm_set1_epi8('\t'));  // \t \n \v \f \r are 0 ... 4
        const __m128i digits = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
        return {
            maskOf(_mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(controls, _mm_set1_epi8(4)), controls),
                                _mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')))),
            maskOf(_mm_cmpeq_epi8(_mm_min_epu8(digits, _mm_set1_epi8(9)), digits)),
            maskOf(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('+')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('-')))),
        };
    }

    // How many bits are set, without the library call a plain x86-64
    // build makes of a population count.
    static unsigned int bitsIn(uint32_t mask)
    {
        mask -= (mask >> 1) & 0x55555555u;
        mask = (mask & 0x33333333u) + ((mask >> 2) & 0x33333333u);
        return (((mask + (mask >> 4)) & 0x0F0F0F0Fu) * 0x01010101u) >> 24;
    }

    static uint32_t maskOf(__m128i matches) { return static_cast<uint32_t>(_mm_movemask_epi8(matches)); }

    static constexpr ptrdiff_t kChunk = 32;
    bool blankBefore = true;  // whether the byte before at.p is a blank
    bool ended = false;
#endif
    Cursor& at;
    FileText& text;
    uint64_t corners = 0;        // of the face being scanned
    uint64_t triangleCount = 0;  // of the faces ended
};

// One face corner's indices as written: v, v/t, v/t/n or v//n, read as C's
// "%d/%d/%d" would, so that a part which does not read ends the corner.
struct Corner {
    long long index[3] = {};
    const char* text[3] = {};  // where each index that reads is written; null for the others
    bool doubleSlash = false;  // v//..., the vertex//normal form
};

// Parses an index at p as parseIndex does, knowing that the one at earlier
// (earlierEnd its end) reads as earlierValue: many corners repeat their
// vertex index ("7/7/7"), and the same bytes ending the same way read the
// same, so a comparison spares a conversion.
[[gnu::always_inline]] inline const char* parseIndexAfter(const char* p, const char* end, const char* earlier,
                                                          const char* earlierEnd, long long earlierValue, long long& value)
{
    const ptrdiff_t length = earlierEnd - earlier;  // at least 1, and earlier < p
    if (kWordDigits && length < 8 && end - p >= 8) {
        const uint64_t bytes = (uint64_t{1} << (8 * length)) - 1;
        if (((wordAt(p) ^ wordAt(earlier)) & bytes) == 0 && !isDigit(p[length])) {
            value = earlierValue;
            return p + length;
        }
    }
    return parseIndex(p, end, value);
}

// Reads the corner at the cursor, which begins with an integer, and leaves
// the cursor after what it read.
Corner readCorner(Cursor& at)
{
    Corner corner;
    const char* p = at.p;
    corner.text[kVertex] = p;
    p = parseIndex(p, at.end, corner.index[kVertex]);
    const char* vertexEnd = p;
    if (p < at.end && *p == '/') {
        ++p;
        if (const char* after = parseIndexAfter(p, at.end, corner.text[kVertex], vertexEnd, corner.index[kVertex], corner.index[kTexture])) {
            corner.text[kTexture] = p;
            p = after;
        } else {
            corner.doubleSlash = p < at.end && *p == '/';
        }
        if (p < at.end && *p == '/') {
            ++p;
            if (const char* after = parseIndexAfter(p, at.end, corner.text[kVertex], vertexEnd, corner.index[kVertex], corner.index[kNormal])) {
                corner.text[kNormal] = p;
                p = after;
            }
        }
    }
    at.p = p;
    return corner;
}

// Which indices a face's corners give, decided on its first corner: "//"
// anywhere in it makes the vertex//normal form, else the indices that read
// (v/t/n, v/t or v alone). at is where reading the corner stopped.
struct Form {
    bool texture;
    bool normal;
};

Form formOf(const Corner& corner, const Cursor& at)
{
    bool doubleSlash = corner.doubleSlash;
    if (!doubleSlash && at.p < at.end && !isBlank(*at.p)) {  // the corner goes on beyond its indices
        Cursor rest = at;
        const char* start = corner.text[kVertex];
        const std::string_view token(start, static_cast<size_t>(takeToken(rest).end() - start));
        doubleSlash = token.find("//") != std::string_view::npos;
    }
    if (doubleSlash) return {false, true};
    return {corner.text[kTexture] != nullptr, corner.text[kTexture] && corner.text[kNormal]};
}

[[noreturn]] void rejectIndex(const ObjReader& reader, Kind kind, const char* text)
{
    long long ignored;
    const char* after = parseIndex(text, reader.at.end, ignored);
    fail(stderr, 1, "glmReadOBJ() failed: %s index %.*s out of range in data file \"%s\", line %zu.\n",
         kKindName[kind], static_cast<int>(after - text), text, reader.model->path, lineAt(reader.text.begin(), text));
}

// The 1-based index stored for one part of a corner, 0 when the corner does
// not give it. A negative index counts back from the last element met
// before the face; one outside 1 ... count (the final count) ends the reading.
unsigned int resolveIndex(const ObjReader& reader, const Corner& corner, Kind kind, unsigned int count)
{
    const char* text = corner.text[kind];
    if (!text) return 0;
    const long long written = corner.index[kind];
    const long long index = written < 0 ? static_cast<long long>(reader.met[kind]) + 1 + written : written;
    if (index < 1 || index > count) rejectIndex(reader, kind, text);
    return static_cast<unsigned int>(index);
}

// A corner's vertex, texture coordinate and normal index.
struct CornerIndices {
    unsigned int v, t, n;
};

// Stores the triangle (a, b, c) in the next triangle position and the current group.
void storeTriangle(ObjReader& reader, const CornerIndices& a, const CornerIndices& b, const CornerIndices& c)
{
    GlmModel* model = reader.model;
    assert(reader.triangles < model->ntris);
    GlmTriangle& triangle = model->tris[reader.triangles];
    triangle.vi[0] = a.v, triangle.vi[1] = b.v, triangle.vi[2] = c.v;
    triangle.ti[0] = a.t, triangle.ti[1] = b.t, triangle.ti[2] = c.t;
    triangle.ni[0] = a.n, triangle.ni[1] = b.n, triangle.ni[2] = c.n;
    reader.group->tris[reader.group->ntris++] = static_cast<unsigned int>(reader.triangles++);
}

// Reads a face and stores it as a fan of triangles around its first corner.
// Its corners are the tokens that begin with an integer, as the counting
// pass's scanner finds them, walked here one token after another: the
// indices are read where the walk stands, so no byte is looked at twice.
void fillFace(ObjReader& reader)
{
    Cursor& at = reader.at;
    const GlmModel* model = reader.model;
    Form form{};
    CornerIndices first{}, previous{};
    for (uint64_t corners = 0; atCorner(at); corners++) {
        const Corner corner = readCorner(at);
        if (corners == 0) form = formOf(corner, at);
        const CornerIndices current = {
            resolveIndex(reader, corner, kVertex, model->nverts),
            form.texture ? resolveIndex(reader, corner, kTexture, model->nuvs) : 0,
            form.normal ? resolveIndex(reader, corner, kNormal, model->nnorms) : 0,
        };
        if (corners == 0) first = current;
        if (corners >= 2) storeTriangle(reader, first, previous, current);
        previous = current;
        takeToken(at);  // what the corner holds beyond its indices
    }
}

// Moves past the keyword of the line after the line feed at the cursor when
// that line is plainly written as "v ", "vt " or "vn " and tells its kind:
// runs of such lines, most of a large model, then go on without the general
// dispatch. False, leaving the cursor, for any other line.
[[gnu::always_inline]] inline bool nextElementLine(ObjReader& reader, Kind& kind)
{
    Cursor& at = reader.at;
    const char* p = at.p;
    if (at.end - p < 4 || p[0] != '\n' || p[1] != 'v') return false;
    if (p[2] == ' ') {
        kind = kVertex;
        at.p = p + 2;
    } else if (p[3] == ' ' && (p[2] == 't' || p[2] == 'n')) {
        kind = p[2] == 't' ? kTexture : kNormal;
        at.p = p + 3;
    } else {
        return false;
    }
    reader.text.releaseBefore(p + 1);
    return true;
}

void readMaterials(GlmModel* model, const char* name);

// Releases a partly read model when reading fails.
struct ReleaseModel {
    void operator()(GlmModel* model) const { glmReleaseModel(model); }
};

// The counting pass: counts every kind of element, creates the groups and
// sizes their triangle lists, and reads the material library.
void countObj(ObjReader& reader)
{
    GlmModel* model = reader.model;
    reader.group = addGroup(model, "default");
    reader.groups.emplace(reader.group->name, reader.group);
    for (std::string_view token; !(token = nextToken(reader)).empty();) {
        switch (token[0]) {
        case 'v': {
            Kind kind = kVertex;
            if (token.size() > 1) {
                if (token[1] == 'n') kind = kNormal;
                else if (token[1] == 't') kind = kTexture;
                else fail(stdout, 1, "glmFirstPass(): Unknown token \"%.*s\".\n", static_cast<int>(token.size()), token.data());
            }
            do {
                reader.met[kind]++;
                skipLine(reader.at);
            } while (nextElementLine(reader, kind));
            break;
        }
        case 'f': {
            const uint64_t triangles = CornerScanner(reader.at, reader.text).triangles();
            reader.triangles += triangles;
            reader.group->ntris += static_cast<unsigned int>(triangles);
            break;
        }
        case 'g':
            reader.group = groupOfLine(reader, true);
            break;
        case 'm': {
            char* name = copyName(nameIn(readRestOfLine(reader.at)), "glmReadOBJ");
            std::free(model->mtllib);
            model->mtllib = name;
            readMaterials(model, name);
            break;
        }
        default:  // comments, usemtl (applied while filling) and what the model does not keep
            skipLine(reader.at);
        }
    }

    // The 1-based arrays take one element more than their count.
    constexpr uint64_t kMostElements = UINT32_MAX - 1;
    if (reader.met[kVertex] > kMostElements || reader.met[kTexture] > kMostElements
        || reader.met[kNormal] > kMostElements || reader.triangles > kMostElements) {
        fail(stderr, 1, "glmReadOBJ() failed: too many elements in data file \"%s\".\n", model->path);
    }
    model->nverts = static_cast<unsigned int>(reader.met[kVertex]);
    model->nuvs = static_cast<unsigned int>(reader.met[kTexture]);
    model->nnorms = static_cast<unsigned int>(reader.met[kNormal]);
    model->ntris = static_cast<unsigned int>(reader.triangles);
    for (GlmGroup* group = model->grps; group; group = group->next) {
        group->tris = allocateToFill<unsigned int>(group->ntris);
        group->ntris = 0;  // the filling pass counts again as it fills
    }
}

// The filling pass: reads the file again and fills what the counting pass sized.
void fillObj(ObjReader& reader)
{
    GlmModel* model = reader.model;
    reader.group = reader.groups.find("default")->second;
    reader.material = 0;
    std::fill(std::begin(reader.met), std::end(reader.met), 0);
    reader.triangles = 0;
    for (std::string_view token; !(token = nextToken(reader)).empty();) {
        switch (token[0]) {
        case 'v': {
            // 't' when not 'n': the counting pass ended the reading on any other
            Kind kind = token.size() == 1 ? kVertex : token[1] == 'n' ? kNormal : kTexture;
            do {
                if (kind == kVertex) {
                    assert(reader.met[kVertex] < model->nverts);
                    readLineNumbers(reader.at, model->vertices + 3 * ++reader.met[kVertex], 3);
                } else if (kind == kNormal) {
                    assert(reader.met[kNormal] < model->nnorms);
                    readLineNumbers(reader.at, model->normals + 3 * ++reader.met[kNormal], 3);
                } else {
                    assert(reader.met[kTexture] < model->nuvs);
                    readLineNumbers(reader.at, model->uvs + 2 * ++reader.met[kTexture], 2);
                }
            } while (nextElementLine(reader, kind));
            break;
        }
        case 'f':
            fillFace(reader);
            break;
        case 'g':
            reader.group = groupOfLine(reader, false);
            reader.group->material = reader.material;
            break;
        case 'u':
            reader.material = glmFindMaterial(model, reader.name.hold(nameIn(readRestOfLine(reader.at)), "glmReadOBJ"));
            reader.group->material = reader.material;
            break;
        default:  // comments, mtllib (read while counting) and what the model does not keep
            skipLine(reader.at);
        }
    }
}

// ---- MTL --------------------------------------------------------------------

// The material table being built; released with its names unless handed over.
struct MaterialTable {
    GlmMaterial* materials = nullptr;
    unsigned int count = 0;
    ~MaterialTable() { releaseMaterials(materials, count); }
};

// Gives a material the values it has before its library sets any.
void resetMaterial(GlmMaterial& material)
{
    const float diffuse[4] = {0.8f, 0.8f, 0.8f, 1.0f};
    const float ambient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
    const float specular[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    std::memcpy(material.diffuse, diffuse, sizeof diffuse);
    std::memcpy(material.ambient, ambient, sizeof ambient);
    std::memcpy(material.specular, specular, sizeof specular);
    material.shininess = 65.0f;
}

char* directoryOf(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    const size_t length = slash ? static_cast<size_t>(slash - path) + 1 : 0;
    char* directory = allocateArray<char>(length + 1, "glmDirectoryOf");
    std::memcpy(directory, path, length);
    return directory;
}

// Reads the material library name, found beside the model's file, into a
// new table that replaces the model's; what glmReadMTL does, failing by
// throwing so that the OBJ reader's failure handling sees it too.
void readMaterials(GlmModel* model, const char* name)
{
    assert(model);
    assert(model->path);
    Owned<char> directory(directoryOf(model->path));
    const size_t directoryLength = std::strlen(directory.get());
    const size_t nameLength = std::strlen(name);
    Owned<char> path(allocateArray<char>(directoryLength + nameLength + 1, "glmReadMTL"));
    std::memcpy(path.get(), directory.get(), directoryLength);
    std::memcpy(path.get() + directoryLength, name, nameLength);

    FileText text;
    if (!text.open(path.get(), "glmReadMTL")) {
        fail(stderr, 1, "glmReadMTL() failed: can't open material file \"%s\".\n", path.get());
    }

    // Counting: the first token of a line is its keyword, the rest is skipped.
    uint64_t count = 1;
    Cursor at = startOf(text);
    for (std::string_view token; !(token = readToken(at)).empty(); skipLine(at)) {
        if (token[0] == 'n') count++;
    }
    if (count > UINT32_MAX) fail(stderr, 1, "glmReadMTL() failed: too many materials in material file \"%s\".\n", path.get());

    MaterialTable table;
    table.materials = allocateArray<GlmMaterial>(count, "glmReadMTL");
    table.count = static_cast<unsigned int>(count);
    for (unsigned int i = 0; i < table.count; i++) resetMaterial(table.materials[i]);
    table.materials[0].name = copyString("default", "glmReadMTL");

    // Filling: every kind of line ends where it began, as in the counting.
    unsigned int current = 0;
    at = startOf(text);
    for (std::string_view token; !(token = readToken(at)).empty();) {
        GlmMaterial& material = table.materials[current];
        const char second = token.size() > 1 ? token[1] : '\0';
        switch (token[0]) {
        case 'n': {
            const std::string_view newName = nameIn(readRestOfLine(at));
            assert(current + 1 < table.count);
            table.materials[++current].name = copyName(newName, "glmReadMTL");
            break;
        }
        case 'N':  // Ns, and Ni too: MTL's 0 ... 1000 onto OpenGL's 0 ... 128
            readLineNumbers(at, &material.shininess, 1);
            material.shininess /= 1000.0f;
            material.shininess *= 128.0f;
            break;
        case 'K':
            if (second == 'd') readLineNumbers(at, material.diffuse, 3);
            else if (second == 'a') readLineNumbers(at, material.ambient, 3);
            else if (second == 's') readLineNumbers(at, material.specular, 3);
            else skipLine(at);
            break;
        default:  // comments and what the library does not keep
            skipLine(at);
        }
    }

    releaseMaterials(model->mtls, model->nmtls);
    model->mtls = table.materials;
    model->nmtls = table.count;
    table.materials = nullptr;
}

} // namespace

GlmModel* glmReadOBJ(const char* path)
{
    try {
        FileText text;
        if (!text.open(path, "glmReadOBJ")) {
            fail(stderr, 1, "glmReadOBJ() failed: can't open data file \"%s\".\n", path);
        }
        std::unique_ptr<GlmModel, ReleaseModel> model(allocateArray<GlmModel>(1, "glmReadOBJ"));
        model->path = copyString(path, "glmReadOBJ");

        ObjReader reader(model.get(), text);
        countObj(reader);

        model->vertices = allocateToFill<float>(3 * (size_t{model->nverts} + 1));
        model->tris = allocateToFill<GlmTriangle>(model->ntris);
        if (model->nnorms) model->normals = allocateToFill<float>(3 * (size_t{model->nnorms} + 1));
        if (model->nuvs) model->uvs = allocateToFill<float>(2 * (size_t{model->nuvs} + 1));

        text.rewind();
        reader.at = startOf(text);
        fillObj(reader);
        return model.release();
    } catch (const Abort&) {
        return nullptr;
    } catch (const std::bad_alloc&) {  // from the group index
        try {
            fail(stderr, 1, "glmReadOBJ(): out of memory\n");
        } catch (const Abort&) {
        }
        return nullptr;
    }
}

void glmReadMTL(GlmModel* model, const char* name)
{
    try {
        readMaterials(model, name);
    } catch (const Abort&) {
    }
}

char* glmDirectoryOf(const char* path)
{
    try {
        return directoryOf(path);
    } catch (const Abort&) {
        return nullptr;
    }
}

