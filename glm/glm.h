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
 * Failures: a requested draw or write mode the model cannot serve and a
 * failed material lookup print a warning on standard output and the work goes
 * on. A file that cannot be opened, an unknown token, a bad index or a file
 * that changes while it is read ends the process with exit status 1 after
 * printing a message that begins with the function's name, unless an error
 * handler is installed (glmSetErrorHandler).
 * A null model or a missing array an operation needs is a programming error
 * caught by an assertion naming the condition ("model", "model->vertices").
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

/* One triangle: 1-based indices into the model's arrays, per corner. */
typedef struct GlmTriangle {
    unsigned int vi[3]; /* vertex indices                          */
    unsigned int ni[3]; /* vertex-normal indices                   */
    unsigned int ti[3]; /* texture-coordinate indices              */
    unsigned int fi;    /* facet-normal index                      */
} GlmTriangle;

/* One material of the MTL library. Colours are r, g, b, a. */
typedef struct GlmMaterial {
    char* name;         /* newmtl name; material 0 is "default"    */
    float diffuse[4];   /* Kd                                      */
    float ambient[4];   /* Ka                                      */
    float specular[4];  /* Ks                                      */
    float emissive[4];  /* never set, read or written              */
    float shininess;    /* Ns, rescaled to OpenGL's 0 ... 128      */
} GlmMaterial;

/* A named group of triangles; groups form a list, newest first. */
typedef struct GlmGroup {
    char* name;             /* unique within the model; may start with a blank */
    unsigned int ntris;     /* number of triangles in the group                */
    unsigned int* tris;     /* 0-based positions into the model's tris         */
    unsigned int material;  /* index into the model's mtls                     */
    struct GlmGroup* next;  /* next group of the list, or NULL                 */
} GlmGroup;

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
} GlmModel;

/* ---- Errors -------------------------------------------------------------- */

/*
 * Called where the library would otherwise end the process: status is the
 * exit status it would use and message the exact text it would print.
 * When a handler returns, the failing operation returns at once, having
 * released what it held (glmReadOBJ then returns NULL).
 */
typedef void (*GlmErrorHandler)(int status, const char* message, void* user);

/* Installs handler (NULL restores the default: print and exit). */
void glmSetErrorHandler(GlmErrorHandler handler, void* user);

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

/* Reads the MTL library name, found beside model->path, into model->mtls; each
   group keeps its material by name, or gets 0, with a warning, when it is gone. */
void glmReadMTL(GlmModel* model, const char* name);

/* Returns a new string: path up to and including its last '/', or "". */
char* glmDirectoryOf(const char* path);

/* ---- Drawing (needs a current OpenGL context) --------------------------- */

/* Draws the model's groups with the given DRAW_ mode. */
void glmDraw(GlmModel* model, unsigned int mode);

/* Compiles glmDraw(model, mode) into a new display list and returns its id
   (0, with nothing drawn, when GL has no list to give). */
unsigned int glmCompileList(GlmModel* model, unsigned int mode);

/* ---- Writing ------------------------------------------------------------- */

/*
 * Writes the model as an OBJ file (and its MTL library with DRAW_MATERIAL),
 * numbers as "%f" with a '.' in any locale. When an error handler returns,
 * the write stops and a partly written OBJ file is removed.
 */
void glmWriteOBJ(GlmModel* model, const char* filename, unsigned int mode);

/* Writes the model's materials to mtllibname beside modelpath. */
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

/* Merges vertices closer than epsilon on every axis and renumbers the triangles. */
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
