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
#if defined(__SANITIZE_ADDRESS__)
#define VELMORA_GLM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORA_GLM_ASAN 1
#endif
#endif
#if defined(VELMORA_GLM_ASAN)
#include <sanitizer/asan_interface.h>
#endif
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "glm/internal.h"

#include "glm/read_seam.h"

using namespace glm_detail;

// ============================================================================
// Reading
// ============================================================================

namespace {

// ---- File text --------------------------------------------------------------

// A regular file larger than this is read in windows of this size, once per
// pass; one that fits is read once, and both passes walk the same bytes.
// Of 1, 4 and 8 MiB it read large models fastest, and it keeps the memory
// above the model's arrays at about 1 MiB.
constexpr size_t kReadWindow = size_t{1} << 20;

// A reading position in a file's text.
struct Cursor {
    const char* p;
    const char* end;
};

// Under the address sanitizer, the bytes of a buffer past its text are
// marked unreadable, so that reading past the text is a finding even where
// the buffer goes on (a window's unfinished last line, a file cut short);
// they are marked readable again before the buffer is written or freed.
void markBytes(const char* from, const char* to, bool readable)
{
#if defined(VELMORA_GLM_ASAN)
    if (to <= from) return;
    if (readable) ASAN_UNPOISON_MEMORY_REGION(from, static_cast<size_t>(to - from));
    else ASAN_POISON_MEMORY_REGION(from, static_cast<size_t>(to - from));
#else
    (void)from, (void)to, (void)readable;
#endif
}

// Counts lines over text that comes in pieces. A carriage return ends a line
// unless a line feed follows it, so one at the end of a piece waits for the
// byte after it.
struct LineCount {
    size_t line = 1;
    bool afterReturn = false;

    void add(const char* p, const char* end)
    {
        for (; p < end; ++p) {
            if (afterReturn && *p != '\n') line++;
            afterReturn = *p == '\r';
            if (*p == '\n') line++;
        }
    }
};

// The last line end of the text, after which a window of it may end: its
// last line feed, or a carriage return after that. Null when there is none.
// The return is looked for only after the feed, so that a file of line
// feeds is not searched twice.
const char* lastLineEnd(const char* text, size_t length)
{
    const char* feed = static_cast<const char*>(memrchr(text, '\n', length));
    const char* after = feed ? feed + 1 : text;
    const char* lastReturn = static_cast<const char*>(memrchr(after, '\r', static_cast<size_t>(text + length - after)));
    return lastReturn ? lastReturn : feed;
}

// The bytes of a file, read into the library's own memory, never mapped: a
// file cut short while it is read then only ends the text early. A regular
// file that fits a window is read once, whole; a larger one is read a window
// at a time, once per pass, each window ending after a line end, so that
// memory stays bounded whatever the file's size. Anything else that opens
// (a pipe, a device) is read whole. Whatever is held is exactly what was
// read: a sanitizer sees any read past it.
class FileText {
public:
    FileText() = default;
    FileText(const FileText&) = delete;
    FileText& operator=(const FileText&) = delete;
    ~FileText()
    {
        releaseBuffer();
        if (fd >= 0) close(fd);
    }

    // Opens path; false when it cannot be opened or read (a directory, say).
    // window 0 reads any file whole.
    bool open(const char* path, const char* caller, size_t window)
    {
        who = caller;
        fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0 || fstat(fd, &opened) != 0) return false;
        regular = S_ISREG(opened.st_mode);
        // A regular file is read as long as it was when opened; one that
        // says it is empty (as some kernel files do) is read to its end.
        if (regular && opened.st_size > 0) {
            size = static_cast<uint64_t>(opened.st_size);
            if (window && size > window) {
                windowed = true;
                resize(window);
                return true;
            }
            return readWhole();
        }
        return readAll();
    }

    // The start of a pass, past a UTF-8 byte-order mark, which would
    // otherwise hide the first line's keyword.
    Cursor start()
    {
        if (windowed) {
            markBytes(buffer, buffer + capacity, true);
            offset = 0;
            held = 0;
            ended = false;
            fillWindow();
        }
        Cursor at{first, last};
        if (at.end - at.p >= 3 && std::memcmp(at.p, "\xEF\xBB\xBF", 3) == 0) at.p += 3;
        return at;
    }

    // Moves at, at the end of its window, to the start of the next; false at
    // the end of the text. The window before it is gone.
    bool refill(Cursor& at)
    {
        if (!windowed || ended) return false;
        const size_t used = static_cast<size_t>(last - buffer);
        markBytes(buffer, buffer + capacity, true);
        std::memmove(buffer, last, held - used);  // the unfinished line begins the next window
        offset += used;
        held -= used;
        fillWindow();
        at = {first, last};
        return last > first;
    }

    // The 1-based number of the line that holds position, in the current
    // window, counted only when a message needs it, so that reading need not
    // count lines: the windows before it are read again.
    size_t lineAt(const char* position) const
    {
        LineCount count;
        if (windowed) {
            constexpr size_t kPiece = size_t{1} << 16;
            Owned<char> piece(allocateArray<char>(kPiece, who));
            for (uint64_t at = 0; at < offset;) {
                const ssize_t got = pread(fd, piece.get(), static_cast<size_t>(std::min<uint64_t>(kPiece, offset - at)), static_cast<off_t>(at));
                if (got < 0 && errno == EINTR) continue;
                if (got <= 0) break;
                count.add(piece.get(), piece.get() + got);
                at += static_cast<uint64_t>(got);
            }
        }
        count.add(first, position);
        if (count.afterReturn && *position != '\n') count.line++;  // position is inside the text
        return count.line;
    }

    // True when the file may differ from what was read: a regular file whose
    // size or modification time is no longer what it was when it was opened,
    // or a window that could not be read.
    bool changed() const
    {
        if (broken) return true;
        if (!regular) return false;
        struct stat now;
        if (fstat(fd, &now) != 0) return true;
        return now.st_size != opened.st_size || now.st_mtim.tv_sec != opened.st_mtim.tv_sec
               || now.st_mtim.tv_nsec != opened.st_mtim.tv_nsec;
    }

    // What the file was when it was opened.
    const struct stat& identity() const { return opened; }

private:
    void releaseBuffer()
    {
        markBytes(buffer, buffer + capacity, true);
        std::free(buffer);
        buffer = nullptr;
    }

    void resize(size_t bytes)
    {
        markBytes(buffer, buffer + capacity, true);
        char* grown = static_cast<char*>(std::realloc(buffer, bytes ? bytes : 1));
        if (!grown) fail(stderr, 1, "%s(): out of memory\n", who);
        buffer = grown;
        capacity = bytes;
    }

    // A regular file that fits a window, in a buffer of its size.
    bool readWhole()
    {
        resize(static_cast<size_t>(size));
        size_t got = 0;
        while (got < capacity) {
            const ssize_t part = pread(fd, buffer + got, capacity - got, static_cast<off_t>(got));
            if (part < 0 && errno == EINTR) continue;
            if (part < 0) return false;
            if (part == 0) break;  // cut short since it was opened
            got += static_cast<size_t>(part);
        }
        hold(got);
        return true;
    }

    // Anything read to its end, however long.
    bool readAll()
    {
        size_t got = 0;
        for (;;) {
            if (got == capacity) resize(capacity ? 2 * capacity : size_t{1} << 16);
            const ssize_t part = read(fd, buffer + got, capacity - got);
            if (part < 0 && errno == EINTR) continue;
            if (part < 0) return false;
            if (part == 0) break;
            got += static_cast<size_t>(part);
        }
        hold(got);
        return true;
    }

    // The text is the first bytes bytes of the buffer; the rest is hidden.
    void hold(size_t bytes)
    {
        first = buffer;
        last = buffer + bytes;
        markBytes(last, buffer + capacity, false);
    }

    // Reads on from offset + held until the window ends after a line end,
    // growing it only when one line is longer than it, or until the file's
    // end (as long as it was when opened) or a failed read.
    void fillWindow()
    {
        for (;;) {
            while (!ended && held < capacity) {
                const uint64_t at = offset + held;
                if (at >= size) {
                    ended = true;
                    break;
                }
                const ssize_t part = pread(fd, buffer + held, static_cast<size_t>(std::min<uint64_t>(capacity - held, size - at)), static_cast<off_t>(at));
                if (part < 0 && errno == EINTR) continue;
                if (part <= 0) {  // cut short, or unreadable: the text ends here
                    broken = broken || part < 0;
                    ended = true;
                    break;
                }
                held += static_cast<size_t>(part);
            }
            if (ended) {
                hold(held);
                return;
            }
            if (const char* lineEnd = lastLineEnd(buffer, held)) {
                hold(static_cast<size_t>(lineEnd + 1 - buffer));
                return;
            }
            resize(2 * capacity);
        }
    }

    const char* who = "";
    int fd = -1;
    struct stat opened {};
    bool regular = false;
    bool windowed = false;
    uint64_t size = 0;      // bytes a windowed file is read to
    char* buffer = nullptr;
    size_t capacity = 0;    // bytes the buffer holds
    uint64_t offset = 0;    // where the buffer starts in the file (windowed)
    size_t held = 0;        // bytes read into the buffer (windowed)
    bool ended = false;     // nothing more to read in this pass (windowed)
    bool broken = false;    // a window could not be read
    const char* first = nullptr;
    const char* last = nullptr;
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

// Skips blanks, into the next window where they run to the end of one.
// Inlined: the dispatch and every face corner begin here.
[[gnu::always_inline]] inline void skipBlanks(Cursor& at, FileText& text)
{
    skipBlanks(at);
    if (__builtin_expect(at.p < at.end, 1)) return;
    while (text.refill(at)) {
        skipBlanks(at);
        if (at.p < at.end) return;
    }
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

// The first material of each name in a table, so that many usemtl lines
// over many materials, or many groups given a new table, take linear time.
// A name the table lacks is reported as glmFindMaterial reports it.
class MaterialIndex {
public:
    void build(const GlmMaterial* materials, unsigned int count)
    {
        byName.clear();
        byName.reserve(count);
        for (unsigned int i = 0; materials && i < count; i++) {
            if (materials[i].name) byName.emplace(materials[i].name, i);  // the first of a name stays
        }
    }

    unsigned int find(const char* name) const
    {
        const auto found = byName.find(name);
        if (found != byName.end()) return found->second;
        GlmModel none{};  // the lookup of a name no material has, with its own message
        return glmFindMaterial(&none, name);
    }

private:
    std::unordered_map<std::string_view, unsigned int> byName;
};

// The material libraries one glmReadOBJ call has read, by path, each with
// the file it was read from, so that a library that later mtllib lines name
// again is read again only when its file has changed. The model holds one
// of the tables; the others are released with the cache.
struct LibraryCache {
    explicit LibraryCache(GlmModel* holder) : model(holder) {}
    LibraryCache(const LibraryCache&) = delete;
    LibraryCache& operator=(const LibraryCache&) = delete;
    ~LibraryCache()
    {
        for (const auto& [path, library] : libraries) {
            if (library.materials != model->mtls) releaseMaterials(library.materials, library.count);
        }
    }

    struct Library {
        struct stat file;       // as it was when it was opened
        GlmMaterial* materials;
        unsigned int count;
    };
    GlmModel* model;
    std::unordered_map<std::string, Library> libraries;
};

// A group with the number of triangles the counting pass sized its list
// for: the filling pass stores no more than that.
struct GroupSlot {
    GlmGroup* group;
    unsigned int room;
};

// What the two passes over an OBJ file share: where they are, the group and
// material faces go to, and how many elements of each kind they have met.
struct ObjReader {
    ObjReader(GlmModel* target, FileText& source) : model(target), text(source), libraries(target) {}

    GlmModel* model;
    FileText& text;
    Cursor at{};
    GlmGroup* group = nullptr;
    unsigned int room = 0;     // triangles the current group's list holds (filling)
    unsigned int material = 0;
    uint64_t met[3] = {};      // vertices, texture coordinates, normals so far
    uint64_t triangles = 0;    // triangles so far
    NameBuffer name;
    // The groups by name, so that a file of many groups is not read in
    // quadratic time; keys are the groups' own names.
    std::unordered_map<std::string_view, GroupSlot> groups;
    LibraryCache libraries;
    MaterialIndex materials;   // of the final table, built at the first usemtl
    bool materialsIndexed = false;
};

// The filling pass has met a file other than the one the counting pass
// sized the model for.
[[noreturn]] void failChanged(const ObjReader& reader)
{
    fail(stderr, 1, "glmReadOBJ() failed: data file \"%s\" changed while it was read.\n", reader.model->path);
}

// Makes the group a g line names the current one, from the rest of that
// line; the counting pass creates it when it is new.
void enterGroupOfLine(ObjReader& reader, bool create)
{
    const char* name = reader.name.hold(readRestOfLine(reader.at), "glmReadOBJ");
    auto found = reader.groups.find(name);
    if (found == reader.groups.end()) {
        if (!create) failChanged(reader);
        GlmGroup* group = addGroup(reader.model, name);
        found = reader.groups.emplace(group->name, GroupSlot{group, 0}).first;
    }
    reader.group = found->second.group;
    reader.room = found->second.room;
}

// The next token to dispatch; empty at the end of the file.
std::string_view nextToken(ObjReader& reader)
{
    skipBlanks(reader.at, reader.text);
    return takeToken(reader.at);
}

// True when the next token begins with an integer, as every face corner
// does; leaves the cursor at that token's start (or the end of the text).
// Corners go on over line ends, and so into the next window.
bool atCorner(Cursor& at, FileText& text)
{
    skipBlanks(at, text);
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
        for (; atCorner(at, text); corners++) takeToken(at);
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
            // A window ends after a line end, a blank: the face may go on.
            ended = !text.refill(at);
            blankBefore = true;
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

// An index beyond the counts may come of a file that changed since they
// were taken: that is then what the message says.
[[noreturn]] void rejectIndex(const ObjReader& reader, Kind kind, const char* text)
{
    if (reader.text.changed()) failChanged(reader);
    long long ignored;
    const char* after = parseIndex(text, reader.at.end, ignored);
    fail(stderr, 1, "glmReadOBJ() failed: %s index %.*s out of range in data file \"%s\", line %zu.\n",
         kKindName[kind], static_cast<int>(after - text), text, reader.model->path, reader.text.lineAt(text));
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

// Stores the triangle (a, b, c) in the next triangle position and the
// current group, where the counting pass left room for it. The groups' room
// adds up to ntris, so no group within its room takes a triangle beyond it.
void storeTriangle(ObjReader& reader, const CornerIndices& a, const CornerIndices& b, const CornerIndices& c)
{
    GlmModel* model = reader.model;
    if (reader.group->ntris == reader.room) failChanged(reader);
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
[[gnu::always_inline]] inline void fillFace(ObjReader& reader)
{
    Cursor& at = reader.at;
    const GlmModel* model = reader.model;
    Form form{};
    CornerIndices first{}, previous{};
    for (uint64_t corners = 0; atCorner(at, reader.text); corners++) {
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
    return true;
}

void useLibraryOfLine(ObjReader& reader, const char* name);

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
    reader.groups.emplace(reader.group->name, GroupSlot{reader.group, 0});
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
            enterGroupOfLine(reader, true);
            break;
        case 'm': {
            char* name = copyName(nameIn(readRestOfLine(reader.at)), "glmReadOBJ");
            std::free(model->mtllib);
            model->mtllib = name;
            useLibraryOfLine(reader, name);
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
    for (auto& [name, slot] : reader.groups) {
        slot.group->tris = allocateToFill<unsigned int>(slot.group->ntris);
        slot.room = slot.group->ntris;
        slot.group->ntris = 0;  // the filling pass counts again as it fills
    }
}

// The material of a usemtl line's name, through an index of the final table.
unsigned int materialOfLine(ObjReader& reader)
{
    if (!reader.materialsIndexed) {
        reader.materials.build(reader.model->mtls, reader.model->nmtls);
        reader.materialsIndexed = true;
    }
    return reader.materials.find(reader.name.hold(nameIn(readRestOfLine(reader.at)), "glmReadOBJ"));
}

// The filling pass: reads the file again and fills what the counting pass sized.
void fillObj(ObjReader& reader)
{
    GlmModel* model = reader.model;
    const GroupSlot& fallback = reader.groups.find("default")->second;
    reader.group = fallback.group;
    reader.room = fallback.room;
    reader.material = 0;
    std::fill(std::begin(reader.met), std::end(reader.met), 0);
    reader.triangles = 0;
    for (std::string_view token; !(token = nextToken(reader)).empty();) {
        switch (token[0]) {
        case 'v': {
            // Any other second letter ended the counting pass: not this file.
            if (token.size() > 1 && token[1] != 'n' && token[1] != 't') failChanged(reader);
            Kind kind = token.size() == 1 ? kVertex : token[1] == 'n' ? kNormal : kTexture;
            do {
                if (kind == kVertex) {
                    if (reader.met[kVertex] == model->nverts) failChanged(reader);
                    readLineNumbers(reader.at, model->vertices + 3 * ++reader.met[kVertex], 3);
                } else if (kind == kNormal) {
                    if (reader.met[kNormal] == model->nnorms) failChanged(reader);
                    readLineNumbers(reader.at, model->normals + 3 * ++reader.met[kNormal], 3);
                } else {
                    if (reader.met[kTexture] == model->nuvs) failChanged(reader);
                    readLineNumbers(reader.at, model->uvs + 2 * ++reader.met[kTexture], 2);
                }
            } while (nextElementLine(reader, kind));
            break;
        }
        case 'f':
            fillFace(reader);
            break;
        case 'g':
            enterGroupOfLine(reader, false);
            reader.group->material = reader.material;
            break;
        case 'u':
            reader.material = materialOfLine(reader);
            reader.group->material = reader.material;
            break;
        default:  // comments, mtllib (read while counting) and what the model does not keep
            skipLine(reader.at);
        }
    }

    // Every array and list the counting pass sized is full, or the file changed.
    if (reader.met[kVertex] != model->nverts || reader.met[kTexture] != model->nuvs
        || reader.met[kNormal] != model->nnorms || reader.triangles != model->ntris) {
        failChanged(reader);
    }
    for (const auto& [name, slot] : reader.groups) {
        if (slot.group->ntris != slot.room) failChanged(reader);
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

// The path of the material library name: the model's directory, then name.
char* libraryPath(const GlmModel* model, const char* name)
{
    assert(model);
    assert(model->path);
    Owned<char> directory(directoryOf(model->path));
    const size_t directoryLength = std::strlen(directory.get());
    const size_t nameLength = std::strlen(name);
    char* path = allocateArray<char>(directoryLength + nameLength + 1, "glmReadMTL");
    std::memcpy(path, directory.get(), directoryLength);
    std::memcpy(path + directoryLength, name, nameLength + 1);
    return path;
}

// Reads the material library at path into table; file tells what the file
// was when it was opened. Fails by throwing, so that the OBJ reader's
// failure handling sees it too.
void readTable(const char* path, MaterialTable& table, struct stat& file)
{
    FileText text;
    if (!text.open(path, "glmReadMTL", 0)) {
        fail(stderr, 1, "glmReadMTL() failed: can't open material file \"%s\".\n", path);
    }
    file = text.identity();

    // Counting: the first token of a line is its keyword, the rest is skipped.
    uint64_t count = 1;
    Cursor at = text.start();
    for (std::string_view token; !(token = readToken(at)).empty(); skipLine(at)) {
        if (token[0] == 'n') count++;
    }
    if (count > UINT32_MAX) fail(stderr, 1, "glmReadMTL() failed: too many materials in material file \"%s\".\n", path);

    table.materials = allocateArray<GlmMaterial>(count, "glmReadMTL");
    table.count = static_cast<unsigned int>(count);
    for (unsigned int i = 0; i < table.count; i++) resetMaterial(table.materials[i]);
    table.materials[0].name = copyString("default", "glmReadMTL");

    // Filling: every kind of line ends where it began, as in the counting,
    // over the same bytes; still no material is named beyond the table.
    unsigned int current = 0;
    at = text.start();
    for (std::string_view token; !(token = readToken(at)).empty();) {
        GlmMaterial& material = table.materials[current];
        const char second = token.size() > 1 ? token[1] : '\0';
        switch (token[0]) {
        case 'n': {
            const std::string_view newName = nameIn(readRestOfLine(at));
            if (current + 1 == table.count) {
                fail(stderr, 1, "glmReadMTL() failed: material file \"%s\" changed while it was read.\n", path);
            }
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
}

// Gives every group the material of the same name in table, or 0, with the
// lookup's message, when table has none of that name. A group of the
// default material, or of one its table does not hold, gets 0 silently.
void remapGroupMaterials(GlmModel* model, const MaterialTable& table)
{
    if (!model->grps) return;
    MaterialIndex index;
    index.build(table.materials, table.count);
    for (GlmGroup* group = model->grps; group; group = group->next) {
        const unsigned int old = group->material;
        const char* name = old > 0 && model->mtls && old < model->nmtls ? model->mtls[old].name : nullptr;
        group->material = name ? index.find(name) : 0;
    }
}

// What glmReadMTL does: reads the library name, found beside the model's
// file, into a new table that replaces the model's, its groups keeping
// their materials by name.
void readMaterials(GlmModel* model, const char* name)
{
    Owned<char> path(libraryPath(model, name));
    MaterialTable table;
    struct stat file;
    readTable(path.get(), table, file);
    remapGroupMaterials(model, table);
    releaseMaterials(model->mtls, model->nmtls);
    model->mtls = table.materials;
    model->nmtls = table.count;
    table.materials = nullptr;
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size
           && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Gives the model the table of the library an mtllib line names: the one
// this call read before when the same path names the same, unchanged,
// regular file, else one read anew. The groups have no materials yet.
void useLibraryOfLine(ObjReader& reader, const char* name)
{
    GlmModel* model = reader.model;
    Owned<char> path(libraryPath(model, name));
    auto& libraries = reader.libraries.libraries;
    auto found = libraries.find(path.get());
    struct stat now;
    if (found != libraries.end() && S_ISREG(found->second.file.st_mode) && stat(path.get(), &now) == 0
        && sameFile(found->second.file, now)) {
        model->mtls = found->second.materials;
        model->nmtls = found->second.count;
        return;
    }

    MaterialTable table;
    struct stat file;
    readTable(path.get(), table, file);
    if (found == libraries.end()) {
        found = libraries.emplace(path.get(), LibraryCache::Library{file, nullptr, 0}).first;
    } else {
        releaseMaterials(found->second.materials, found->second.count);  // the model's, if so, is replaced below
    }
    found->second = {file, table.materials, table.count};
    model->mtls = table.materials;
    model->nmtls = table.count;
    table.materials = nullptr;
}

// Reports memory that ran out in a standard container, as allocate()
// reports its own.
void reportOutOfMemory(const char* who)
{
    try {
        fail(stderr, 1, "%s(): out of memory\n", who);
    } catch (const Abort&) {
    }
}

// Reads an OBJ file through windows of window bytes; between, when given,
// runs after the counting pass.
GlmModel* readObj(const char* path, size_t window, void (*between)(void*), void* user)
{
    try {
        FileText text;
        if (!text.open(path, "glmReadOBJ", window)) {
            fail(stderr, 1, "glmReadOBJ() failed: can't open data file \"%s\".\n", path);
        }
        std::unique_ptr<GlmModel, ReleaseModel> model(allocateArray<GlmModel>(1, "glmReadOBJ"));
        model->path = copyString(path, "glmReadOBJ");

        ObjReader reader(model.get(), text);
        reader.at = text.start();
        countObj(reader);

        model->vertices = allocateToFill<float>(3 * (size_t{model->nverts} + 1));
        model->tris = allocateToFill<GlmTriangle>(model->ntris);
        if (model->nnorms) model->normals = allocateToFill<float>(3 * (size_t{model->nnorms} + 1));
        if (model->nuvs) model->uvs = allocateToFill<float>(2 * (size_t{model->nuvs} + 1));

        if (between) between(user);
        reader.at = text.start();
        fillObj(reader);
        if (text.changed()) failChanged(reader);
        return model.release();
    } catch (const Abort&) {
        return nullptr;
    } catch (const std::bad_alloc&) {  // from the indices by name
        reportOutOfMemory("glmReadOBJ");
        return nullptr;
    }
}

} // namespace

GlmModel* glmReadOBJ(const char* path)
{
    return readObj(path, kReadWindow, nullptr, nullptr);
}

size_t glm_internal::readWindowBytes()
{
    return kReadWindow;
}

GlmModel* glm_internal::readObjBetweenPasses(const char* path, size_t window, void (*between)(void*), void* user)
{
    return readObj(path, window, between, user);
}

void glmReadMTL(GlmModel* model, const char* name)
{
    try {
        readMaterials(model, name);
    } catch (const Abort&) {
    } catch (const std::bad_alloc&) {  // from the index by name
        reportOutOfMemory("glmReadMTL");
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

