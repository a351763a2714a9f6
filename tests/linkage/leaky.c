/* A shared library with every fault the linkage check looks for: names
 * outside glm* and a glm* name no header declares exported, the public
 * functions missing, no SONAME, and GL linked in. */
#include <GL/gl.h>

int leakyCount;

int leakyHelper(void) { return leakyCount; }

unsigned int glmLeaky(void) { return glGetError() + (unsigned int)leakyHelper(); }
