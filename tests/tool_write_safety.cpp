// velmora-obj never loses data: IN and its material library survive every
// conversion, the library's copy lands beside OUT and nowhere else, a
// failed or interrupted write leaves the old files as they were and no
// temporary file behind.
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <cstring>

#include <fcntl.h>
#include <sched.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "glm/glm.h"
#include "support/files.h"
#include "support/models.h"
#include "support/tool_run.h"
#include "support/write_paths.h"

namespace {

namespace fs = std::filesystem;

// Every line of it must survive, those the library does not read included.
const char* const shopMtl =
    "# shop fittings\n"
    "newmtl counter\nKa 0.1 0.2 0.3\nKd 0.4 0.5 0.6\nKs 0.7 0.8 0.9\nNs 250\nd 0.75\nillum 2\nmap_Kd wood.ppm\n"
    "newmtl glass\nKd 0.2 0.3 0.35\nTr 0.8\nKe 0 0 0.1\n";
// The shop's library with its map_Kd line naming texture.
std::string withTexture(std::string library, const std::string& texture)
{
    const size_t at = library.find("map_Kd wood.ppm") + 7;
    return library.replace(at, 8, texture);
}

const char* const shopObj =
    "mtllib shop.mtl\n"
    "v 0 0 0\nv 4 0 0\nv 4 2 0\nv 0 2 1\n"
    "g counter\nusemtl counter\nf 1 2 3\n"
    "g window\nusemtl glass\nf 1 3 4\n";

// Everything under root, links not followed: kind, permission bits and
// bytes (or link target) of each path.
std::map<std::string, std::string> snapshotOf(const std::string& root)
{
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(entry.path(), root);
        struct stat status;
        lstat(entry.path().c_str(), &status);
        const std::string mode = std::to_string(status.st_mode & 07777);
        if (entry.is_symlink()) tree[name] = "link " + fs::read_symlink(entry.path()).string();
        else if (entry.is_directory()) tree[name] = "directory " + mode;
        else tree[name] = "file " + mode + " " + readFile(entry.path());
    }
    return tree;
}

// The paths whose kind, bits or bytes differ between two snapshots.
std::vector<std::string> changesBetween(const std::map<std::string, std::string>& before,
                                        const std::map<std::string, std::string>& after)
{
    std::vector<std::string> changed;
    for (const auto& [name, state] : before) {
        const auto found = after.find(name);
        if (found == after.end()) changed.push_back("gone: " + name);
        else if (found->second != state) changed.push_back("changed: " + name);
    }
    for (const auto& [name, state] : after) {
        if (!before.count(name)) changed.push_back("new: " + name);
    }
    return changed;
}

// Paths under prefix dropped: what a command may change.
std::map<std::string, std::string> outside(std::map<std::string, std::string> tree, const std::string& prefix)
{
    for (auto at = tree.begin(); at != tree.end();) {
        if (at->first.rfind(prefix, 0) == 0) at = tree.erase(at);
        else ++at;
    }
    return tree;
}

// The materials a model holds, as names and diffuse colours.
std::vector<std::string> materialsOf(const GlmModel& model)
{
    std::vector<std::string> materials;
    for (unsigned int i = 0; i < model.nmtls; ++i) {
        const GlmMaterial& m = model.mtls[i];
        materials.push_back(std::string(m.name ? m.name : "") + " " + std::to_string(m.diffuse[0]) + " " +
                            std::to_string(m.diffuse[1]) + " " + std::to_string(m.diffuse[2]));
    }
    return materials;
}

std::string mtllibLineOf(const std::string& obj)
{
    const size_t at = obj.find("\nmtllib ");
    if (at == std::string::npos) return "";
    return obj.substr(at + 1, obj.find('\n', at + 1) - at - 1);
}

struct ShopFiles {
    TempDir dir;
    ShopFiles()
    {
        dir.write("shop.mtl", shopMtl);
        dir.write("shop.obj", shopObj);
        dir.write("parts.mtl", shopMtl);
        dir.write("cube.obj", std::string(shopObj).replace(7, 8, "parts.mtl"));
    }
    std::string path(const std::string& name) const { return dir.path(name); }
};

TEST(ToolWriteSafety, TheMaterialLibraryComesOverByteForByteAndInIsLeftAlone)
{
    struct Case {
        std::string in, out;
        std::string mtllib;                  // on OUT's mtllib line
        std::vector<std::string> entries;    // the folder afterwards
    };
    const Case cases[] = {
        {"shop.obj", "shop-fitted.obj", "mtllib shop-fitted.mtl",
         {"cube.obj", "parts.mtl", "shop-fitted.mtl", "shop-fitted.obj", "shop.mtl", "shop.obj", "sub"}},
        // OUT is IN: the copy would be IN's own library, so none is made.
        {"shop.obj", "shop.obj", "mtllib shop.mtl", {"cube.obj", "parts.mtl", "shop.mtl", "shop.obj", "sub"}},
        // Under IN's name with another extension: again IN's library.
        {"shop.obj", "shop.v2", "mtllib shop.mtl", {"cube.obj", "parts.mtl", "shop.mtl", "shop.obj", "shop.v2", "sub"}},
        {"shop.obj", "shop", "mtllib shop.mtl", {"cube.obj", "parts.mtl", "shop", "shop.mtl", "shop.obj", "sub"}},
        {"shop.obj", "sub/shop.obj", "mtllib shop.mtl", {"cube.obj", "parts.mtl", "shop.mtl", "shop.obj", "sub"}},
        {"shop.obj", ".hidden", "mtllib .hidden.mtl",
         {".hidden", ".hidden.mtl", "cube.obj", "parts.mtl", "shop.mtl", "shop.obj", "sub"}},
        // IN's library has a name of its own; OUT is IN.
        {"cube.obj", "cube.obj", "mtllib cube.mtl", {"cube.mtl", "cube.obj", "parts.mtl", "shop.mtl", "shop.obj", "sub"}},
    };
    for (const Case& c : cases) {
        ShopFiles files;
        fs::create_directory(files.path("sub"));
        const std::string inText = readFile(files.path(c.in));
        const ModelPtr original(glmReadOBJ(files.path(c.in).c_str()));
        ASSERT_NE(original, nullptr);
        const std::string library = files.path(original->mtllib);

        const ChildResult r =
            runTool("convert --scale=2 --format=obj " + shellWord(files.path(c.in)) + " " + shellWord(files.path(c.out)));
        ASSERT_EQ(r.status, 0) << c.out << "\n" << r.err;
        // A copy made warns of the texture it names, which is not there.
        const fs::path copyName = fs::path(c.out).parent_path() / c.mtllib.substr(7);
        const bool copied = copyName != fs::path(original->mtllib);
        const bool below = c.out.find('/') != std::string::npos;
        EXPECT_EQ(r.err, copied ? "velmora-obj: texture \"wood.ppm\" of material library \"" +
                                               std::string(original->mtllib) + "\" does not exist\n"
                                         : "")
            << c.out;

        EXPECT_EQ(readFile(library), shopMtl) << c.out;
        if (c.out != c.in) {
            EXPECT_EQ(readFile(files.path(c.in)), inText) << c.out;
        }
        EXPECT_EQ(entriesOf(files.dir.path()), c.entries) << c.out;
        const std::string written = readFile(files.path(c.out));
        EXPECT_EQ(mtllibLineOf(written), c.mtllib) << c.out;
        const std::string copy = files.path(copyName);
        // The copy's texture names the same file from where it is.
        EXPECT_EQ(readFile(copy), below ? withTexture(shopMtl, "../wood.ppm") : shopMtl) << c.out;

        const ModelPtr model(glmReadOBJ(files.path(c.out).c_str()));
        ASSERT_NE(model, nullptr) << c.out;
        EXPECT_EQ(materialsOf(*model), materialsOf(*original)) << c.out;
        EXPECT_FLOAT_EQ(model->vertices[3 * 2], 8.0f) << c.out;
    }
}

// The copy's map lines name the same files from where the copy is: down,
// up, beside, in place and where --mtl puts it, relative where they were
// (options, blanks and line ends kept), absolute where they were; a texture
// that is not there is named with a warning and rebased all the same.
TEST(ToolWriteSafety, TheCopyNamesItsTexturesFromWhereItIs)
{
    TempDir root;
    root.write("models/tex/wood.png", "wood");
    root.write("models/tex/bump.png", "bump");
    root.write("shared/sky.png", "sky");
    const std::string absolute = root.path("models/tex/wood.png");
    const auto library = [&](const std::string& wood, const std::string& bump, const std::string& sky,
                             const std::string& gone) {
        return "# textures beside the model\nnewmtl a\nKd 1 0 0\nmap_Kd " + wood + "\n  map_Bump -bm 0.5 -s 1 1 " +
               bump + "\r\nnewmtl b\nmap_Ka  " + sky + "\nnorm " + absolute + "\nmap_Ks " + gone +
               "\n# map_Kd tex/wood.png stays a comment\n";
    };
    const std::string original = library("tex/wood.png", "tex/bump.png", "../shared/sky.png", "gone.png");
    root.write("models/scene.mtl", original);
    const std::string in = root.write("models/scene.obj", "mtllib scene.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\n"
                                                          "g one\nusemtl a\nf 1 2 3\ng two\nusemtl b\nf 1 2 3\n");
    struct Case {
        const char* out;
        std::string mtl;
    };
    const Case cases[] = {
        {"models/deep/er/out.obj",
         library("../../tex/wood.png", "../../tex/bump.png", "../../../shared/sky.png", "../../gone.png")},
        {"out.obj", library("models/tex/wood.png", "models/tex/bump.png", "shared/sky.png", "models/gone.png")},
        {"other/out.obj",
         library("../models/tex/wood.png", "../models/tex/bump.png", "../shared/sky.png", "../models/gone.png")},
        {"models/tex/out.obj", library("wood.png", "bump.png", "../../shared/sky.png", "../gone.png")},
        {"models/out.obj", original},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        fs::create_directories(fs::path(root.path(c.out)).parent_path());
        const ChildResult r = runTool("convert " + shellWord(in) + " " + shellWord(root.path(c.out)));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "velmora-obj: texture \"gone.png\" of material library \"scene.mtl\" does not exist\n");
        const fs::path copy = fs::path(root.path(c.out)).replace_extension(".mtl");
        EXPECT_EQ(readFile(copy), c.mtl);
        // What the library reads from the copy names the files there are.
        const ModelPtr model(glmReadOBJ(root.path(c.out).c_str()));
        ASSERT_NE(model, nullptr);
        ASSERT_EQ(model->nmtls, 3u);
        EXPECT_TRUE(fs::equivalent(copy.parent_path() / model->mtls[1].mapDiffuse.file, root.path("models/tex/wood.png")));
        EXPECT_TRUE(fs::equivalent(copy.parent_path() / model->mtls[1].mapBump.file, root.path("models/tex/bump.png")));
        EXPECT_EQ(model->mtls[1].mapBump.bumpScale, 0.5f);
    }
    // OUT on standard output: the names start where --mtl puts the copy, in
    // a folder of its own.
    fs::create_directories(root.path("third"));
    const ChildResult piped = runTool("convert --mtl=" + shellWord(root.path("third/lib.mtl")) + " " + shellWord(in) +
                                      " - > " + shellWord(root.path("piped.obj")));
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(readFile(root.path("third/lib.mtl")),
              library("../models/tex/wood.png", "../models/tex/bump.png", "../shared/sky.png", "../models/gone.png"));
    EXPECT_EQ(readFile(root.path("models/scene.mtl")), original);
}

// Only what the reader takes for a file is renamed, and the copy names it so
// that the reader takes it the same way: a map_aat line names no file, a
// name ends at a NUL (what follows stays), and a name that would read as an
// option, an option's number or blanks starts from the copy's own folder;
// a name absolute on Windows that names no file here stays as it is.
TEST(ToolWriteSafety, TheCopyRenamesOnlyWhatTheReaderTakesForAFile)
{
    TempDir root;
    root.write("models/tex/wood.png", "wood");
    root.write("-bm", "bump");
    root.write(" sky/sky.png", "sky");
    root.write("7", "shine");
    const std::string original = std::string("newmtl a\nmap_aat on\nmap_Kd tex/wood.png") + '\0' +
                                 " kept\nmap_Bump ../-bm\nmap_Ke ../ sky/sky.png\nmap_Ks -o 1 2 ../7\n"
                                 "newmtl b\nmap_Kd C:\\maps\\b.png\nmap_Ks d:/maps/b.png\nmap_Ke \\\\server\\b.png\n";
    root.write("models/scene.mtl", original);
    const std::string in = root.write("models/scene.obj", "mtllib scene.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl a\nf 1 2 3\n");
    const std::string out = root.path("out.obj");
    const ChildResult r = runTool("convert " + shellWord(in) + " " + shellWord(out));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string missing = "velmora-obj: texture \"";
    const std::string of = "\" of material library \"scene.mtl\" does not exist\n";
    EXPECT_EQ(r.err, missing + "C:\\\\maps\\\\b.png" + of + missing + "d:/maps/b.png" + of + missing +
                         "\\\\\\\\server\\\\b.png" + of);
    EXPECT_EQ(readFile(root.path("out.mtl")), std::string("newmtl a\nmap_aat on\nmap_Kd models/tex/wood.png") + '\0' +
                                                   " kept\nmap_Bump ./-bm\nmap_Ke ./ sky/sky.png\nmap_Ks -o 1 2 ./7\n"
                                                   "newmtl b\nmap_Kd C:\\maps\\b.png\nmap_Ks d:/maps/b.png\nmap_Ke "
                                                   "\\\\server\\b.png\n");
    const ModelPtr model(glmReadOBJ(out.c_str()));
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->nmtls, 3u);
    const GlmMaterial& a = model->mtls[1];
    EXPECT_TRUE(fs::equivalent(root.path(a.mapDiffuse.file), root.path("models/tex/wood.png"))) << a.mapDiffuse.file;
    EXPECT_TRUE(fs::equivalent(root.path(a.mapBump.file), root.path("-bm"))) << a.mapBump.file;
    EXPECT_TRUE(fs::equivalent(root.path(a.mapEmissive.file), root.path(" sky/sky.png"))) << a.mapEmissive.file;
    EXPECT_TRUE(fs::equivalent(root.path(a.mapSpecular.file), root.path("7"))) << a.mapSpecular.file;
}

// Where the copy would land on IN, on OUT or on IN's library, or bear a
// name an mtllib line cannot carry, nothing is written at all.
TEST(ToolWriteSafety, TheCopyNeverLandsOnAFileItMustNotReplace)
{
    ShopFiles files;
    files.dir.write("model.mtl", shopObj); // an OBJ under an MTL's name
    struct Case { std::string in, out, message; };
    const Case cases[] = {
        {"shop.obj", "shop.mtl", "OUT \"" + files.path("shop.mtl") + "\" is IN's material library; nothing written"},
        {"cube.obj", "parts.mtl", "OUT \"" + files.path("parts.mtl") + "\" is IN's material library; nothing written"},
        {"cube.obj", "cube.mtl",
         "the material library's copy \"" + files.path("cube.mtl") + "\" would be written over OUT itself"},
        {"model.mtl", "model.obj",
         "the material library's copy \"" + files.path("model.mtl") + "\" would be written over IN"},
        {"shop.obj", "my shop.obj",
         "the material library's copy would be named \"my shop.mtl\", which an mtllib line can't carry (a blank or a "
         "line break): give it another name"},
        {"shop.obj", "two\nlines.obj",
         "the material library's copy would be named \"two\\x0alines.mtl\", which an mtllib line can't carry (a blank "
         "or a line break): give it another name"},
    };
    for (const Case& c : cases) {
        const auto before = snapshotOf(files.dir.path());
        const ChildResult r = runTool("convert --format=obj " + shellWord(files.path(c.in)) + " " + shellWord(files.path(c.out)));
        EXPECT_EQ(r.status, 1) << c.out;
        EXPECT_EQ(r.err, "velmora-obj: " + c.message + "\n") << c.out;
        EXPECT_EQ(changesBetween(before, snapshotOf(files.dir.path())), std::vector<std::string>{}) << c.out;
    }
}

// OUT a descriptor the command was not given: the copy's temporary, opened
// first, must not take its number and receive the OBJ. Writing fails, and
// no copy is made; a descriptor given takes the OBJ, the copy its library.
TEST(ToolWriteSafety, ADescriptorOutNeverNamesTheCopysOwnFile)
{
    ShopFiles files;
    const std::string copy = files.path("lib.mtl");
    for (const int n : {3, 4, 5}) {
        const std::string out = "/proc/self/fd/" + std::to_string(n);
        const auto before = snapshotOf(files.dir.path());
        const ChildResult r = runTool("convert --mtl=" + shellWord(copy) + " " + shellWord(files.path("shop.obj")) + " " + out +
                                      " " + std::to_string(n) + ">&-");
        EXPECT_EQ(r.status, 1) << out;
        EXPECT_EQ(r.err, "velmora-obj: glmWriteOBJ() failed: can't open file \"" + out + "\" to write.\n") << out;
        EXPECT_EQ(changesBetween(before, snapshotOf(files.dir.path())), std::vector<std::string>{}) << out;
    }
    const ChildResult r = runTool("convert --mtl=" + shellWord(copy) + " " + shellWord(files.path("shop.obj")) +
                                  " /proc/self/fd/3 3>" + shellWord(files.path("out.obj")));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(copy), shopMtl);
    EXPECT_EQ(mtllibLineOf(readFile(files.path("out.obj"))), "mtllib lib.mtl");
}

// The model names its library; only OUT's folder may change, however the
// name climbs out or points back in.
TEST(ToolWriteSafety, NamesInTheModelTouchNothingOutsideTheOutputFolder)
{
    struct Case { std::string mtllib; bool fromInFolder; std::string copied; };
    TempDir root;
    const Case cases[] = {
        {"../victim.mtl", false, "victim"},
        {"sub/../../victim.mtl", false, "victim"},
        {"../../" + fs::path(root.path()).filename().string() + "/victim.mtl", false, "victim"},
        {root.path("victim.mtl"), true, "victim"}, // absolute: read from IN's folder, where IN has no directory
        {"m.obj", false, "self"},                  // the OBJ file itself
        {"../out/m.mtl", false, "already"},        // what the copy would be: left as it is
    };
    for (const Case& c : cases) {
        fs::remove_all(root.path("in"));
        fs::remove_all(root.path("out"));
        root.write("victim.mtl", shopMtl);
        fs::create_directories(root.path("in/sub"));
        const std::string obj = root.write("in/m.obj", "mtllib " + c.mtllib + "\n" + std::string(shopObj).substr(16));
        fs::create_directory(root.path("out"));
        const std::string already = "newmtl counter\nKd 1 0 0\nnewmtl glass\n";
        if (c.copied == "already") root.write("out/m.mtl", already);
        const auto before = outside(snapshotOf(root.path()), "out");

        const std::string command = c.fromInFolder
            ? "cd " + shellWord(root.path("in")) + " && " + shellWord(VELMORA_OBJ_TOOL) + " convert m.obj ../out/m.obj"
            : shellWord(VELMORA_OBJ_TOOL) + " convert " + shellWord(obj) + " " + shellWord(root.path("out/m.obj"));
        const ChildResult r = runCommand(command);
        ASSERT_EQ(r.status, 0) << c.mtllib << "\n" << r.err;

        EXPECT_EQ(changesBetween(before, outside(snapshotOf(root.path()), "out")), std::vector<std::string>{}) << c.mtllib;
        EXPECT_EQ(entriesOf(root.path("out")), (std::vector<std::string>{"m.mtl", "m.obj"})) << c.mtllib;
        const std::string expected =
            c.copied == "victim" ? withTexture(shopMtl, "../wood.ppm") : c.copied == "self" ? readFile(obj) : already;
        EXPECT_EQ(readFile(root.path("out/m.mtl")), expected) << c.mtllib;
        EXPECT_EQ(mtllibLineOf(readFile(root.path("out/m.obj"))), "mtllib m.mtl") << c.mtllib;
    }
}

// A big model: its OBJ and glTF outputs run past a few kilobytes.
std::string gridObj(int side)
{
    std::string text = "mtllib grid.mtl\ng grid\nusemtl tile\n";
    for (int y = 0; y <= side; ++y)
        for (int x = 0; x <= side; ++x) text += "v " + std::to_string(x) + " " + std::to_string(y) + " 0\n";
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const int a = y * (side + 1) + x + 1;
            text += "f " + std::to_string(a) + " " + std::to_string(a + 1) + " " + std::to_string(a + side + 2) + "\n";
        }
    }
    return text;
}

// A write that fails past a file-size limit (SIGXFSZ ignored, so that the
// write reports EFBIG) leaves OUT and its library as they were and no
// temporary file beside them.
TEST(ToolWriteSafety, AFileSizeLimitLeavesTheOldFilesAndNoTemporary)
{
    TempDir dir(mappableDirectory());
    const std::string bigLibrary = "newmtl tile\nKd 0.5 0.5 0.5\n" + std::string(16384, '#') + "\n";
    dir.write("grid.mtl", "newmtl tile\nKd 0.5 0.5 0.5\n");
    dir.write("biglib.mtl", bigLibrary);
    const std::string grid = dir.write("grid.obj", gridObj(12));
    const std::string small = dir.write("small.obj", "mtllib biglib.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl tile\nf 1 2 3\n");
    dir.write("out.obj", "# the old OBJ\n");
    dir.write("out.mtl", "# the old library\n");
    dir.write("out.glb", "the old glTF");
    ASSERT_GT(readFile(grid).size(), 2048u);
    struct Case { std::vector<std::string> arguments; std::string err; };
    const Case cases[] = {
        // The library's copy runs past the limit before the OBJ is written.
        {{"convert", small, dir.path("out.obj")},
         "velmora-obj: can't write file \"" + dir.path("out.mtl") + "\": File too large\n"},
        {{"convert", grid, dir.path("out.glb")},
         "velmora-obj: can't write file \"" + dir.path("out.glb") + "\": File too large\n"},
        // The OBJ itself; OUT is IN. The library's writer reports this one;
        // on eight threads it fills a file through a map where it can.
        {{"convert", "--scale=2", grid, grid},
         "velmora-obj: glmWriteOBJ() failed: can't write file \"" + grid + "\".\n"},
        {{"convert", "--threads=8", grid, dir.path("out.obj")},
         "velmora-obj: glmWriteOBJ() failed: can't write file \"" + dir.path("out.obj") + "\".\n"},
    };
    for (const WritePath& way : kWritePaths) {
        const ChosenWritePath chosen(way);
        for (const Case& c : cases) {
            const auto before = snapshotOf(dir.path());
            const ChildResult r = runToolWithSizeLimit(c.arguments, 2048);
            EXPECT_TRUE(r.exited) << c.arguments.back() << ", " << way.name;
            EXPECT_EQ(r.status, 1) << c.arguments.back() << ", " << way.name;
            EXPECT_EQ(r.err, c.err) << c.arguments.back() << ", " << way.name;
            EXPECT_EQ(changesBetween(before, snapshotOf(dir.path())), std::vector<std::string>{})
                << c.arguments.back() << ", " << way.name;
        }
    }
}

// A device that fills part of the way through the file: the same failure
// through a map as with write(), never a signal, the old file kept and no
// temporary beside it; with room, the same file both ways, new or replacing
// one.
TEST(ToolWriteSafety, ADeviceThatFillsMidWayFailsAsWriteFails)
{
    TempDir dir;
    std::string text = gridObj(300);  // a 6 MB .glb, a 7 MB OBJ
    text.erase(0, text.find("\ng ") + 1);  // no material library to copy
    text.erase(text.find("usemtl"), text.find('\n', text.find("usemtl")) + 1 - text.find("usemtl"));
    const std::string grid = dir.write("grid.obj", text);
    const std::string mount = dir.path("small");
    ASSERT_EQ(mkdir(mount.c_str(), 0700), 0);
    struct Case { const char* out; std::vector<std::string> options; std::string err; };
    const Case cases[] = {
        {"out.glb", {}, "velmora-obj: can't write file \"" + mount + "/out.glb\": No space left on device\n"},
        {"out.obj", {"--threads=8"}, "velmora-obj: glmWriteOBJ() failed: can't write file \"" + mount + "/out.obj\".\n"},
    };
    std::map<std::string, std::string> written;  // by OUT and path, new or replacing
    for (const WritePath& way : kWritePaths) {
        const ChosenWritePath chosen(way);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.out) + ", " + way.name);
            const std::string out = mount + "/" + c.out;
            // In the child, on a device of its own: the tool's end, then
            // what it left there.
            const auto onDevice = [&](size_t bytes, bool replacing) {
                return runInChild([&] {
                    if (!mountSmallTmpfs(mount, bytes)) _exit(77);
                    if (replacing) {
                        FILE* old = std::fopen(out.c_str(), "w");
                        if (!old || std::fputs("the old file\n", old) < 0 || std::fclose(old) != 0) _exit(3);
                    }
                    std::vector<std::string> arguments = {"convert", grid, out};
                    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
                    const ChildResult r = runToolWithSizeLimit(arguments, RLIM_INFINITY);
                    std::printf("%d %d|%s|", r.exited, r.status, r.err.c_str());
                    for (const std::string& name : entriesOf(mount)) std::printf("%s ", name.c_str());
                    const std::string bytes = readFile(out);
                    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
                    std::fflush(stdout);
                    _exit(0);
                });
            };
            const ChildResult full = onDevice(1 << 20, true);
            if (full.exited && full.status == 77) GTEST_SKIP() << "no tmpfs of the test's own here";
            EXPECT_EQ(full.out, "1 1|" + c.err + "|" + c.out + " the old file\n");
            for (const bool replacing : {false, true}) {
                const ChildResult roomy = onDevice(64 << 20, replacing);
                const std::string head = "1 0||" + std::string(c.out) + " ";
                ASSERT_EQ(roomy.out.substr(0, head.size()), head) << roomy.out.substr(0, 200);
                written[std::string(c.out) + (way.plain ? " written" : " mapped") + (replacing ? " replacing" : "")] =
                    roomy.out.substr(head.size());
            }
        }
    }
    for (const Case& c : cases) {
        const std::string plain = written[std::string(c.out) + " written"];
        EXPECT_GT(plain.size(), size_t{2} << 20) << c.out;
        for (const char* other : {" written replacing", " mapped", " mapped replacing"})
            EXPECT_TRUE(written[c.out + std::string(other)] == plain) << c.out << other;
    }
}

TEST(ToolWriteSafety, AFullDeviceFailsTheWrite)
{
    TempDir dir;
    const std::string grid = dir.write("grid.obj", gridObj(3));
    dir.write("grid.mtl", "newmtl tile\n");
    ASSERT_EQ(symlink("/dev/full", dir.path("full.glb").c_str()), 0);
    struct Case { std::string out; std::string err; };
    const Case cases[] = {
        {dir.path("full.glb"), "velmora-obj: can't write file \"" + dir.path("full.glb") + "\": No space left on device\n"},
        {"/dev/full", "velmora-obj: glmWriteOBJ() failed: can't write file \"/dev/full\".\n"
                      "velmora-obj: materials left out: OUT '/dev/full' is a stream, and its material library needs --mtl=FILE\n"},
    };
    for (const Case& c : cases) {
        const ChildResult r = runTool("convert " + shellWord(grid) + " " + shellWord(c.out));
        EXPECT_EQ(r.status, 1) << c.out;
        EXPECT_EQ(r.err, c.err) << c.out;
    }
    EXPECT_TRUE(fs::is_symlink(dir.path("full.glb")));
}

mode_t modeOf(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// The files the tool writes itself take the place of the old ones as a
// rewrite would: their permission bits stay, a link stays a link.
TEST(ToolWriteSafety, ReplacedFilesKeepTheirPermissionsAndLinks)
{
    TempDir dir;
    dir.write("shop.mtl", shopMtl);
    const std::string in = dir.write("shop.obj", shopObj);
    const auto convert = [&](const std::string& out, const char* umaskValue) {
        const ChildResult r = runCommand("umask " + std::string(umaskValue) + " && " + shellWord(VELMORA_OBJ_TOOL) +
                                         " convert " + shellWord(in) + " " + shellWord(dir.path(out)));
        EXPECT_EQ(r.status, 0) << out << "\n" << r.err;
    };

    // New files: 0666 less the umask.
    convert("new.obj", "027");
    EXPECT_EQ(modeOf(dir.path("new.mtl")), 0640u);
    convert("new.glb", "077");
    EXPECT_EQ(modeOf(dir.path("new.glb")), 0600u);

    // Existing files keep their bits, whatever the umask.
    dir.write("old.mtl", "old");
    dir.write("old.glb", "old");
    chmod(dir.path("old.mtl").c_str(), 0604);
    chmod(dir.path("old.glb").c_str(), 0751);
    convert("old.obj", "077");
    convert("old.glb", "077");
    EXPECT_EQ(modeOf(dir.path("old.mtl")), 0604u);
    EXPECT_EQ(readFile(dir.path("old.mtl")), shopMtl);
    EXPECT_EQ(modeOf(dir.path("old.glb")), 0751u);
    EXPECT_EQ(readFile(dir.path("old.glb")).substr(0, 4), "glTF");

    // Links stay; the file at their end is replaced, or made.
    fs::create_directory(dir.path("real"));
    dir.write("real/kept.mtl", "old");
    ASSERT_EQ(symlink("real/kept.mtl", dir.path("linked.mtl").c_str()), 0);
    ASSERT_EQ(symlink("real/made.glb", dir.path("dangling.glb").c_str()), 0);
    convert("linked.obj", "022");
    convert("dangling.glb", "022");
    EXPECT_TRUE(fs::is_symlink(dir.path("linked.mtl")));
    EXPECT_EQ(readFile(dir.path("real/kept.mtl")), shopMtl);
    EXPECT_TRUE(fs::is_symlink(dir.path("dangling.glb")));
    EXPECT_EQ(readFile(dir.path("real/made.glb")).substr(0, 4), "glTF");

    // Nothing but what was written: no temporary beside a file or a link.
    EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{"dangling.glb", "linked.mtl", "linked.obj", "new.glb",
                                                                "new.mtl", "new.obj", "old.glb", "old.mtl", "old.obj", "real",
                                                                "shop.mtl", "shop.obj"}));
    EXPECT_EQ(entriesOf(dir.path("real")), (std::vector<std::string>{"kept.mtl", "made.glb"}));
}

// Killed by a signal halfway (here while standard output is not read and
// the OBJ waits, with the library's copy prepared), the tool leaves no
// temporary file behind, nothing at all under TMPDIR, and the copy is not
// in place. Its temporaries have no name (O_TMPFILE), so that not even
// SIGKILL leaves one; with /proc hidden, where they must have a name from
// the start, the four signals still remove them.
TEST(ToolWriteSafety, ASignalHalfwayLeavesNoTemporaryFile)
{
    struct Case { int signal; bool named; };
    const Case cases[] = {
        {SIGTERM, false}, {SIGINT, false}, {SIGHUP, false}, {SIGQUIT, false}, {SIGKILL, false},
        {SIGTERM, true}, {SIGINT, true}, {SIGHUP, true}, {SIGQUIT, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.named ? ", /proc hidden" : ""));
        TempDir dir;
        TempDir privateRoot;
        const std::string in = dir.write("grid.obj", gridObj(100)); // an OBJ of about 500 KB, more than the pipes hold
        dir.write("grid.mtl", "newmtl tile\n");
        int output[2];
        ASSERT_EQ(pipe(output), 0);
        int ready[2];  // closed by the child once /proc is hidden, or never hidden
        ASSERT_EQ(pipe(ready), 0);
        const std::string mtl = "--mtl=" + dir.path("piped.mtl");
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(output[1], STDOUT_FILENO);
            close(output[0]);
            close(output[1]);
            close(ready[0]);
            if (c.named && (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                            mount("none", "/proc", "tmpfs", 0, nullptr) != 0)) {
                if (write(ready[1], "n", 1) != 1) _exit(126);
                _exit(77);
            }
            close(ready[1]);
            const rlimit noCore{0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            setenv("TMPDIR", privateRoot.path().c_str(), 1);
            execl(VELMORA_OBJ_TOOL, VELMORA_OBJ_TOOL, "convert", mtl.c_str(), in.c_str(), "-", nullptr);
            _exit(127);
        }
        close(output[1]);
        close(ready[1]);
        char refused = 0;
        const bool hidden = read(ready[0], &refused, 1) == 0;
        close(ready[0]);
        if (!hidden) {
            waitpid(pid, nullptr, 0);
            close(output[0]);
            GTEST_SKIP() << "no mount namespace of its own for the test here";
        }
        // Nothing reads the pipe: the tool stops once it is full, with its
        // copy of the library prepared (named only with /proc hidden) and
        // the OBJ on its way.
        bool waiting = false;
        for (int tries = 0; tries < 500 && !waiting; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            bool temporary = false;
            for (const std::string& name : entriesOf(dir.path())) temporary |= name.rfind(".piped.mtl.", 0) == 0;
            pollfd written{output[0], POLLIN, 0};
            waiting = temporary == c.named && poll(&written, 1, 0) == 1;
        }
        EXPECT_TRUE(waiting);
        kill(pid, c.signal);
        int status = 0;
        waitpid(pid, &status, 0);
        close(output[0]);
        EXPECT_TRUE(WIFSIGNALED(status));
        if (WIFSIGNALED(status)) {
            EXPECT_EQ(WTERMSIG(status), c.signal);
        }
        EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{"grid.mtl", "grid.obj"}));
        EXPECT_EQ(entriesOf(privateRoot.path()), std::vector<std::string>{});
    }
}

// SIGKILL while the tool reads a model from a pipe on standard input
// leaves nothing under TMPDIR: standard input has no name on the disk.
TEST(ToolWriteSafety, AKillDuringAReadFromStandardInputLeavesNothingNamed)
{
    for (const char* command : {"convert", "info"}) {
        SCOPED_TRACE(command);
        TempDir dir;
        TempDir privateRoot;
        const std::string grid = gridObj(20);
        int input[2];
        ASSERT_EQ(pipe(input), 0);
        const std::string out = dir.path("out.obj");
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(input[0], STDIN_FILENO);
            close(input[0]);
            close(input[1]);
            setenv("TMPDIR", privateRoot.path().c_str(), 1);
            if (command == std::string("info")) execl(VELMORA_OBJ_TOOL, VELMORA_OBJ_TOOL, "info", "-", nullptr);
            else execl(VELMORA_OBJ_TOOL, VELMORA_OBJ_TOOL, "convert", "-", out.c_str(), nullptr);
            _exit(127);
        }
        close(input[0]);
        // Half the model, and then nothing: the tool waits for the rest.
        ASSERT_EQ(write(input[1], grid.data(), grid.size() / 2), static_cast<ssize_t>(grid.size() / 2));
        bool reading = false;
        for (int tries = 0; tries < 500 && !reading; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            int queued = 0;
            reading = ioctl(input[1], FIONREAD, &queued) == 0 && queued == 0;
        }
        EXPECT_TRUE(reading);
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        close(input[1]);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        EXPECT_EQ(entriesOf(privateRoot.path()), std::vector<std::string>{});
        EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{});
    }
}

// As a user who may not write them (root may write anything: the test drops
// to nobody), an existing read-only OUT, OBJ or glTF, and a read-only
// library copy are refused alike, and stay as they were.
TEST(ToolWriteSafety, AReadOnlyTargetIsRefusedWhateverTheTool)
{
    // A build in a folder only its owner may enter is out of nobody's reach.
    const ChildResult reach = runInChild([] {
        if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        _exit(access(VELMORA_OBJ_TOOL, X_OK) == 0 ? 0 : 77);
    });
    if (reach.status == 77) GTEST_SKIP() << "the built tool lies in a folder the user nobody cannot enter";
    ASSERT_EQ(reach.status, 0);
    ShopFiles files;
    ASSERT_EQ(chmod(files.dir.path().c_str(), 0777), 0);
    for (const char* name : {"locked.obj", "locked.gltf", "locked.glb", "copy.mtl"}) {
        const std::string path = files.dir.write(name, "old\n");
        ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    }
    struct Case { std::string out; std::string err; };
    const Case cases[] = {
        {"locked.obj", "velmora-obj: glmWriteOBJ() failed: can't open file \"" + files.path("locked.obj") + "\" to write.\n"},
        {"locked.gltf", "velmora-obj: can't write file \"" + files.path("locked.gltf") + "\": Permission denied\n"},
        {"locked.glb", "velmora-obj: can't write file \"" + files.path("locked.glb") + "\": Permission denied\n"},
        {"copy.obj", "velmora-obj: can't write file \"" + files.path("copy.mtl") + "\": Permission denied\n"},
    };
    for (const Case& c : cases) {
        const auto before = snapshotOf(files.dir.path());
        const std::string in = files.path("shop.obj");
        const std::string out = files.path(c.out);
        const ChildResult r = runInChild([&] {
            if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
            // Quiet: the shop's texture, neither there nor carried, is warned of.
            execl(VELMORA_OBJ_TOOL, VELMORA_OBJ_TOOL, "convert", "-q", in.c_str(), out.c_str(), nullptr);
            _exit(127);
        });
        EXPECT_EQ(r.status, 1) << c.out;
        EXPECT_EQ(r.err, c.err) << c.out;
        EXPECT_EQ(changesBetween(before, snapshotOf(files.dir.path())), std::vector<std::string>{}) << c.out;
    }
}

} // namespace
