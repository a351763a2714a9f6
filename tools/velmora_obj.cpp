// velmora-obj: inspect and convert OBJ models with the Velmora model library.
// This file reads the command line and hands the work on.
#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "convert.h"
#include "glm/files.h"
#include "glm/glm.h"
#include "info.h"
#include "standard_streams.h"
#include "tool.h"

namespace {

// run prints this for a --help before the command, readOptions for one after it. It is plain text
// with no link to the tables: an option added there has to be described here too.
const char* const usage =
    "Usage: velmora-obj info [--json] [--strict] [--threads=N] [-q] FILE\n"
    "       velmora-obj convert [OPTION]... IN OUT\n"
    "       velmora-obj --help | --version\n"
    "\n"
    "info prints the counts, groups, materials, extents and bounds of the OBJ model\n"
    "FILE; with --json, as one JSON object.\n"
    "convert reads IN, applies the operations in the order given, and writes OUT in\n"
    "the format its extension names (in any case): .obj OBJ, .glb binary glTF 2.0,\n"
    ".gltf glTF 2.0 JSON with its buffer inside; --format names it for an OUT whose\n"
    "extension does not (a stream, another name). An OBJ OUT gets IN's material\n"
    "library copied beside it unchanged, named as OUT with .mtl in place of its\n"
    "extension (never over IN's library: a copy that would be that file is not\n"
    "made). OUT may be IN.\n"
    "FILE or IN '-' reads standard input (which can name no material library);\n"
    "OUT '-' writes to standard output (OBJ unless --format says otherwise).\n"
    "Both read a large file on several threads, by default one per core (convert\n"
    "writes an OBJ OUT on as many), and read as other OBJ readers do: a statement\n"
    "the model cannot carry (vp, cstype, deg, curv, curv2, surf, parm, trim, hole,\n"
    "l, p or any other keyword) is skipped, with one warning per keyword naming\n"
    "its first line and the count, and a material library that cannot be opened\n"
    "is a warning, the model keeping the default material; --strict reads as the\n"
    "model library reads by default instead: either of these ends the command.\n"
    "An operation or output the model cannot serve (--spherical-uv or\n"
    "--write-smooth without normals, --fit of a single point ...) is left out with\n"
    "a warning, and the rest is done.\n"
    "\n"
    "Operations:\n"
    "  --fit                    centre the model and scale it into the unit cube\n"
    "  --scale=FACTOR           multiply every vertex by FACTOR (finite, not 0)\n"
    "  --move=X,Y,Z             add (X, Y, Z) to every vertex\n"
    "  --flip                   reverse the winding of every triangle\n"
    "  --facet-normals          compute one normal per triangle\n"
    "  --smooth-normals=ANGLE   compute facet and smoothed vertex normals, creasing\n"
    "                           where facets meet at more than ANGLE degrees (0-180)\n"
    "  --weld=EPSILON           merge vertices closer than EPSILON (0 or more) on\n"
    "                           every axis\n"
    "  --planar-uv              texture coordinates from the x and z of each vertex\n"
    "  --spherical-uv           texture coordinates from each vertex normal\n"
    "\n"
    "Output (without any of these, OUT gets what the model has: smooth normals,\n"
    "texture coordinates and materials when present):\n"
    "  --write-smooth           write the vertex normals\n"
    "  --write-flat             write the facet normals\n"
    "  --write-uv               write the texture coordinates\n"
    "  --write-materials        write the materials (OBJ: usemtl lines, the library)\n"
    "  --as-read                OBJ: write the model so that it reads back as it was\n"
    "                           read: groups in file order under their own names,\n"
    "                           colours, objects, exact numbers\n"
    "  --format=obj|glb|gltf    write OUT in this format, whatever its name\n"
    "  --mtl=FILE               with OUT '-' (or another stream): copy the material\n"
    "                           library to FILE and name it on the mtllib line (by\n"
    "                           its last component); without it materials are left\n"
    "                           out\n"
    "\n"
    "  --strict                 read IN as the model library reads by default:\n"
    "                           nothing is skipped with a warning, and a library\n"
    "                           that cannot be opened or an unknown v keyword ends it\n"
    "  --threads=N              read, and write OUT, on at most N threads\n"
    "                           (0 to 1024; 0, the default: one per core; 1: one)\n"
    "  -q, --quiet              print no warnings\n"
    "  -h, --help               show this help and exit\n"
    "      --version            show the version and exit\n"
    "\n"
    "Warnings (the model library's and the tool's) go to standard error at the end,\n"
    "each distinct text once, with \" (N times)\" when it came N times.\n"
    "\n"
    "A closed pipe on standard output ends the command quietly.\n"
    "\n"
    "Exit status: 0 on success, 1 when a file cannot be read or written,\n"
    "2 for a usage error (unknown option, missing or malformed argument, an OUT\n"
    "whose format is not known).\n";

// Starts at 256, above every character code, so that a long option's value cannot be taken for
// 'h', 'q' or the ':' and '?' that getopt_long returns for errors.
enum Option {
    optFit = 256, optScale, optMove, optFlip, optFacetNormals, optSmoothNormals, optWeld, optPlanar,
    optSpherical, optWriteSmooth, optWriteFlat, optWriteUv, optWriteMaterials, optAsRead, optMtl, optJson, optVersion,
    optThreads, optFormat, optStrict,
};

// The entry of zeros ends the table, for getopt_long and for the loop in failUnknownOption.
// runInfo takes whatever is neither --threads nor --strict for --json, so a further option here
// needs a branch of its own there.
const option infoOptions[] = {
    {"json", no_argument, nullptr, optJson},
    {"strict", no_argument, nullptr, optStrict},
    {"threads", required_argument, nullptr, optThreads},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, optVersion},
    {nullptr, 0, nullptr, 0},
};

const option convertOptions[] = {
    {"fit", no_argument, nullptr, optFit},
    {"scale", required_argument, nullptr, optScale},
    {"move", required_argument, nullptr, optMove},
    {"flip", no_argument, nullptr, optFlip},
    {"facet-normals", no_argument, nullptr, optFacetNormals},
    {"smooth-normals", required_argument, nullptr, optSmoothNormals},
    {"weld", required_argument, nullptr, optWeld},
    {"planar-uv", no_argument, nullptr, optPlanar},
    {"spherical-uv", no_argument, nullptr, optSpherical},
    {"write-smooth", no_argument, nullptr, optWriteSmooth},
    {"write-flat", no_argument, nullptr, optWriteFlat},
    {"write-uv", no_argument, nullptr, optWriteUv},
    {"write-materials", no_argument, nullptr, optWriteMaterials},
    {"as-read", no_argument, nullptr, optAsRead},
    {"mtl", required_argument, nullptr, optMtl},
    {"format", required_argument, nullptr, optFormat},
    {"strict", no_argument, nullptr, optStrict},
    {"threads", required_argument, nullptr, optThreads},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, optVersion},
    {nullptr, 0, nullptr, 0},
};

// Thrown by --help and --version: the command is done, with success.
struct Done {};

void printVersion()
{
    std::printf("velmora-obj %s\n", VELMORA_VERSION);
}

std::string shownValue(const char* text)
{
    return "'" + escapeText(text, false) + "'";
}

// A finite float that fills the whole text.
bool parseFloat(const char* text, float* value)
{
    // strtod converts nothing from an empty text and leaves end at its start, where *end is
    // already 0, so the check below would accept it as 0.
    if (!text || !*text) return false;
    errno = 0;
    char* end = nullptr;
    const double parsed = std::strtod(text, &end);
    // Text left over refuses 1.5x; ERANGE refuses 1e999; isfinite refuses inf and nan, which
    // strtod reads as numbers.
    if (*end || errno == ERANGE || !std::isfinite(parsed)) return false;
    *value = static_cast<float>(parsed);
    // The narrowing can overflow where the double did not: 1e39 is a finite double but an infinite
    // float, and is refused here.
    return std::isfinite(*value);
}

// Takes exactly three numbers with commas between them. On failure the numbers parsed so far are
// already in vector, so the caller must not use it then.
bool parseVector(const char* text, float vector[3])
{
    std::string rest = text ? text : "";
    for (int k = 0; k < 3; ++k) {
        const size_t comma = rest.find(',');
        const bool last = k == 2;
        // The first two parts need a comma after them and the third must have none. For 1,2 the
        // second round finds no comma, for 1,2,3,4 the third still finds one; both are refused.
        // 1,,3 passes this test but fails as an empty number.
        if (last != (comma == std::string::npos)) return false;
        const std::string part = rest.substr(0, comma);
        if (!parseFloat(part.c_str(), &vector[k])) return false;
        rest = last ? "" : rest.substr(comma + 1);
    }
    return true;
}

float parseScale(const char* text)
{
    float value = 0;
    // Tested as a float: 1e-50 is not 0 as a double but rounds to 0 here and is refused as well.
    if (!parseFloat(text, &value) || value == 0)
        failUsage("--scale needs a finite number other than 0, not " + shownValue(text));
    return value;
}

float parseAngle(const char* text)
{
    float value = 0;
    if (!parseFloat(text, &value) || value < 0 || value > 180)
        failUsage("--smooth-normals needs an angle from 0 to 180 degrees, not " + shownValue(text));
    return value;
}

float parseDistance(const char* text)
{
    float value = 0;
    if (!parseFloat(text, &value) || value < 0)
        failUsage("--weld needs a finite distance of 0 or more, not " + shownValue(text));
    return value;
}

// The threads --threads=N gives: a whole number from 0 to 1024, in decimal.
unsigned int parseThreads(const char* text)
{
    constexpr unsigned long kMostThreads = 1024;
    // strtoul alone would skip leading blanks and take a sign, turning -1 into a huge number, so
    // nothing but digits may reach it.
    const bool digits = text && *text && std::strspn(text, "0123456789") == std::strlen(text);
    errno = 0;
    const unsigned long value = digits ? std::strtoul(text, nullptr, 10) : 0;
    // A number too long for unsigned long sets ERANGE; a smaller one, such as 1025, is caught by
    // the limit. The limit also makes the cast below lossless.
    if (!digits || errno == ERANGE || value > kMostThreads)
        failUsage("--threads needs a whole number from 0 to 1024, not " + shownValue(text));
    return static_cast<unsigned int>(value);
}

OutputFormat parseFormat(const char* text)
{
    OutputFormat format = formatObj;
    // With a dot in front, glb goes through the same lookup as a file's extension. A text with a
    // dot of its own is refused, or x.glb could pass as .x.glb with the extension glb.
    if (!formatNamedBy(std::string(".") + text, &format) || std::strchr(text, '.'))
        failUsage("--format needs obj, glb or gltf, not " + shownValue(text));
    return format;
}

// The format OUT is written in: --format's, or the one its extension names;
// a stream without --format gets OBJ.
OutputFormat chooseFormat(const std::string& out, bool given, OutputFormat format)
{
    // A given format wins over the extension, so convert --format=obj IN x.glb writes OBJ. The
    // extension is tried before the stream rule, which leaves OBJ as the fallback for a stream
    // whose name says nothing.
    if (given || formatNamedBy(out, &format)) return format;
    if (writesToStream(out)) return formatObj;
    failUsage("OUT " + shownValue(out.c_str()) +
              " names no format by its extension (.obj, .glb or .gltf): give --format=obj, glb or gltf");
}

// The message for getopt's '?': an unknown option, or a value given to one
// that takes none.
[[noreturn]] void failUnknownOption(const char* text, const option* options)
{
    const std::string given = text;
    const size_t equals = given.find('=');
    // For --fit=3 the equals sign is at 5, so the name is the three characters from 2, fit, which
    // the table lists without a value. Names are compared whole; one that does not match ends as
    // an unknown option.
    if (given.rfind("--", 0) == 0 && equals != std::string::npos) {
        const std::string name = given.substr(2, equals - 2);
        for (const option* o = options; o->name; ++o) {
            if (name == o->name && o->has_arg == no_argument)
                failUsage("option '--" + escapeText(name, false) + "' takes no value");
        }
    }
    failUsage("unknown option " + shownValue(text));
}

// Reads the options of a command; returns the index of its first operand.
// handle gets every option that is not common to all commands.
template <typename Handle>
int readOptions(int argc, char** argv, const option* options, Handle handle)
{
    // Starts the scan at argv[1], argv[0] being the command's name. getopt's own messages are
    // turned off, as the cases below word them.
    optind = 1;
    opterr = 0;
    int c;
    // The leading colon makes a missing value come back as ':' and not as '?', so that the two get
    // different messages.
    while ((c = getopt_long(argc, argv, ":hq", options, nullptr)) != -1) {
        switch (c) {
        // Done leaves through the command function, so nothing after this option is read or
        // checked; an error in an option before it has already ended the command.
        case 'h': std::fputs(usage, stdout); throw Done{};
        case optVersion: printVersion(); throw Done{};
        case 'q': silenceWarnings(); break;
        case ':': failUsage("option " + shownValue(argv[optind - 1]) + " needs a value");
        case '?':
            // A short option is named by optopt; a long one only by its text.
            if (optopt > 0 && optopt < 128)
                failUsage("unknown option '-" + escapeText(std::string(1, static_cast<char>(optopt)), false) + "'");
            failUnknownOption(argv[optind - 1], options);
        default: handle(c); break;
        }
    }
    // GNU getopt_long moves operands behind the options as it scans, unless POSIXLY_CORRECT is
    // set, so options may also stand after the file names.
    return optind;
}

void runInfo(int argc, char** argv)
{
    bool json = false;
    bool strict = false;
    unsigned int threads = 0;
    const int first = readOptions(argc, argv, infoOptions, [&](int c) {
        if (c == optThreads) threads = parseThreads(optarg);
        else if (c == optStrict) strict = true;
        else json = true;
    });
    if (argc - first != 1) failUsage("info needs exactly one FILE");
    const std::string file = argv[first];

    const ModelPtr model = readInput(file, threads, strict);
    // A file without content is no failure here: one warning takes the place of those kept, and
    // the model is still printed. The name goes in unescaped because printWarnings escapes it.
    if (readNothing(model.get())) {
        forgetWarnings();
        keepWarning(nothingReadMessage(file));
    }
    if (json) printInfoJson(model.get(), file);
    else printInfo(model.get(), file);
}

// Collects the whole command line in a ConvertRequest before the model is read or written. Options
// that are operations fall out of the switch and are appended, so they keep their order and may
// repeat; the others set a field and return. Rules between options wait until the scan is over,
// since --format may come after --mtl or --as-read.
void runConvert(int argc, char** argv)
{
    ConvertRequest request;
    bool formatGiven = false;
    const int first = readOptions(argc, argv, convertOptions, [&](int c) {
        Operation op{operationFit, 0, {0, 0, 0}};
        switch (c) {
        case optFit: op.kind = operationFit; break;
        case optScale: op.kind = operationScale; op.value = parseScale(optarg); break;
        case optMove:
            op.kind = operationMove;
            if (!parseVector(optarg, op.vector)) failUsage("--move needs X,Y,Z, finite numbers, not " + shownValue(optarg));
            break;
        case optFlip: op.kind = operationFlip; break;
        case optFacetNormals: op.kind = operationFacetNormals; break;
        case optSmoothNormals: op.kind = operationSmoothNormals; op.value = parseAngle(optarg); break;
        case optWeld: op.kind = operationWeld; op.value = parseDistance(optarg); break;
        case optPlanar: op.kind = operationPlanarUv; break;
        case optSpherical: op.kind = operationSphericalUv; break;
        // Output options add up, a bit for each; --write-smooth --write-uv gives both. writeChosen
        // records that at least one was given.
        case optWriteSmooth: request.writeMode |= DRAW_SMOOTH; request.writeChosen = true; return;
        case optWriteFlat: request.writeMode |= DRAW_FLAT; request.writeChosen = true; return;
        case optWriteUv: request.writeMode |= DRAW_TEXTURE; request.writeChosen = true; return;
        case optWriteMaterials: request.writeMode |= DRAW_MATERIAL; request.writeChosen = true; return;
        case optAsRead: request.asRead = true; return;
        case optMtl:
            // An empty name is refused here because an empty request.mtl stands for no --mtl in
            // the checks below.
            if (!*optarg) failUsage("--mtl needs a FILE");
            // Standard output, say, would take the library and lose the OBJ.
            if (descriptorNamedBy(optarg, false) >= 0)
                failUsage("--mtl needs a FILE, not the stream " + shownValue(optarg));
            request.mtl = optarg;
            return;
        case optThreads: request.threads = parseThreads(optarg); return;
        case optStrict: request.strict = true; return;
        case optFormat:
            request.format = parseFormat(optarg);
            formatGiven = true;
            return;
        default: return;
        }
        request.operations.push_back(op);
    });
    if (argc - first != 2) failUsage("convert needs IN and OUT");
    request.in = argv[first];
    request.out = argv[first + 1];
    if (request.in.empty() || request.out.empty()) failUsage("IN and OUT need a name");
    // Settled first, because the next two checks need the final format. An OUT with no known
    // format ends the command here, before IN is opened.
    request.format = chooseFormat(request.out, formatGiven, request.format);
    if (!request.mtl.empty() && request.format != formatObj)
        failUsage("--mtl=FILE is for OBJ output: a glTF file carries its materials inside it");
    if (request.asRead && request.format != formatObj) failUsage("--as-read is for OBJ output");
    if (!request.mtl.empty() && !writesToStream(request.out))
        failUsage("--mtl=FILE is for OUT '-' (or another stream); an OBJ file gets its material library beside it, "
                  "a glTF file inside it");
    convertModel(request);
}

int run(int argc, char** argv)
{
    // -q may also come before the command.
    int at = 1;
    // The loop stops at the first word that is neither -q nor --quiet. silenceWarnings may run
    // more than once, and a -q after the command is left to readOptions.
    while (at < argc && (std::strcmp(argv[at], "-q") == 0 || std::strcmp(argv[at], "--quiet") == 0)) {
        silenceWarnings();
        ++at;
    }
    if (at >= argc) failUsage("no command given: use info or convert");
    const std::string command = argv[at];
    if (command == "-h" || command == "--help") {
        std::fputs(usage, stdout);
        return 0;
    }
    if (command == "--version") {
        printVersion();
        return 0;
    }
    // getopt reads argv[1] on: the command stands in for the program name.
    const int count = argc - at;
    // For velmora-obj -q info a.obj, at is 2: count is 2, arguments[0] is info and getopt begins
    // at a.obj.
    char** arguments = argv + at;
    try {
        if (command == "info") runInfo(count, arguments);
        else if (command == "convert") runConvert(count, arguments);
        else if (command[0] == '-') failUsage("unknown option " + shownValue(command.c_str()) + ": give a command first");
        else failUsage("unknown command " + shownValue(command.c_str()) + ": use info or convert");
    } catch (const Done&) {
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // A closed pipe on standard output comes back as a failed write, so that
    // the tool removes its own files before it ends as the signal would.
    std::signal(SIGPIPE, SIG_IGN);
    glm_detail::installSignalCleanup();
    // Has to stand before the first library call, or its failures would bypass checkLibrary.
    takeLibraryReports();
    int status = 0;
    try {
        status = run(argc, argv);
        // Output to stdout is buffered, so a full disk or a closed pipe may show only at this
        // flush; ferror catches a write that failed earlier. Without this the command would report
        // success for lost output.
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            const int error = errno;
            if (error == EPIPE || readerIsGone(STDOUT_FILENO)) endAsClosedPipe();
            // Thrown inside the try, so the status reaches the catch below and the warnings are
            // still printed.
            failCommand(kExitFailure, std::string("can't write standard output: ") + std::strerror(error));
        }
    } catch (const Failure& failure) {
        status = failure.status;
    }
    // Reached after success and after a Failure alike, so warnings follow the command's own output
    // and error line.
    printWarnings();
    return status;
}
