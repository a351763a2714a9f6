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

// ---- File text --------------------------------------------------------------

// A regular file larger than this is read in windows of this size, once per
// pass; one that fits is read once, and both passes walk the same bytes.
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
// at a time (once per pass, for a reader that makes two), each window ending
// after a line end, so that memory stays bounded whatever the file's size.
// Anything else that opens (a pipe, a device) is read whole. Whatever is held is exactly what was
// read: a sanitizer sees any read past it.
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

    // Reads the bytes from ... to of the regular file that open() opened as
    // file, where it was identity, through windows of window bytes; the
    // readers of the parts share file and never close it. from is a line's
    // start, or 0.
    void openPart(int file, const struct stat& identity, uint64_t from, uint64_t to, const char* caller, size_t window);

    // The start of a pass, past a UTF-8 byte-order mark, which would
    // otherwise hide the first line's keyword.
    Cursor start();

    // Moves at, at the end of its window, to the start of the next; false at
    // the end of the text. The window before it is gone.
    bool refill(Cursor& at);

    // The 1-based number of the line that holds the byte at offset in the
    // file, counted only when a message needs it, so that reading need not
    // count lines: a file read in windows is read again up to it.
    size_t lineAt(uint64_t at) const;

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
    uint64_t begin = 0;     // where a windowed pass begins
    char* buffer = nullptr;
    size_t capacity = 0;    // bytes the buffer holds
    uint64_t offset = 0;    // where the buffer starts in the file (windowed)
    size_t held = 0;        // bytes read into the buffer (windowed)
    bool ended = false;     // nothing more to read in this pass (windowed)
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

#if VELMORA_GLM_SSE2
// Sixteen bytes at once: the positions among them that hold a line end.
inline unsigned int lineEndsIn(const char* p)
{
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return static_cast<unsigned int>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')))));
}
#endif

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

// Moves to the end of the current line. The line end itself is left as the
// blank before the next token.
inline void skipLine(Cursor& at)
{
#if VELMORA_GLM_SSE2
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

// The fast path reads digits eight bytes at a time where eight bytes
// remain: most numbers in a model are short, and one word spares a branch
// per digit. The general path reads them one by one.
#if defined(VELMORA_GLM_PORTABLE)
inline constexpr bool kWordDigits = false;
#else
inline constexpr bool kWordDigits = true;
#endif

inline constexpr uint64_t kPowersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// The eight bytes at p as one word, the first in its lowest byte whatever
// the machine's byte order.
inline uint64_t wordAt(const char* p)
{
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = __builtin_bswap64(word);
#endif
    return word;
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

// Reads the digits of a decimal at q, a word at a time, when fewer than
// eight stand before its point and fewer than eight after it: all digits as
// one integer, how many there are and how many follow the point. False,
// leaving q, when the decimal is longer or too near the end of the text.
[[gnu::always_inline]] inline bool readShortDecimal(const char*& q, const char* end, uint64_t& digits, ptrdiff_t& count, ptrdiff_t& decimals)
{
    if (!kWordDigits || end - q < 16) return false;
    const uint64_t integerWord = wordAt(q);
#if VELMORA_GLM_SSE2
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
#if VELMORA_GLM_SSE2
        fractionCount = __builtin_ctz(others >> (integerCount + 1));
#else
        fractionCount = leadingDigits(fractionWord);
#endif
        if (fractionCount >= 8) return false;
        if (integerCount + fractionCount <= 8) {
            // Eight digits or fewer in all: the point taken out of the word
            // that holds them, and one conversion.
            const uint64_t before = (uint64_t{1} << (8 * integerCount)) - 1;  // integerCount < 8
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

// Parses a plain decimal at p, the common case, on its fast path: at most 15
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
    if (readShortDecimal(q, end, digits, count, decimals)) {
        // At most 14 digits, 7 of them decimals, and bytes to spare after them.
        if (count == 0 || (*q | 0x20) == 'e') return false;
    } else {
        const char* integer = q;
        for (; q < end && isDigit(*q); ++q) digits = digits * 10 + static_cast<unsigned>(*q - '0');
        count = q - integer;
        if (q < end && *q == '.') {
            const char* fraction = ++q;
            for (; q < end && isDigit(*q); ++q) digits = digits * 10 + static_cast<unsigned>(*q - '0');
            decimals = q - fraction;
            count += decimals;
        }
        if (count == 0 || count > 15 || decimals > 8 || (q < end && (*q == 'e' || *q == 'E'))) return false;
    }
    const float magnitude = nearestFloat(digits, decimals);
    value = negative ? -magnitude : magnitude;
    p = q;
    return true;
}

// parseFloat's general path, out of line: what the fast path does not read.
const char* parseAnyFloat(const char* p, const char* end, float& value);

// Parses a number at p as C's %f scanning reads one, in every locale: an
// optional sign, digits with a decimal point, an exponent, inf or nan.
// Returns the end of the number, or nullptr when none begins at p. A value
// beyond the float range becomes infinity, or zero, as %f makes it. The
// fast path is inlined into the loops that read coordinates.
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
// index, and most indices take its fast path.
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

} // namespace glm_detail

#endif
