// The OBJ and MTL writers: checked, all-or-nothing writes, the names they
// take from the model kept inside the output's directory, and the OBJ file's
// text formatted on one thread or several to the same bytes. See glm.h for
// the interface.

// Assertions guard the library's preconditions in every build type.
#undef NDEBUG
#include <cassert>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "glm/internal.h"
#include "glm/text.h"
#include "glm/threads.h"
#include "glm/write_seam.h"

using namespace glm_detail;

namespace {

// ---- Text files ---------------------------------------------------------------
//
// A file is written through the library's one all-or-nothing writer
// (files.h): to a temporary in its target's directory, renamed over the
// target only once complete, so that a failed or interrupted write leaves
// the file that was there as it was; a standard stream is written through
// its descriptor, a device or a pipe in place.

// Output gathered in large blocks: a model of millions of vertices costs a
// few hundred writes, not one formatted call per number.
struct TextFile {
    const char* who = "";   // the writer that reports its failures
    std::string shown;      // the file's name in messages
    OutputFile file;
    size_t used = 0;
    char block[1 << 16];
};

// Thrown when writing a file fails: the writer removes what it was writing,
// then reports the failure.
struct WriteFailed {
    const TextFile* file;
    int error;  // the system's reason
};

// Closes the file and removes the temporary: the target stays as it was.
void discardText(TextFile& out)
{
    discardOutput(out.file);
}

// Opens what writing name goes to: false, with nothing made, when it cannot
// be opened for writing.
bool openText(TextFile& out, const char* who, const std::string& name)
{
    out.who = who;
    out.shown = name;
    return openOutput(out.file, name) == 0;
}

void flushText(TextFile& out)
{
    if (const int error = writeOutput(out.file, out.block, out.used)) throw WriteFailed{&out, error};
    out.used = 0;
}

// Writes out what is gathered and makes it durable, so that the rename in
// commitText can never put a short file in the target's place.
void finishText(TextFile& out)
{
    flushText(out);
    if (const int error = finishOutput(out.file)) throw WriteFailed{&out, error};
}

// Puts the finished file in the target's place.
void commitText(TextFile& out)
{
    if (const int error = commitOutput(out.file)) throw WriteFailed{&out, error};
}

// ---- Formatting ---------------------------------------------------------------
//
// Every number goes through these, whichever file it is written to and on
// whichever thread: each formats at at and returns the end of its text.

// The longest text of each kind of number: an index (4294967295); "%f" of a
// float (a sign, 39 digits, '.', 6 decimals); a float's shortest exact text
// ("-1.23456789e-38"); and room for any number the MTL file holds, a float
// scaled in double (Ns) among them.
constexpr size_t kLongestIndex = 10;
constexpr size_t kLongestFixed = 47;
constexpr size_t kLongestShortest = 15;
constexpr size_t kLongestNumber = 64;

char* formatIndex(char* at, unsigned int value)
{
    return std::to_chars(at, at + kLongestIndex, value).ptr;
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
    at = std::to_chars(at, at + kLongestFixed, whole).ptr;
    *at++ = '.';
    for (int digit = 5; digit >= 0; --digit) {
        at[digit] = static_cast<char>('0' + millionths % 10);
        millionths /= 10;
    }
    return at + 6;
}

// The shortest text that reads back as value, exactly.
char* formatShortest(char* at, float value)
{
    return std::to_chars(at, at + kLongestShortest, value).ptr;
}

// The longest line of count numbers of the longest kind given.
constexpr size_t longestLine(size_t count, size_t longestNumber)
{
    return 8 + count * (longestNumber + 1);
}

// "keyword %f %f ...\n" with count components.
char* formatVectorLine(char* at, const char* keyword, const float* values, int count)
{
    while (*keyword) *at++ = *keyword++;
    for (int i = 0; i < count; ++i) {
        *at++ = ' ';
        at = formatFixed(at, values[i]);
    }
    *at++ = '\n';
    return at;
}

// "keyword x y ...\n" with count components in their shortest text.
char* formatShortestLine(char* at, const char* keyword, const float* values, int count)
{
    while (*keyword) *at++ = *keyword++;
    for (int i = 0; i < count; ++i) {
        *at++ = ' ';
        at = formatShortest(at, values[i]);
    }
    *at++ = '\n';
    return at;
}

constexpr size_t kLongestFace = 4 + 3 * (3 * kLongestIndex + 4);

// One face line in the form the (adjusted) mode chooses, v, v/t, v//n or
// v/t/n, where n is the corner's normal or, for flat output, the facet; a
// corner that has no such index goes without that part, as no index 0 exists
// in an OBJ file. The reader takes a face's form from its first corner and
// reads no part its first corner lacks, so such a part is left out of every
// corner: the line reads back as the triangle, or as near as it can.
char* formatFaceLine(char* at, const GlmTriangle& triangle, unsigned int mode)
{
    const bool smooth = mode & DRAW_SMOOTH;
    const bool flat = mode & DRAW_FLAT;
    const auto normalOf = [&](int k) { return smooth ? triangle.ni[k] : flat ? triangle.fi : 0u; };
    const bool texture = (mode & DRAW_TEXTURE) && triangle.ti[0] != 0;
    const bool normal = normalOf(0) != 0;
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
    return at;
}

// ---- Text through a file's block ---------------------------------------------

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

// Bytes formatted elsewhere, written as they are after what is gathered.
void putBytes(TextFile& out, const char* bytes, size_t size)
{
    if (out.used > 0) flushText(out);
    if (const int error = writeOutput(out.file, bytes, size)) throw WriteFailed{&out, error};
}

void putVector(TextFile& out, const char* keyword, const float* values, int count)
{
    char* at = reserveText(out, longestLine(3, kLongestFixed));
    out.used += static_cast<size_t>(formatVectorLine(at, keyword, values, count) - at);
}

void putShortest(TextFile& out, const char* keyword, const float* values, int count)
{
    char* at = reserveText(out, longestLine(6, kLongestShortest));
    out.used += static_cast<size_t>(formatShortestLine(at, keyword, values, count) - at);
}

// ---- The OBJ file's text, formatted in chunks ---------------------------------
//
// The writer walks the model in file order and describes the text as pieces:
// bytes to copy (the model's names, fixed words) and runs of lines to format
// from its arrays. The pieces are gathered into chunks of bounded size; each
// chunk is formatted into memory of its own, on a worker thread or on the
// calling one. Where the file is mapped, a formatted chunk's place in it is
// known once every chunk before it is formatted, and any thread copies it
// there; otherwise the calling thread writes the chunks out in order. Only a
// window of chunks is in flight at once, so memory stays bounded whatever
// the model's size, and on one thread the window is one chunk.

// A piece of the text.
struct Piece {
    enum Kind : unsigned char {
        kText,      // text, length bytes
        kCount,     // text, then first as a number, then after
        kFixed,     // keyword lines of components numbers of values, "%f", for first ... last
        kShortest,  // the same in shortest exact text
        kColoured,  // v lines of vertices and colours in shortest text, for first ... last
        kFaces,     // face lines of the triangles list names in first ... last (list null: those triangles)
    };
    Kind kind = kText;
    int components = 0;
    unsigned int mode = 0;
    const char* text = nullptr;
    const char* after = nullptr;
    const float* values = nullptr;
    const unsigned int* list = nullptr;
    size_t length = 0;
    size_t first = 0;
    size_t last = 0;  // one past the last
};

// The longest line a piece of lines makes.
size_t longestLineOf(const Piece& piece)
{
    switch (piece.kind) {
    case Piece::kFixed: return longestLine(static_cast<size_t>(piece.components), kLongestFixed);
    case Piece::kShortest: return longestLine(static_cast<size_t>(piece.components), kLongestShortest);
    case Piece::kColoured: return longestLine(6, kLongestShortest);
    case Piece::kFaces: return kLongestFace;
    case Piece::kText:
    case Piece::kCount: break;
    }
    return 0;
}

// Formats piece at at; returns the end of its text.
char* formatPiece(char* at, const Piece& piece, const GlmModel* model)
{
    switch (piece.kind) {
    case Piece::kText:
        std::memcpy(at, piece.text, piece.length);
        return at + piece.length;
    case Piece::kCount: {
        const size_t before = std::strlen(piece.text);
        const size_t after = std::strlen(piece.after);
        std::memcpy(at, piece.text, before);
        at = formatIndex(at + before, static_cast<unsigned int>(piece.first));
        std::memcpy(at, piece.after, after);
        return at + after;
    }
    case Piece::kFixed:
        for (size_t i = piece.first; i < piece.last; ++i)
            at = formatVectorLine(at, piece.text, piece.values + size_t(piece.components) * i, piece.components);
        return at;
    case Piece::kShortest:
        for (size_t i = piece.first; i < piece.last; ++i)
            at = formatShortestLine(at, piece.text, piece.values + size_t(piece.components) * i, piece.components);
        return at;
    case Piece::kColoured:
        for (size_t i = piece.first; i < piece.last; ++i) {
            float values[6];
            copyVector(values, model->vertices + 3 * i);
            copyVector(values + 3, model->colors + 3 * i);
            at = formatShortestLine(at, "v", values, 6);
        }
        return at;
    case Piece::kFaces:
        // Triangles outside the model's array have no face line.
        for (size_t i = piece.first; i < piece.last; ++i) {
            const size_t triangle = piece.list ? piece.list[i] : i;
            if (triangle < model->ntris) at = formatFaceLine(at, model->tris[triangle], piece.mode);
        }
        return at;
    }
    return at;
}

// A chunk's pieces may make at most this many bytes (a longer text has a
// chunk of its own), and it holds at most this many pieces: about a quarter
// of a megabyte of text, a few thousand lines, in common models.
constexpr size_t kChunkBytes = size_t{1} << 20;
constexpr size_t kChunkPieces = 4096;

// The chunks one thread may have in flight: enough that a slow chunk keeps
// no thread waiting, few enough that memory stays small.
constexpr size_t kChunksEachThread = 2;
constexpr size_t kMostChunks = 128;

// The address space a mapped OBJ file may fill: far beyond any model's
// text, as nothing of it is taken until written. Past it, pwrite.
constexpr size_t kMapBytes = size_t{1} << 40;

struct Chunk {
    // Formatted, a mapped file's chunk is placed (its offset known), then
    // filled in; one that could not be is written by the calling thread.
    enum State { kOpen, kPlanned, kClaimed, kFormatted, kPlaced, kFilling, kFilled, kUnfilled };
    State state = kOpen;
    std::vector<Piece> pieces;
    size_t longest = 0;  // the most bytes the pieces can make
    Owned<char> bytes;   // the formatted text
    size_t capacity = 0;
    size_t length = 0;
    size_t offset = 0;    // in the file, once placed
    bool inFile = false;  // the file was grown to hold it (mapped)
};

void formatChunk(Chunk& chunk, const GlmModel* model)
{
    char* at = chunk.bytes.get();
    for (const Piece& piece : chunk.pieces) at = formatPiece(at, piece, model);
    chunk.length = static_cast<size_t>(at - chunk.bytes.get());
    assert(chunk.length <= chunk.capacity);
}

// The OBJ file's text on its way to out: what the walks of the model write
// to, on up to threads threads, the calling one among them. Workers start as
// chunks wait for them, so a small model starts none; when the system gives
// no more, the threads there are do the work. Nothing on a worker can fail:
// the memory a chunk needs is found on the calling thread beforehand, where
// running out of it throws std::bad_alloc as any failure of the writer's.
struct ObjText {
    TextFile* out;
    const GlmModel* model;
    unsigned int threads;
    size_t chunkBytes;          // kChunkBytes, or less for a test
    std::vector<Chunk> chunks;  // a ring: chunk n in chunks[n % size]
    size_t submitted = 0;       // chunks planned in full
    size_t claimed = 0;         // chunks a thread has taken to format
    size_t written = 0;         // chunks written out
    bool mapped = false;        // chunks go into the file's map
    size_t placed = 0;          // chunks whose offsets are known
    size_t filling = 0;         // placed chunks a thread has taken to fill in
    size_t end = 0;             // the file's length after the chunks placed
    size_t reserved = 0;        // the most it can be after the chunks submitted
    std::vector<std::thread> workers;
    size_t idle = 0;            // workers waiting for a chunk
    bool cannotStart = false;   // the system gave no more threads
    bool stopping = false;
    std::mutex mutex;
    std::condition_variable planned;  // a chunk waits for a thread, or stopping
    std::condition_variable done;     // a claimed chunk is formatted, or filled in

    // The file is mapped here where it may be, with what was gathered
    // before written out.
    ObjText(TextFile& file, const GlmModel* source, unsigned int most, size_t bytes, bool mayMap)
        : out(&file), model(source), threads(most), chunkBytes(bytes),
          chunks(most <= 1 ? 1 : std::min<size_t>(size_t{most} * kChunksEachThread, kMostChunks))
    {
        flushText(file);
        end = reserved = file.file.written;
        mapped = mayMap && mapOutput(file.file, kMapBytes);
    }
    ObjText(const ObjText&) = delete;
    ObjText& operator=(const ObjText&) = delete;
    ~ObjText();
};

// Gives the formatted chunks that follow the last placed their offsets in
// the mapped file, lock held: each is then for any thread to fill in.
void placeFormatted(ObjText& text)
{
    for (; text.placed < text.submitted; ++text.placed) {
        Chunk& chunk = text.chunks[text.placed % text.chunks.size()];
        if (chunk.state != Chunk::kFormatted) return;
        chunk.offset = text.end;
        text.end += chunk.length;
        chunk.state = Chunk::kPlaced;
        text.planned.notify_one();
    }
}

// Formats the oldest chunk no thread has taken, with lock held on entry and
// on return but not meanwhile.
void formatNextChunk(ObjText& text, std::unique_lock<std::mutex>& lock)
{
    Chunk& chunk = text.chunks[text.claimed++ % text.chunks.size()];
    chunk.state = Chunk::kClaimed;
    lock.unlock();
    formatChunk(chunk, text.model);
    lock.lock();
    chunk.state = Chunk::kFormatted;
    if (text.mapped) placeFormatted(text);
    text.done.notify_one();
}

// Copies the oldest placed chunk no thread has taken into the map, with lock
// held on entry and on return but not meanwhile. Where its pages cannot be
// had, the calling thread writes it.
void fillNextChunk(ObjText& text, std::unique_lock<std::mutex>& lock)
{
    Chunk& chunk = text.chunks[text.filling++ % text.chunks.size()];
    chunk.state = Chunk::kFilling;
    lock.unlock();
    const bool filled = chunk.inFile && fillOutput(text.out->file, chunk.offset, chunk.bytes.get(), chunk.length);
    lock.lock();
    chunk.state = filled ? Chunk::kFilled : Chunk::kUnfilled;
    text.done.notify_one();
}

// A worker: fills in and formats chunks as they come, until stopping.
void formatChunks(ObjText& text)
{
    std::unique_lock<std::mutex> lock(text.mutex);
    for (;;) {
        ++text.idle;
        text.planned.wait(lock, [&] {
            return text.stopping || text.filling < text.placed || text.claimed < text.submitted;
        });
        --text.idle;
        if (text.stopping) return;
        if (text.filling < text.placed) fillNextChunk(text, lock);
        else formatNextChunk(text, lock);
    }
}

// Lets the workers go once their chunks are formatted; what is not yet
// written is dropped (the writer failed).
ObjText::~ObjText()
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    planned.notify_all();
    for (std::thread& worker : workers) worker.join();
}

// One more worker while chunks wait and no worker is idle.
void startWorkerIfNeeded(ObjText& text)
{
    if (text.cannotStart || text.workers.size() + 1 >= text.threads || text.workers.size() + 1 >= text.chunks.size()) return;
    {
        const std::lock_guard<std::mutex> lock(text.mutex);
        if (text.idle > 0 || (text.claimed == text.submitted && text.filling == text.placed)) return;
    }
    try {
        text.workers.emplace_back([&text] { formatChunks(text); });
    } catch (const std::exception&) {
        text.cannotStart = true;
    }
}

void freeChunk(ObjText& text, Chunk& chunk)
{
    chunk.pieces.clear();
    chunk.longest = 0;
    chunk.state = Chunk::kOpen;
    ++text.written;
}

// Writes the oldest chunk in flight and frees its place; while it is not yet
// formatted, this thread formats the chunks no worker has taken, it first.
void writeOldest(ObjText& text)
{
    Chunk& chunk = text.chunks[text.written % text.chunks.size()];
    {
        std::unique_lock<std::mutex> lock(text.mutex);
        while (chunk.state != Chunk::kFormatted) {
            if (text.claimed < text.submitted) formatNextChunk(text, lock);
            else text.done.wait(lock);
        }
    }
    putBytes(*text.out, chunk.bytes.get(), chunk.length);
    freeChunk(text, chunk);
}

// writeOldest for a mapped file: frees the oldest chunk's place once it is
// filled in, meanwhile filling in and formatting chunks no worker has
// taken; one whose pages could not be had is written here, where a failure
// tells the system's reason.
void fillOldest(ObjText& text)
{
    Chunk& chunk = text.chunks[text.written % text.chunks.size()];
    {
        std::unique_lock<std::mutex> lock(text.mutex);
        while (chunk.state != Chunk::kFilled && chunk.state != Chunk::kUnfilled) {
            if (text.filling < text.placed) fillNextChunk(text, lock);
            else if (text.claimed < text.submitted) formatNextChunk(text, lock);
            else text.done.wait(lock);
        }
    }
    if (chunk.state == Chunk::kUnfilled) {
        int error = placeOutput(text.out->file, chunk.offset, chunk.bytes.get(), chunk.length);
        if (error == ENOSPC) {
            // Chunks filled out of order can leave a large page near the
            // end holding room past the text, room the device lacks for
            // this chunk: handed back (no thread fills past the chunks
            // placed while the lock is held), the chunk is tried once more.
            {
                const std::lock_guard<std::mutex> lock(text.mutex);
                error = trimOutput(text.out->file, text.end);
            }
            if (!error) error = placeOutput(text.out->file, chunk.offset, chunk.bytes.get(), chunk.length);
            else error = ENOSPC;
        }
        if (error) throw WriteFailed{text.out, error};
    }
    freeChunk(text, chunk);
}

// The one place that chooses how chunks reach the file.
void freeOldest(ObjText& text)
{
    if (text.mapped) fillOldest(text);
    else writeOldest(text);
}

// The chunk being planned, once a place for it is free.
Chunk& openChunk(ObjText& text)
{
    if (text.submitted - text.written == text.chunks.size()) freeOldest(text);
    return text.chunks[text.submitted % text.chunks.size()];
}

// Hands the chunk being planned to the threads, with the memory its text
// needs; more is to come, else no worker is started for it.
void submitChunk(ObjText& text, bool more = true)
{
    Chunk& chunk = text.chunks[text.submitted % text.chunks.size()];
    if (chunk.capacity < chunk.longest) {
        chunk.bytes.reset();
        chunk.capacity = 0;
        chunk.bytes.reset(static_cast<char*>(std::malloc(chunk.longest)));
        if (!chunk.bytes) throw std::bad_alloc();
        chunk.capacity = chunk.longest;
    }
    if (text.mapped) {
        // Grown here, on the calling thread, for all a chunk can make, so
        // that whichever thread fills a chunk in finds its room there.
        text.reserved += chunk.longest;
        growOutput(text.out->file, text.reserved);
        chunk.inFile = inMap(text.out->file, 0, text.reserved);
    }
    {
        const std::lock_guard<std::mutex> lock(text.mutex);
        chunk.state = Chunk::kPlanned;
        ++text.submitted;
    }
    text.planned.notify_one();
    if (more) startWorkerIfNeeded(text);
}

// Whether the chunk being planned has no room for a piece of longest bytes.
bool isFull(const ObjText& text, const Chunk& chunk, size_t longest)
{
    return !chunk.pieces.empty() && (chunk.longest + longest > text.chunkBytes || chunk.pieces.size() == kChunkPieces);
}

void addPiece(ObjText& text, const Piece& piece, size_t longest)
{
    if (isFull(text, openChunk(text), longest)) submitChunk(text);
    Chunk& chunk = openChunk(text);
    chunk.pieces.push_back(piece);
    chunk.longest += longest;
}

// A piece of lines, split where chunks end.
void addLines(ObjText& text, Piece piece)
{
    const size_t line = longestLineOf(piece);
    while (piece.first < piece.last) {
        if (isFull(text, openChunk(text), line)) submitChunk(text);
        Chunk& chunk = openChunk(text);
        const size_t room = text.chunkBytes - std::min(text.chunkBytes, chunk.longest);
        Piece part = piece;
        part.last = std::min(piece.last, piece.first + std::max<size_t>(1, room / line));
        chunk.pieces.push_back(part);
        chunk.longest += (part.last - part.first) * line;
        piece.first = part.last;
    }
}

// A null text writes nothing.
void putText(ObjText& text, const char* bytes)
{
    if (!bytes || !*bytes) return;
    Piece piece;
    piece.text = bytes;
    piece.length = std::strlen(bytes);
    addPiece(text, piece, piece.length);
}

// before, number, after: the comment lines that count each section.
void putCount(ObjText& text, const char* before, unsigned int number, const char* after)
{
    Piece piece;
    piece.kind = Piece::kCount;
    piece.text = before;
    piece.after = after;
    piece.first = number;
    addPiece(text, piece, std::strlen(before) + kLongestIndex + std::strlen(after));
}

// Lines first ... last - 1 of values, components numbers each.
void putVectors(ObjText& text, Piece::Kind kind, const char* keyword, const float* values, int components, size_t first,
                size_t last)
{
    Piece piece;
    piece.kind = kind;
    piece.text = keyword;
    piece.values = values;
    piece.components = components;
    piece.first = first;
    piece.last = last;
    addLines(text, piece);
}

// The face lines of the triangles list[first ... last - 1], or, without a
// list, of triangles first ... last - 1; those that follow the piece before
// in the same list join it.
void putFaces(ObjText& text, const unsigned int* list, size_t first, size_t last, unsigned int mode)
{
    if (first >= last) return;
    Chunk& chunk = openChunk(text);
    if (!chunk.pieces.empty()) {
        Piece& before = chunk.pieces.back();
        const size_t longest = (last - first) * kLongestFace;
        if (before.kind == Piece::kFaces && before.list == list && before.last == first && !isFull(text, chunk, longest)) {
            before.last = last;
            chunk.longest += longest;
            return;
        }
    }
    Piece piece;
    piece.kind = Piece::kFaces;
    piece.list = list;
    piece.mode = mode;
    piece.first = first;
    piece.last = last;
    addLines(text, piece);
}

// Formats and writes out all that is left, in order; a mapped file is then
// cut to its length.
void finishObjText(ObjText& text)
{
    if (!text.chunks[text.submitted % text.chunks.size()].pieces.empty()) submitChunk(text, false);
    while (text.written < text.submitted) freeOldest(text);
    if (!text.mapped) return;
    text.mapped = false;
    if (const int error = unmapOutput(text.out->file, text.end)) throw WriteFailed{text.out, error};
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

void refuseLineBreakInMaterials(const char* who, const GlmModel* model, unsigned int mode)
{
    for (unsigned int i = 0; i < model->nmtls; ++i) {
        const GlmMaterial& material = model->mtls[i];
        refuseLineBreak(who, "material name", material.name);
        if (!(mode & WRITE_AS_READ)) continue;
        for (const auto& texture : texturesOf(material)) refuseLineBreak(who, "texture map", texture.map->file);
    }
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
    else if (model->path && sameFile(library, model->path))
        lost = model->path;
    if (lost) fail(stderr, 1, "%s() failed: material library \"%s\" would overwrite the OBJ file \"%s\".\n", who, library.c_str(), lost);
}

// Whether the model goes to a standard stream, beside which nothing is made:
// its directory is the system's (/dev, /proc), not the model's.
bool besideStream(const char* modelpath)
{
    return streamDescriptor(modelpath) >= 0;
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
    return glmInternalReconcileMode(model, mode, warnings);
}
// The v, vn and vt sections and the counts before the faces, in both forms:
// numbers as form writes them, the v lines as vertexForm.
void putElements(ObjText& out, const GlmModel* model, unsigned int mode, Piece::Kind form, Piece::Kind vertexForm)
{
    putCount(out, "\n# ", model->nverts, " vertices\n");
    putVectors(out, vertexForm, "v", model->vertices, 3, 1, size_t{model->nverts} + 1);
    if (mode & (DRAW_SMOOTH | DRAW_FLAT)) {
        const bool smooth = mode & DRAW_SMOOTH;
        const unsigned int count = smooth ? model->nnorms : model->nfacets;
        putCount(out, "\n# ", count, " normals\n");
        putVectors(out, form, "vn", smooth ? model->normals : model->facetnorms, 3, 1, size_t{count} + 1);
    }
    if (mode & DRAW_TEXTURE) {
        putCount(out, "\n# ", model->nuvs, " texcoords\n");
        putVectors(out, form, "vt", model->uvs, 2, 1, size_t{model->nuvs} + 1);
    }
    putCount(out, "\n# ", model->ngrps, " groups\n");
    putCount(out, "# ", model->ntris, " faces (triangles)\n\n");
}

// Vertices, normals, texture coordinates, then the faces group by group.
void putModel(ObjText& out, const GlmModel* model, unsigned int mode)
{
    putElements(out, model, mode, Piece::kFixed, Piece::kFixed);

    // Triangles outside every group have no face line, nor a group's
    // position beyond the triangles.
    for (const GlmGroup* group = model->grps; group; group = group->next) {
        putText(out, "g ");
        putText(out, group->name);
        putText(out, "\n");
        if (mode & DRAW_MATERIAL) {
            putText(out, "usemtl ");
            putText(out, model->mtls[group->material].name);
            putText(out, "\n");
        }
        if (group->tris) putFaces(out, group->tris, 0, group->ntris, mode);
        putText(out, "\n");
    }
}

// The comment at the head of an MTL file, in both forms.
void putMaterialsHeader(TextFile& out)
{
    putText(out, "#  \n#  Wavefront MTL generated by the Velmora model library\n#  \n");
    putText(out, kCredits);
    putText(out, "#  \n\n");
}

// The MTL file's text: its header and every material, material 0 included.
void putMaterials(TextFile& out, const GlmModel* model)
{
    putMaterialsHeader(out);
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

// ---- The form that reads back as it was read ----------------------------------

// A name on a g line: the reader keeps everything after the g, the blank
// that parts it from the name included, so a name that starts with a blank
// follows the g directly. Any other gets a blank, which it reads back with.
void putGroupLine(ObjText& out, const char* name)
{
    putText(out, name[0] == '\0' || isLineBlank(name[0]) ? "g" : "g ");
    putText(out, name);
    putText(out, "\n");
}

void putModelAsRead(ObjText& out, const GlmModel* model, unsigned int mode)
{
    putElements(out, model, mode, Piece::kShortest, model->colors ? Piece::kColoured : Piece::kShortest);

    // The groups in order of creation (the list runs newest first), the
    // reader's own "default" first: it holds what comes before any g line.
    std::vector<const GlmGroup*> created;
    for (const GlmGroup* group = model->grps; group; group = group->next) created.push_back(group);
    std::reverse(created.begin(), created.end());
    const auto isDefault = [](const GlmGroup* group) { return std::strcmp(group->name, "default") == 0; };
    const auto byDefault = std::find_if(created.begin(), created.end(), isDefault);
    if (byDefault != created.end()) std::rotate(created.begin(), byDefault, byDefault + 1);
    const bool hasDefault = byDefault != created.end();

    // Each triangle's group, 1 + its place in created (0: none, no face
    // line); a triangle two groups list goes with the older.
    std::vector<uint32_t> owner(model->ntris, 0);
    for (size_t c = created.size(); c-- > 0;) {
        const GlmGroup* group = created[c];
        for (unsigned int i = 0; group->tris && i < group->ntris; ++i) {
            if (group->tris[i] < model->ntris) owner[group->tris[i]] = static_cast<uint32_t>(c + 1);
        }
    }

    const auto materialName = [&](const GlmGroup* group) {
        if (model->nmtls == 0) return static_cast<const char*>(nullptr);
        return static_cast<const char*>(model->mtls[group->material < model->nmtls ? group->material : 0].name);
    };
    std::vector<bool> written(created.size(), false);
    const auto putGroup = [&](size_t c) {
        putText(out, "\n");
        putGroupLine(out, created[c]->name);
        if (mode & DRAW_MATERIAL) {
            putText(out, "usemtl ");
            putText(out, materialName(created[c]));
            putText(out, "\n");
        }
        written[c] = true;
    };
    // Entering a group writes first every older group not yet written; all
    // before olderFrom are, so each group is looked at once in all.
    size_t olderFrom = 0;
    const auto enterGroup = [&](size_t c) {
        for (; olderFrom < c; ++olderFrom) {
            if (!written[olderFrom]) putGroup(olderFrom);
        }
        putGroup(c);
    };

    // The runs' starts in model order; an empty run before a full one at
    // the same place.
    struct Start {
        unsigned int at;
        bool full;
        const char* name;
    };
    std::vector<Start> starts;
    for (unsigned int o = 0; model->objects && o < model->nobjects; ++o) {
        const GlmObject& object = model->objects[o];
        for (unsigned int r = 0; object.runs && r < object.nruns; ++r)
            starts.push_back({object.runs[r].first, object.runs[r].count > 0, object.name});
        if (object.nruns == 0) starts.push_back({model->ntris, false, object.name});
    }
    std::stable_sort(starts.begin(), starts.end(),
                     [](const Start& a, const Start& b) { return a.at < b.at || (a.at == b.at && !a.full && b.full); });
    size_t nextStart = 0;
    const auto putStartsTo = [&](unsigned int position) {
        for (; nextStart < starts.size() && starts[nextStart].at <= position; ++nextStart) {
            putText(out, "\no ");
            putText(out, starts[nextStart].name);
            putText(out, "\n");
        }
    };

    size_t current = SIZE_MAX;
    if (hasDefault) {
        current = 0;
        written[0] = true;
        if ((mode & DRAW_MATERIAL) && created[0]->material != 0) {
            putText(out, "usemtl ");
            putText(out, materialName(created[0]));
            putText(out, "\n");
        }
    }
    // The default group's triangles first, as no g line leads back to it;
    // in a model read from a file they come first anyway.
    for (int pass = hasDefault ? 0 : 1; pass < 2; ++pass) {
        for (unsigned int i = 0; i < model->ntris; ++i) {
            const bool inDefault = hasDefault && owner[i] == 1;
            if (inDefault != (pass == 0)) continue;
            putStartsTo(i);
            if (owner[i] == 0) continue;
            const size_t c = owner[i] - 1;
            if (c != current) {
                enterGroup(c);
                current = c;
            }
            putFaces(out, nullptr, i, i + 1, mode);
        }
    }
    for (size_t c = 0; c < created.size(); ++c) {
        if (!written[c]) putGroup(c);
    }
    putStartsTo(UINT_MAX);
}

// Whether count floats are these, bit for bit: -0 is no 0 here, as it
// reads back as itself only when written.
bool isExactly(const float* values, std::initializer_list<float> these)
{
    return std::memcmp(values, these.begin(), these.size() * sizeof(float)) == 0;
}

// "keyword [-bm x] file\n" for a map.
void putMap(TextFile& out, const char* keyword, const GlmTextureMap& map)
{
    putText(out, keyword);
    if (map.bumpScaleGiven) {
        char* at = reserveText(out, 8 + kLongestNumber);
        char* const start = at;
        std::memcpy(at, " -bm ", 5); // NOLINT(bugprone-not-null-terminated-result): text, not a string
        at = formatShortest(at + 5, map.bumpScale);
        out.used += static_cast<size_t>(at - start);
    }
    putText(out, " ");
    putText(out, map.file);
    putText(out, "\n");
}

// A material's keys: all of Ka, Kd, Ks and Ns, or (for material 0, whose
// lines come before any newmtl) those that differ from a new material's;
// then every other key its library gave. False when it wrote none.
bool putMaterialKeys(TextFile& out, const GlmMaterial& material, bool all)
{
    bool wrote = false;
    const auto key = [&](const char* keyword, const float* values, int count) {
        putShortest(out, keyword, values, count);
        wrote = true;
    };
    if (all || !isExactly(material.ambient, {0.2f, 0.2f, 0.2f})) key("Ka", material.ambient, 3);
    if (all || !isExactly(material.diffuse, {0.8f, 0.8f, 0.8f})) key("Kd", material.diffuse, 3);
    if (all || !isExactly(material.specular, {0.0f, 0.0f, 0.0f})) key("Ks", material.specular, 3);
    if (all || !isExactly(&material.shininess, {65.0f})) {
        // The inverse of the reader's scaling, rounded once to a float,
        // reads back as the shininess it came from: so for every float the
        // reader makes of an Ns line. (Tr below likewise.)
        const float ns = static_cast<float>(static_cast<double>(material.shininess) / 128.0 * 1000.0);
        key("Ns", &ns, 1);
    }
    if (material.given & GLM_MTL_KE) key("Ke", material.emissive, 3);
    if (material.given & GLM_MTL_NI) key("Ni", &material.ior, 1);
    if (material.given & GLM_MTL_D) key("d", &material.opacity, 1);
    if (material.given & GLM_MTL_TR) {
        const float tr = static_cast<float>(1.0 - static_cast<double>(material.opacity));
        key("Tr", &tr, 1);
    }
    if (material.given & GLM_MTL_ILLUM) {
        putText(out, "illum ");
        char* at = reserveText(out, kLongestNumber + 1);
        char* const start = at;
        at = std::to_chars(at, at + kLongestNumber, material.illum).ptr;
        *at++ = '\n';
        out.used += static_cast<size_t>(at - start);
        wrote = true;
    }
    for (const auto& texture : texturesOf(material)) {
        if (!texture.map->file) continue;
        putMap(out, texture.keyword, *texture.map);
        wrote = true;
    }
    return wrote;
}

// The MTL file as it reads back: material 0's values before the first
// newmtl (a newmtl named "default" would read back as a material of its
// own), then every other material with all it keeps.
void putMaterialsAsRead(TextFile& out, const GlmModel* model)
{
    putMaterialsHeader(out);
    for (unsigned int i = 0; i < model->nmtls; ++i) {
        const GlmMaterial& material = model->mtls[i];
        if (i > 0) {
            putText(out, "newmtl ");
            putText(out, material.name);
            putText(out, "\n");
        }
        if (putMaterialKeys(out, material, i > 0) || i > 0) putText(out, "\n");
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
    errno = failed.error;  // for the handler
    fail(stderr, 1, "%s() failed: can't write file \"%s\".\n", who.c_str(), name.c_str());
}

// The MTL writer: the same refusals and the same way to the file as the OBJ
// writer's.
void writeMTL(const GlmModel* model, const char* modelpath, const char* mtllibname)
{
    refuseLineBreakInMaterials("glmWriteMTL", model, 0);
    const std::string path = directoryPart(modelpath) + libraryName("glmWriteMTL", mtllibname, modelpath);
    refuseModelFile("glmWriteMTL", model, path, modelpath);

    TextFile out;
    if (besideStream(modelpath) || !openText(out, "glmWriteMTL", path)) fail(stderr, 1, "glmWriteMTL() failed: can't open file \"%s\".\n", path.c_str());
    try {
        putMaterials(out, model);
        finishText(out);
        commitText(out);
    } catch (const WriteFailed& failed) {
        failWriting(failed, out, out);
    }
}

// From this many threads on, filling the file through a map is faster than
// writing it: a page had through the map costs more than one written, and
// only many threads at once make up for it.
constexpr unsigned int kMappedThreads = 6;

// The OBJ writer; with writeLibrary the MTL file it names is written too.
// Both are written out and made durable before either takes its target's
// place, the library first: whichever OBJ file stands, old or new, the
// library it names is there. The OBJ file is filled through a map where
// it can be, from kMappedThreads threads on or where mayMap asks for it.
void writeOBJ(GlmModel* model, const char* filename, unsigned int mode, bool writeLibrary, unsigned int threads,
              size_t chunkBytes = kChunkBytes, bool mayMap = false)
{
    mayMap = mayMap || threads >= kMappedThreads;
    assert(model);
    mode = adjustWriteMode(model, mode);

    // What would be written unfaithfully, or over the wrong file, is refused
    // before anything is written.
    for (const GlmGroup* group = model->grps; group; group = group->next) {
        refuseLineBreak("glmWriteOBJ", "group name", group->name);
        if (mode & DRAW_MATERIAL) refuseLineBreak("glmWriteOBJ", "material name", model->mtls[group->material].name);
    }
    for (unsigned int i = 0; (mode & WRITE_AS_READ) && model->objects && i < model->nobjects; ++i)
        refuseLineBreak("glmWriteOBJ", "object name", model->objects[i].name);
    const bool named = (mode & DRAW_MATERIAL) && model->mtllib;
    const bool withLibrary = named && writeLibrary;
    std::string library;
    std::string libraryPath;
    if (named) {
        refuseLineBreak("glmWriteOBJ", "material library name", model->mtllib);
        if (withLibrary) refuseLineBreakInMaterials("glmWriteOBJ", model, mode);
        library = libraryName("glmWriteOBJ", model->mtllib, filename);
        libraryPath = directoryPart(filename) + library;
        refuseModelFile("glmWriteOBJ", model, libraryPath, filename);
    }

    TextFile obj;
    TextFile mtl;
    if (!openText(obj, "glmWriteOBJ", filename)) fail(stderr, 1, "glmWriteOBJ() failed: can't open file \"%s\" to write.\n", filename);
    if (withLibrary && (besideStream(filename) || !openText(mtl, "glmWriteMTL", libraryPath))) {
        discardText(obj);
        fail(stderr, 1, "glmWriteMTL() failed: can't open file \"%s\".\n", libraryPath.c_str());
    }
    try {
        const bool asRead = mode & WRITE_AS_READ;
        if (withLibrary) {
            if (asRead) putMaterialsAsRead(mtl, model);
            else putMaterials(mtl, model);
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
        {
            ObjText text(obj, model, threads, chunkBytes, mayMap);
            if (asRead) putModelAsRead(text, model, mode);
            else putModel(text, model, mode);
            finishObjText(text);
        }
        finishText(obj);
        if (withLibrary) commitText(mtl);
        commitText(obj);
    } catch (const WriteFailed& failed) {
        failWriting(failed, obj, mtl);
    }
}

} // namespace

void glmWriteOBJ(GlmModel* model, const char* filename, unsigned int mode)
{
    guard("glmWriteOBJ", [&] { writeOBJ(model, filename, mode, true, 1); });
}

void glmWriteOBJParallel(GlmModel* model, const char* filename, unsigned int mode, unsigned int threads)
{
    guard("glmWriteOBJ", [&] { writeOBJ(model, filename, mode, true, threadsFor(threads)); });
}

void glmWriteOBJWithoutMTL(GlmModel* model, const char* filename, unsigned int mode)
{
    guard("glmWriteOBJ", [&] { writeOBJ(model, filename, mode, false, 1); });
}

void glmWriteOBJWithoutMTLParallel(GlmModel* model, const char* filename, unsigned int mode, unsigned int threads)
{
    guard("glmWriteOBJ", [&] { writeOBJ(model, filename, mode, false, threadsFor(threads)); });
}

void glmWriteMTL(GlmModel* model, const char* modelpath, const char* mtllibname)
{
    guard("glmWriteMTL", [&] { writeMTL(model, modelpath, mtllibname); });
}

void glm_internal::writeObjInChunks(GlmModel* model, const char* filename, unsigned int mode, unsigned int threads,
                                    size_t chunkBytes, bool mapped)
{
    assert(threads >= 1 && chunkBytes >= 1);
    guard("glmWriteOBJ", [&] { writeOBJ(model, filename, mode, true, threads, chunkBytes, mapped); });
}
