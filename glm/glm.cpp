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

// ============================================================================
// Errors
// ============================================================================

namespace {

GlmErrorHandler errorHandler = nullptr;
void* errorUser = nullptr;

// Thrown when an installed error handler returns: the public operation that
// caught it releases what it held and returns at once.
struct Abort {};

// The text of a printf-style message.
std::string formatMessage(const char* format, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string message(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    std::vsnprintf(message.data(), message.size() + 1, format, args);
    return message;
}

// Reports a failure that ends the operation. Without a handler the message
// goes to stream and the process ends with status, as it always has.
[[noreturn]] [[gnu::format(printf, 3, 4)]]
void fail(FILE* stream, int status, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string message = formatMessage(format, args);
    va_end(args);

    if (!errorHandler) {
        std::fputs(message.c_str(), stream);
        std::fflush(stream);
        std::exit(status);
    }
    errorHandler(status, message.c_str(), errorUser);
    throw Abort{};
}

GlmWarningHandler warningHandler = nullptr;
void* warningUser = nullptr;

// Reports something the work goes on after: to the warning handler when one
// is installed, else on stream.
[[gnu::format(printf, 2, 3)]]
void warn(FILE* stream, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string message = formatMessage(format, args);
    va_end(args);
    if (warningHandler) warningHandler(message.c_str(), warningUser);
    else std::fputs(message.c_str(), stream);
}

// calloc that reports failure through fail(): every byte starts zeroed,
// so element 0 of a 1-based array and unset indices read as 0.
void* allocate(size_t count, size_t size, const char* who)
{
    void* memory = std::calloc(count ? count : 1, size ? size : 1);
    if (!memory) fail(stderr, 1, "%s(): out of memory\n", who);
    return memory;
}

template <typename T>
T* allocateArray(size_t count, const char* who)
{
    return static_cast<T*>(allocate(count, sizeof(T), who));
}

// The checks draw and write modes share, in this order: each drops a flag
// the model cannot serve, or the loser of a conflict (smooth wins over flat,
// material over colour), printing its warning on every call; a later check
// sees the flags as the earlier ones left them.
unsigned int reconcileMode(const GlmModel* model, unsigned int mode, const char* const (&warnings)[7])
{
    const auto drop = [&mode](unsigned int flag, const char* warning) {
        warn(stdout, "%s", warning);
        mode &= ~flag;
    };
    if ((mode & DRAW_FLAT) && !model->facetnorms) drop(DRAW_FLAT, warnings[0]);
    if ((mode & DRAW_SMOOTH) && !model->normals) drop(DRAW_SMOOTH, warnings[1]);
    if ((mode & DRAW_TEXTURE) && !model->uvs) drop(DRAW_TEXTURE, warnings[2]);
    if ((mode & DRAW_FLAT) && (mode & DRAW_SMOOTH)) drop(DRAW_FLAT, warnings[3]);
    if ((mode & DRAW_COLOR) && !model->mtls) drop(DRAW_COLOR, warnings[4]);
    if ((mode & DRAW_MATERIAL) && !model->mtls) drop(DRAW_MATERIAL, warnings[5]);
    if ((mode & DRAW_COLOR) && (mode & DRAW_MATERIAL)) drop(DRAW_COLOR, warnings[6]);
    return mode;
}

// A malloc'ed copy of text that free releases.
char* copyString(const char* text, const char* who)
{
    const size_t length = std::strlen(text);
    char* copy = static_cast<char*>(allocate(length + 1, 1, who));
    std::memcpy(copy, text, length + 1);
    return copy;
}

} // namespace

unsigned int glm_detail::glmInternalReconcileMode(const GlmModel* model, unsigned int mode,
                                                  const char* const (&warnings)[7])
{
    return reconcileMode(model, mode, warnings);
}

void glmSetErrorHandler(GlmErrorHandler handler, void* user)
{
    errorHandler = handler;
    errorUser = user;
}

void glmSetWarningHandler(GlmWarningHandler handler, void* user)
{
    warningHandler = handler;
    warningUser = user;
}

// ============================================================================
// Model record
// ============================================================================

namespace {

// Memory from allocate() held until it is handed over, so that a failure
// half-way through building something releases what was built.
struct FreeMemory {
    void operator()(void* memory) const { std::free(memory); }
};
template <typename T>
using Owned = std::unique_ptr<T, FreeMemory>;

// A new group named name at the head of the list, which holds no group of
// that name. Fails through fail() when memory runs out.
GlmGroup* addGroup(GlmModel* model, const char* name)
{
    Owned<char> copy(copyString(name, "glmObtainGroup"));
    GlmGroup* group = allocateArray<GlmGroup>(1, "glmObtainGroup");
    group->name = copy.release();
    group->next = model->grps;
    model->grps = group;
    model->ngrps++;
    return group;
}

// The group named name, created at the head of the list when there is none.
GlmGroup* obtainGroup(GlmModel* model, const char* name)
{
    if (GlmGroup* group = glmLookupGroup(model, name)) return group;
    return addGroup(model, name);
}

// Releases a material table with the names it owns.
void releaseMaterials(GlmMaterial* materials, unsigned int count)
{
    if (!materials) return;
    for (unsigned int i = 0; i < count; i++) std::free(materials[i].name);
    std::free(materials);
}

} // namespace

GlmGroup* glmLookupGroup(GlmModel* model, const char* name)
{
    assert(model);
    for (GlmGroup* group = model->grps; group; group = group->next) {
        if (std::strcmp(group->name, name) == 0) return group;
    }
    return nullptr;
}

GlmGroup* glmObtainGroup(GlmModel* model, const char* name)
{
    try {
        return obtainGroup(model, name);
    } catch (const Abort&) {
        return nullptr;
    }
}

unsigned int glmFindMaterial(GlmModel* model, const char* name)
{
    assert(model);
    for (unsigned int i = 0; model->mtls && i < model->nmtls; i++) {
        const char* candidate = model->mtls[i].name;
        if (candidate && std::strcmp(candidate, name) == 0) return i;
    }
    warn(stdout, "glmFindMaterial():  can't find material \"%s\".\n", name);
    return 0;
}

void glmReleaseModel(GlmModel* model)
{
    assert(model);
    std::free(model->path);
    std::free(model->mtllib);
    std::free(model->vertices);
    std::free(model->normals);
    std::free(model->uvs);
    std::free(model->facetnorms);
    std::free(model->tris);
    releaseMaterials(model->mtls, model->nmtls);
    while (GlmGroup* group = model->grps) {
        model->grps = group->next;
        std::free(group->name);
        std::free(group->tris);
        std::free(group);
    }
    std::free(model);
}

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

// ============================================================================
// Writing
// ============================================================================

namespace {

// ---- Where a file goes --------------------------------------------------------
//
// A file is written to a temporary in its target's directory and renamed over
// the target only once it is complete, so that a failed or interrupted write
// leaves the file that was there as it was. Where the kernel can, the
// temporary has no name until it is complete (O_TMPFILE), so that not even a
// killed process leaves one behind. A target that is no regular file (a
// device, a pipe, a file reached through /proc such as /dev/stdout) is
// written in place: there is nothing there to keep.

// The directory part of path, as the writers join names to it: up to and
// including its last '/', empty for a bare name.
std::string directoryPart(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// path without empty and "." components, so that two spellings of one name
// compare equal; ".." stays, as only the file system knows where it leads.
std::string plainPath(const std::string& path)
{
    std::string plain = !path.empty() && path[0] == '/' ? "/" : "";
    for (size_t begin = 0; begin < path.size();) {
        size_t end = path.find('/', begin);
        if (end == std::string::npos) end = path.size();
        const std::string_view part(path.data() + begin, end - begin);
        if (!part.empty() && part != ".") {
            if (!plain.empty() && plain.back() != '/') plain += '/';
            plain += part;
        }
        begin = end + 1;
    }
    return plain.empty() ? "." : plain;
}

// Where a named file is, as writing it will find it.
struct Target {
    std::string path;     // the file replaced: the name given, or where its links lead
    bool direct = false;  // written in place: no regular file to replace there
    bool exists = false;  // a regular file is there
    struct stat status {};
};

// True when the link at path lies in /proc, whose links name open files
// rather than places: /dev/stdout leads through /proc/self/fd/1.
bool isProcessLink(const std::string& path)
{
    const std::string directory = directoryPart(path);
    struct statfs system {};
    return statfs(directory.empty() ? "." : directory.c_str(), &system) == 0 && system.f_type == PROC_SUPER_MAGIC;
}

// Follows name's symbolic links, one by one so that a link to a file not yet
// there is followed too: the link stays, the file it leads to is replaced.
Target locateTarget(const std::string& name)
{
    Target target;
    target.path = name;
    for (int links = 0; links < 40; ++links) {
        struct stat status {};
        if (lstat(target.path.c_str(), &status) != 0) return target;  // a new file, or one that cannot be made
        if (!S_ISLNK(status.st_mode)) {
            target.exists = S_ISREG(status.st_mode);
            target.direct = !target.exists;
            target.status = status;
            return target;
        }
        if (isProcessLink(target.path)) break;
        std::string link(PATH_MAX, '\0');
        const ssize_t length = readlink(target.path.c_str(), link.data(), link.size());
        if (length <= 0 || static_cast<size_t>(length) >= link.size()) break;
        link.resize(static_cast<size_t>(length));
        target.path = link[0] == '/' ? link : directoryPart(target.path) + link;
    }
    target.direct = true;  // opening the name given settles it
    return target;
}

bool sameInode(const char* a, const char* b)
{
    struct stat x {}, y {};
    return stat(a, &x) == 0 && stat(b, &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// True when the two names lead to one file: the same path once links are
// followed (either may not be there yet), or the same device and inode.
bool sameFile(const std::string& a, const std::string& b)
{
    return plainPath(locateTarget(a).path) == plainPath(locateTarget(b).path) || sameInode(a.c_str(), b.c_str());
}

// A fresh name for a temporary beside target: ".NAME.XXXXXX". Opening it
// exclusively makes it safe; the letters only make a clash unlikely.
std::string temporaryName(const std::string& target)
{
    static uint64_t calls = 0;
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    uint64_t bits = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 30)
                    ^ (static_cast<uint64_t>(getpid()) << 44) ^ (++calls * 0x9e3779b97f4a7c15u);
    bits = (bits ^ (bits >> 31)) * 0xbf58476d1ce4e5b9u;
    bits ^= bits >> 29;
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const size_t slash = target.rfind('/');
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    // A long name leaves room for the dot and the letters within NAME_MAX.
    std::string name = target.substr(0, base) + "." + target.substr(base, 200) + ".";
    for (int i = 0; i < 6; ++i, bits /= 62) name += kLetters[bits % 62];
    return name;
}

// ---- Text files ---------------------------------------------------------------

// Output gathered in large blocks: a model of millions of vertices costs a
// few hundred writes, not one formatted call per number. It goes to a
// temporary that commitText renames over the target, or straight to the
// target when that is no regular file.
struct TextFile {
    const char* who = "";   // the writer that reports its failures
    std::string shown;      // the file's name in messages
    Target target;
    int fd = -1;
    std::string temporary;  // the temporary's name, once it has one
    size_t used = 0;
    char block[1 << 16];

    TextFile() = default;
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;
    ~TextFile();
};

// Thrown when writing a file fails: the writer removes what it was writing,
// then reports the failure.
struct WriteFailed {
    const TextFile* file;
};

// Closes the file and removes the temporary: the target stays as it was.
void discardText(TextFile& out)
{
    if (out.fd >= 0) close(out.fd);
    out.fd = -1;
    if (!out.temporary.empty()) unlink(out.temporary.c_str());
    out.temporary.clear();
}

TextFile::~TextFile() { discardText(*this); }

// Opens what writing name goes to: false, with nothing made, when it cannot
// be opened for writing.
bool openText(TextFile& out, const char* who, const std::string& name)
{
    out.who = who;
    out.shown = name;
    out.target = locateTarget(name);
    if (out.target.direct) {
        out.fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        return out.fd >= 0;
    }
    // A file that could not be opened for writing is not replaced either.
    if (out.target.exists && faccessat(AT_FDCWD, out.target.path.c_str(), W_OK, AT_EACCESS) != 0) return false;
    const std::string directory = directoryPart(out.target.path);
#ifdef O_TMPFILE
    // Without /proc the nameless file could not be given its name.
    if (access("/proc/self/fd", X_OK) == 0)
        out.fd = open(directory.empty() ? "." : directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
#endif
    for (int attempt = 0; out.fd < 0 && attempt < 100; ++attempt) {
        out.temporary = temporaryName(out.target.path);
        out.fd = open(out.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (out.fd < 0) out.temporary.clear();
        if (out.fd < 0 && errno != EEXIST) break;
    }
    if (out.fd < 0) return false;
    // A new file has what opening it gives (0666 less the umask); a replaced
    // one keeps its owner where that can be kept, then its permission bits.
    if (out.target.exists) {
        const struct stat& status = out.target.status;
        if (fchown(out.fd, status.st_uid, status.st_gid) != 0) {
            // Only its owner, or root, can give the file away: it keeps ours.
        }
        if (fchmod(out.fd, status.st_mode & 07777) != 0) {
            discardText(out);
            return false;
        }
    }
    return true;
}

void flushText(TextFile& out)
{
    for (const char* p = out.block; out.used > 0;) {
        const ssize_t written = write(out.fd, p, out.used);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) throw WriteFailed{&out};
        p += written;
        out.used -= static_cast<size_t>(written);
    }
}

// Writes out what is gathered and makes it durable, so that the rename in
// commitText can never put a short file in the target's place. A target
// written in place is closed here: it is complete.
void finishText(TextFile& out)
{
    flushText(out);
    if (out.target.direct) {
        const int fd = out.fd;
        out.fd = -1;
        if (close(fd) != 0) throw WriteFailed{&out};
        return;
    }
    if (fsync(out.fd) != 0) throw WriteFailed{&out};
}

// Puts the finished temporary in the target's place.
void commitText(TextFile& out)
{
    if (out.target.direct) return;
    if (out.temporary.empty()) {  // nameless until now
        const std::string self = "/proc/self/fd/" + std::to_string(out.fd);
        for (int attempt = 0; out.temporary.empty() && attempt < 100; ++attempt) {
            out.temporary = temporaryName(out.target.path);
            if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, out.temporary.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
            out.temporary.clear();
            if (errno != EEXIST) throw WriteFailed{&out};
        }
        if (out.temporary.empty()) throw WriteFailed{&out};
    }
    const int fd = out.fd;
    out.fd = -1;
    if (close(fd) != 0 || rename(out.temporary.c_str(), out.target.path.c_str()) != 0) throw WriteFailed{&out};
    out.temporary.clear();
}

// ---- Formatting ---------------------------------------------------------------

// Room for any number we write: a sign, 39 digits, '.', 6 decimals.
constexpr size_t kLongestNumber = 64;

// Returns where the next count bytes (count <= block size) go.
char* reserveText(TextFile& out, size_t count)
{
    if (out.used + count > sizeof out.block) flushText(out);
    return out.block + out.used;
}

// A null text (a material the MTL reader never named) writes nothing.
void putText(TextFile& out, const char* text)
{
    if (!text) return;
    for (size_t length = std::strlen(text); length > 0;) {
        if (out.used == sizeof out.block) flushText(out);
        const size_t piece = std::min(length, sizeof out.block - out.used);
        std::memcpy(out.block + out.used, text, piece);
        out.used += piece;
        text += piece;
        length -= piece;
    }
}

char* formatIndex(char* at, unsigned int value)
{
    return std::to_chars(at, at + kLongestNumber, value).ptr;
}

// "%f": the exact binary value rounded to six decimals, ties to even, with a
// '.' whatever locale the calling program has set.
char* formatFixed(char* at, double value)
{
    return std::to_chars(at, at + kLongestNumber, value, std::chars_format::fixed, 6).ptr;
}

// The same text for a float, several times faster: a float is m * 2^e with
// m below 2^24, so below 2^63 the rounding to millionths is integer work.
char* formatFixed(char* at, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const uint32_t biased = (bits >> 23) & 0xff;
    if (biased >= 127 + 63) return formatFixed(at, static_cast<double>(value)); // huge, inf, nan
    uint64_t mantissa = bits & 0x7fffff;
    int exponent = -149;                                                       // subnormal
    if (biased != 0) {
        mantissa |= 0x800000;
        exponent = static_cast<int>(biased) - 150;
    }
    uint64_t whole = 0;
    uint64_t millionths = 0;
    if (exponent >= 0) {
        whole = mantissa << exponent;
    } else {
        const uint64_t scaled = mantissa * 1000000; // below 2^44
        const int shift = -exponent;
        uint64_t rounded = 0;                       // below 0.5 when shift >= 64
        if (shift < 64) {
            const uint64_t half = uint64_t(1) << (shift - 1);
            const uint64_t rest = scaled & ((half << 1) - 1);
            rounded = scaled >> shift;
            if (rest > half || (rest == half && (rounded & 1))) ++rounded;
        }
        whole = rounded / 1000000;
        millionths = rounded % 1000000;
    }
    if (bits >> 31) *at++ = '-';
    at = std::to_chars(at, at + kLongestNumber, whole).ptr;
    *at++ = '.';
    for (int digit = 5; digit >= 0; --digit) {
        at[digit] = static_cast<char>('0' + millionths % 10);
        millionths /= 10;
    }
    return at + 6;
}

// "keyword %f %f ...\n" with count components.
void putVector(TextFile& out, const char* keyword, const float* values, int count)
{
    char* at = reserveText(out, 4 + 3 * (kLongestNumber + 1));
    char* const start = at;
    while (*keyword) *at++ = *keyword++;
    for (int i = 0; i < count; ++i) {
        *at++ = ' ';
        at = formatFixed(at, values[i]);
    }
    *at++ = '\n';
    out.used += static_cast<size_t>(at - start);
}

// before, count, after: the comment lines that count each section.
void putCount(TextFile& out, const char* before, unsigned int count, const char* after)
{
    putText(out, before);
    char* at = reserveText(out, kLongestNumber);
    out.used += static_cast<size_t>(formatIndex(at, count) - at);
    putText(out, after);
}

// One face line in the form the (adjusted) mode chooses, v, v/t, v//n or
// v/t/n, where n is the corner's normal or, for flat output, the facet; a
// corner that has no such index goes without that part, as no index 0 exists
// in an OBJ file. The reader takes a face's form from its first corner and
// reads no part its first corner lacks, so such a part is left out of every
// corner: the line reads back as the triangle, or as near as it can.
void putFace(TextFile& out, const GlmTriangle& triangle, unsigned int mode)
{
    const bool smooth = mode & DRAW_SMOOTH;
    const bool flat = mode & DRAW_FLAT;
    const auto normalOf = [&](int k) { return smooth ? triangle.ni[k] : flat ? triangle.fi : 0u; };
    const bool texture = (mode & DRAW_TEXTURE) && triangle.ti[0] != 0;
    const bool normal = normalOf(0) != 0;
    char* at = reserveText(out, 4 + 3 * (3 * kLongestNumber + 4));
    char* const start = at;
    *at++ = 'f';
    for (int k = 0; k < 3; ++k) {
        *at++ = ' ';
        at = formatIndex(at, triangle.vi[k]);
        const bool cornerTexture = texture && triangle.ti[k] != 0;
        if (cornerTexture) {
            *at++ = '/';
            at = formatIndex(at, triangle.ti[k]);
        }
        if (normal && normalOf(k) != 0) {
            if (!cornerTexture) *at++ = '/';
            *at++ = '/';
            at = formatIndex(at, normalOf(k));
        }
    }
    *at++ = '\n';
    out.used += static_cast<size_t>(at - start);
}

// ---- Names ----------------------------------------------------------------------

// A name as a message shows it: line breaks as \n and \r, so that the message
// stays on one line.
std::string shownName(const char* name)
{
    std::string shown;
    for (const char* p = name; *p; ++p) {
        if (*p == '\n') shown += "\\n";
        else if (*p == '\r') shown += "\\r";
        else shown += *p;
    }
    return shown;
}

// Refuses a name holding a line break: written, it would end its line early
// and what follows would read back as more of the model.
void refuseLineBreak(const char* who, const char* kind, const char* name)
{
    if (name && std::strpbrk(name, "\n\r"))
        fail(stderr, 1, "%s() failed: %s \"%s\" holds a line break.\n", who, kind, shownName(name).c_str());
}

void refuseLineBreakInMaterials(const char* who, const GlmModel* model)
{
    for (unsigned int i = 0; i < model->nmtls; ++i) refuseLineBreak(who, "material name", model->mtls[i].name);
}

// The name the material library is written under, beside the model: the
// model's own name for it while that stays in the model's directory; an
// absolute name, or one that climbs out with "..", would write over a file
// the model has no say about, so only its last component is kept.
std::string libraryName(const char* who, const char* name, const char* modelpath)
{
    std::string given(name);
    bool leaves = !given.empty() && given[0] == '/';
    std::string last;
    for (size_t begin = 0; begin <= given.size();) {
        size_t end = given.find('/', begin);
        if (end == std::string::npos) end = given.size();
        const std::string part = given.substr(begin, end - begin);
        if (part == "..") leaves = true;
        if (!part.empty()) last = part;
        begin = end + 1;
    }
    if (!leaves && !given.empty()) return given;
    if (last.empty() || last == "." || last == "..")
        fail(stderr, 1, "%s() failed: material library \"%s\" names no file.\n", who, name);
    warn(stderr, "%s() warning: material library \"%s\" is not a name inside the directory of \"%s\"; using \"%s\" there.\n",
         who, name, modelpath, last.c_str());
    return last;
}

// Refuses a library path that is the OBJ file being written, or the one the
// model was read from: either would be lost under the materials.
void refuseModelFile(const char* who, const GlmModel* model, const std::string& library, const char* objFile)
{
    const char* lost = nullptr;
    if (sameFile(library, objFile)) lost = objFile;
    else if (model->path && sameInode(library.c_str(), model->path))
        lost = model->path;
    if (lost) fail(stderr, 1, "%s() failed: material library \"%s\" would overwrite the OBJ file \"%s\".\n", who, library.c_str(), lost);
}

// ---- Writers --------------------------------------------------------------------

// Header lines 4 to 7 of both files: the library, its author, e-mail and web
// address. The project speaks for itself here; no person is named.
constexpr char kCredits[] =
    "#  Velmora model library\n"
    "#  The Velmora project\n"
    "#  no e-mail address\n"
    "#  no web address\n";

// The mode glmWriteOBJ can serve, with its own wording of the shared warnings.
unsigned int adjustWriteMode(const GlmModel* model, unsigned int mode)
{
    static const char* const warnings[7] = {
        "glmWriteOBJ() warning: flat normal output requested with no facet normals defined.\n",
        "glmWriteOBJ() warning: smooth normal output requested with no normals defined.\n",
        "glmWriteOBJ() warning: texture coordinate output requested with no texture coordinates defined.\n",
        "glmWriteOBJ() warning: flat normal output requested and smooth normal output requested (using smooth).\n",
        "glmWriteOBJ() warning: color output requested with no colors (materials) defined.\n",
        "glmWriteOBJ() warning: material output requested with no materials defined.\n",
        "glmWriteOBJ() warning: color and material output requested outputting only materials.\n",
    };
    return reconcileMode(model, mode, warnings);
}

// Vertices, normals, texture coordinates, then the faces group by group.
void putModel(TextFile& out, const GlmModel* model, unsigned int mode)
{
    putCount(out, "\n# ", model->nverts, " vertices\n");
    for (unsigned int i = 1; i <= model->nverts; ++i) putVector(out, "v", model->vertices + 3 * size_t(i), 3);

    if (mode & (DRAW_SMOOTH | DRAW_FLAT)) {
        const bool smooth = mode & DRAW_SMOOTH;
        const unsigned int count = smooth ? model->nnorms : model->nfacets;
        const float* normals = smooth ? model->normals : model->facetnorms;
        putCount(out, "\n# ", count, " normals\n");
        for (unsigned int i = 1; i <= count; ++i) putVector(out, "vn", normals + 3 * size_t(i), 3);
    }
    if (mode & DRAW_TEXTURE) {
        putCount(out, "\n# ", model->nuvs, " texcoords\n");
        for (unsigned int i = 1; i <= model->nuvs; ++i) putVector(out, "vt", model->uvs + 2 * size_t(i), 2);
    }

    putCount(out, "\n# ", model->ngrps, " groups\n");
    putCount(out, "# ", model->ntris, " faces (triangles)\n\n");

    // Triangles outside every group have no face line.
    for (const GlmGroup* group = model->grps; group; group = group->next) {
        putText(out, "g ");
        putText(out, group->name);
        putText(out, "\n");
        if (mode & DRAW_MATERIAL) {
            putText(out, "usemtl ");
            putText(out, model->mtls[group->material].name);
            putText(out, "\n");
        }
        for (unsigned int i = 0; i < group->ntris; ++i) putFace(out, model->tris[group->tris[i]], mode);
        putText(out, "\n");
    }
}

// The MTL file's text: its header and every material, material 0 included.
void putMaterials(TextFile& out, const GlmModel* model)
{
    putText(out, "#  \n#  Wavefront MTL generated by the Velmora model library\n#  \n");
    putText(out, kCredits);
    putText(out, "#  \n\n");
    for (unsigned int i = 0; i < model->nmtls; ++i) {
        const GlmMaterial& material = model->mtls[i];
        putText(out, "newmtl ");
        putText(out, material.name);
        putText(out, "\n");
        putVector(out, "Ka", material.ambient, 3);
        putVector(out, "Kd", material.diffuse, 3);
        putVector(out, "Ks", material.specular, 3);
        // The reader scales Ns from 0 ... 1000 down to OpenGL's 0 ... 128.
        char* at = reserveText(out, 4 + kLongestNumber);
        char* const start = at;
        std::memcpy(at, "Ns ", 3); // NOLINT(bugprone-not-null-terminated-result): text, not a string
        at = formatFixed(at + 3, static_cast<double>(material.shininess) / 128.0 * 1000.0);
        *at++ = '\n';
        *at++ = '\n';
        out.used += static_cast<size_t>(at - start);
    }
}

// Reports a failed write once every file being written is discarded, so
// that the exit fail() may make leaves no temporary behind.
[[noreturn]] void failWriting(const WriteFailed& failed, TextFile& a, TextFile& b)
{
    const std::string who = failed.file->who;
    const std::string name = failed.file->shown;
    discardText(a);
    discardText(b);
    fail(stderr, 1, "%s() failed: can't write file \"%s\".\n", who.c_str(), name.c_str());
}

// The MTL writer: the same refusals and the same way to the file as the OBJ
// writer's.
void writeMTL(const GlmModel* model, const char* modelpath, const char* mtllibname)
{
    refuseLineBreakInMaterials("glmWriteMTL", model);
    const std::string path = directoryPart(modelpath) + libraryName("glmWriteMTL", mtllibname, modelpath);
    refuseModelFile("glmWriteMTL", model, path, modelpath);

    TextFile out;
    if (!openText(out, "glmWriteMTL", path)) fail(stderr, 1, "glmWriteMTL() failed: can't open file \"%s\".\n", path.c_str());
    try {
        putMaterials(out, model);
        finishText(out);
        commitText(out);
    } catch (const WriteFailed& failed) {
        failWriting(failed, out, out);
    }
}

// The OBJ writer; with writeLibrary the MTL file it names is written too.
// Both are written out and made durable before either takes its target's
// place, the library first: whichever OBJ file stands, old or new, the
// library it names is there.
void writeOBJ(GlmModel* model, const char* filename, unsigned int mode, bool writeLibrary)
{
    assert(model);
    mode = adjustWriteMode(model, mode);

    // What would be written unfaithfully, or over the wrong file, is refused
    // before anything is written.
    for (const GlmGroup* group = model->grps; group; group = group->next) {
        refuseLineBreak("glmWriteOBJ", "group name", group->name);
        if (mode & DRAW_MATERIAL) refuseLineBreak("glmWriteOBJ", "material name", model->mtls[group->material].name);
    }
    const bool named = (mode & DRAW_MATERIAL) && model->mtllib;
    const bool withLibrary = named && writeLibrary;
    std::string library;
    std::string libraryPath;
    if (named) {
        refuseLineBreak("glmWriteOBJ", "material library name", model->mtllib);
        if (withLibrary) refuseLineBreakInMaterials("glmWriteOBJ", model);
        library = libraryName("glmWriteOBJ", model->mtllib, filename);
        libraryPath = directoryPart(filename) + library;
        refuseModelFile("glmWriteOBJ", model, libraryPath, filename);
    }

    TextFile obj;
    TextFile mtl;
    if (!openText(obj, "glmWriteOBJ", filename)) fail(stderr, 1, "glmWriteOBJ() failed: can't open file \"%s\" to write.\n", filename);
    if (withLibrary && !openText(mtl, "glmWriteMTL", libraryPath)) {
        discardText(obj);
        fail(stderr, 1, "glmWriteMTL() failed: can't open file \"%s\".\n", libraryPath.c_str());
    }
    try {
        if (withLibrary) {
            putMaterials(mtl, model);
            finishText(mtl);
        }
        putText(obj, "#  \n#  Wavefront OBJ generated by the Velmora model library\n#  \n");
        putText(obj, kCredits);
        putText(obj, "#  \n");
        if (named) {
            putText(obj, "\nmtllib ");
            putText(obj, library.c_str());
            putText(obj, "\n\n");
        }
        putModel(obj, model, mode);
        finishText(obj);
        if (withLibrary) commitText(mtl);
        commitText(obj);
    } catch (const WriteFailed& failed) {
        failWriting(failed, obj, mtl);
    }
}

// Runs a writer: a failure whose handler returns ends it there, its files
// discarded.
template <typename Writer>
void runWriter(const char* who, Writer writer)
{
    try {
        writer();
    } catch (const Abort&) {
    } catch (const std::bad_alloc&) {
        try {
            fail(stderr, 1, "%s(): out of memory\n", who);
        } catch (const Abort&) {
        }
    }
}

} // namespace

void glmWriteOBJ(GlmModel* model, const char* filename, unsigned int mode)
{
    runWriter("glmWriteOBJ", [&] { writeOBJ(model, filename, mode, true); });
}

void glmWriteOBJWithoutMTL(GlmModel* model, const char* filename, unsigned int mode)
{
    runWriter("glmWriteOBJ", [&] { writeOBJ(model, filename, mode, false); });
}

void glmWriteMTL(GlmModel* model, const char* modelpath, const char* mtllibname)
{
    runWriter("glmWriteMTL", [&] { writeMTL(model, modelpath, mtllibname); });
}

// ============================================================================
// Transforms
// ============================================================================

namespace {

// Largest and smallest coordinate per axis over vertices 1 ... nverts.
struct Bounds {
    float max[3];
    float min[3];
};

Bounds scanBounds(const GlmModel* model)
{
    Bounds bounds;
    for (size_t axis = 0; axis < 3; ++axis) bounds.max[axis] = bounds.min[axis] = model->vertices[3 + axis];
    for (unsigned int i = 1; i <= model->nverts; ++i) {
        for (size_t axis = 0; axis < 3; ++axis) {
            const float coordinate = model->vertices[3 * size_t(i) + axis];
            if (coordinate > bounds.max[axis]) bounds.max[axis] = coordinate;
            if (coordinate < bounds.min[axis]) bounds.min[axis] = coordinate;
        }
    }
    return bounds;
}

// |max| + |min|, not max - min: callers rely on this measure.
float extentOf(const Bounds& bounds, int axis)
{
    return glmAbsValue(bounds.max[axis]) + glmAbsValue(bounds.min[axis]);
}

} // namespace

float glmAbsValue(float f) { return f < 0 ? -f : f; }
float glmLargest(float a, float b) { return b > a ? b : a; }

float glmFitUnitCube(GlmModel* model)
{
    assert(model);
    assert(model->vertices);
    // Nothing to fit: no vertex moves and the factor applied is 1.
    if (model->nverts == 0) return 1.0f;

    const Bounds bounds = scanBounds(model);
    float center[3];
    for (int axis = 0; axis < 3; ++axis) center[axis] = (bounds.max[axis] + bounds.min[axis]) / 2;
    const float scale = 2 / glmLargest(glmLargest(extentOf(bounds, 0), extentOf(bounds, 1)), extentOf(bounds, 2));
    for (unsigned int i = 1; i <= model->nverts; ++i) {
        float* vertex = model->vertices + 3 * size_t(i);
        for (int axis = 0; axis < 3; ++axis) vertex[axis] = (vertex[axis] - center[axis]) * scale;
    }
    return scale;
}

void glmExtents(GlmModel* model, float* dimensions)
{
    assert(model);
    assert(model->vertices);
    assert(dimensions);
    // A model without vertices measures 0 on every axis.
    if (model->nverts == 0) {
        dimensions[0] = dimensions[1] = dimensions[2] = 0;
        return;
    }
    const Bounds bounds = scanBounds(model);
    for (int axis = 0; axis < 3; ++axis) dimensions[axis] = extentOf(bounds, axis);
}

void glmScaleModel(GlmModel* model, float factor)
{
    for (size_t i = 3; i < 3 * (size_t(model->nverts) + 1); ++i) model->vertices[i] *= factor;
}

void glmMoveModel(GlmModel* model, const float* offset)
{
    for (unsigned int i = 1; i <= model->nverts; ++i) {
        float* vertex = model->vertices + 3 * size_t(i);
        for (int axis = 0; axis < 3; ++axis) vertex[axis] += offset[axis];
    }
}

void glmFlipWinding(GlmModel* model)
{
    assert(model);
    for (unsigned int i = 0; i < model->ntris; ++i) {
        GlmTriangle& triangle = model->tris[i];
        std::swap(triangle.vi[0], triangle.vi[2]);
        if (model->nnorms) std::swap(triangle.ni[0], triangle.ni[2]);
        if (model->nuvs) std::swap(triangle.ti[0], triangle.ti[2]);
    }
    for (size_t i = 3; i < 3 * (size_t(model->nfacets) + 1); ++i) model->facetnorms[i] = -model->facetnorms[i];
    for (size_t i = 3; i < 3 * (size_t(model->nnorms) + 1); ++i) model->normals[i] = -model->normals[i];
}

// ============================================================================
// Normals
// ============================================================================

namespace {

// The crease angle is converted with the single-precision pi, which lies a
// little above pi: 90 degrees gives a threshold just below 0.
constexpr float kSinglePi = 3.14159265358979323846f;

const float* facetNormalOf(const GlmModel* model, const GlmTriangle& triangle)
{
    return model->facetnorms + 3 * size_t(triangle.fi);
}

void copyVector(float* to, const float* from)
{
    to[0] = from[0];
    to[1] = from[1];
    to[2] = from[2];
}

// The corners (3 * triangle + k) at each vertex, grouped by vertex: those of
// vertex v are corners[first[v]] ... corners[first[v + 1] - 1], highest
// triangle (and within it highest k) first. Two counting passes, no lists.
struct CornersByVertex {
    Owned<uint32_t[]> first;
    Owned<uint32_t[]> corners;
};

CornersByVertex gatherCorners(const GlmModel* model)
{
    CornersByVertex index{Owned<uint32_t[]>(allocateArray<uint32_t>(size_t(model->nverts) + 2, "glmVertexNormals")),
                          Owned<uint32_t[]>(allocateArray<uint32_t>(3 * size_t(model->ntris), "glmVertexNormals"))};
    uint32_t* first = index.first.get();
    for (unsigned int t = 0; t < model->ntris; ++t)
        for (int k = 0; k < 3; ++k) ++first[model->tris[t].vi[k]];
    // first[v] becomes the end of v's run, then walks back to its start as
    // the corners are placed from the back in ascending corner order.
    uint32_t end = 0;
    for (size_t v = 0; v <= size_t(model->nverts) + 1; ++v) first[v] = end += first[v];
    for (unsigned int t = 0; t < model->ntris; ++t)
        for (unsigned int k = 0; k < 3; ++k) index.corners[--first[model->tris[t].vi[k]]] = 3 * t + k;
    return index;
}

// The smoothing itself; allocates everything before it changes the model.
void smoothNormals(GlmModel* model, float cosAngle)
{
    const CornersByVertex index = gatherCorners(model);
    // Sized for the worst case, one normal per corner, and shrunk at the end.
    Owned<float[]> normals(allocateArray<float>(3 * (3 * size_t(model->ntris) + 1), "glmVertexNormals"));
    const uint32_t* first = index.first.get();
    const uint32_t* corners = index.corners.get();

    uint32_t next = 1;
    for (size_t v = 1; v <= model->nverts; ++v) {
        if (first[v] == first[v + 1]) {
            warn(stderr, "glmVertexNormals(): vertex w/o a triangle\n");
            continue;
        }
        // Every facet is compared with the reference facet only.
        const float* reference = facetNormalOf(model, model->tris[corners[first[v]] / 3]);
        float sum[3] = {0, 0, 0};
        bool any = false;
        for (uint32_t n = first[v]; n < first[v + 1]; ++n) {
            const float* facet = facetNormalOf(model, model->tris[corners[n] / 3]);
            if (glmDotProduct(facet, reference) > cosAngle) {
                for (int axis = 0; axis < 3; ++axis) sum[axis] += facet[axis];
                any = true;
            }
        }
        uint32_t averaged = 0;
        if (any) {
            glmUnitVector(sum);
            copyVector(normals.get() + 3 * size_t(next), sum);
            averaged = next++;
        }
        // Each corner sets its own ni, so a triangle naming v twice gets a
        // valid index at both corners.
        for (uint32_t n = first[v]; n < first[v + 1]; ++n) {
            GlmTriangle& triangle = model->tris[corners[n] / 3];
            const float* facet = facetNormalOf(model, triangle);
            unsigned int& ni = triangle.ni[corners[n] % 3];
            if (glmDotProduct(facet, reference) > cosAngle) {
                ni = averaged;
            } else {
                copyVector(normals.get() + 3 * size_t(next), facet);
                ni = next++;
            }
        }
    }

    // Shrinking in place keeps the untouched tail of the worst-case array
    // from ever being paged in; should it fail, the larger block serves.
    float* worst = normals.release();
    float* exact = static_cast<float*>(std::realloc(worst, 3 * sizeof(float) * next));
    std::free(model->normals);
    model->normals = exact ? exact : worst;
    model->nnorms = next - 1;
}

} // namespace

void glmCrossProduct(const float* u, const float* v, float* n)
{
    assert(u);
    assert(v);
    assert(n);
    n[0] = u[1] * v[2] - u[2] * v[1];
    n[1] = u[2] * v[0] - u[0] * v[2];
    n[2] = u[0] * v[1] - u[1] * v[0];
}

void glmUnitVector(float* v)
{
    assert(v);
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    v[0] /= length;
    v[1] /= length;
    v[2] /= length;
}

float glmDotProduct(const float* u, const float* v)
{
    assert(u);
    assert(v);
    return u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
}

void glmComputeFacetNormals(GlmModel* model)
{
    assert(model);
    assert(model->vertices);
    try {
        float* facetnorms = allocateArray<float>(3 * (size_t(model->ntris) + 1), "glmComputeFacetNormals");
        for (unsigned int i = 0; i < model->ntris; ++i) {
            GlmTriangle& triangle = model->tris[i];
            triangle.fi = i + 1;
            const float* a = model->vertices + 3 * size_t(triangle.vi[0]);
            const float* b = model->vertices + 3 * size_t(triangle.vi[1]);
            const float* c = model->vertices + 3 * size_t(triangle.vi[2]);
            const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
            const float v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
            float* normal = facetnorms + 3 * (size_t(i) + 1);
            glmCrossProduct(u, v, normal);
            glmUnitVector(normal);
        }
        std::free(model->facetnorms);
        model->facetnorms = facetnorms;
        model->nfacets = model->ntris;
    } catch (const Abort&) {
    }
}

void glmVertexNormals(GlmModel* model, float angle)
{
    assert(model);
    assert(model->facetnorms);
    const float cosAngle = static_cast<float>(std::cos(angle * static_cast<double>(kSinglePi) / 180.0));
    try {
        smoothNormals(model, cosAngle);
    } catch (const Abort&) {
    }
}

// ============================================================================
// Texture coordinates
// ============================================================================

namespace {

using TriangleIndices = unsigned int[3];

// Sets the texture indices of every grouped triangle to its vertex (vi) or
// normal (ni) indices.
void pointTexCoords(GlmModel* model, TriangleIndices GlmTriangle::*from)
{
    for (const GlmGroup* group = model->grps; group; group = group->next) {
        for (unsigned int i = 0; i < group->ntris; ++i) {
            GlmTriangle& triangle = model->tris[group->tris[i]];
            for (int k = 0; k < 3; ++k) triangle.ti[k] = (triangle.*from)[k];
        }
    }
}

void replaceTexCoords(GlmModel* model, float* uvs, unsigned int count)
{
    std::free(model->uvs);
    model->uvs = uvs;
    model->nuvs = count;
}

} // namespace

void glmPlanarTexCoords(GlmModel* model)
{
    assert(model);
    try {
        float dimensions[3];
        glmExtents(model, dimensions);
        float* uvs = allocateArray<float>(2 * (size_t(model->nverts) + 1), "glmPlanarTexCoords");
        const float scale = 2 / glmAbsValue(glmLargest(glmLargest(dimensions[0], dimensions[1]), dimensions[2]));
        for (unsigned int i = 1; i <= model->nverts; ++i) {
            const float* vertex = model->vertices + 3 * size_t(i);
            const float a = scale * vertex[0];
            const float b = scale * vertex[2];
            uvs[2 * size_t(i) + 0] = static_cast<float>((a + 1.0) / 2.0);
            uvs[2 * size_t(i) + 1] = static_cast<float>((b + 1.0) / 2.0);
        }
        replaceTexCoords(model, uvs, model->nverts);
        pointTexCoords(model, &GlmTriangle::vi);
    } catch (const Abort&) {
    }
}

void glmSphereTexCoords(GlmModel* model)
{
    assert(model);
    assert(model->normals);
    try {
        float* uvs = allocateArray<float>(2 * (size_t(model->nnorms) + 1), "glmSphereTexCoords");
        for (unsigned int i = 1; i <= model->nnorms; ++i) {
            const float* normal = model->normals + 3 * size_t(i);
            const float x = normal[0], y = normal[1], z = normal[2];
            const float r = std::sqrt(z * z + y * y);
            const float rho = std::sqrt(r * r + x * x);
            float theta = 0, phi = 0;
            if (r != 0) {
                // The two half-pi constants differ in their last bits; the
                // texture seams depend on exactly these values.
                phi = x == 0 ? 1.5707963705062866f : static_cast<float>(std::acos(static_cast<double>(x / rho)));
                theta = y == 0 ? 1.5707961320877075f
                               : static_cast<float>(std::asin(static_cast<double>(y / r)) + 1.570796325);
            }
            uvs[2 * size_t(i) + 0] = static_cast<float>(theta / 3.14159265);
            uvs[2 * size_t(i) + 1] = static_cast<float>(phi / 3.14159265);
        }
        replaceTexCoords(model, uvs, model->nnorms);
        pointTexCoords(model, &GlmTriangle::ni);
    } catch (const Abort&) {
    }
}

// ============================================================================
// Welding
// ============================================================================

namespace {

// Welding takes two passes. The first finds, for each vector, the first
// vector of the same bits: a later copy joins whatever its first copy joined,
// since every representative made between the two is numbered higher, so
// only first copies need the search. Models whose triangles hold their own
// copies of shared corners leave few of them. The second pass searches a
// grid for those alone, sized to their number. Nothing is written to the
// result before the last allocation, so a failure leaves the vectors as
// they were.

// A full avalanche: cell coordinates are whole numbers, whose doubles differ
// only in their top bits, and a model's coordinates mostly share theirs.
uint64_t mixBits(uint64_t bits)
{
    bits ^= bits >> 33;
    bits *= 0xff51afd7ed558ccdu;
    bits ^= bits >> 33;
    bits *= 0xc4ceb9fe1a85ec53u;
    bits ^= bits >> 33;
    return bits;
}

uint32_t tagOf(uint64_t hash) { return static_cast<uint32_t>(hash >> 32); }

// An infinite or not-a-number component matches nothing.
bool isFiniteVector(const float* vector)
{
    return std::isfinite(vector[0]) && std::isfinite(vector[1]) && std::isfinite(vector[2]);
}

// ---- Copies -----------------------------------------------------------------

// Open addressing over the finite first copies met so far, at most three
// quarters full. A probe starts at the top bits of the tag, so the table
// doubles by walking its slots in order, without reading a vector.
struct CopySlot {
    uint32_t first; // the first vector of these bits; 0: empty
    uint32_t tag;   // high bits of their hash: most other vectors are skipped unread
};

struct CopyTable {
    int bits; // 2^bits slots, 6 to 32
    Owned<CopySlot[]> slots;
};

// How many vectors ahead markCopies fetches their slots.
constexpr uint32_t kCopiesAhead = 16;

uint64_t hashBits(const float* vector)
{
    uint64_t xy;
    uint32_t z;
    std::memcpy(&xy, vector, sizeof xy);
    std::memcpy(&z, vector + 2, sizeof z);
    return mixBits(xy ^ (uint64_t(z) * 0x9e3779b97f4a7c15u));
}

// The bits, not the values: -0 is not 0 here, and not-a-number is itself.
bool isSameBits(const float* a, const float* b)
{
    uint32_t bitsA[3];
    uint32_t bitsB[3];
    std::memcpy(bitsA, a, sizeof bitsA);
    std::memcpy(bitsB, b, sizeof bitsB);
    return bitsA[0] == bitsB[0] && bitsA[1] == bitsB[1] && bitsA[2] == bitsB[2];
}

CopyTable makeCopyTable(int bits)
{
    return {bits, Owned<CopySlot[]>(allocateArray<CopySlot>(size_t(1) << bits, "glmMergeVectors"))};
}

uint64_t homeOf(const CopyTable& table, uint32_t tag) { return tag >> (32 - table.bits); }

uint64_t nextSlot(const CopyTable& table, uint64_t at) { return (at + 1) & ((uint64_t(1) << table.bits) - 1); }

// The slot holding the first copy of vector's bits, or the empty slot where
// the search for it ends.
uint64_t findCopy(const CopyTable& table, const float* vectors, const float* vector, uint32_t tag)
{
    for (uint64_t at = homeOf(table, tag);; at = nextSlot(table, at)) {
        const CopySlot slot = table.slots[at];
        if (slot.first == 0 || (slot.tag == tag && isSameBits(vectors + 3 * size_t(slot.first), vector)))
            return at;
    }
}

// Twice the slots. Taken in slot order, the entries go to nearly ascending
// slots of the new table.
void growCopyTable(CopyTable& table)
{
    CopyTable grown = makeCopyTable(table.bits + 1);
    for (uint64_t from = 0; from < uint64_t(1) << table.bits; ++from) {
        const CopySlot slot = table.slots[from];
        if (slot.first == 0) continue;
        uint64_t at = homeOf(grown, slot.tag);
        while (grown.slots[at].first != 0) at = nextSlot(grown, at);
        grown.slots[at] = slot;
    }
    table = std::move(grown);
}

// Writes to firstOf[i] the first of vectors 1 ... count with the bits of
// vector i (i itself for a first copy) and returns the number of finite
// first copies. A vector with an infinite or not-a-number component does
// not even match its own copy, so it is always a first copy.
uint32_t markCopies(const float* vectors, uint32_t count, uint32_t* firstOf)
{
    // Room for three sixteenths of the vectors to differ before the table grows.
    int bits = 6;
    while ((uint64_t(1) << bits) < count / 4) ++bits;
    CopyTable table = makeCopyTable(bits);
    uint32_t finite = 0;
    // The slots of the next vectors are fetched while this one is placed:
    // in a large table nearly every probe would wait for memory otherwise.
    uint32_t ahead[kCopiesAhead]; // tags, by vector modulo kCopiesAhead
    for (uint32_t i = 1; i <= count && i <= kCopiesAhead; ++i)
        ahead[i % kCopiesAhead] = tagOf(hashBits(vectors + 3 * size_t(i)));
    for (uint32_t i = 1; i <= count; ++i) {
        const float* vector = vectors + 3 * size_t(i);
        const uint32_t tag = ahead[i % kCopiesAhead];
        if (count - i >= kCopiesAhead) {
            const uint32_t next = tagOf(hashBits(vectors + 3 * (size_t(i) + kCopiesAhead)));
            __builtin_prefetch(&table.slots[homeOf(table, next)]);
            ahead[i % kCopiesAhead] = next;
        }
        firstOf[i] = i;
        if (!isFiniteVector(vector)) continue;
        CopySlot& slot = table.slots[findCopy(table, vectors, vector, tag)];
        if (slot.first != 0) {
            firstOf[i] = slot.first;
            continue;
        }
        slot = {i, tag};
        // Never full: there are fewer vectors than 2^32 slots.
        if (4 * uint64_t(++finite) > 3 * (uint64_t(1) << table.bits) && table.bits < 32) growCopyTable(table);
    }
    return finite;
}

// ---- Grid search ------------------------------------------------------------

// A hash grid over the representatives found so far. Cells are h wide on
// each axis, h a power of two of at least 4 * epsilon, so x / h is exact and
// a match lies less than epsilon / h (a quarter cell at most) away: in the
// vector's own cell and, on each axis where the vector lies that close to a
// border, in the cell beyond it. Mostly one or two cells to search; wider
// cells would hold too many representatives where vertices lie close.
// Cells that hold a representative take a slot each (open addressing, at
// most three quarters full); a slot heads the list of its cell's
// representatives.
struct CellSlot {
    uint32_t newest; // its newest representative; 0: empty
    uint32_t tag;    // high bits of the cell's hash: other cells are skipped
};

struct WeldGrid {
    double scale;  // 1 / h
    double reach;  // epsilon / h, exact
    uint64_t mask; // slots - 1
    Owned<CellSlot[]> cells;
    Owned<uint32_t[]> older; // per representative, the one before it in its cell, or 0
};

// Its low bits choose the first slot to look at, its high bits are the cell's tag.
uint64_t hashCell(const double cell[3])
{
    uint64_t hash = 0;
    for (int axis = 0; axis < 3; ++axis) {
        uint64_t bits;
        std::memcpy(&bits, &cell[axis], sizeof bits);
        hash = mixBits(hash ^ bits);
    }
    return hash;
}

// The cells one vector's search looks in, by hash: its own first.
struct CellProbes {
    uint32_t vector;
    unsigned int count; // 0 for a vector that matches nothing
    uint64_t hashes[8];
};

// How many first copies ahead searchGrid fetches the slots of their cells.
constexpr unsigned int kCellsAhead = 8;

CellProbes planProbes(const WeldGrid& grid, const float* vectors, uint32_t i)
{
    CellProbes probes{i, 0, {}};
    const float* vector = vectors + 3 * size_t(i);
    if (!isFiniteVector(vector)) return probes;
    double cell[3];
    double toward[3];        // the neighbouring cell to search on each axis
    unsigned int spread = 0; // the axes where there is one
    for (int axis = 0; axis < 3; ++axis) {
        const double q = vector[axis] * grid.scale;
        cell[axis] = std::floor(q) + 0.0; // no -0 beside +0
        // Rounding of the sum can only add a cell, never miss one.
        const double within = q - cell[axis];
        toward[axis] = within < grid.reach ? -1.0 : within + grid.reach >= 1 ? 1.0 : 0.0;
        if (toward[axis] != 0) spread |= 1u << axis;
    }
    for (unsigned int corner = 0; corner < 8; ++corner) {
        if (corner & ~spread) continue;
        double probe[3];
        for (int axis = 0; axis < 3; ++axis) probe[axis] = cell[axis] + ((corner >> axis) & 1 ? toward[axis] : 0.0);
        probes.hashes[probes.count++] = hashCell(probe);
    }
    return probes;
}

// The slot of the cell with this hash, or the empty slot where it goes. A
// slot once taken keeps its tag, so the cell is always found where it went.
uint64_t findCell(const WeldGrid& grid, uint64_t hash)
{
    uint64_t at = hash & grid.mask;
    while (grid.cells[at].newest != 0 && grid.cells[at].tag != tagOf(hash)) at = (at + 1) & grid.mask;
    return at;
}

// Vectors 1 ... count in order, firstOf as markCopies left it, finite first
// copies among them: each joins the lowest-numbered representative within
// epsilon (glmNearlyEqual, epsilon above 0) or becomes the next one, copied
// to unique[j]. Overwrites firstOf[i] with vector i's representative and
// returns their number. unique may be vectors itself: no copy overtakes the
// reading.
uint32_t searchGrid(const float* vectors, uint32_t count, uint32_t finite, float epsilon, float* unique,
                    uint32_t* firstOf)
{
    // A slot for each cell, at most three quarters full.
    uint64_t slots = 64;
    while (3 * slots < 4 * uint64_t(finite)) slots *= 2;
    WeldGrid grid{0, 0, slots - 1, Owned<CellSlot[]>(allocateArray<CellSlot>(slots, "glmMergeVectors")),
                  Owned<uint32_t[]>(allocateArray<uint32_t>(size_t(count) + 1, "glmMergeVectors"))};
    int exponent = 0;
    std::frexp(4.0 * epsilon, &exponent); // 4 * epsilon < 2^exponent
    grid.scale = std::isinf(epsilon) ? 0.0 : std::ldexp(1.0, -exponent);
    grid.reach = std::isinf(epsilon) ? 0.0 : epsilon * grid.scale;

    // The cells of the next first copies are fetched while this one is
    // searched: ahead holds them in order from oldest, scan is the last
    // vector looked at for them.
    CellProbes ahead[kCellsAhead];
    unsigned int oldest = 0;
    unsigned int planned = 0;
    uint32_t scan = 0;
    const auto planNext = [&] {
        while (scan < count) {
            ++scan;
            if (firstOf[scan] != scan) continue;
            CellProbes& next = ahead[(oldest + planned++) % kCellsAhead];
            next = planProbes(grid, vectors, scan);
            for (unsigned int p = 0; p < next.count; ++p) __builtin_prefetch(&grid.cells[next.hashes[p] & grid.mask]);
            return;
        }
    };
    for (unsigned int k = 0; k < kCellsAhead; ++k) planNext();

    uint32_t stored = 0;
    for (uint32_t i = 1; i <= count; ++i) {
        if (firstOf[i] != i) { // a later copy: its first copy's search is done
            firstOf[i] = firstOf[firstOf[i]];
            continue;
        }
        const CellProbes probes = ahead[oldest];
        assert(planned > 0 && probes.vector == i);
        oldest = (oldest + 1) % kCellsAhead;
        --planned;
        planNext();

        uint32_t match = 0;
        for (unsigned int p = 0; p < probes.count; ++p) {
            // Newest first: the last match met is the lowest-numbered.
            for (uint32_t r = grid.cells[findCell(grid, probes.hashes[p])].newest; r != 0; r = grid.older[r]) {
                if ((match == 0 || r < match) &&
                    glmNearlyEqual(vectors + 3 * size_t(i), unique + 3 * size_t(r), epsilon))
                    match = r;
            }
        }
        if (match == 0) {
            match = ++stored;
            copyVector(unique + 3 * size_t(match), vectors + 3 * size_t(i));
            if (probes.count > 0) {
                CellSlot& slot = grid.cells[findCell(grid, probes.hashes[0])];
                grid.older[match] = slot.newest;
                slot = {match, tagOf(probes.hashes[0])};
            }
        }
        firstOf[i] = match;
    }
    return stored;
}

// Vectors 1 ... count in order: each joins the lowest-numbered representative
// within epsilon (glmNearlyEqual) or becomes the next one, copied to
// unique[j]. Writes each vector's representative to representative[i] and
// returns their number. unique may be vectors itself.
uint32_t weldVectors(const float* vectors, uint32_t count, float epsilon, float* unique, uint32_t* representative)
{
    // Nothing is strictly closer than 0 (or than not-a-number).
    if (!(epsilon > 0)) {
        for (uint32_t i = 1; i <= count; ++i) {
            copyVector(unique + 3 * size_t(i), vectors + 3 * size_t(i));
            representative[i] = i;
        }
        return count;
    }
    const uint32_t finite = markCopies(vectors, count, representative);
    return searchGrid(vectors, count, finite, epsilon, unique, representative);
}

} // namespace

int glmNearlyEqual(const float* a, const float* b, float epsilon)
{
    return glmAbsValue(a[0] - b[0]) < epsilon && glmAbsValue(a[1] - b[1]) < epsilon &&
           glmAbsValue(a[2] - b[2]) < epsilon;
}

float* glmMergeVectors(float* vectors, unsigned int* count, float epsilon)
{
    try {
        const size_t elements = size_t(*count) + 1;
        Owned<float[]> unique(allocateArray<float>(3 * elements, "glmMergeVectors"));
        std::memcpy(unique.get(), vectors, 3 * elements * sizeof(float));
        const Owned<uint32_t[]> representative(allocateArray<uint32_t>(elements, "glmMergeVectors"));
        const uint32_t stored = weldVectors(vectors, *count, epsilon, unique.get(), representative.get());
        for (size_t i = 1; i < elements; ++i) vectors[3 * i] = static_cast<float>(representative[i]);
        *count = stored;
        return unique.release();
    } catch (const Abort&) {
        return nullptr;
    }
}

void glmMergeVertices(GlmModel* model, float epsilon)
{
    try {
        // Indices travel in their own array, not in floats, which hold
        // integers exactly only up to 2^24.
        const Owned<uint32_t[]> representative(allocateArray<uint32_t>(size_t(model->nverts) + 1, "glmMergeVertices"));
        // The representatives are gathered at the front of the vertex array
        // itself, which then shrinks to them.
        const uint32_t stored = weldVectors(model->vertices, model->nverts, epsilon, model->vertices, representative.get());
        for (unsigned int i = 0; i < model->ntris; ++i)
            for (int k = 0; k < 3; ++k) model->tris[i].vi[k] = representative[model->tris[i].vi[k]];
        model->nverts = stored;
        float* shrunk = static_cast<float*>(std::realloc(model->vertices, 3 * sizeof(float) * (size_t(stored) + 1)));
        if (shrunk) model->vertices = shrunk;
    } catch (const Abort&) {
    }
}

// ============================================================================
// Images
// ============================================================================

namespace {

// Larger images are refused before anything is allocated.
constexpr unsigned long long kMaxImageBytes = 1ull << 32; // 4 GiB

// Header numbers beyond this are saturated: they are refused anyway.
constexpr long long kHugeNumber = 1000000000000ll;

struct CloseFile {
    void operator()(FILE* file) const { std::fclose(file); }
};

bool isHeaderBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isHeaderDigit(char c) { return c >= '0' && c <= '9'; }

// Reads up to wanted decimal integers from line as "%d %d %d" would, but
// saturated instead of wrapped; returns how many it read.
int readHeaderNumbers(const char* line, long long* numbers, int wanted)
{
    int found = 0;
    while (found < wanted) {
        while (isHeaderBlank(*line)) ++line;
        const bool negative = *line == '-';
        if (*line == '-' || *line == '+') ++line;
        if (!isHeaderDigit(*line)) break;
        long long value = 0;
        for (; isHeaderDigit(*line); ++line) value = std::min(value * 10 + (*line - '0'), kHugeNumber);
        numbers[found++] = negative ? -value : value;
    }
    return found;
}

} // namespace

unsigned char* glmLoadPPM(const char* filename, int* width, int* height)
{
    const std::unique_ptr<FILE, CloseFile> file(std::fopen(filename, "rb"));
    if (!file) {
        warn(stderr, "%s: %s\n", filename, std::strerror(errno));
        return nullptr;
    }
    // Lines are read in pieces of at most 69 characters; the rest of a longer
    // line is a header line of its own.
    char line[70];
    if (!std::fgets(line, sizeof line, file.get()) || std::strncmp(line, "P6", 2) != 0) {
        warn(stderr, "%s: Not a raw PPM file\n", filename);
        return nullptr;
    }
    long long numbers[3]; // width, height, maximum value (read, not used)
    for (int found = 0; found < 3;) {
        if (!std::fgets(line, sizeof line, file.get())) {
            warn(stderr, "%s: PPM header ends before width, height and maximum value\n", filename);
            return nullptr;
        }
        if (line[0] != '#') found += readHeaderNumbers(line, numbers + found, 3 - found);
    }
    const long long columns = numbers[0], rows = numbers[1];
    if (columns <= 0 || rows <= 0) {
        warn(stderr, "%s: PPM width and height must be positive\n", filename);
        return nullptr;
    }
    if (static_cast<unsigned long long>(columns) > kMaxImageBytes / 3 / static_cast<unsigned long long>(rows)) {
        warn(stderr, "%s: PPM image larger than 4 GiB\n", filename);
        return nullptr;
    }
    const size_t bytes = static_cast<size_t>(columns) * static_cast<size_t>(rows) * 3;
    // Zero-filled: what a short file leaves unread stays black.
    unsigned char* pixels = static_cast<unsigned char*>(std::calloc(bytes, 1));
    if (!pixels) {
        warn(stderr, "%s: out of memory for the PPM image\n", filename);
        return nullptr;
    }
    static_cast<void>(std::fread(pixels, 1, bytes, file.get()));
    *width = static_cast<int>(columns);
    *height = static_cast<int>(rows);
    return pixels;
}
