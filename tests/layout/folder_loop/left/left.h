/* One of two folders that include each other: the loop that
 * no_folder_loops.sh must find. */
#include "right/right.h"
