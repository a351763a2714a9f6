/* The other half of the loop of left/left.h. */
#include "left/left.h"
