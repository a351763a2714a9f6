/*
 * glm.h - Velmora's model library.
 *
 * Reads Wavefront OBJ models with their MTL material libraries into a
 * GlmModel, draws them with OpenGL 1.1, writes them back out, reshapes them
 * (fit, scale, move, flip, normals, texture coordinates, welding) and reads
 * raw PPM ("P6") images.
 *
 * Ownership: a model returned by glmReadOBJ belongs to the caller and is
 * released with glmReleaseModel, which frees every array, string, group and
 * material the model holds. Other memory handed to a caller (the string of
 * glmDirectoryOf, the array of glmMergeVectors, a PPM pixel buffer) comes from
 * malloc and is released with free.
 *
 * Failures come in three kinds, and every function of the library treats
 * them alike:
 *  - Errors end the operation: a file that cannot be opened, read or
 *    written, file content that cannot make a sound model (an unknown token,
 *    an index out of range, a file changed while it was read), a name that
 *    cannot be written, memory run out. The message begins with the
 *    function's name and goes to standard error (the unknown token, as it
 *    always has, to standard output), and the process ends with exit status
 *    1. With an error handler installed (glmSetErrorHandler) the handler gets
 *    the status and the message instead, and the operation returns at once,
 *    having released what it held and left no partial file.
 *  - Warnings let the work go on: a draw or write mode the model cannot serve,
 *    a failed material lookup, and the others listed at GlmWarningHandler.
 *    Each is printed on its stream, or goes to the warning handler
 *    (glmSetWarningHandler) when one is installed.
 *  - Assertions catch programming errors, in every build: a null model, or a
 *    missing array or argument an operation cannot do without. The process
 *    ends with a message naming the condition ("model", "model->vertices").
 * glmLoadPPM alone reports its failures as warnings and returns NULL.
 *
 * The header compiles as C99 and as C++.
 */
#ifndef VELMORA_GLM_H
#define VELMORA_GLM_H

#ifdef __cplusplus
extern "C" {
#endif

/* Draw and write modes, combined with |. */
#define DRAW_FLAT     (1u << 0) /* facet normals                   */
#define DRAW_SMOOTH   (1u << 1) /* vertex normals                  */
#define DRAW_TEXTURE  (1u << 2) /* texture coordinates             */
#define DRAW_COLOR    (1u << 3) /* material diffuse as glColor     */
#define DRAW_MATERIAL (1u << 4) /* full material (and MTL writing) */
#define DRAW_WIRE     (1u << 5) /* one line loop per triangle      */
/* Writing only: the model as it was read, so that it reads back the same:
   triangles in model order, a g line (and its usemtl) where the group
   changes, every group at its place in order of creation, names that read
   back byte for byte, material 0's values before the first newmtl, vertex
   colours, o lines, every material key the record keeps, and numbers in the
   shortest text that reads back exactly. Without it nothing of this shows. */
#define WRITE_AS_READ (1u << 6)

/* One triangle: 1-based indices into the model's arrays, per corner. */
typedef struct GlmTriangle {
    unsigned int vi[3]; /* vertex indices                          */
    unsigned int ni[3]; /* vertex-normal indices                   */
    unsigned int ti[3]; /* texture-coordinate indices              */
    unsigned int fi;    /* facet-normal index                      */
} GlmTriangle;

/* Bits of GlmMaterial.given: the optional keys its library gave, so that an
   explicit value (d 1, say) is written back even where it is the start value. */
#define GLM_MTL_KE    (1u << 0) /* Ke                          */
#define GLM_MTL_D     (1u << 1) /* d                           */
#define GLM_MTL_TR    (1u << 2) /* Tr (d, when given, wins)    */
#define GLM_MTL_NI    (1u << 3) /* Ni                          */
#define GLM_MTL_ILLUM (1u << 4) /* illum                       */

/* A texture map of a material: the file and the options the library keeps. */
typedef struct GlmTextureMap {
    char* file;         /* the line's rest after its options, or NULL   */
    float bumpScale;    /* -bm; 1 when not given                        */
    int bumpScaleGiven; /* 1 when the line gave -bm                     */
} GlmTextureMap;

/* One material of the MTL library. Colours are r, g, b, a. */
typedef struct GlmMaterial {
    char* name;         /* newmtl name; material 0 is "default"    */
    float diffuse[4];   /* Kd                                      */
    float ambient[4];   /* Ka                                      */
    float specular[4];  /* Ks                                      */
    float emissive[4];  /* Ke; 0, 0, 0, 1 when not given; undrawn */
    float shininess;    /* Ns, rescaled to OpenGL's 0 ... 128      */
    float opacity;      /* d, else 1 - Tr; 1 when neither is given */
    float ior;          /* Ni, optical density; 1 when not given   */
    int illum;          /* illum, the lighting model; 0 unset      */
    unsigned int given; /* GLM_MTL_ bits of the keys given         */
    GlmTextureMap mapDiffuse;  /* map_Kd                           */
    GlmTextureMap mapSpecular; /* map_Ks                           */
    GlmTextureMap mapEmissive; /* map_Ke                           */
    GlmTextureMap mapOpacity;  /* map_d                            */
    GlmTextureMap mapBump;     /* map_Bump, bump or norm           */
} GlmMaterial;

/* A named group of triangles; groups form a list, newest first. */
typedef struct GlmGroup {
    char* name;             /* unique within the model; may start with a blank */
    unsigned int ntris;     /* number of triangles in the group                */
    unsigned int* tris;     /* 0-based positions into the model's tris         */
    unsigned int material;  /* index into the model's mtls                     */
    struct GlmGroup* next;  /* next group of the list, or NULL                 */
} GlmGroup;

/* One run of an object's triangles: count positions from first on in the
   model's tris (count 0: an o line with no face after it, at first). */
typedef struct GlmObjectRun {
    unsigned int first; /* 0-based position of its first triangle */
    unsigned int count; /* number of its triangles                */
} GlmObjectRun;

/* An object an o line names: its triangles as runs in model order, which
   ascend and do not overlap; two touch only where another object's o line
   with no face after it stands between them. The groups it falls in are
   those whose tris hold its positions. */
typedef struct GlmObject {
    char* name;          /* the rest of the o line, blanks at its ends cut */
    unsigned int nruns;  /* number of runs                                */
    GlmObjectRun* runs;  /* 0-based runs, in model order                  */
} GlmObject;

/*
 * A model. Vertices, normals, texture coordinates and facet normals are
 * 1-based, as OBJ indices are: n elements are allocated as n + 1 and element
 * 0 holds zeros, so an index of 0 (a corner the file gave no such index) is
 * always safe to read. Triangles and materials are 0-based.
 */
typedef struct GlmModel {
    char* path;               /* file name as given to glmReadOBJ           */
    char* mtllib;             /* mtllib name as the file gives it, or NULL  */
    unsigned int nverts;      /* number of vertices                         */
    float* vertices;          /* 3 floats per vertex, 1-based               */
    unsigned int nnorms;      /* number of vertex normals                   */
    float* normals;           /* 3 floats per normal, 1-based, or NULL      */
    unsigned int nuvs;        /* number of texture coordinates              */
    float* uvs;               /* 2 floats per coordinate, 1-based, or NULL  */
    unsigned int nfacets;     /* number of facet normals                    */
    float* facetnorms;        /* 3 floats per facet normal, 1-based, or NULL */
    unsigned int ntris;       /* number of triangles                        */
    GlmTriangle* tris;        /* 0-based triangles                          */
    unsigned int nmtls;       /* number of materials, default included      */
    GlmMaterial* mtls;        /* 0-based materials, or NULL                 */
    unsigned int ngrps;       /* number of groups                           */
    GlmGroup* grps;           /* head of the group list, or NULL            */
    float center[3];          /* (0, 0, 0); not used by the library         */
    float* colors;            /* 3 floats (r, g, b) per vertex, 1-based, or
                                 NULL when the file gave none: v x y z r g b,
                                 exactly six numbers; a v line without: white */
    unsigned int nobjects;    /* number of objects                          */
    GlmObject* objects;       /* 0-based objects in order of their first o
                                 line, names unique, or NULL: o             */
} GlmModel;

/* ---- Errors -------------------------------------------------------------- */

/*
 * Called where the library would otherwise end the process: status is the
 * exit status it would use and message the exact text it would print.
 * When a handler returns, the failing operation returns at once, having
 * released what it held (glmReadOBJ then returns NULL). For a file that
 * could not be written, errno holds the system's reason during the call.
 */
typedef void (*GlmErrorHandler)(int status, const char* message, void* user);

/* Installs handler (NULL restores the default: print and exit). */
void glmSetErrorHandler(GlmErrorHandler handler, void* user);

/*
 * Called for every warning, where the library would otherwise print it and go
 * on; message is the exact text it would print, ending in a newline. Without
 * a handler each goes to its stream: on standard output the draw and write
 * mode warnings ("glmDraw() warning: ...", "glmWriteOBJ() warning: ...") and
 * failed material lookups ("glmFindMaterial():  can't find material ...");
 * on standard error vertices without a triangle ("glmVertexNormals(): vertex
 * w/o a triangle", once per vertex), a material library renamed to stay
 * beside the OBJ file ("glmWriteOBJ() warning: material library ... is not a
 * name inside the directory of ...; using ... there.", or glmWriteMTL's) and
 * the PPM reader's messages ("FILE: Not a raw PPM file" and the like), and a
 * lenient read's statements skipped and libraries it could not open
 * (GLM_READ_LENIENT).
 */
typedef void (*GlmWarningHandler)(const char* message, void* user);

/* Installs handler (NULL restores the default: each warning on its stream). */
void glmSetWarningHandler(GlmWarningHandler handler, void* user);

/* ---- Model record -------------------------------------------------------- */

/* Returns the group named name (exact bytes), or NULL. */
GlmGroup* glmLookupGroup(GlmModel* model, const char* name);

/* Returns the group named name, creating it at the head of the list. */
GlmGroup* glmObtainGroup(GlmModel* model, const char* name);

/* Returns the index of the first material named name, or 0 with a warning. */
unsigned int glmFindMaterial(GlmModel* model, const char* name);

/* Releases the model and everything it owns. */
void glmReleaseModel(GlmModel* model);

/* ---- Reading ------------------------------------------------------------- */

/* Reads an OBJ file (and the MTL library it names) into a new model. */
GlmModel* glmReadOBJ(const char* path);

/* Reads as glmReadOBJ does, to the same model, warnings and failures, on up to
   threads threads (0: one per core; 1: glmReadOBJ itself; small files: one). */
GlmModel* glmReadOBJParallel(const char* path, unsigned int threads);

/* Reading options of glmReadOBJWith, combined with |; other bits are reserved. */
/* Lenient, as other OBJ readers read: a statement the model cannot carry
   (vp, cstype, deg, curv, curv2, surf, parm, trim, hole, l, p, any keyword
   but v, vt, vn, f, g, o, s, usemtl and mtllib, the last five then whole
   words) is skipped with one warning per keyword, "FILE:LINE: N "vp"
   statements skipped" (LINE its first), and a material library that cannot
   be opened is one warning, for its first mtllib line, "FILE:LINE: can't
   open material file "PATH": REASON; the model keeps the default material",
   after which the model has no materials (mtls NULL, mtllib its name) and
   usemtl lines give material 0 without a warning each. */
#define GLM_READ_LENIENT (1u << 0)

/* Reads as glmReadOBJParallel does, with the GLM_READ_ options (0: as it). */
GlmModel* glmReadOBJWith(const char* path, unsigned int threads, unsigned int options);

/* Reads the MTL library name, found beside model->path, into model->mtls; each
   group keeps its material by name, or gets 0, with a warning, when it is gone.
   Only a regular file is read: a FIFO, device, directory or socket cannot be
   opened, at once. */
void glmReadMTL(GlmModel* model, const char* name);

/* Returns a new string: path up to and including its last '/', or "". */
char* glmDirectoryOf(const char* path);

/* Returns where the image file's name begins in rest, a texture map line's
   text after its keyword (length bytes): past the options glmReadMTL reads
   past; the name is the rest from there. */
unsigned int glmTextureFileOffset(const char* rest, unsigned int length);

/* ---- Drawing (needs a current OpenGL context) --------------------------- */

/* Draws the model's groups with the given DRAW_ mode. */
void glmDraw(GlmModel* model, unsigned int mode);

/* Compiles glmDraw(model, mode) into a new display list and returns its id
   (0, with nothing drawn, when GL has no list to give). */
unsigned int glmCompileList(GlmModel* model, unsigned int mode);

/* ---- Writing ------------------------------------------------------------- */

/*
 * Writes the model as an OBJ file (and its MTL library with DRAW_MATERIAL),
 * numbers as "%f" with a '.' in any locale.
 *
 * Faces: a part of a face (texture, normal) is written when the face's first
 * corner has its index, and then for each corner that has one ("f 1/1 2 3/3");
 * a face whose first corner lacks it goes without it, as the reader reads no
 * part its first corner lacks. A model whose triangles all have their indices
 * is written in the forms v/t/n, v/t, v//n and v throughout.
 *
 * Files: each file is written to a temporary beside it, made durable (fsync)
 * and renamed over the old file only when complete, the library before the
 * OBJ file; so a failed write (disk full, size limit, a handler that returns)
 * or a killed process leaves the files that were there unchanged. The
 * temporary has no name where the system allows (O_TMPFILE); where it must
 * have one, SIGINT, SIGTERM, SIGHUP and SIGQUIT remove it before they take
 * their course. A replaced file keeps its permission bits (and its owner
 * where that can be kept); a new one gets 0666 less the umask; a symbolic
 * link stays and the file it leads to is replaced; an existing file that
 * could not be opened for writing is not replaced. A name of the standard
 * output or error, however spelt (/dev/stdout, /dev//stdout, /proc/self/fd/1,
 * /dev/fd/N, a link to one), is written through that stream as it was opened,
 * so an append keeps what was there; no material library can go beside it
 * (the library's file cannot be opened). Another target that is no regular
 * file (a device, a pipe) is written in place. A failed write reports
 * "glmWriteOBJ() failed: can't write file "NAME"." (glmWriteMTL's for the
 * library).
 *
 * Names: the library goes only into the OBJ file's directory: an mtllib that
 * is absolute or climbs out with ".." is written under its last component,
 * which the mtllib line names, with a warning; one that would be the OBJ file
 * being written, or the one the model was read from, is refused. A group,
 * material or library name holding a line break is refused (with
 * WRITE_AS_READ an object name or a map's file too). Refusals come before
 * anything is written.
 *
 * WRITE_AS_READ: the reader's own group "default" (the one so named, without
 * a blank) gets no g line, so its triangles come first; a name the reader
 * did not make, one without the blank it keeps after g, reads back with one;
 * a library's own material "default" reads back as material 0.
 */
void glmWriteOBJ(GlmModel* model, const char* filename, unsigned int mode);

/* Writes as glmWriteOBJ does, to the same bytes, messages and files, formatting
   on up to threads threads (0: one per core; 1: glmWriteOBJ itself). */
void glmWriteOBJParallel(GlmModel* model, const char* filename, unsigned int mode, unsigned int threads);

/* Writes the OBJ file as glmWriteOBJ does, mtllib and usemtl lines included,
 * but no MTL file: for a caller that supplies the library itself. */
void glmWriteOBJWithoutMTL(GlmModel* model, const char* filename, unsigned int mode);

/* Writes as glmWriteOBJWithoutMTL does, on threads threads as glmWriteOBJParallel. */
void glmWriteOBJWithoutMTLParallel(GlmModel* model, const char* filename, unsigned int mode, unsigned int threads);

/* Writes the model's materials to mtllibname beside modelpath, kept inside
 * modelpath's directory and written as glmWriteOBJ writes its files. */
void glmWriteMTL(GlmModel* model, const char* modelpath, const char* mtllibname);

/* ---- Transforms ---------------------------------------------------------- */

/* Returns -f when f < 0, else f. */
float glmAbsValue(float f);

/* Returns b when b > a, else a. */
float glmLargest(float a, float b);

/* Centres the model on the origin and scales it into the unit cube; returns the scale
 * (1, changing nothing, for a model without vertices). */
float glmFitUnitCube(GlmModel* model);

/* Writes |max| + |min| of the vertices on each axis into dimensions[3] (0 without vertices). */
void glmExtents(GlmModel* model, float* dimensions);

/* Multiplies every vertex by factor. */
void glmScaleModel(GlmModel* model, float factor);

/* Adds offset[3] to every vertex. */
void glmMoveModel(GlmModel* model, const float* offset);

/* Reverses the winding of every triangle and negates the normals. */
void glmFlipWinding(GlmModel* model);

/* ---- Normals ------------------------------------------------------------- */

/* n = u x v. */
void glmCrossProduct(const float* u, const float* v, float* n);

/* Scales v to length 1. */
void glmUnitVector(float* v);

/* Returns u . v. */
float glmDotProduct(const float* u, const float* v);

/* Computes one unit normal per triangle into facetnorms and sets each fi. */
void glmComputeFacetNormals(GlmModel* model);

/* Computes smoothed vertex normals, creasing where facets meet above angle degrees. */
void glmVertexNormals(GlmModel* model, float angle);

/* ---- Texture coordinates ------------------------------------------------- */

/* Maps x and z of every vertex onto u and v. */
void glmPlanarTexCoords(GlmModel* model);

/* Maps every vertex normal onto spherical u and v. */
void glmSphereTexCoords(GlmModel* model);

/* ---- Welding ------------------------------------------------------------- */

/* Returns 1 when a and b differ by less than epsilon on every axis, else 0. */
int glmNearlyEqual(const float* a, const float* b, float epsilon);

/*
 * Returns a new 1-based array (free it) of the unique vectors among the
 * count vectors; writes each input's representative index, as a float, into
 * its x and sets count to the number of unique vectors.
 */
float* glmMergeVectors(float* vectors, unsigned int* count, float epsilon);

/* Merges vertices closer than epsilon on every axis and renumbers the triangles;
   each merged vertex keeps the colour of the first it stands for. */
void glmMergeVertices(GlmModel* model, float epsilon);

/* ---- Images -------------------------------------------------------------- */

/*
 * Reads a raw PPM file; returns width * height * 3 bytes (free them), the
 * part a short file lacks zeroed. Returns NULL, with a message naming the
 * file on standard error, for a file that can't be opened, isn't "P6", ends
 * before width, height and maximum, or has a size that is not positive or
 * above 4 GiB of pixels.
 */
unsigned char* glmLoadPPM(const char* filename, int* width, int* height);

#ifdef __cplusplus
}
#endif

#endif /* VELMORA_GLM_H */
