/* The one line that packs narrow_files_probe.c. */
#include <voskar/app.h>
VOSKAR_MAIN(files_main)
