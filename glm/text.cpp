// Reading text: a file's bytes, whole or a window at a time, and the
// numbers that the inline number parser leaves to fast_float.

#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>

#include <fast_float/fast_float.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "glm/text.h"

using namespace glm_detail;

namespace {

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

} // namespace

bool FileText::open(const char* path, const char* caller, size_t window)
{
    who = caller;
    fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0 || fstat(fd, &opened) != 0) return false;
    return readOpened(window);
}

bool FileText::openRegular(const char* path, const char* caller, size_t window)
{
    who = caller;
    fd = openRegularFile(path, opened);
    return fd >= 0 && readOpened(window);
}

bool FileText::readOpened(size_t window)
{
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

void FileText::openPart(int file, const struct stat& identity, uint64_t from, uint64_t to, const char* caller, size_t window)
{
    who = caller;
    fd = file;
    ownsFile = false;
    opened = identity;
    regular = true;
    windowed = true;
    begin = from;
    size = to;
    resize(window);
}

Cursor FileText::start()
{
    if (windowed) {
        markBytes(buffer, buffer + capacity, true);
        offset = begin;
        held = 0;
        ended = false;
        fillWindow();
    }
    Cursor at{first, last};
    if (offset == 0 && at.end - at.p >= 3 && std::memcmp(at.p, "\xEF\xBB\xBF", 3) == 0) at.p += 3;
    return at;
}

bool FileText::refill(Cursor& at)
{
    if (pauseHook) {
        void (*pause)(void*) = pauseHook;
        pauseHook = nullptr;
        pause(pauseUser);
    }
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

size_t FileText::lineAt(uint64_t at) const
{
    return linesAt({at}).front();
}

std::vector<size_t> FileText::linesAt(const std::vector<uint64_t>& offsets) const
{
    std::vector<size_t> lines;
    lines.reserve(offsets.size());
    LineCount count;
    uint64_t counted = 0;  // the bytes before this are counted
    // A windowed file is read again a piece at a time.
    constexpr size_t kPiece = size_t{1} << 16;
    Owned<char> piece(windowed ? allocateArray<char>(kPiece, who) : nullptr);
    uint64_t pieceStart = 0;
    size_t pieceLength = 0;
    // The text from at on, as much of it as is at hand; empty past its end.
    const auto textAt = [&](uint64_t at) -> std::string_view {
        if (!windowed) {
            const auto length = static_cast<uint64_t>(last - first);
            return at < length ? std::string_view(first + at, static_cast<size_t>(length - at)) : std::string_view();
        }
        if (at < pieceStart || at >= pieceStart + pieceLength) {
            pieceStart = at;
            pieceLength = 0;
            ssize_t got;
            while ((got = pread(fd, piece.get(), kPiece, static_cast<off_t>(at))) < 0 && errno == EINTR) {
            }
            if (got > 0) pieceLength = static_cast<size_t>(got);
        }
        return {piece.get() + (at - pieceStart), static_cast<size_t>(pieceStart + pieceLength - at)};
    };
    for (const uint64_t at : offsets) {
        while (counted < at) {
            const std::string_view text = textAt(counted);
            if (text.empty()) break;
            const size_t length = static_cast<size_t>(std::min<uint64_t>(text.size(), at - counted));
            count.add(text.data(), text.data() + length);
            counted += length;
        }
        counted = std::max(counted, at);
        // The byte at at tells whether a return before it ends a line.
        const std::string_view next = textAt(at);
        lines.push_back(count.line + (count.afterReturn && (next.empty() || next[0] != '\n') ? 1 : 0));
    }
    return lines;
}

std::string FileText::bytesAt(uint64_t at, size_t length) const
{
    std::string bytes(length, '\0');
    if (windowed) {
        size_t done = 0;
        while (done < length) {
            const ssize_t got = pread(fd, bytes.data() + done, length - done, static_cast<off_t>(at + done));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            done += static_cast<size_t>(got);
        }
        bytes.resize(done);
    } else {
        const uint64_t inText = static_cast<uint64_t>(last - first);
        const uint64_t from = std::min(at, inText);
        bytes.assign(first + from, static_cast<size_t>(std::min<uint64_t>(length, inText - from)));
    }
    return bytes;
}

bool FileText::changed() const
{
    if (broken) return true;
    if (!regular) return false;
    struct stat now;
    if (fstat(fd, &now) != 0) return true;
    return now.st_size != opened.st_size || now.st_mtim.tv_sec != opened.st_mtim.tv_sec
           || now.st_mtim.tv_nsec != opened.st_mtim.tv_nsec;
}

void FileText::releaseBuffer()
{
    markBytes(buffer, buffer + capacity, true);
    std::free(buffer);
    buffer = nullptr;
}

void FileText::resize(size_t bytes)
{
    markBytes(buffer, buffer + capacity, true);
    char* grown = static_cast<char*>(std::realloc(buffer, bytes ? bytes : 1));
    if (!grown) fail(stderr, 1, "%s(): out of memory\n", who);
    buffer = grown;
    capacity = bytes;
}

bool FileText::readWhole()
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

bool FileText::readAll()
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

void FileText::hold(size_t bytes)
{
    first = buffer;
    last = buffer + bytes;
    markBytes(last, buffer + capacity, false);
}

void FileText::fillWindow()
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

// A malloc'ed, zero-terminated copy of a name taken from a file.
char* glm_detail::copyName(std::string_view name, const char* who)
{
    char* copy = allocateArray<char>(name.size() + 1, who);
    std::memcpy(copy, name.data(), name.size());
    return copy;
}

// A plus sign, longer decimals, exponents, inf and nan: after a plus sign a
// plain decimal inline again, anything else through fast_float, which rounds
// correctly and makes a value beyond the float range infinity or zero, as
// %f scanning does, at a half to a third of the standard library's time.
const char* glm_detail::parseAnyFloat(const char* p, const char* end, float& value)
{
    if (p < end && *p == '+') {
        if (++p < end && *p == '-') return nullptr;
        if (parsePlainDecimal(p, end, value)) return p;
    }
    const fast_float::from_chars_result read = fast_float::from_chars(p, end, value);
    return read.ec == std::errc() ? read.ptr : nullptr;
}
