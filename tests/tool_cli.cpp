// velmora-obj driven as a user runs it: its output, its files, its errors
// and exit statuses, standard input and output in pipelines, its warnings.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "glm/glm.h"
#include "support/files.h"
#include "support/models.h"
#include "support/tool_run.h"

namespace {

// Two groups, two materials, every value distinct.
const char* const cubeObj =
    "mtllib parts.mtl\n"
    "v 0 0 0\nv 2 0 0\nv 2 4 0\nv 0 4 0\nv 0 0 6\n"
    "g front\nusemtl shiny\nf 1 2 3\nf 1 3 4\n"
    "g side\nusemtl matte\nf 1 2 5\n";
// The byte-for-byte copies are checked against this text. Ns 500 is listed by info as shininess
// 64, and matte leaves out Ka, Ks and Ns so that a listing also shows what a material falls back
// to: ambient 0.2, specular 0, shininess 65.
const char* const partsMtl =
    "newmtl shiny\nKa 0.1 0.2 0.3\nKd 0.4 0.5 0.6\nKs 0.7 0.8 0.9\nNs 500\n"
    "newmtl matte\nKd 0.25 0.5 0.75\n";
// No material library: what standard input can carry.
const char* const plainObj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
// Reading it warns, once per usemtl line.
const char* const warningObj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl nowhere\nf 1 2 3\nusemtl nowhere\nusemtl nowhere\n";

// The input most tests start from: a fresh directory with cube.obj and its library side by side.
// Names come out of it in two forms. obj and dir.path() are bare, for opening and comparing;
// path() is quoted, for command text. Mixing them up makes the quotes part of a file name, or
// leaves a name open to the shell's splitting.
struct ModelFiles {
    TempDir dir;
    std::string obj;
    // Both files must sit in one directory under these names, because cubeObj names its library by
    // the bare word parts.mtl. Tests that list the directory also count on nothing but these two
    // files being made here.
    ModelFiles()
    {
        dir.write("parts.mtl", partsMtl);
        obj = dir.write("cube.obj", cubeObj);
    }
    // The result already carries its single quotes, so it can be joined straight into a command,
    // even after an option as in --mtl=, where the shell glues the two pieces into one word.
    std::string path(const std::string& name) const { return shellWord(dir.path(name)); }
};

// Second line of every usage error. Failures while reading or writing end with status 1 and are
// expected without it.
const std::string tryHelp = "Try 'velmora-obj --help' for more information.\n";

// Looks for phrases rather than the whole text, so the help may be reordered and added to freely.
// One phrase spans a line break, "left out with\na warning", so wrapping that paragraph
// differently fails here although no word has changed.
TEST(VelmoraObjTool, HelpDocumentsEveryOption)
{
    for (const char* flag : {"--help", "-h", "convert --help", "info --help"}) {
        const ChildResult r = runTool(flag);
        EXPECT_EQ(r.status, 0) << flag;
        EXPECT_TRUE(r.err.empty()) << flag;
        // Each spelling of the request is searched for the full list, so help asked of one command
        // must still cover the options of the other.
        for (const char* option :
             {"info [--json] [--strict] [--threads=N] [-q] FILE", "convert", "--strict", "read as other OBJ readers do", "--threads=N", "one per core", "--fit", "--scale=FACTOR", "--move=X,Y,Z", "--flip",
              "--facet-normals", "--smooth-normals=ANGLE", "--weld=EPSILON", "--planar-uv", "--spherical-uv",
              "--write-smooth", "--write-flat", "--write-uv", "--write-materials", "--mtl=FILE", "--format=obj|glb|gltf", "--quiet",
              "--version", ".glb", ".gltf", "'-'", "(N times)", "Exit status", "2 for a usage error",
              "left out with\na warning", "closed pipe"})
            EXPECT_NE(r.out.find(option), std::string::npos) << flag << " lacks " << option;
    }
}

TEST(VelmoraObjTool, VersionNamesTheProject)
{
    for (const char* flag : {"--version", "info --version", "convert --version"}) {
        const ChildResult r = runTool(flag);
        EXPECT_EQ(r.status, 0) << flag;
        // VELMORA_VERSION is joined to its neighbours by the preprocessor's literal concatenation,
        // so it has to be defined as a quoted string and not as a bare number.
        EXPECT_EQ(r.out, "velmora-obj " VELMORA_VERSION "\n") << flag;
        EXPECT_EQ(r.err, "") << flag;
    }
}

// Nothing is read and nothing is written: the command line alone is wrong.
TEST(VelmoraObjTool, BadUsageEndsWithStatusTwoAndAMessage)
{
    ModelFiles files;
    const std::string out = files.path("out.obj");
    struct Case { std::string arguments; std::string message; };
    // The names a and b are not made by the fixture. Status 2 for them, rather than the status 1
    // of a file that can't be opened, shows that the command line is judged before IN is looked
    // at. The text goes to the shell unquoted on purpose: '' becomes an empty argument and
    // $(printf ...) a real escape byte, which the message must show as \x1b. In "--threads a b"
    // the option swallows a as its value.
    const Case cases[] = {
        {"", "no command given: use info or convert"},
        {"-q", "no command given: use info or convert"},
        {"frobnicate", "unknown command 'frobnicate': use info or convert"},
        {"--bogus info", "unknown option '--bogus': give a command first"},
        {"info", "info needs exactly one FILE"},
        {"info a b", "info needs exactly one FILE"},
        {"info --fit " + files.path("cube.obj"), "unknown option '--fit'"},
        {"convert " + files.path("cube.obj"), "convert needs IN and OUT"},
        {"convert a b c", "convert needs IN and OUT"},
        {"convert '' b", "IN and OUT need a name"},
        {"convert --bogus a b", "unknown option '--bogus'"},
        {"convert -x a b", "unknown option '-x'"},
        {"convert --fit=2 a b", "option '--fit' takes no value"},
        {"convert a b --scale", "option '--scale' needs a value"},
        {"convert --scale=big a b", "--scale needs a finite number other than 0, not 'big'"},
        {"convert --scale=nan a b", "--scale needs a finite number other than 0, not 'nan'"},
        {"convert --scale=inf a b", "--scale needs a finite number other than 0, not 'inf'"},
        {"convert --scale=1e39 a b", "--scale needs a finite number other than 0, not '1e39'"},
        {"convert --scale=0 a b", "--scale needs a finite number other than 0, not '0'"},
        {"convert --scale=-0.0 a b", "--scale needs a finite number other than 0, not '-0.0'"},
        {"convert --scale 2x a b", "--scale needs a finite number other than 0, not '2x'"},
        {"convert --weld= a b", "--weld needs a finite distance of 0 or more, not ''"},
        {"convert --weld=-1 a b", "--weld needs a finite distance of 0 or more, not '-1'"},
        {"convert --weld=inf a b", "--weld needs a finite distance of 0 or more, not 'inf'"},
        {"convert --smooth-normals=400 a b", "--smooth-normals needs an angle from 0 to 180 degrees, not '400'"},
        {"convert --smooth-normals=-1 a b", "--smooth-normals needs an angle from 0 to 180 degrees, not '-1'"},
        {"convert --smooth-normals=180.5 a b", "--smooth-normals needs an angle from 0 to 180 degrees, not '180.5'"},
        {"convert --move=1,2 a b", "--move needs X,Y,Z, finite numbers, not '1,2'"},
        {"convert --move=1,2,3,4 a b", "--move needs X,Y,Z, finite numbers, not '1,2,3,4'"},
        {"convert --move=1,nan,3 a b", "--move needs X,Y,Z, finite numbers, not '1,nan,3'"},
        {"convert --mtl= a -", "--mtl needs a FILE"},
        {"convert --mtl=- a -", "--mtl needs a FILE, not the stream '-'"},
        {"convert --mtl=/dev/stdout a -", "--mtl needs a FILE, not the stream '/dev/stdout'"},
        {"convert --mtl=/dev//stdout a -", "--mtl needs a FILE, not the stream '/dev//stdout'"},
        {"convert --mtl=/dev/./stderr a -", "--mtl needs a FILE, not the stream '/dev/./stderr'"},
        {"convert --mtl=/proc/self/fd/1 a -", "--mtl needs a FILE, not the stream '/proc/self/fd/1'"},
        {"convert --mtl=lib.mtl " + files.path("cube.obj") + " " + out,
         "--mtl=FILE is for OUT '-' (or another stream); an OBJ file gets its material library beside it, a glTF "
         "file inside it"},
        {"info --threads=-1 a", "--threads needs a whole number from 0 to 1024, not '-1'"},
        {"info --threads=1025 a", "--threads needs a whole number from 0 to 1024, not '1025'"},
        {"convert --threads= a b", "--threads needs a whole number from 0 to 1024, not ''"},
        {"convert --threads=+2 a b", "--threads needs a whole number from 0 to 1024, not '+2'"},
        {"convert --threads=2.5 a b", "--threads needs a whole number from 0 to 1024, not '2.5'"},
        {"convert --threads=99999999999999999999 a b", "--threads needs a whole number from 0 to 1024, not '99999999999999999999'"},
        {"convert --threads a b", "--threads needs a whole number from 0 to 1024, not 'a'"},
        {"convert --scale=$(printf '\\033')x a b", "--scale needs a finite number other than 0, not '\\x1bx'"},
        {"convert " + files.path("cube.obj") + " out.stl",
         "OUT 'out.stl' names no format by its extension (.obj, .glb or .gltf): give --format=obj, glb or gltf"},
        {"convert " + files.path("cube.obj") + " out.obj.bak",
         "OUT 'out.obj.bak' names no format by its extension (.obj, .glb or .gltf): give --format=obj, glb or gltf"},
        {"convert " + files.path("cube.obj") + " out",
         "OUT 'out' names no format by its extension (.obj, .glb or .gltf): give --format=obj, glb or gltf"},
        {"convert --format=stl a b.obj", "--format needs obj, glb or gltf, not 'stl'"},
        {"convert --format=.glb a b", "--format needs obj, glb or gltf, not '.glb'"},
        {"convert --format= a b", "--format needs obj, glb or gltf, not ''"},
        {"convert --format=glb --mtl=lib.mtl a -", "--mtl=FILE is for OBJ output: a glTF file carries its materials inside it"},
    };
    for (const Case& c : cases) {
        const ChildResult r = runTool(c.arguments);
        EXPECT_TRUE(r.exited) << c.arguments;
        EXPECT_EQ(r.status, 2) << c.arguments;
        EXPECT_EQ(r.out, "") << c.arguments;
        // The whole of standard error is compared, so a second message or a stray warning fails as
        // well. A new case needs only the middle part: the program's name and the help hint are
        // added here.
        EXPECT_EQ(r.err, "velmora-obj: " + c.message + "\n" + tryHelp) << c.arguments;
    }
    // cube.obj was a valid input in several cases, so a tool that converted first and complained
    // later would have left out.obj here. The expected names are in sorted order because
    // entriesOf() sorts them.
    EXPECT_EQ(entriesOf(files.dir.path()), (std::vector<std::string>{"cube.obj", "parts.mtl"}));
}

// The edges of every range are inside it.
TEST(VelmoraObjTool, OptionValuesAtTheEdgesOfTheirRangesAreTaken)
{
    ModelFiles files;
    // Only acceptance is checked: every run writes over the same out.obj, and its contents are not
    // looked at. Both spellings, with = and with a blank, are mixed in, and "--move -1,-2,-3"
    // shows that a value after a blank may start with a minus without being taken for an option.
    for (const char* options : {"--weld=0", "--smooth-normals=0", "--smooth-normals=180", "--scale=-1",
                                "--scale 1e-30", "--move -1,-2,-3", "--weld 0.5", "--threads=0", "--threads=1024",
                                "--threads 1"}) {
        const ChildResult r = runTool(std::string("convert ") + options + " " + files.path("cube.obj") + " " +
                                      files.path("out.obj"));
        EXPECT_EQ(r.status, 0) << options << "\n" << r.err;
    }
}

// A file large enough to be read and written on several threads reads, and
// converts to a file or a stream, as it does on one.
TEST(VelmoraObjTool, ThreadsReadWhatOneThreadReads)
{
    TempDir dir;
    dir.write("parts.mtl", partsMtl);
    std::string big = "mtllib parts.mtl\n";
    // Coordinates differ from line to line in text length as well as value, so the lines don't
    // fall at regular byte distances. For example i = 314 gives "v 1.25 314 -6": 314 % 313 is 1
    // and 314 % 7 is 6.
    for (int i = 0; i < 160000; i++) big += "v " + std::to_string(i % 313) + ".25 " + std::to_string(i) + " -" + std::to_string(i % 7) + "\n";
    // The third corner is a relative index that comes to i + 2. With 160000 vertices, -k names
    // vertex 160001 - k; for i = 1 the text is -159998, which is vertex 3, and for the last face,
    // i = 159998, it is -1, vertex 160000. Resolving it needs the number of vertices before the
    // face, which a thread starting in the middle of the file can't count from its own part.
    for (int i = 1; i + 2 <= 160000; i++) {
        // A new run starts every 5000 faces, at i = 1, 5001, 10001 and so on. Four runs in a row
        // share a group name, since 1 to 15001 all give band0 and 20001 gives band1, so a group is
        // reopened far from where it began. Materials alternate: i = 1 gives the unknown "nothing"
        // and 5001 gives "shiny", which spreads warnings over the file for the comparison of
        // standard error.
        if (i % 5000 == 1) big += "g band" + std::to_string(i / 20000) + "\nusemtl " + (i / 5000 % 2 ? "shiny" : "nothing") + "\n";
        big += "f " + std::to_string(i) + " " + std::to_string(i + 1) + " -" + std::to_string(160000 - i - 1) + "\n";
    }
    // Guards the test itself: if the loops above are made shorter, this fails instead of letting
    // the comparison run on a file too small to be worth dividing. 5 << 20 is 5242880 bytes.
    ASSERT_GT(big.size(), size_t{5} << 20);
    const std::string in = shellWord(dir.write("big.obj", big));
    // The single-threaded runs are the reference for all that follows. Their standard error is
    // kept too, so the warnings have to match in text, count and order and not just the model.
    const ChildResult one = runTool("info --threads=1 " + in);
    ASSERT_EQ(one.status, 0) << one.err;
    const ChildResult oneConverted = runTool("convert --threads=1 " + in + " -");
    ASSERT_EQ(oneConverted.status, 0) << oneConverted.err;
    // Files of one name, as the mtllib line names the library after its OBJ file.
    dir.write("one/.keep", "");
    dir.write("many/.keep", "");
    ASSERT_EQ(runTool("convert --threads=1 " + in + " " + shellWord(dir.path("one/out.obj"))).status, 0);
    const std::string oneFile = readFile(dir.path("one/out.obj"));
    // The empty string leaves the choice of threads to the tool, and 3 divides the input unevenly.
    // many/out.obj is written again on each round, so its status is checked before its contents
    // are compared.
    for (const std::string threads : {"", "--threads=0 ", "--threads=3 ", "--threads=64 "}) {
        EXPECT_EQ(runTool("convert " + threads + in + " " + shellWord(dir.path("many/out.obj"))).status, 0) << threads;
        // Compared inside EXPECT_TRUE, as EXPECT_EQ would print both texts, several megabytes
        // each, when they differ.
        EXPECT_TRUE(readFile(dir.path("many/out.obj")) == oneFile) << threads;
        const ChildResult r = runTool("info " + threads + in);
        EXPECT_EQ(r.status, 0) << threads;
        EXPECT_EQ(r.out, one.out) << threads;
        EXPECT_EQ(r.err, one.err) << threads;
        const ChildResult converted = runTool("convert " + threads + in + " -");
        EXPECT_EQ(converted.status, 0) << threads;
        EXPECT_TRUE(converted.out == oneConverted.out) << threads;
        EXPECT_EQ(converted.err, oneConverted.err) << threads;
    }
}

TEST(VelmoraObjTool, InfoListsCountsGroupsMaterialsExtentsAndBounds)
{
    ModelFiles files;
    const ChildResult r = runTool("info " + files.path("cube.obj"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The whole report is pinned, so any new or reworded line has to be added here. The "default"
    // group and material come from the reader and not from the file, which is why two groups and
    // two materials are counted as three of each. The four-cornered front is two triangles in the
    // file already. One corner lies at the origin, so extents and bounds size agree here.
    EXPECT_EQ(r.out,
              "model: " + files.obj + "\n"
              "material library: parts.mtl\n"
              "vertices: 5\n"
              "colours: (none)\n"
              "normals: 0\n"
              "texture coordinates: 0\n"
              "triangles: 3\n"
              "groups: 3\n"
              "  \"default\": 0 triangles, material \"default\"\n"
              "  \"front\": 2 triangles, material \"shiny\"\n"
              "  \"side\": 1 triangles, material \"matte\"\n"
              "objects: 0\n"
              "materials: 3\n"
              "  \"default\": ambient 0.2 0.2 0.2 1 diffuse 0.8 0.8 0.8 1 specular 0 0 0 1 shininess 65\n"
              "  \"shiny\": ambient 0.1 0.2 0.3 1 diffuse 0.4 0.5 0.6 1 specular 0.7 0.8 0.9 1 shininess 64\n"
              "  \"matte\": ambient 0.2 0.2 0.2 1 diffuse 0.25 0.5 0.75 1 specular 0 0 0 1 shininess 65\n"
              "extents: 2 4 6\n"
              "bounds min: 0 0 0\n"
              "bounds max: 2 4 6\n"
              "bounds centre: 1 2 3\n"
              "bounds size: 2 4 6\n");
}

// The keys a library gives beyond Ka, Kd, Ks and Ns follow them, its maps
// one a line; a material without them reads as before.
TEST(VelmoraObjTool, InfoShowsEveryMaterialKeyAndTexture)
{
    TempDir dir;
    // Each material covers a different case. "all" gives transparency as Tr 0.25, expected as
    // opacity 1 - 0.25 = 0.75, and a map name with a blank in it after an option with three
    // numbers. "plain" states d 1, the value that changes nothing, and "bare" gives no key at all.
    dir.write("keys.mtl", "newmtl all\nKe 1 0.5 0.25\nNi 1.45\nTr 0.25\nillum 2\n"
                          "map_Kd -s 2 2 2 my wood.ppm\nnorm -bm 0.5 n.png\nnewmtl plain\nd 1\nnewmtl bare\n");
    const std::string obj = dir.write("m.obj", "mtllib keys.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\no Cube\nusemtl all\nf 1 2 3\n");
    const ChildResult r = runTool("info " + shellWord(obj));
    EXPECT_EQ(r.status, 0) << r.err;
    // A key is listed because the library gave it, not because its value is unusual: "plain" shows
    // opacity 1 while "bare" shows none. The norm line is listed under map_Bump, with its -bm
    // factor behind the file name, and the -s option of map_Kd is not listed.
    EXPECT_NE(r.out.find("materials: 4\n"
                         "  \"default\": ambient 0.2 0.2 0.2 1 diffuse 0.8 0.8 0.8 1 specular 0 0 0 1 shininess 65\n"
                         "  \"all\": ambient 0.2 0.2 0.2 1 diffuse 0.8 0.8 0.8 1 specular 0 0 0 1 shininess 65"
                         " emissive 1 0.5 0.25 1 opacity 0.75 optical density 1.45 illum 2\n"
                         "    map_Kd \"my wood.ppm\"\n"
                         "    map_Bump \"n.png\" -bm 0.5\n"
                         "  \"plain\": ambient 0.2 0.2 0.2 1 diffuse 0.8 0.8 0.8 1 specular 0 0 0 1 shininess 65 opacity 1\n"
                         "  \"bare\": ambient 0.2 0.2 0.2 1 diffuse 0.8 0.8 0.8 1 specular 0 0 0 1 shininess 65\n"),
              std::string::npos)
        << r.out;
}

// Colours as a count, and each object
// with the groups its triangles fall in.
TEST(VelmoraObjTool, InfoShowsColoursAndObjectsWithTheirGroups)
{
    TempDir dir;
    // Only the first vertex has a colour, and the count expected is still 3, one for each vertex.
    // Cube is left for Lamp and then taken up again, so its three faces are one each in "default",
    // "side" and "top", and it must stay a single object. Lamp has no face and is listed all the
    // same.
    const std::string obj = dir.write("m.obj", "v 0 0 0 1 0 0\nv 1 0 0\nv 0 1 0\n"
                                               "o Cube\nf 1 2 3\ng side\nf 3 2 1\no Lamp\no Cube\ng top\nf 1 3 2\n");
    const ChildResult r = runTool("info " + shellWord(obj));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("vertices: 3\ncolours: 3\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("objects: 2\n"
                         "  \"Cube\": 3 triangles, groups \"default\", \"side\", \"top\"\n"
                         "  \"Lamp\": 0 triangles, groups (none)\n"),
              std::string::npos)
        << r.out;
}

// Away from the origin the library's extents (|max| + |min|) and the box's
// size part; a name from the file cannot drive the terminal.
TEST(VelmoraObjTool, InfoBoundsAwayFromTheOriginAndNamesThatCannotDriveATerminal)
{
    TempDir dir;
    // The group name holds an escape byte, a quote and a final backslash. The backslash stands
    // right before the line's end and must be kept as part of the name, without joining the next
    // line to it, or the face would be lost and the count of 1 triangle with it.
    const std::string obj = dir.write("m.obj", "v 1 -2 5\nv 3 -1 5\nv 2 -1.5 5\ng red\x1b[31m\"\\\nf 1 2 3\n");
    const ChildResult r = runTool("info " + shellWord(obj));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("  \"red\\x1b[31m\\\"\\\\\": 1 triangles, material \"(none)\"\n"), std::string::npos) << r.out;
    // Worked through: x runs from 1 to 3, so the extent is 3 + 1 = 4 but the size 2; y from -2 to
    // -1 gives 1 + 2 = 3 against 1; z is 5 throughout, giving 10 against 0. Every pair differs, so
    // one listed in place of the other is noticed.
    EXPECT_NE(r.out.find("extents: 4 3 10\n"
                         "bounds min: 1 -2 5\n"
                         "bounds max: 3 -1 5\n"
                         "bounds centre: 2 -1.5 5\n"
                         "bounds size: 2 1 0\n"),
              std::string::npos)
        << r.out;
}

TEST(VelmoraObjTool, ConvertAppliesOperationsInTheOrderGiven)
{
    ModelFiles files;
    // Vertex 3 of the cube is at x = 2, which tells the two orders apart a second time: scaled and
    // then moved it is 2 * 2 + 1 = 5, moved and then scaled (2 + 1) * 2 = 6.
    struct Case { std::string operations; float firstX; float thirdX; };
    // Vertex 1 is the origin: scale then move gives 1, move then scale 2;
    // a value may follow its option after a blank.
    const Case cases[] = {
        {"--scale=2 --move=1,0,0", 1, 5}, {"--move=1,0,0 --scale=2", 2, 6},
        {"--scale 2 --move 1,0,0", 1, 5}, {"--move 1,0,0 --scale 2", 2, 6},
    };
    for (const Case& c : cases) {
        const std::string out = files.dir.path("moved.obj");
        const ChildResult r = runTool("convert " + c.operations + " " + files.path("cube.obj") + " " + shellWord(out));
        ASSERT_EQ(r.status, 0) << r.err;
        const ModelPtr model(glmReadOBJ(out.c_str()));
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->nverts, 5u);
        // Vertices count from 1 and the first three floats of the array belong to none, so vertex
        // n starts at 3 * n: index 3 is the x of vertex 1 and index 9 that of vertex 3.
        EXPECT_FLOAT_EQ(model->vertices[3], c.firstX) << c.operations;
        EXPECT_FLOAT_EQ(model->vertices[9], c.thirdX) << c.operations;
    }
}

TEST(VelmoraObjTool, ConvertWritesNormalsTextureAndMaterialsThatReadBack)
{
    ModelFiles files;
    ASSERT_EQ(runCommand("mkdir " + files.path("out")).status, 0);
    const std::string out = files.dir.path("out/smooth.obj");
    // The order of the options matters: spherical coordinates are made from vertex normals, so
    // --smooth-normals has to stand before --spherical-uv. The other way round the coordinates
    // would be left out with a warning.
    const ChildResult r =
        runTool("convert --fit --smooth-normals=90 --spherical-uv --weld=0.001 " + files.path("cube.obj") + " " +
                shellWord(out));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    const ModelPtr model(glmReadOBJ(out.c_str()));
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->ntris, 3u);
    EXPECT_GT(model->nnorms, 0u);
    // The spherical mapping gives one texture coordinate for each normal, so the two counts must
    // be equal after the file has been read back.
    EXPECT_EQ(model->nuvs, model->nnorms);
    // IN's library came over unchanged, under OUT's name: its two materials
    // behind the reader's own default.
    EXPECT_STREQ(model->mtllib, "smooth.mtl");
    ASSERT_EQ(model->nmtls, 3u);
    EXPECT_STREQ(model->mtls[1].name, "shiny");
    EXPECT_STREQ(model->mtls[2].name, "matte");
    float extents[3];
    glmExtents(model.get(), extents);
    // --fit brings the longest side to 2 around the origin. The cube's sides are 2, 4 and 6, so
    // the factor is 2 / 6 and the largest becomes 2. The library's extent |max| + |min| equals the
    // true size only because the model is centred; the tolerance allows for rounding in the
    // scaling and in the decimal text.
    EXPECT_NEAR(glmLargest(glmLargest(extents[0], extents[1]), extents[2]), 2.0f, 1e-5f);
    EXPECT_EQ(readFile(files.dir.path("out/smooth.mtl")), partsMtl);
    EXPECT_EQ(entriesOf(files.dir.path("out")), (std::vector<std::string>{"smooth.mtl", "smooth.obj"}));
}

TEST(VelmoraObjTool, ChosenOutputFlagsLimitWhatIsWritten)
{
    ModelFiles files;
    const std::string out = files.dir.path("plain.obj");
    // Naming one --write option replaces the tool's own choice of what to write. Although the
    // input has materials and smooth normals were asked for, only flat normals may appear, and
    // without materials no library may be made beside OUT.
    const ChildResult r = runTool("convert --smooth-normals=45 --write-flat " + files.path("cube.obj") + " " +
                                  shellWord(out));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = readFile(out);
    EXPECT_NE(text.find("# 3 normals\n"), std::string::npos); // one facet normal per triangle
    EXPECT_EQ(text.find("mtllib"), std::string::npos);
    EXPECT_EQ(text.find("vt "), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(files.dir.path("plain.mtl")));
}

// --as-read: each conversion reads back as the one before it, groups in file
// order under their own names, with nothing added.
TEST(VelmoraObjTool, AsReadConvertsAgainToTheSameFile)
{
    ModelFiles files;
    const std::string first = files.dir.path("first.obj");
    const std::string second = files.dir.path("second.obj");
    ASSERT_EQ(runTool("convert --as-read " + files.path("cube.obj") + " " + shellWord(first)).status, 0);
    const ChildResult r = runTool("convert --as-read " + shellWord(first) + " " + shellWord(second));
    ASSERT_EQ(r.status, 0) << r.err;
    std::string text = readFile(second);
    // The library is named after OUT, so this name is the one permitted difference between the two
    // files. The 10 is the length of "second.mtl"; if the name were not there, find() would give
    // npos and replace() would throw, which also fails the test.
    text.replace(text.find("second.mtl"), 10, "first.mtl");
    EXPECT_EQ(text, readFile(first));
    const ModelPtr model(glmReadOBJ(second.c_str()));
    ASSERT_NE(model, nullptr);
    std::vector<std::string> names;
    // The model's list runs from the last group to the first, so each name is put in front of
    // those before it to get back to the order of the file.
    for (const GlmGroup* group = model->grps; group; group = group->next) names.insert(names.begin(), group->name);
    // The names read back with a leading blank, and glmLookupGroup() has to be given that blank as
    // well. Trimming names in the reader or the writer would change these two expectations
    // together.
    EXPECT_EQ(names, (std::vector<std::string>{"default", " front", " side"}));
    EXPECT_NE(glmLookupGroup(model.get(), " front"), nullptr);
    // --as-read belongs to OBJ output only; with a .glb OUT it is a usage error, status 2, not a
    // failed conversion.
    EXPECT_EQ(runTool("convert --as-read " + files.path("cube.obj") + " " + files.path("out.glb")).status, 2);
}

TEST(VelmoraObjTool, LibraryFailuresEndWithStatusOneAndTheLibraryMessage)
{
    ModelFiles files;
    files.dir.write("bad.obj", "v 0 0 0\nvp 1\n");
    files.dir.write("nolib.obj", "mtllib absent.mtl\nv 0 0 0\n");
    files.dir.write("plain.obj", plainObj);
    const std::string missing = files.dir.path("no/such/dir/out.obj");
    // The messages are looked for as parts of standard error, since some failures give two lines:
    // the library's own and then the system's reason. The common prefix is checked separately.
    // plain.obj has no materials, so its failure is that of the OBJ file itself, unlike the
    // cube's.
    struct Case { std::string arguments; std::string message; };
    const Case cases[] = {
        // Open failures: the library's message, then the system's reason.
        {"info " + files.path("absent.obj"),
         "glmReadOBJ() failed: can't open data file \"" + files.dir.path("absent.obj") + "\".\nvelmora-obj: can't open \"" +
             files.dir.path("absent.obj") + "\": No such file or directory\n"},
        {"info " + files.path("models"),
         "glmReadOBJ() failed: can't open data file \"" + files.dir.path("models") + "\".\nvelmora-obj: can't open \"" +
             files.dir.path("models") + "\": Is a directory\n"},
        {"info --strict " + files.path("bad.obj"), "Unknown token"},
        {"info --strict " + files.path("nolib.obj"),
         "can't open material file \"" + files.dir.path("absent.mtl") + "\".\nvelmora-obj: can't open \"" +
             files.dir.path("absent.mtl") + "\": No such file or directory\n"},
        {"convert " + files.path("plain.obj") + " " + shellWord(missing),
         "glmWriteOBJ() failed: can't open file \"" + missing + "\" to write."},
        // With materials, their library's copy is the first file made.
        {"convert " + files.path("cube.obj") + " " + shellWord(missing),
         "can't write file \"" + files.dir.path("no/such/dir/out.mtl") + "\": No such file or directory"},
    };
    // The directory "models" has to exist before the loop runs. Without it the second case would
    // be told "No such file or directory" instead of "Is a directory".
    std::filesystem::create_directory(files.dir.path("models"));
    for (const Case& c : cases) {
        const ChildResult r = runTool(c.arguments);
        EXPECT_TRUE(r.exited) << c.arguments;
        EXPECT_EQ(r.status, 1) << c.arguments;
        // rfind() with position 0 can only match at the very start, so this asks whether the text
        // begins with the program's name, without searching further.
        EXPECT_EQ(r.err.rfind("velmora-obj: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.arguments << "\n" << r.err;
    }
}

// By default IN is read as other OBJ readers read it: curves and unknown
// keywords skipped with one warning per keyword, a missing library a
// warning; --strict gives glmReadOBJ's failures and no warning.
TEST(VelmoraObjTool, ReadsLenientlyUnlessStrict)
{
    TempDir dir;
    const std::string curves = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvp 0.5 0.5\ncstype bspline\nvp 1 1\n# a comment\n\ns 1\no thing\ng part\n"
                               "usemtl red\nf 1 2 3\n";
    dir.write("model.obj", "mtllib absent.mtl\n" + curves);
    dir.write("curves.obj", curves);
    dir.write("present.obj", "mtllib present.mtl\n" + curves);
    dir.write("present.mtl", "newmtl red\nKd 1 0 0\n");
    // The commands run inside the directory and name files without a path, so the messages can be
    // written out in full here with no temporary directory in them.
    const std::string in = "cd " + shellWord(dir.path()) + " && " + shellWord(VELMORA_OBJ_TOOL);
    const std::string missing = "velmora-obj: model.obj:1: can't open material file \"absent.mtl\": No such file or directory; "
                                "the model keeps the default material\n";
    struct Case {
        std::string command;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {in + " info model.obj", 0,
         missing + "velmora-obj: model.obj:5: 2 \"vp\" statements skipped\nvelmora-obj: model.obj:6: 1 \"cstype\" statement skipped\n"},
        {in + " convert model.obj out.obj", 0,
         missing + "velmora-obj: model.obj:5: 2 \"vp\" statements skipped\nvelmora-obj: model.obj:6: 1 \"cstype\" statement skipped\n"
                   "velmora-obj: o objects left out of the OBJ: --as-read writes them\n"},
        {in + " convert --write-materials model.obj out.obj", 0,
         missing + "velmora-obj: model.obj:5: 2 \"vp\" statements skipped\nvelmora-obj: model.obj:6: 1 \"cstype\" statement skipped\n"
                   "velmora-obj: o objects left out of the OBJ: --as-read writes them\n"
                   "velmora-obj: glmWriteOBJ() warning: material output requested with no materials defined.\n"},
        {in + " info -q model.obj", 0, ""},
        {"cat " + shellWord(dir.path("curves.obj")) + " | " + shellWord(VELMORA_OBJ_TOOL) + " info -", 0,
         "velmora-obj: glmFindMaterial():  can't find material \"red\".\n"
         "velmora-obj: -:4: 2 \"vp\" statements skipped\nvelmora-obj: -:5: 1 \"cstype\" statement skipped\n"},
        {in + " info --strict model.obj", 1,
         "velmora-obj: glmReadMTL() failed: can't open material file \"absent.mtl\".\n"
         "velmora-obj: can't open \"absent.mtl\": No such file or directory\n"},
        {in + " convert --strict model.obj out.obj", 1,
         "velmora-obj: glmReadMTL() failed: can't open material file \"absent.mtl\".\n"
         "velmora-obj: can't open \"absent.mtl\": No such file or directory\n"},
        {in + " info --strict present.obj", 1, "velmora-obj: glmFirstPass(): Unknown token \"vp\".\n"},
        {in + " info --strict " + shellWord(dir.path("curves.obj")) + " < /dev/null", 1,
         "velmora-obj: glmFirstPass(): Unknown token \"vp\".\n"},
    };
    for (const Case& c : cases) {
        const ChildResult r = runCommand("bash -c " + shellWord(c.command));
        EXPECT_EQ(r.status, c.status) << c.command;
        EXPECT_EQ(r.err, c.err) << c.command;
    }
    // What was read leniently is written: the model without its curves or
    // the library it could not open.
    const ModelPtr written(glmReadOBJ(dir.path("out.obj").c_str()));
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(written->ntris, 1u);
    EXPECT_EQ(written->mtllib, nullptr);
}

// What the model cannot serve is left out with a warning, and the rest is
// written: all vertices at one point (the fit's scale would be 2 / 0, NaN
// everywhere), spherical texture coordinates or smooth normals without
// vertex normals.
TEST(VelmoraObjTool, WhatTheModelCannotServeIsLeftOutWithAWarning)
{
    TempDir dir;
    const std::string fitWarning =
        "velmora-obj: --fit left out: every vertex is at one point, so the model has no extent to fit\n";
    const std::string sphereWarning =
        "velmora-obj: --spherical-uv left out: it needs vertex normals, which --smooth-normals before it makes\n";
    struct Case { const char* name; const char* obj; const char* options; std::string err; };
    // The second fit case lies away from the origin, where |max| + |min| is 10 and not 0, so a
    // check made on glmExtents() would miss it. "--fit --scale=2" shows that leaving out one
    // operation doesn't stop those after it.
    const Case cases[] = {
        {"origin", "v 0 0 0\nv 0 0 0\nv 0 0 0\nf 1 2 3\n", "--fit", fitWarning},
        {"elsewhere", "v 5 5 5\nv 5 5 5\nv 5 5 5\nf 1 2 3\n", "--fit", fitWarning},
        {"one vertex", "v -1 2 3\nf 1 1 1\n", "--fit --scale=2", fitWarning},
        {"no normals", "v 5 5 5\nv 6 5 5\nv 5 6 5\nf 1 2 3\n", "--spherical-uv", sphereWarning},
        {"no normals, smooth ones asked for", "v 5 5 5\nv 6 5 5\nv 5 6 5\nf 1 2 3\n", "--spherical-uv --write-smooth",
         sphereWarning + "velmora-obj: glmWriteOBJ() warning: smooth normal output requested with no normals defined.\n"},
    };
    for (const Case& c : cases) {
        const std::string in = dir.write("point.obj", c.obj);
        const std::string out = dir.path("out.obj");
        // Takes away the file of the case before, so that a run that wrote nothing can't pass by
        // having the old output read back.
        std::filesystem::remove(out);
        const ChildResult r = runTool(std::string("convert ") + c.options + " " + shellWord(in) + " " + shellWord(out));
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        // The model as read, but for what was left out.
        const ModelPtr model(glmReadOBJ(out.c_str()));
        ASSERT_NE(model, nullptr) << c.name;
        const ModelPtr source(glmReadOBJ(in.c_str()));
        // The scaling was not left out, so the model to compare with is scaled in memory as well:
        // vertex -1 2 3 is expected as -2 4 6.
        if (std::strstr(c.options, "--scale=2")) glmScaleModel(source.get(), 2);
        ASSERT_EQ(model->nverts, source->nverts) << c.name;
        EXPECT_EQ(model->nuvs, 0u) << c.name;
        // Starts at 3 to step over the unused vertex 0 and ends after the last coordinate of
        // vertex nverts. The values are compared exactly, which holds because they are small whole
        // numbers that survive being written as text and read again.
        for (unsigned int i = 3; i < 3 * (model->nverts + 1); ++i)
            EXPECT_EQ(model->vertices[i], source->vertices[i]) << c.name;
    }
    // Extent along one axis is enough.
    const std::string line = dir.write("line.obj", "v 1 0 0\nv 3 0 0\nv 2 0 0\nf 1 2 3\n");
    const ChildResult r = runTool("convert --fit " + shellWord(line) + " " + shellWord(dir.path("out.obj")));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(readFile(dir.path("out.obj")).find("nan"), std::string::npos);
}

// The plain OBJ form has no vertex colours and no o lines: an OBJ OUT says
// what it left out of the model, --as-read and glTF carry them.
TEST(VelmoraObjTool, APlainObjSaysWhatOnlyAsReadCarries)
{
    TempDir dir;
    const std::string coloured = dir.write("coloured.obj", "v 0 0 0 1 0 0\nv 1 0 0\nv 0 1 0 0 0 1\no lamp\nf 1 2 3\n");
    // Here lamp is a group and not an object, and no vertex has a colour. Nothing is lost in the
    // plain form, so nothing may be said.
    const std::string plain = dir.write("plain.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\ng lamp\nf 1 2 3\n");
    const std::string bothLeftOut = "velmora-obj: vertex colours left out of the OBJ: --as-read writes them\n"
                                    "velmora-obj: o objects left out of the OBJ: --as-read writes them\n";
    struct Case { std::string in, options, out, err; bool carried; };
    const Case cases[] = {
        {coloured, "", "out.obj", bothLeftOut, false},
        {coloured, "--fit", "-", bothLeftOut, false},
        {coloured, "--as-read", "out.obj", "", true},
        {coloured, "", "out.glb", "", true},
        {plain, "", "out.obj", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options + " " + c.out);
        const std::string out = c.out == "-" ? "-" : dir.path(c.out);
        // Standard output always goes to stdout.obj, which matters only in the case where OUT is
        // '-'; for the others the redirection merely keeps the command the same. The file read
        // back below is chosen by the same test on c.out.
        const ChildResult r = runTool("convert " + c.options + " " + shellWord(c.in) + " " + shellWord(out) + " > " +
                                      shellWord(dir.path("stdout.obj")));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, c.err);
        if (c.out == "out.glb") continue; // its colours and objects are the glTF tests' to check
        const ModelPtr model(glmReadOBJ((c.out == "-" ? dir.path("stdout.obj") : out).c_str()));
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->colors != nullptr, c.carried);
        EXPECT_EQ(model->nobjects, c.carried ? 1u : 0u);
    }
}

// Files that yield no vertex and no face: info says so and goes on, convert
// writes nothing.
TEST(VelmoraObjTool, NothingReadIsReported)
{
    TempDir dir;
    // A little-endian byte order mark, and then each character of a valid model followed by a zero
    // byte, as UTF-16 stores plain ASCII. The model is there to a human eye, but no line of it
    // starts with a keyword a byte-wise reader knows.
    std::string utf16 = "\xff\xfe";
    for (const char c : std::string(plainObj)) {
        utf16 += c;
        utf16 += '\0';
    }
    struct Case { const char* name; std::string content; };
    const Case cases[] = {
        {"empty.obj", ""},
        {"utf16.obj", utf16},
        {"binary.ply", std::string("ply\nformat binary_little_endian 1.0\nelement vertex 3\nend_header\n\0\0\x80?", 64)},
        {"comments.obj", "# nothing here\n\n"},
    };
    for (const Case& c : cases) {
        const std::string in = dir.write(c.name, c.content);
        // Both commands share this text. info ends it with a line break and status 0, since an
        // empty report is still a report; convert adds "; nothing written" and status 1, because
        // it has failed to make OUT. The quiet run keeps the status and the report and drops only
        // the message.
        const std::string message = "velmora-obj: " + in +
                                    ": nothing was read (no vertex, no face): it may not be OBJ text (empty, UTF-16 or binary)";

        const ChildResult info = runTool("info " + shellWord(in));
        EXPECT_EQ(info.status, 0) << c.name;
        EXPECT_EQ(info.err, message + "\n") << c.name;
        EXPECT_NE(info.out.find("vertices: 0\n"), std::string::npos) << c.name;

        const ChildResult quiet = runTool("info -q " + shellWord(in));
        EXPECT_EQ(quiet.status, 0) << c.name;
        EXPECT_EQ(quiet.err, "") << c.name;

        const ChildResult convert = runTool("convert " + shellWord(in) + " " + shellWord(dir.path("out.obj")));
        EXPECT_EQ(convert.status, 1) << c.name;
        EXPECT_EQ(convert.err, message + "; nothing written\n") << c.name;
        EXPECT_FALSE(std::filesystem::exists(dir.path("out.obj"))) << c.name;
    }
}

TEST(VelmoraObjTool, StandardInputAndOutputInAPipeline)
{
    ModelFiles files;
    files.dir.write("plain.obj", plainObj);
    // '-' both ways, twice over.
    const ChildResult r = runCommand("cat " + files.path("plain.obj") + " | " + shellWord(VELMORA_OBJ_TOOL) +
                                     " convert --scale=2 - - | " + shellWord(VELMORA_OBJ_TOOL) + " info -");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("model: -\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("vertices: 3\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("triangles: 1\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("bounds max: 2 2 0\n"), std::string::npos) << r.out;

    // Through redirections, and /dev/stdin as a name for it.
    const ChildResult redirected = runTool("convert /dev/stdin - < " + files.path("plain.obj") + " > " +
                                           files.path("copy.obj"));
    EXPECT_EQ(redirected.status, 0) << redirected.err;
    const ModelPtr copy(glmReadOBJ(files.dir.path("copy.obj").c_str()));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->ntris, 1u);
    EXPECT_FLOAT_EQ(copy->vertices[3 * 2], 1.0f);
}

// Standard output may be a file the shell opened for appending or already
// wrote to: under any of its names, what was there stays, the OBJ follows it,
// and nothing is put beside it.
TEST(VelmoraObjTool, StandardOutputKeepsWhatWasWrittenBeforeIt)
{
    ModelFiles files;
    const std::string plain = files.dir.write("plain.obj", plainObj);
    const ChildResult reference = runTool("convert " + shellWord(plain) + " -");
    ASSERT_EQ(reference.status, 0) << reference.err;
    // The links give standard output names that can't be recognised by their spelling. Telling
    // that they lead to the stream takes resolving them, not comparing text.
    ASSERT_EQ(symlink("/dev/stdout", files.dir.path("to-stdout").c_str()), 0);
    ASSERT_EQ(symlink("/proc/self/fd/1", files.dir.path("to-fd").c_str()), 0);
    const std::string target = files.dir.path("log.obj");
    for (const std::string& out : {std::string("-"), std::string("/dev/stdout"), std::string("/dev//stdout"),
                                   std::string("/dev/./stdout"), std::string("/proc/self/fd/1"), std::string("/dev/fd/1"),
                                   files.dir.path("to-stdout"), files.dir.path("to-fd")}) {
        files.dir.write("log.obj", "# kept\n");
        // The echo and the tool share one open file inside the parentheses, and >> puts their
        // output behind the line written before. Opening the name afresh and emptying it would
        // lose both kept lines, so the exact comparison below shows that the stream already open
        // was used.
        const ChildResult r = runCommand("(echo '# also kept'; " + shellWord(VELMORA_OBJ_TOOL) + " convert " +
                                         shellWord(plain) + " " + shellWord(out) + ") >> " + shellWord(target));
        EXPECT_EQ(r.status, 0) << out << "\n" << r.err;
        EXPECT_EQ(readFile(target), "# kept\n# also kept\n" + reference.out) << out;

        // A model with materials: left out, and no library beside the stream.
        const ChildResult cube = runTool("convert " + files.path("cube.obj") + " " + shellWord(out) + " > /dev/null");
        EXPECT_EQ(cube.status, 0) << out << "\n" << cube.err;
        EXPECT_EQ(cube.err, "velmora-obj: materials left out: OUT '" + out +
                                "' is a stream, and its material library needs --mtl=FILE\n");
        EXPECT_FALSE(std::filesystem::exists("/dev/stdout.mtl"));
        EXPECT_FALSE(std::filesystem::exists("/dev/cube.mtl"));
    }
}

// '-' reads standard input from where its reader left it: a regular file
// part-way, or a pipe; and leaves it at its end, as a reader of it all would.
TEST(VelmoraObjTool, StandardInputIsReadFromItsOffset)
{
    TempDir dir;
    // Eight bytes of another vertex before the model.
    const std::string file = dir.write("offset.obj", std::string("v 9 9 9\n") + plainObj + "v 7 7 7\n");
    const std::string tool = shellWord(VELMORA_OBJ_TOOL);
    // "v 9 9 9" and its line break are exactly eight bytes. Reading them one at a time lets dd
    // stop right behind them, so the next reader, sharing the same open file or pipe, starts at
    // the model.
    const std::string skip = "dd bs=1 count=8 of=/dev/null 2>/dev/null; ";
    struct Case { std::string command; std::string vertices; std::string bounds; };
    // With the first line skipped there are the three vertices of plainObj and the closing 7 7 7,
    // so 4; without the skip 5, with 9 as the greatest coordinate. The cat at the end prints
    // whatever the tool left unread.
    const Case cases[] = {
        {"{ " + skip + tool + " info -; cat; } < " + shellWord(file), "vertices: 4\n", "bounds max: 7 7 7\n"},
        {"{ " + skip + tool + " info /dev/./stdin; cat; } < " + shellWord(file), "vertices: 4\n", "bounds max: 7 7 7\n"},
        {"cat " + shellWord(file) + " | { " + skip + tool + " info -; cat; }", "vertices: 4\n", "bounds max: 7 7 7\n"},
        {"{ " + tool + " info -; cat; } < " + shellWord(file), "vertices: 5\n", "bounds max: 9 9 9\n"},
    };
    for (const Case& c : cases) {
        const ChildResult r = runCommand(c.command);
        EXPECT_EQ(r.status, 0) << c.command << "\n" << r.err;
        EXPECT_NE(r.out.find(c.vertices), std::string::npos) << c.command << "\n" << r.out;
        EXPECT_NE(r.out.find(c.bounds), std::string::npos) << c.command << "\n" << r.out;
        // "v 7 7 7" is the last line of the file, and info itself prints no line of that form.
        // Finding it in the output means that cat still had something to read, so the tool had
        // left the offset short of the end.
        EXPECT_EQ(r.out.find("v 7 7 7"), std::string::npos) << c.command << ": cat read on\n" << r.out;
    }
}

// With '-' there is no directory: a material library it names is refused,
// and looked up in none (not /dev, where "zero" is endless).
TEST(VelmoraObjTool, StandardInputNamesNoMaterialLibrary)
{
    ModelFiles files;
    // parts.mtl lies in the directory the tool is run from, and the other names exist under /dev.
    // Each would therefore be found if the library were looked up beside the working directory or
    // beside /dev/stdin, and the refusal has to come before either.
    for (const char* library : {"parts.mtl", "zero", "stdin", "fd/0"}) {
        files.dir.write("named.obj", std::string("mtllib ") + library + "\n" + plainObj);
        const ChildResult r = runCommand("cd " + shellWord(files.dir.path()) + " && " + shellWord(VELMORA_OBJ_TOOL) +
                                         " info - < named.obj");
        EXPECT_EQ(r.status, 1) << library;
        EXPECT_EQ(r.out, "") << library;
        // The one true message: the lookup in no directory is not the user's.
        EXPECT_EQ(r.err, "velmora-obj: \"-\" has no directory to find a material library in: give IN as a path\n")
            << library;
    }
    // Standard input by another name is standard input all the same.
    files.dir.write("named.obj", std::string("mtllib parts.mtl\n") + plainObj);
    const ChildResult spelt = runCommand("cd " + shellWord(files.dir.path()) + " && " + shellWord(VELMORA_OBJ_TOOL) +
                                         " info /dev/./stdin < named.obj");
    EXPECT_EQ(spelt.status, 1);
    EXPECT_EQ(spelt.err, "velmora-obj: \"/dev/./stdin\" has no directory to find a material library in: give IN as a path\n");
    // Found by climbing out of wherever '-' is looked at from: still refused.
    const std::string climbing = "../" + std::filesystem::path(files.dir.path()).filename().string() + "/parts.mtl";
    files.dir.write("named.obj", "mtllib " + climbing + "\n" + plainObj);
    const ChildResult r = runTool("info - < " + files.path("named.obj"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "velmora-obj: \"-\" has no directory to find a material library in: give IN as a path\n");
}

// OUT '-' cannot have a library beside it: materials need --mtl=FILE.
TEST(VelmoraObjTool, StandardOutputTakesMaterialsOnlyWithALibraryFile)
{
    ModelFiles files;
    const ChildResult without = runTool("convert " + files.path("cube.obj") + " - ");
    EXPECT_EQ(without.status, 0) << without.err;
    EXPECT_EQ(without.err, "velmora-obj: materials left out: OUT '-' is a stream, and its material library needs --mtl=FILE\n");
    // The mtllib and usemtl lines have to go together: a usemtl left behind would name a material
    // that no library defines. The faces themselves stay.
    EXPECT_EQ(without.out.find("mtllib"), std::string::npos);
    EXPECT_EQ(without.out.find("usemtl"), std::string::npos);
    EXPECT_NE(without.out.find("f 1 2 3\n"), std::string::npos);

    ASSERT_EQ(runCommand("mkdir " + files.path("out")).status, 0);
    // The OBJ is sent by the shell into the same directory as the library. The mtllib line holds
    // only the name lib.mtl, without its path, so the two must lie side by side for the model to
    // find its materials when read back.
    const ChildResult with = runTool("convert --mtl=" + files.path("out/lib.mtl") + " " + files.path("cube.obj") +
                                     " - > " + files.path("out/piped.obj"));
    EXPECT_EQ(with.status, 0) << with.err;
    EXPECT_EQ(with.err, "");
    EXPECT_EQ(readFile(files.dir.path("out/lib.mtl")), partsMtl);
    const ModelPtr model(glmReadOBJ(files.dir.path("out/piped.obj").c_str()));
    ASSERT_NE(model, nullptr);
    EXPECT_STREQ(model->mtllib, "lib.mtl");
    ASSERT_EQ(model->nmtls, 3u);
    EXPECT_STREQ(model->mtls[1].name, "shiny");

    files.dir.write("plain.obj", plainObj);
    // plain.obj has no materials, so there is nothing to put in the file named. The tool says so,
    // and must not leave an empty library behind.
    const ChildResult unused = runTool("convert --mtl=" + files.path("unused.mtl") + " " + files.path("plain.obj") + " -");
    EXPECT_EQ(unused.status, 0) << unused.err;
    EXPECT_EQ(unused.err, "velmora-obj: --mtl=FILE left unused: no material library is written\n");
    EXPECT_FALSE(std::filesystem::exists(files.dir.path("unused.mtl")));
}

TEST(VelmoraObjTool, WarningsAreSummedUpOnStandardErrorOnly)
{
    TempDir dir;
    const std::string warning = dir.write("warning.obj", warningObj);
    const std::string points = dir.write("points.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 5 5 5\nv 6 6 6\nf 1 2 3\n");
    // Repeats between others: each text where it first came, with its count.
    const std::string interleaved = dir.write(
        "interleaved.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl b\nusemtl a\nusemtl b\nusemtl c\nusemtl a\nusemtl b\nf 1 2 3\n");
    struct Case { std::string arguments; std::string out; std::string err; };
    // In interleaved.obj the order of use is b a b c a b, summed up as b 3 times, a 2 times and c
    // once, with no count shown for a single one. In points.obj vertices 4 and 5 belong to no
    // face, which makes 2 warnings. Warnings from reading come before those from writing. Quiet is
    // accepted before the command as well as after it.
    const Case cases[] = {
        {"convert " + shellWord(interleaved) + " " + shellWord(dir.path("i.obj")), "",
         "velmora-obj: glmFindMaterial():  can't find material \"b\". (3 times)\n"
         "velmora-obj: glmFindMaterial():  can't find material \"a\". (2 times)\n"
         "velmora-obj: glmFindMaterial():  can't find material \"c\".\n"},
        {"convert " + shellWord(warning) + " " + shellWord(dir.path("a.obj")), "",
         "velmora-obj: glmFindMaterial():  can't find material \"nowhere\". (3 times)\n"},
        {"convert --smooth-normals=90 " + shellWord(points) + " " + shellWord(dir.path("b.obj")), "",
         "velmora-obj: glmVertexNormals(): vertex w/o a triangle (2 times)\n"},
        {"convert --write-uv --write-materials " + shellWord(warning) + " " + shellWord(dir.path("c.obj")), "",
         "velmora-obj: glmFindMaterial():  can't find material \"nowhere\". (3 times)\n"
         "velmora-obj: glmWriteOBJ() warning: texture coordinate output requested with no texture coordinates defined.\n"
         "velmora-obj: glmWriteOBJ() warning: material output requested with no materials defined.\n"},
        {"-q convert " + shellWord(warning) + " " + shellWord(dir.path("d.obj")), "", ""},
        {"convert --quiet --smooth-normals=90 " + shellWord(points) + " " + shellWord(dir.path("e.obj")), "", ""},
    };
    for (const Case& c : cases) {
        const ChildResult r = runTool(c.arguments);
        EXPECT_EQ(r.status, 0) << c.arguments;
        EXPECT_EQ(r.out, c.out) << c.arguments;
        EXPECT_EQ(r.err, c.err) << c.arguments;
    }
}

// `info f.obj > report`: the report is the info and nothing else.
TEST(VelmoraObjTool, ReportsOnStandardOutputCarryNoWarningText)
{
    TempDir dir;
    const std::string warning = dir.write("warning.obj", warningObj);
    const ChildResult r = runTool("info " + shellWord(warning) + " > " + shellWord(dir.path("report")));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "velmora-obj: glmFindMaterial():  can't find material \"nowhere\". (3 times)\n");
    const std::string report = readFile(dir.path("report"));
    EXPECT_EQ(report.rfind("model: " + warning + "\nmaterial library: (none)\n", 0), 0u) << report;
    // The warnings carry the names of library functions, all of which begin with glm, so the
    // absence of those three letters stands for the absence of any warning text.
    EXPECT_EQ(report.find("glm"), std::string::npos) << report;

    const ChildResult json = runTool("info --json " + shellWord(warning) + " > " + shellWord(dir.path("report.json")));
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(readFile(dir.path("report.json")).find("glm"), std::string::npos);
}

// `convert in.obj /dev/stdout > out.obj`: a valid OBJ, warnings apart.
TEST(VelmoraObjTool, ConvertToStandardOutputWritesAnObjAndNothingElse)
{
    TempDir dir;
    const std::string warning = dir.write("warning.obj", warningObj);
    for (const char* out : {"/dev/stdout", "-", "/dev//stdout", "/dev/./stdout"}) {
        const std::string target = dir.path("out.obj");
        const ChildResult r = runTool("convert " + shellWord(warning) + " " + out + " > " + shellWord(target));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "velmora-obj: glmFindMaterial():  can't find material \"nowhere\". (3 times)\n") << out;
        const std::string text = readFile(target);
        // The header has to be the first thing in the file. A warning written ahead of the model
        // would push it back, and one written later is caught by the next check.
        EXPECT_EQ(text.rfind("#  \n#  Wavefront OBJ generated by the Velmora model library\n", 0), 0u) << text;
        EXPECT_EQ(text.find("glm"), std::string::npos) << text;
        const ModelPtr model(glmReadOBJ(target.c_str()));
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->ntris, 1u);
        // Nothing was put beside /dev/stdout.
        EXPECT_FALSE(std::filesystem::exists("/dev/stdout.mtl"));
    }
}

TEST(VelmoraObjTool, StandardOutputThatCannotBeWrittenFails)
{
    ModelFiles files;
    files.dir.write("plain.obj", plainObj);
    struct Case { std::string arguments; std::string err; };
    // /dev/full can be opened like any file, but every write to it fails with "No space left on
    // device". The tool therefore has to notice the failure when its output is written out and not
    // when it is opened. The last case sends the OBJ to /dev/null, so that only the library can
    // fail.
    const Case cases[] = {
        {"info " + files.path("plain.obj") + " > /dev/full",
         "velmora-obj: can't write standard output: No space left on device\n"},
        {"info --json " + files.path("plain.obj") + " > /dev/full",
         "velmora-obj: can't write standard output: No space left on device\n"},
        {"convert " + files.path("plain.obj") + " - > /dev/full",
         "velmora-obj: can't write \"-\": No space left on device\n"},
        {"convert --mtl=/dev/full " + files.path("cube.obj") + " - > /dev/null",
         "velmora-obj: can't write file \"/dev/full\": No space left on device\n"},
    };
    for (const Case& c : cases) {
        const ChildResult r = runTool(c.arguments);
        EXPECT_EQ(r.status, 1) << c.arguments;
        EXPECT_EQ(r.err, c.err) << c.arguments;
    }
}

// `convert big.obj - | head -c 10`: the tool ends as killed by SIGPIPE,
// says nothing and leaves no temporary file; a library given to --mtl keeps
// what it held.
TEST(VelmoraObjTool, AClosedPipeEndsTheToolQuietly)
{
    TempDir dir;
    const std::string temporaries = dir.path("tmp");
    std::filesystem::create_directory(temporaries);
    std::string big = "mtllib parts.mtl\nusemtl shiny\n";
    // Each face uses the vertex just above it three times, as -1 names the latest one. What
    // matters is the amount: the output has to be far larger than a pipe holds, or the tool could
    // finish writing before head goes away and end with status 0.
    for (int i = 0; i < 150000; ++i) big += "v " + std::to_string(i) + " 0.5 0.25\nf -1 -1 -1\n";
    const std::string in = shellWord(dir.write("big.obj", big));
    std::string groups = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    // info prints a line for each group and none for each vertex, so it takes many groups, not a
    // large mesh, to make its report too long for the pipe.
    for (int i = 0; i < 20000; ++i) groups += "g g" + std::to_string(i) + "\nf 1 2 3\n";
    const std::string many = shellWord(dir.write("groups.obj", groups));
    dir.write("parts.mtl", partsMtl);
    const std::string kept = dir.write("kept.mtl", "# the old library\n");
    for (const std::string& arguments :
         {"convert " + in + " -", "convert --format=glb " + in + " -", "convert --format=gltf " + in + " -",
          "convert --mtl=" + shellWord(kept) + " " + in + " -", "info " + many, "info --json " + many}) {
        // TMPDIR is set to an empty directory made for this test, so that a temporary file left
        // behind by the ended tool shows up in the listing below.
        const std::string tool = "TMPDIR=" + shellWord(temporaries) + " " + shellWord(VELMORA_OBJ_TOOL);
        // PIPESTATUS exists in bash and not in every sh, hence the bash -c. Its element 0 is the
        // tool's status, where $? would give that of head. What head reads goes to /dev/null, so
        // the number is all that reaches standard output.
        const ChildResult r = runCommand(
            "bash -c " + shellWord(tool + " " + arguments + " | head -c 10 > /dev/null; echo ${PIPESTATUS[0]}"));
        EXPECT_EQ(r.out, "141\n") << arguments; // 128 + SIGPIPE
        EXPECT_EQ(r.err, "") << arguments;
        EXPECT_EQ(entriesOf(dir.path()),
                  (std::vector<std::string>{"big.obj", "groups.obj", "kept.mtl", "parts.mtl", "tmp"}))
            << arguments;
        EXPECT_EQ(entriesOf(temporaries), std::vector<std::string>{}) << arguments;
        // The tool was ended before the conversion was complete, so the old library must still be
        // there in full: it may not be emptied or replaced ahead of the stream it belongs to.
        EXPECT_EQ(readFile(kept), "# the old library\n");
    }
}

// --format names what OUT's name does not; an extension names it in any case.
TEST(VelmoraObjTool, FormatComesFromTheOptionOrTheExtension)
{
    ModelFiles files;
    struct Case { std::string options; std::string out; std::string starts; };
    // The output is told apart by its first bytes: a GLB file begins with the letters glTF, the
    // text form with the JSON object's first key, and an OBJ with its comment header. named.obj
    // and out.stl show that the option wins over the extension, and "report" that it is enough
    // where there is none.
    const Case cases[] = {
        {"", "upper.OBJ", "#  \n#  Wavefront OBJ"},
        {"", "upper.GLB", "glTF"},
        {"", "mixed.GlTf", "{\"accessors\":["},
        {"--format=glb", "named.obj", "glTF"},
        {"--format=GLTF", "report", "{\"accessors\":["},
        {"--format=obj", "out.stl", "#  \n#  Wavefront OBJ"},
    };
    for (const Case& c : cases) {
        const ChildResult r = runTool("convert " + c.options + " " + files.path("cube.obj") + " " + files.path(c.out));
        EXPECT_EQ(r.status, 0) << c.out << r.err;
        EXPECT_EQ(readFile(files.dir.path(c.out)).rfind(c.starts, 0), 0u) << c.out;
    }
    // glTF on standard output, after what the file held.
    const std::string target = files.dir.write("stream.gltf", "");
    for (const char* format : {"gltf", "glb"}) {
        const ChildResult r =
            runTool("convert --format=" + std::string(format) + " " + files.path("cube.obj") + " - > " + shellWord(target));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const std::string text = readFile(target);
        // One side is made a std::string so that the text is compared; two plain character
        // pointers would be compared by address.
        EXPECT_EQ(text.rfind(format == std::string("gltf") ? "{\"accessors\":[" : "glTF", 0), 0u) << format;
    }
}

} // namespace
