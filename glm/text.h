// Reading text: a file's bytes held in the library's own memory, the tokens
// and names of OBJ and MTL lines, and their numbers. What the OBJ and MTL
// readers share; inline, because the OBJ reader's hot loops are made of it.
#ifndef VELMORA_GLM_TEXT_H
#define VELMORA_GLM_TEXT_H

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "glm/internal.h"

#if VELMORA_GLM_SSE2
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

namespace glm_detail {

// ---- Fast paths -------------------------------------------------------------

// Each fast path below is a whole function beside its general twin, and the
// names the readers call are bound to one of them here, once per switch.
// VELMORA_GLM_SSE2 (internal.h) looks at sixteen bytes at once; kWordDigits
// reads up to eight digits as one word, which spares a branch per digit
// where most numbers are short.

struct Cursor;
struct DecimalDigits;

inline void skipLineByBytes(Cursor& at);
inline DecimalDigits countDecimalDigitsByWords(const char* q);
#if VELMORA_GLM_SSE2
inline void skipLineSse2(Cursor& at);
inline DecimalDigits countDecimalDigitsSse2(const char* q);

inline constexpr auto& skipLine = skipLineSse2;
inline constexpr auto& countDecimalDigits = countDecimalDigitsSse2;
#else
inline constexpr auto& skipLine = skipLineByBytes;
inline constexpr auto& countDecimalDigits = countDecimalDigitsByWords;
#endif

[[gnu::always_inline]] inline bool readPlainDigitsByBytes(const char*& q, const char* end, uint64_t& digits, ptrdiff_t& decimals);
[[gnu::always_inline]] inline bool readPlainDigitsByWords(const char*& q, const char* end, uint64_t& digits, ptrdiff_t& decimals);
[[gnu::always_inline]] inline const char* readIndexDigitsByBytes(const char* p, const char* end, uint64_t& magnitude);
[[gnu::always_inline]] inline const char* readIndexDigitsByWords(const char* p, const char* end, uint64_t& magnitude);
#if defined(VELMORA_GLM_PORTABLE)
inline constexpr bool kWordDigits = false;
inline constexpr auto& readPlainDigits = readPlainDigitsByBytes;
inline constexpr auto& readIndexDigits = readIndexDigitsByBytes;
#else
inline constexpr bool kWordDigits = true;
inline constexpr auto& readPlainDigits = readPlainDigitsByWords;
inline constexpr auto& readIndexDigits = readIndexDigitsByWords;
#endif

// ---- File text --------------------------------------------------------------

// A regular file larger than this is read in windows of this size, each
// time it is read from its start; one that fits is read once, and every
// reading from its start walks the same bytes.
// Of 1, 4 and 8 MiB it read large models fastest, and it keeps the memory
// above the model's arrays at about 1 MiB.
inline constexpr size_t kReadWindow = size_t{1} << 20;

// A reading position in a file's text.
struct Cursor {
    const char* p;
    const char* end;
};

// Under the address sanitizer, the bytes of a buffer past its text are
// marked unreadable, so that reading past the text is a finding even where
// the buffer goes on (a window's unfinished last line, a file cut short);
// they are marked readable again before the buffer is written or freed.
inline void markBytes(const char* from, const char* to, bool readable)
{
#if defined(VELMORA_GLM_ASAN)
    if (to <= from) return;
    if (readable) ASAN_UNPOISON_MEMORY_REGION(from, static_cast<size_t>(to - from));
    else ASAN_POISON_MEMORY_REGION(from, static_cast<size_t>(to - from));
#else
    (void)from, (void)to, (void)readable;
#endif
}

// The bytes of a file, read into the library's own memory, never mapped: a
// file cut short while it is read then only ends the text early. A regular
// file that fits a window is read once, whole; a larger one is read a window
// at a time, again from its first window at each start(), each window ending
// after a line end, so that memory stays bounded whatever the file's size.
// Anything else that opens (a pipe, a device) is read whole. Whatever is
// held is exactly what was read: a sanitizer sees any read past it.
class FileText {
public:
    FileText() = default;
    FileText(const FileText&) = delete;
    FileText& operator=(const FileText&) = delete;
    ~FileText()
    {
        releaseBuffer();
        if (fd >= 0 && ownsFile) close(fd);
    }

    // Opens path; false when it cannot be opened or read (a directory, say).
    // window 0 reads any file whole.
    bool open(const char* path, const char* caller, size_t window);

    // Opens path as open() does, but only a regular file: anything else (a
    // FIFO, a device, a directory) fails at once, without waiting on it.
    bool openRegular(const char* path, const char* caller, size_t window);

    // Reads the bytes from ... to of the regular file that open() opened as
    // file, where it was identity, through windows of window bytes; the
    // readers of the parts share file and never close it. from is a line's
    // start, or 0.
    void openPart(int file, const struct stat& identity, uint64_t from, uint64_t to, const char* caller, size_t window);

    // The start of the text (a windowed file's first window read again),
    // past a UTF-8 byte-order mark, which would otherwise hide the first
    // line's keyword.
    Cursor start();

    // Moves at, at the end of its window, to the start of the next; false at
    // the end of the text. The window before it is gone.
    bool refill(Cursor& at);

    // The 1-based number of the line that holds the byte at offset in the
    // file, counted only when a message needs it, so that reading need not
    // count lines: a file read in windows is read again up to it.
    size_t lineAt(uint64_t at) const;

    // lineAt for each of offsets, which ascend, in one reading of the file.
    std::vector<size_t> linesAt(const std::vector<uint64_t>& offsets) const;

    // The length bytes at offset in the file, for a message to quote.
    std::string bytesAt(uint64_t at, size_t length) const;

    // True when the file may differ from what was read: a regular file whose
    // size or modification time is no longer what it was when it was opened,
    // or a window that could not be read.
    bool changed() const;

    // What the file was when it was opened.
    const struct stat& identity() const { return opened; }

    // The open file, for the readers of its parts.
    int descriptor() const { return fd; }

    // True when the file is read a window at a time.
    bool inWindows() const { return windowed; }

    // Where position, in the current window, lies in the file.
    uint64_t offsetOf(const char* position) const { return offset + static_cast<uint64_t>(position - buffer); }

    // Has pause(user) run once, when reading first comes to the end of the
    // text held: the first window, or the whole file. For the tests that
    // change a file while it is read.
    void pauseAtFirstEnd(void (*pause)(void*), void* user)
    {
        pauseHook = pause;
        pauseUser = user;
    }

private:
    void releaseBuffer();

    // The rest of opening, once fd is open and opened its status.
    bool readOpened(size_t window);

    void resize(size_t bytes);

    // A regular file that fits a window, in a buffer of its size.
    bool readWhole();

    // Anything read to its end, however long.
    bool readAll();

    // The text is the first bytes bytes of the buffer; the rest is hidden.
    void hold(size_t bytes);

    // Reads on from offset + held until the window ends after a line end,
    // growing it only when one line is longer than it, or until the file's
    // end (as long as it was when opened) or a failed read.
    void fillWindow();

    const char* who = "";
    int fd = -1;
    bool ownsFile = true;
    struct stat opened {};
    bool regular = false;
    bool windowed = false;
    uint64_t size = 0;      // bytes a windowed file is read to
    uint64_t begin = 0;     // where start() begins a windowed file (a part's start)
    char* buffer = nullptr;
    size_t capacity = 0;    // bytes the buffer holds
    uint64_t offset = 0;    // where the buffer starts in the file (windowed)
    size_t held = 0;        // bytes read into the buffer (windowed)
    bool ended = false;     // nothing more to read before the next start() (windowed)
    bool broken = false;    // a window could not be read
    const char* first = nullptr;
    const char* last = nullptr;
    void (*pauseHook)(void*) = nullptr;
    void* pauseUser = nullptr;
};

// ---- Tokens -----------------------------------------------------------------

// Blanks separate tokens and line ends are blanks too. A carriage return ends
// a line whether a line feed follows or not, so CR LF, LF and a lone CR all
// read alike and no name ever holds a CR. Any other byte, NUL included, is
// part of a token.
enum : unsigned char { kBlank = 1, kLineEnd = 2 };
inline constexpr std::array<unsigned char, 256> kCharClass = [] {
    std::array<unsigned char, 256> table{};
    for (const char* c = " \t\v\f"; *c; ++c) table[static_cast<unsigned char>(*c)] = kBlank;
    for (const char* c = "\n\r"; *c; ++c) table[static_cast<unsigned char>(*c)] = kBlank | kLineEnd;
    return table;
}();

inline bool isBlank(char c) { return kCharClass[static_cast<unsigned char>(c)] != 0; }
inline bool isLineEnd(char c) { return kCharClass[static_cast<unsigned char>(c)] & kLineEnd; }
inline bool isLineBlank(char c) { return kCharClass[static_cast<unsigned char>(c)] == kBlank; }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

inline void skipBlanks(Cursor& at)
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
inline std::string_view takeToken(Cursor& at)
{
    const char* start = at.p;
    while (at.p < at.end && !isBlank(*at.p)) ++at.p;
    return {start, static_cast<size_t>(at.p - start)};
}

// The next token, over blanks and line ends; empty at the end of the text.
inline std::string_view readToken(Cursor& at)
{
    skipBlanks(at);
    return takeToken(at);
}

// Moves to the end of the current line (skipLine). The line end itself is
// left as the blank before the next token.
inline void skipLineByBytes(Cursor& at)
{
    while (at.p < at.end && !isLineEnd(*at.p)) ++at.p;
}

#if VELMORA_GLM_SSE2
// Sixteen bytes at once: the positions among them that hold a line end.
inline unsigned int lineEndsIn(const char* p)
{
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return static_cast<unsigned int>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')))));
}

// skipLineByBytes sixteen bytes at a time while sixteen remain.
inline void skipLineSse2(Cursor& at)
{
    for (; at.end - at.p >= 16; at.p += 16) {
        if (const unsigned int ends = lineEndsIn(at.p)) {
            at.p += __builtin_ctz(ends);
            return;
        }
    }
    skipLineByBytes(at);
}
#endif

// The rest of the current line, whole, without its line end.
inline std::string_view readRestOfLine(Cursor& at)
{
    const char* start = at.p;
    skipLine(at);
    return {start, static_cast<size_t>(at.p - start)};
}

// The name a mtllib, usemtl or newmtl line gives: the second word of the
// rest of its line when it holds two or more, else its only word.
inline std::string_view nameIn(std::string_view rest)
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
char* copyName(std::string_view name, const char* who);

// ---- Numbers ----------------------------------------------------------------

inline constexpr uint64_t kPowersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// The eight bytes at p as one word, the first in its lowest byte. Built
// from the bytes, it means the same in any byte order; compilers make one
// load of it (and a swap where the machine needs one).
inline uint64_t wordAt(const char* p)
{
    const auto byte = [p](int i) { return uint64_t{static_cast<unsigned char>(p[i])} << (8 * i); };
    return byte(0) | byte(1) | byte(2) | byte(3) | byte(4) | byte(5) | byte(6) | byte(7);
}

// How many of word's bytes, from the first, are digits (0 ... 8). A byte
// that is no digit may carry into the bytes after it, never into those
// before it.
inline int leadingDigits(uint64_t word)
{
    const uint64_t values = word ^ 0x3030303030303030u;
    const uint64_t other = ((values + 0x0606060606060606u) | values) & 0xF0F0F0F0F0F0F0F0u;
    return other ? __builtin_ctzll(other) >> 3 : 8;
}

// The value of word's first count bytes (1 ... 8), all digits.
inline uint64_t valueOfDigits(uint64_t word, int count)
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
inline float nearestFloat(uint64_t digits, ptrdiff_t decimals)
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

// Where the digits of a decimal lie: how many begin it and, when a point
// follows fewer than eight of them, how many follow the point.
struct DecimalDigits {
    int integer;    // digits before the point; 8 or more when they run on
    int fraction;   // digits after the point, 8 or more when they run on; 0 without a point
    bool point;     // a point follows fewer than eight integer digits
};

// Counts the digits of the decimal at q (countDecimalDigits) a word at a
// time; the sixteen bytes at q lie in the text.
inline DecimalDigits countDecimalDigitsByWords(const char* q)
{
    DecimalDigits counts{leadingDigits(wordAt(q)), 0, false};
    if (counts.integer < 8 && q[counts.integer] == '.') {
        counts.point = true;
        counts.fraction = leadingDigits(wordAt(q + counts.integer + 1));
    }
    return counts;
}

#if VELMORA_GLM_SSE2
// countDecimalDigitsByWords from one load of the sixteen bytes: both counts
// then follow from it without waiting for a second one.
inline DecimalDigits countDecimalDigitsSse2(const char* q)
{
    const __m128i offsets = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)), _mm_set1_epi8('0'));
    const uint32_t others = ~static_cast<uint32_t>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(offsets, _mm_set1_epi8(9)), offsets)));
    DecimalDigits counts{__builtin_ctz(others), 0, false};  // the bits above the sixteenth are set
    if (counts.integer < 8 && q[counts.integer] == '.') {
        counts.point = true;
        counts.fraction = __builtin_ctz(others >> (counts.integer + 1));
    }
    return counts;
}
#endif

// Reads the digits of a decimal at q, a word at a time, when fewer than
// eight stand before its point and fewer than eight after it: all digits as
// one integer, how many there are and how many follow the point. False,
// leaving q, when the decimal is longer or too near the end of the text.
[[gnu::always_inline]] inline bool readShortDecimal(const char*& q, const char* end, uint64_t& digits, ptrdiff_t& count, ptrdiff_t& decimals)
{
    if (end - q < 16) return false;
    const DecimalDigits counts = countDecimalDigits(q);
    if (counts.integer >= 8 || counts.fraction >= 8) return false;
    const uint64_t integerWord = wordAt(q);
    const char* r = q + counts.integer;
    uint64_t value = 0;
    if (counts.point) {  // r + 9 <= q + 16 <= end
        ++r;
        if (counts.integer + counts.fraction <= 8) {
            // Eight digits or fewer in all: the point taken out of the word
            // that holds them, and one conversion.
            const uint64_t before = (uint64_t{1} << (8 * counts.integer)) - 1;  // integer < 8
            const uint64_t joined = (integerWord & before) | (wordAt(q + 1) & ~before);
            if (counts.integer + counts.fraction) value = valueOfDigits(joined, counts.integer + counts.fraction);
        } else {  // both are at least 1
            value = valueOfDigits(integerWord, counts.integer) * kPowersOfTen[counts.fraction]
                    + valueOfDigits(wordAt(r), counts.fraction);
        }
        r += counts.fraction;
    } else if (counts.integer) {
        value = valueOfDigits(integerWord, counts.integer);
    }
    digits = value;
    count = counts.integer + counts.fraction;
    decimals = counts.fraction;
    q = r;
    return true;
}

// Reads the unsigned digits of a plain decimal at q (readPlainDigits): at
// most 15 digits, at most 8 of them after the point, and no exponent, as
// one integer and how many follow the point. False for anything else.
[[gnu::always_inline]] inline bool readPlainDigitsByBytes(const char*& q, const char* end, uint64_t& digits, ptrdiff_t& decimals)
{
    const char* integer = q;
    for (; q < end && isDigit(*q); ++q) digits = digits * 10 + static_cast<unsigned>(*q - '0');
    ptrdiff_t count = q - integer;
    if (q < end && *q == '.') {
        const char* fraction = ++q;
        for (; q < end && isDigit(*q); ++q) digits = digits * 10 + static_cast<unsigned>(*q - '0');
        decimals = q - fraction;
        count += decimals;
    }
    return !(count == 0 || count > 15 || decimals > 8 || (q < end && (*q == 'e' || *q == 'E')));
}

// readPlainDigitsByBytes a word at a time where the decimal is short. A
// longer one is left to parseAnyFloat, which reads it faster than a digit at
// a time would, except in the last bytes of the text.
[[gnu::always_inline]] inline bool readPlainDigitsByWords(const char*& q, const char* end, uint64_t& digits, ptrdiff_t& decimals)
{
    ptrdiff_t count = 0;
    if (!readShortDecimal(q, end, digits, count, decimals)) return end - q < 16 && readPlainDigitsByBytes(q, end, digits, decimals);
    // At most 14 digits, 7 of them decimals, and bytes to spare after them.
    return count != 0 && (*q | 0x20) != 'e';
}

// Parses a plain decimal at p, the common case, inlined: an optional minus
// and what readPlainDigits reads; the result is the correctly rounded
// float. False, leaving p, for anything else.
[[gnu::always_inline]] inline bool parsePlainDecimal(const char*& p, const char* end, float& value)
{
    const char* q = p;
    const bool negative = q < end && *q == '-';
    if (negative) ++q;
    uint64_t digits = 0;
    ptrdiff_t decimals = 0;
    if (!readPlainDigits(q, end, digits, decimals)) return false;
    const float magnitude = nearestFloat(digits, decimals);
    value = negative ? -magnitude : magnitude;
    p = q;
    return true;
}

// What parseFloat does not read inline: a plus sign, longer decimals,
// exponents, inf and nan; out of line, through fast_float.
const char* parseAnyFloat(const char* p, const char* end, float& value);

// Parses a number at p as C's %f scanning reads one, in every locale: an
// optional sign, digits with a decimal point, an exponent, inf or nan.
// Returns the end of the number, or nullptr when none begins at p. A value
// beyond the float range becomes infinity, or zero, as %f makes it. Plain
// decimals are read inline, in the loops that read coordinates.
[[gnu::always_inline]] inline const char* parseFloat(const char* p, const char* end, float& value)
{
    if (p < end && *p != '+' && parsePlainDecimal(p, end, value)) return p;
    return parseAnyFloat(p, end, value);
}

// Reads up to count numbers from the rest of the current line into values
// and leaves the cursor after the last one read: a number that is missing
// or does not read leaves its value, and its followers, as they were.
// Returns how many numbers it read.
[[gnu::always_inline]] inline int readNumbers(Cursor& at, float* values, int count)
{
    int read = 0;
    for (; read < count; read++) {
        while (at.p < at.end && isLineBlank(*at.p)) ++at.p;
        const char* after = parseFloat(at.p, at.end, values[read]);
        if (!after) break;
        at.p = after;
    }
    return read;
}

// Whether the cursor stands at a line end. Most lines end right after their
// numbers: a test that does not move the cursor spares the search, and the
// wait for it, there.
[[gnu::always_inline]] inline bool atLineEnd(const Cursor& at)
{
    return at.p < at.end && isLineEnd(*at.p);
}

// readNumbers, then skips the line: what follows the numbers is never taken
// for a keyword. Returns how many numbers it read.
[[gnu::always_inline]] inline int readLineNumbers(Cursor& at, float* values, int count)
{
    const int read = readNumbers(at, values, count);
    if (!atLineEnd(at)) skipLine(at);
    return read;
}

// Reads the digits of an index at p (readIndexDigits) into magnitude; returns
// their end, or nullptr when no digit begins at p. Values beyond any count
// saturate instead of wrapping, so they stay out of range.
[[gnu::always_inline]] inline const char* readIndexDigitsByBytes(const char* p, const char* end, uint64_t& magnitude)
{
    constexpr uint64_t kBeyondAnyCount = uint64_t{1} << 40;
    if (p == end || !isDigit(*p)) return nullptr;
    const char* digits = p;
    for (; p < end && isDigit(*p); ++p) magnitude = magnitude * 10 + static_cast<unsigned>(*p - '0');
    if (p - digits > 12) {  // may have wrapped: read again, saturating
        magnitude = 0;
        for (const char* q = digits; q < p; ++q) magnitude = std::min(magnitude * 10 + static_cast<unsigned>(*q - '0'), kBeyondAnyCount);
    }
    return p;
}

// readIndexDigitsByBytes in one word where eight bytes remain and fewer
// than eight digits stand.
[[gnu::always_inline]] inline const char* readIndexDigitsByWords(const char* p, const char* end, uint64_t& magnitude)
{
    if (end - p >= 8) {
        const uint64_t word = wordAt(p);
        const int count = leadingDigits(word);
        if (count < 8) {
            if (count == 0) return nullptr;
            magnitude = valueOfDigits(word, count);
            return p + count;
        }
    }
    return readIndexDigitsByBytes(p, end, magnitude);
}

// Parses an optionally signed decimal integer at p; returns its end, or
// nullptr when none begins at p. Values beyond any count saturate instead of
// wrapping, so they stay out of range. Inlined: a face reads it for every
// index.
[[gnu::always_inline]] inline const char* parseIndex(const char* p, const char* end, long long& value)
{
    const bool negative = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) ++p;
    uint64_t magnitude = 0;
    p = readIndexDigits(p, end, magnitude);
    if (!p) return nullptr;
    value = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
    return p;
}

} // namespace glm_detail

#endif
