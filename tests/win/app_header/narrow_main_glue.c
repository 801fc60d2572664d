/* The one line that packs narrow_main_probe.c: argv[0] stays the full path. */
#include <voskar/app.h>
VOSKAR_MAIN(probe_main)
